// The rules of the expenses screen that need no widgets: the body of a new expense, the cashbox summary
// per currency, and the texts of the entries and expenses tables.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "core/lists/form_rules.h"
#include "core/network/crud_controller.h"
#include "core/utils/decimal.h"

namespace kivo::ExpenseRules {

// The payment method a new (and a reset) form starts with.
QString defaultPaymentMethod();

// The body of POST /expenses from the form's values: the amount normalised ("" when empty), the other
// fields as typed ("" when empty).
QJsonObject body(const FormValues& values);

// The in, out and balance of one currency, summed exactly.
struct CashboxTotals {
  QString currency;  // normalised code: "syp" or "usd"
  Decimal in;
  Decimal out;
  Decimal balance() const { return in - out; }
  friend bool operator==(const CashboxTotals&, const CashboxTotals&) = default;
};

// The cashbox entries shown: the provider's items, or the selected record's `entries` when it has that
// list.
QList<Record> cashboxEntries(const CrudState& state);
// One group per currency in the order the currencies first occur; an entry without `currency` counts in
// `activeCurrency`; an amount that does not read as a number counts as 0; `direction` "in" is money
// received, anything else money paid out.
QList<CashboxTotals> cashboxSummary(const QList<Record>& entries, const QString& activeCurrency);

// The currency of an entry or expense (the active currency when it names none), normalised.
QString currencyOf(const Record& record, const QString& activeCurrency);
// "داخل" for direction "in", "خارج" otherwise.
QString directionLabel(const Record& entry);
// The linked employee payment of an expense: "-" without one, else
// "<employee> · #<payment id> · <ملغاة|مسجلة> · التصحيح من ملف الموظف".
QString linkedPaymentText(const Record& expense);

}  // namespace kivo::ExpenseRules
