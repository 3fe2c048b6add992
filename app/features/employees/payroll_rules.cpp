/*
 * Helpers for employee payments: they validate the year and date-range filters, build the JSON
 * bodies for new payments and corrections, make request keys, turn audit entries into display
 * lines, and build the payment paths with encoded ids. No function keeps state. Each derives its
 * result from its arguments, except newRequestKey, which draws from the system random source.
 */
#include "features/employees/payroll_rules.h"

#include <QRandomGenerator>
#include <QUrl>
#include <array>

#include "core/utils/app_formatters.h"
#include "core/utils/number_input.h"
#include "core/utils/raw_value.h"
#include "features/employees/staff_rules.h"

namespace kivo::PayrollRules {

namespace {

// Only ASCII 0-9 count, and an empty text is not digits. Callers normalize other digit forms
// before calling.
bool isDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// An id as one path segment: whatever it holds cannot reach another route.
QString idText(const QJsonValue& id) {
  // The id text is trimmed before encoding, so surrounding spaces never reach the path.
  return QString::fromLatin1(QUrl::toPercentEncoding(RawValue(id).text().trimmed()));
}

}  // namespace

std::optional<QString> yearError(const QString& year, const QString& month) {
  const QString trimmed = year.trimmed();
  // With no year, the error appears only when a month is chosen. Both empty means no year filter
  // and no error.
  if (trimmed.isEmpty()) {
    if (!month.trimmed().isEmpty()) return QStringLiteral(u"حدد السنة");
    return std::nullopt;
  }
  // Arabic-Indic digits count as digits; anything else (signs, points, letters) does not.
  const QString digits = NumberInput::normalize(trimmed);
  // The length check runs before toInt, so a very long digit string is rejected without
  // converting. For example, "12345" fails on length and "-5" fails as a non-digit.
  if (!isDigits(digits) || digits.size() > 4) return QStringLiteral(u"سنة غير صالحة");
  const int value = digits.toInt();
  if (value < kFirstYear || value > kLastYear) return QStringLiteral(u"سنة غير صالحة");
  return std::nullopt;
}

QString yearAfterMonthChosen(const QString& year, const QString& month, int todayYear) {
  // Fills in today's year only when a month was chosen and the year is blank. Otherwise the year
  // comes back untouched, untrimmed included.
  if (!month.trimmed().isEmpty() && year.trimmed().isEmpty()) return QString::number(todayYear);
  return year;
}

std::optional<QString> rangeError(const PaymentFilter& edited) {
  const QString from = edited.from.trimmed();
  const QString to = edited.to.trimmed();
  // Dates are compared as texts. That matches date order for equally formatted dates, for example
  // "2024-03-01" < "2024-03-10". A blank end leaves the range open.
  if (!from.isEmpty() && !to.isEmpty() && to < from) return QStringLiteral(u"تاريخ النهاية قبل البداية");
  return std::nullopt;
}

PaymentFilter applied(const PaymentFilter& edited) {
  // Only from, to and year are trimmed. type and month pass through as chosen.
  return {edited.from.trimmed(), edited.to.trimmed(), edited.type, edited.month, edited.year.trimmed()};
}

QString newRequestKey() {
  // Four 32-bit words make 16 bytes, which toHex turns into 32 hexadecimal characters.
  std::array<quint32, 4> words{};
  // system(): the operating system's secure source, never the seeded pseudo-random generators.
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  QByteArray bytes(reinterpret_cast<const char*>(words.data()), int(sizeof(words)));
  return QString::fromLatin1(bytes.toHex());
}

QJsonObject paymentBody(const PaymentValues& values) {
  // "none" and an empty type are treated the same: period_type is sent as "none", and both period
  // dates are sent as null whatever was typed.
  const bool noPeriod = values.periodType == QStringLiteral("none") || values.periodType.isEmpty();
  const QJsonValue start = noPeriod ? QJsonValue(QJsonValue::Null) : QJsonValue(values.periodStart.trimmed());
  const QJsonValue end = noPeriod ? QJsonValue(QJsonValue::Null) : QJsonValue(values.periodEnd.trimmed());
  return QJsonObject{
      {QStringLiteral("amount"), NumberInput::normalize(values.amount)},
      {QStringLiteral("currency"), values.currency},
      {QStringLiteral("payment_type"), values.paymentType},
      {QStringLiteral("period_type"), noPeriod ? QStringLiteral("none") : values.periodType},
      {QStringLiteral("period_start"), start},
      {QStringLiteral("period_end"), end},
      {QStringLiteral("payment_date"), values.paymentDate.trimmed()},
      {QStringLiteral("payment_method"), values.paymentMethod.trimmed()},
      {QStringLiteral("notes"), values.notes.trimmed()},
  };
}

QJsonObject newPaymentBody(const PaymentValues& values, const QString& requestKey) {
  QJsonObject body = paymentBody(values);
  // Only a new payment carries request_key. A correction sends the version and reason instead.
  body.insert(QStringLiteral("request_key"), requestKey);
  return body;
}

QJsonObject correctionBody(const PaymentValues& values, const QJsonValue& version, const QString& reason) {
  QJsonObject body = paymentBody(values);
  body.insert(QStringLiteral("version"), version);
  body.insert(QStringLiteral("reason"), reason.trimmed());
  return body;
}

std::optional<QString> reasonError(const QString& text) {
  // The reason is measured after trimming; for example "  abcd  " counts 4 characters and is
  // refused.
  if (text.trimmed().size() < 5) return QStringLiteral(u"اكتب خمسة أحرف على الأقل");
  return std::nullopt;
}

QStringList AuditLines::details() const {
  // The lines come in a fixed order: time, previous amount if any, recorded amount, status, and
  // reason if any.
  QStringList lines{occurredAt};
  if (previous) lines.append(*previous);
  lines.append(recorded);
  lines.append(status);
  if (reason) lines.append(*reason);
  return lines;
}

AuditLines auditLines(const Record& entry) {
  AuditLines lines;
  const QString label = auditActionLabel(entry.value(QStringLiteral("action")));
  const QString actor = RawValue(entry.value(QStringLiteral("actor_name"))).text().trimmed();
  // An action this client does not know has no label: the actor stands alone rather than after a dash.
  lines.heading = label.isEmpty() ? actor : label + QStringLiteral(u" — ") + actor;
  lines.occurredAt = AppFormatters::dateTime(entry.value(QStringLiteral("occurred_at")));
  auto amountOf = [](const StaffRecord& data) {
    return staffMoney(data.value(QStringLiteral("amount")),
                      RawValue(data.value(QStringLiteral("currency"))).text());
  };
  const QJsonValue before = entry.value(QStringLiteral("before_data"));
  // A previous amount is shown only when before_data is an object. A creation entry has none.
  if (before.isObject()) lines.previous = QStringLiteral(u"المبلغ السابق: ") + amountOf(before.toObject());
  const StaffRecord after = staffMap(entry.value(QStringLiteral("after_data")));
  lines.recorded = QStringLiteral(u"المبلغ المسجل: ") + amountOf(after);
  lines.status = QStringLiteral(u"الحالة: ") + paymentStatusLabel(after.value(QStringLiteral("status")));
  const QString reason = RawValue(entry.value(QStringLiteral("reason"))).text().trimmed();
  // A blank reason adds no line.
  if (!reason.isEmpty()) lines.reason = QStringLiteral(u"السبب: ") + reason;
  return lines;
}

QString paymentsPath(const QJsonValue& employeeId) {
  return QStringLiteral("/employees/") + idText(employeeId) + QStringLiteral("/payments");
}

QString paymentPath(const QJsonValue& paymentId) {
  return QStringLiteral("/employee-payments/") + idText(paymentId);
}

QString auditPath(const QJsonValue& paymentId) {
  return paymentPath(paymentId) + QStringLiteral("/audit");
}

QString cancelPath(const QJsonValue& paymentId) {
  return paymentPath(paymentId) + QStringLiteral("/cancel");
}

}  // namespace kivo::PayrollRules
