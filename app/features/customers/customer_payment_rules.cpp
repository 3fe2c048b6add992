/*
 * Turns a customer record, and the payment being corrected if there is one, into what the payment
 * dialog and the history show and send. currencyFor picks the currency, which then chooses the
 * account for accountFor and balanceLines. startValues fills the fields, whose values later go
 * through amountError and paymentBody. paymentsOf picks the customer's rows, which accountLine,
 * allocationsText and historyCells turn into text. paymentCurrency gives allocationsText and
 * historyCells one currency per payment, so a payment's allocations and amounts format alike.
 */
#include "features/customers/customer_payment_rules.h"

#include <QJsonArray>
#include <QUrl>

#include "core/utils/app_currency.h"
#include "core/utils/app_formatters.h"
#include "core/utils/form_validators.h"
#include "core/utils/number_input.h"

namespace kivo::CustomerPaymentRules {

namespace {

// A key counts only when its value is not null and its text is not blank, so a currency of "  "
// falls back to the customer's in currencyFor and to the active currency in paymentCurrency.
bool hasText(const Record& record, const QString& key) {
  const RawValue v(record.value(key));
  return !v.isNull() && !v.text().trimmed().isEmpty();
}

// An unset field becomes the empty string, so the body always carries each of its four text keys.
QString textOf(const FieldValue& value) {
  return value.value_or(QString());
}

}  // namespace

QString currencyFor(const Record& customer, const std::optional<Record>& payment) {
  const QString key = QStringLiteral("currency");
  // The payment's currency wins only for a correction that names one; a new payment, or a
  // correction with a blank currency, takes the customer's.
  if (payment && hasText(*payment, key)) return AppCurrency::normalize(payment->value(key));
  return AppCurrency::normalize(customer.value(key));
}

QList<Record> accountsOf(const Record& customer) {
  QList<Record> out;
  for (const QJsonValue& v : customer.value(QStringLiteral("currency_accounts")).toArray()) {
    if (v.isObject()) out.append(v.toObject());
  }
  // A customer with no currency_accounts array, or with one holding no objects, still yields one
  // account, so the history shows one balance line.
  if (out.isEmpty()) out.append(customer);
  return out;
}

Record accountFor(const Record& customer, const QString& currency) {
  for (const QJsonValue& v : customer.value(QStringLiteral("currency_accounts")).toArray()) {
    if (!v.isObject()) continue;
    const Record account = v.toObject();
    // Currencies are compared after normalising both sides, and the first match wins; entries that
    // are not objects are skipped.
    if (AppCurrency::normalize(account.value(QStringLiteral("currency"))) == currency) return account;
  }
  // When no account matches, or there are none, the customer's own figures are used.
  return customer;
}

QString dialogTitle(const Record& customer, bool correcting) {
  const QString name = RawValue(customer.value(QStringLiteral("full_name"))).text();
  return (correcting ? QStringLiteral(u"تعديل دفعة ") : QStringLiteral(u"دفعة ")) + name;
}

QString currencyLine(const QString& currency) {
  return currency == AppCurrency::usd() ? QStringLiteral(u"عملة الدفعة: الدولار")
                                        : QStringLiteral(u"عملة الدفعة: الليرة السورية");
}

QStringList balanceLines(const Record& account, const QString& currency) {
  // Both figures are formatted in the dialog's currency, not in the account's own currency field.
  const MoneyOptions in{currency};
  return {QStringLiteral(u"المستحق على العميل: ") +
              AppFormatters::money(account.value(QStringLiteral("remaining_balance")), in),
          QStringLiteral(u"رصيد للعميل: ") +
              AppFormatters::money(account.value(QStringLiteral("credit_balance")), in)};
}

QString newPaymentNote() {
  return QStringLiteral(
      u"تُسدَّد الفواتير المستحقة أولاً. أي زيادة تُحفظ رصيداً للعميل وتُستخدم لفواتيره اللاحقة بعد تأكيدك.");
}

PaymentValues startValues(const std::optional<Record>& payment, const QString& today) {
  const QString cash = QStringLiteral(u"نقداً");
  if (!payment) return {today, std::nullopt, cash, std::nullopt};
  const RawValue date(payment->value(QStringLiteral("payment_date")));
  const FieldValue amount = FormRules::valueOf(payment->value(QStringLiteral("amount")));
  const FieldValue method = FormRules::valueOf(payment->value(QStringLiteral("payment_method")));
  const FieldValue notes = FormRules::valueOf(payment->value(QStringLiteral("notes")));
  // An empty string is treated as unset, so a stored "" amount or note starts its field empty.
  auto nonEmpty = [](const FieldValue& v) { return v && !v->isEmpty() ? v : FieldValue(); };
  // A method that is missing, empty or only whitespace is replaced by the cash default.
  return {AppFormatters::dateOnly(date), nonEmpty(amount),
          method && !method->trimmed().isEmpty() ? method : cash, nonEmpty(notes)};
}

std::optional<QString> amountError(const FieldValue& amount) {
  // An unset amount becomes an invalid QVariant, so the required rule, listed first, reports it.
  const QVariant value = amount ? QVariant(*amount) : QVariant();
  const ValidationResult error =
      AppValidators::validate(value, {AppValidators::required, AppValidators::positiveNumber});
  if (!error) return std::nullopt;
  return AppValidators::message(*error);
}

QJsonObject paymentBody(const Record& customer, const PaymentValues& values) {
  // customer_id is passed as the record's JSON value, not as its text.
  return {{QStringLiteral("customer_id"), customer.value(QStringLiteral("id"))},
          {QStringLiteral("payment_date"), textOf(values.paymentDate)},
          {QStringLiteral("amount"), NumberInput::normalize(textOf(values.amount))},
          {QStringLiteral("payment_method"), textOf(values.paymentMethod)},
          {QStringLiteral("notes"), textOf(values.notes)}};
}

QString paymentPath(const std::optional<Record>& payment) {
  const QString base = QStringLiteral("/customer-payments");
  if (!payment) return base;
  // One path segment, whatever the id holds.
  return base + u'/' +
         QString::fromLatin1(QUrl::toPercentEncoding(RawValue(payment->value(QStringLiteral("id"))).text()));
}

QString savedMessage(bool correcting) {
  return correcting ? QStringLiteral(u"تم تعديل الدفعة") : QStringLiteral(u"تم تسجيل الدفعة");
}

QList<Record> paymentsOf(const Record& customer, const QList<Record>& payments) {
  // Both ids are compared as the text RawValue gives, so the customer's id and each payment's
  // customer_id must read the same way.
  const QString id = RawValue(customer.value(QStringLiteral("id"))).text();
  QList<Record> out;
  for (const Record& p : payments) {
    if (RawValue(p.value(QStringLiteral("customer_id"))).text() == id) out.append(p);
  }
  return out;
}

QString accountLine(const Record& account) {
  const MoneyOptions in{AppCurrency::normalize(account.value(QStringLiteral("currency")))};
  return QStringLiteral(u"المستحق: ") +
         AppFormatters::money(account.value(QStringLiteral("remaining_balance")), in) +
         QStringLiteral(u" • رصيد للعميل: ") +
         AppFormatters::money(account.value(QStringLiteral("credit_balance")), in);
}

QString paymentCurrency(const Record& payment) {
  const QString key = QStringLiteral("currency");
  // A payment with no currency of its own shows in the app's active currency, not in the
  // customer's.
  return hasText(payment, key) ? AppCurrency::normalize(payment.value(key)) : AppFormatters::activeCurrency();
}

QString allocationsText(const Record& payment) {
  const MoneyOptions in{paymentCurrency(payment)};
  QStringList parts;
  // A missing invalid_allocations value converts to an empty array, so such a payment shows "-".
  for (const QJsonValue& v : payment.value(QStringLiteral("invoice_allocations")).toArray()) {
    if (!v.isObject()) continue;
    const Record a = v.toObject();
    parts.append(u'#' + RawValue(a.value(QStringLiteral("invoice_id"))).text() + QStringLiteral(": ") +
                 AppFormatters::money(a.value(QStringLiteral("amount")), in));
  }
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(u"، "));
}

QStringList historyCells(const Record& payment) {
  const MoneyOptions in{paymentCurrency(payment)};
  // The cell order matches the history table's headers; the actions column is added by the dialog.
  return {AppFormatters::date(payment.value(QStringLiteral("payment_date"))), allocationsText(payment),
          AppFormatters::money(payment.value(QStringLiteral("amount")), in),
          AppFormatters::money(payment.value(QStringLiteral("credit_amount")), in),
          AppFormatters::text(payment.value(QStringLiteral("notes")))};
}

}  // namespace kivo::CustomerPaymentRules
