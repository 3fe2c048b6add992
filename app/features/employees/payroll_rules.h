// The rules of an employee's payments that need no widgets: the filter of the payments section, the body
// a payment is saved with, the operation key of a new payment and the lines of an audit entry.
//
// The client does no payroll arithmetic: amounts are sent as typed (normalised) and the totals shown are
// the service's.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/network/crud_controller.h"

namespace kivo::PayrollRules {

// The payments filter as the form holds it (texts as typed) and, once applied, trimmed.
struct PaymentFilter {
  QString from;
  QString to;
  QString type;
  QString month;
  QString year;
  friend bool operator==(const PaymentFilter&, const PaymentFilter&) = default;
};

inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2200;

// The error of the year field: "حدد السنة" when it is blank while a month is chosen, "سنة غير صالحة"
// when it is not an integer from 1900 to 2200; nothing for a blank year without a month.
std::optional<QString> yearError(const QString& year, const QString& month);

// The year to show after a month was chosen: `today`'s year when a month is chosen and the year is
// blank, else the year as it stands.
QString yearAfterMonthChosen(const QString& year, const QString& month, int todayYear);

// Why "تطبيق الفلاتر" changes nothing: "تاريخ النهاية قبل البداية" when both dates are given and the end
// sorts before the start (as YYYY-MM-DD texts).
std::optional<QString> rangeError(const PaymentFilter& edited);

// The filter that applying `edited` gives: dates and year trimmed, type and month as chosen.
PaymentFilter applied(const PaymentFilter& edited);

// A new operation key: 16 bytes of the system's cryptographically secure generator as 32 lowercase hex
// digits. Made once per opened payment editor, so every retry from it is recognised by the service.
QString newRequestKey();

// What the payment editor holds when saving.
struct PaymentValues {
  QString amount;
  QString currency;
  QString paymentType;
  QString periodType;
  QString periodStart;
  QString periodEnd;
  QString paymentDate;
  QString paymentMethod;
  QString notes;
};

// The body shared by a new payment and a correction: the amount normalised, the period dates null for
// period "none" and trimmed otherwise, the other texts trimmed.
QJsonObject paymentBody(const PaymentValues& values);
// POST /employees/{id}/payments: the body and `request_key`.
QJsonObject newPaymentBody(const PaymentValues& values, const QString& requestKey);
// PUT /employee-payments/{id}: the body, the payment's `version` as the service sent it and the reason
// trimmed.
QJsonObject correctionBody(const PaymentValues& values, const QJsonValue& version, const QString& reason);

// "اكتب خمسة أحرف على الأقل" when the trimmed text is shorter than five characters (a correction's or a
// cancellation's reason).
std::optional<QString> reasonError(const QString& text);

// The lines of one audit card: the heading (the action's label, " — " and who acted; the actor alone
// for an action without a label), when, "المبلغ السابق: ..." only when the entry has a `before_data`
// map, "المبلغ المسجل: ...", "الحالة: ملغاة|مسجلة" and "السبب: ..." when a reason is given.
struct AuditLines {
  QString heading;
  QString occurredAt;
  std::optional<QString> previous;
  QString recorded;
  QString status;
  std::optional<QString> reason;
  // Every line under the heading, in order.
  QStringList details() const;
};
AuditLines auditLines(const Record& entry);

// The paths the payment screens send to.
QString paymentsPath(const QJsonValue& employeeId);  // /employees/{id}/payments
QString paymentPath(const QJsonValue& paymentId);    // /employee-payments/{id}
QString auditPath(const QJsonValue& paymentId);      // /employee-payments/{id}/audit
QString cancelPath(const QJsonValue& paymentId);     // /employee-payments/{id}/cancel

}  // namespace kivo::PayrollRules
