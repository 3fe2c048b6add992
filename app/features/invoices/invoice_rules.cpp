/*
 * Computes invoice values that need no widgets: whether an invoice still has a balance, the record
 * and file name used for printing, the invoice's currency, and the discount dialog's start text,
 * limit line, acceptance check, request body and path. Each helper reads one invoice Record on its
 * own; they share no state.
 */
#include "features/invoices/invoice_rules.h"

#include <QUrl>

#include "core/utils/app_currency.h"
#include "core/utils/app_formatters.h"
#include "core/utils/number_input.h"

namespace kivo::InvoiceRules {

namespace {

// A key that is absent, null or undefined counts as missing; an empty string does not.
bool missing(const Record& record, const QString& key) {
  return !record.contains(key) || record.value(key).isNull() || record.value(key).isUndefined();
}

}  // namespace

bool hasBalance(const Record& invoice) {
  const std::optional<Decimal> remaining =
      NumberInput::parseDecimal(invoice.value(QStringLiteral("remaining_amount")));
  return remaining && remaining->signum() > 0;
}

Record printData(const Record& invoice, const std::optional<QJsonObject>& user) {
  Record data = invoice;
  if (!user) return data;
  for (const QString& key : {QStringLiteral("workshop_name"), QStringLiteral("workshop_phone"),
                             QStringLiteral("workshop_email")}) {
    // The user's values only fill gaps: an invoice value that is not null always wins, and a key
    // the user lacks stays missing.
    if (missing(data, key) && user->contains(key)) data.insert(key, user->value(key));
  }
  return data;
}

QString printName(const Record& invoice) {
  const RawValue id(invoice.value(QStringLiteral("id")));
  return QStringLiteral("invoice-") +
         (id.isNull() || id.text().isEmpty() ? QStringLiteral("print") : id.text());
}

QString currencyOf(const Record& invoice) {
  const RawValue currency(invoice.value(QStringLiteral("currency")));
  // Blank or whitespace-only text falls back to the active currency.
  if (currency.isNull() || currency.text().trimmed().isEmpty()) return AppFormatters::activeCurrency();
  return AppCurrency::normalize(currency);
}

QString discountStartText(const Record& invoice) {
  if (missing(invoice, QStringLiteral("discount_amount"))) return QStringLiteral("0");
  const QString text = RawValue(invoice.value(QStringLiteral("discount_amount"))).text();
  // A value that is present but has empty text also starts the field at "0".
  return text.isEmpty() ? QStringLiteral("0") : text;
}

QString discountLimitLine(const Record& invoice) {
  return QStringLiteral(u"حتى ") +
         AppFormatters::money(invoice.value(QStringLiteral("services_total")), {currencyOf(invoice)});
}

std::optional<QString> acceptedDiscount(const QString& typed, const Record& invoice) {
  const QString text = NumberInput::normalize(typed);
  const std::optional<Decimal> value = NumberInput::parseDecimal(text);
  if (!value) return std::nullopt;
  const Decimal limit =
      NumberInput::parseDecimal(invoice.value(QStringLiteral("services_total"))).value_or(Decimal());
  if (value->isNegative() || *value > limit) return std::nullopt;
  return text;
}

QJsonObject discountBody(const QString& accepted, const Record& invoice) {
  const QString key = QStringLiteral("discount_amount");
  // Sends the invoice's raw JSON value unchanged, number or string, or 0 when it is missing.
  const QJsonValue seen = missing(invoice, key) ? QJsonValue(0) : invoice.value(key);
  return {{key, accepted}, {QStringLiteral("expected_discount_amount"), seen}};
}

// The id is percent-encoded, so for example "a/b" becomes "a%2Fb" and stays inside its segment.
QString discountPath(const RawValue& invoiceId) {
  // One path segment, whatever the id holds.
  return QStringLiteral("/invoices/") + QString::fromLatin1(QUrl::toPercentEncoding(invoiceId.text())) +
         QStringLiteral("/discount");
}

}  // namespace kivo::InvoiceRules
