// Customer payment rules without widgets: which currency and account a payment dialog shows, its starting
// values, check and body, and the texts of the payment history. The allocation of a payment to invoices and
// the balances are the service's; these rules only show what it returned.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/lists/form_rules.h"
#include "core/lists/list_rules.h"
#include "core/utils/raw_value.h"

namespace kivo::CustomerPaymentRules {

// The payment's own currency when correcting one that names it, else the customer's ("usd", or "syp" for
// anything else).
QString currencyFor(const Record& customer, const std::optional<Record>& payment);

// The customer's accounts: the maps of `currency_accounts`, or the customer record itself when it has
// none. Each account's currency is its own `currency` (the customer's for the record itself).
QList<Record> accountsOf(const Record& customer);
// The first account of `currency`, or the customer record itself.
Record accountFor(const Record& customer, const QString& currency);

// The dialog's texts.
QString dialogTitle(const Record& customer, bool correcting);
// "عملة الدفعة: الدولار" or "عملة الدفعة: الليرة السورية".
QString currencyLine(const QString& currency);
// "المستحق على العميل: " and "رصيد للعميل: " with the account's figures in `currency`.
QStringList balanceLines(const Record& account, const QString& currency);
// The grey note of a new payment.
QString newPaymentNote();

struct PaymentValues {
  FieldValue paymentDate;
  FieldValue amount;
  FieldValue paymentMethod;
  FieldValue notes;
};
// A new payment dated `today` paid "نقداً"; a correction from the payment (its date cut to "YYYY-MM-DD",
// today when it is not one; "نقداً" when it names no method).
PaymentValues startValues(const std::optional<Record>& payment, const QString& today);
// The amount's message (required, then a positive number), or nothing; the other fields are free.
std::optional<QString> amountError(const FieldValue& amount);
// The saved body: `customer_id` as the customer record holds it, `payment_date`, `amount` normalised,
// `payment_method` and `notes` ("" for empty ones). Never a currency: the service keeps the payment's.
QJsonObject paymentBody(const Record& customer, const PaymentValues& values);
// "/customer-payments" for a new payment, "/customer-payments/{id}" for a correction.
QString paymentPath(const std::optional<Record>& payment);
QString savedMessage(bool correcting);

// The payments of the customer, in their order, matched by identifiers compared as text.
QList<Record> paymentsOf(const Record& customer, const QList<Record>& payments);

// The history's texts: the balance line of one account, the allocations of one payment ("#7: 1,500 ل.س"
// joined by "، "; "-" when none) and the payment's currency.
QString accountLine(const Record& account);
QString paymentCurrency(const Record& payment);
QString allocationsText(const Record& payment);
// Date, allocations, amount, credit kept, notes: the cells of one history row.
QStringList historyCells(const Record& payment);

}  // namespace kivo::CustomerPaymentRules
