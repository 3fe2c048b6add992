/*
 * Builds the expense request body from form values and derives the cashbox views from records: the
 * list of entries, in and out totals per currency, a direction label per entry, and a summary of
 * an expense's linked employee payment. Entries with no currency count under the active currency,
 * after AppCurrency::normalize.
 */
#include "features/expenses/expense_rules.h"

#include <QJsonArray>
#include <algorithm>

#include "core/utils/app_currency.h"
#include "core/utils/number_input.h"
#include "core/utils/raw_value.h"

namespace kivo::ExpenseRules {

namespace {

// An absent key or an empty optional gives an empty string.
QString textOf(const FormValues& values, const char* key) {
  return values.value(QString::fromLatin1(key)).value_or(QString());
}

}  // namespace

QString defaultPaymentMethod() {
  return QStringLiteral(u"نقداً");
}

// The body always has these five keys, with missing values sent as empty strings. Only the amount
// goes through NumberInput::normalize; the other fields are sent as typed.
QJsonObject body(const FormValues& values) {
  return QJsonObject{
      {QStringLiteral("expense_date"), textOf(values, "expense_date")},
      {QStringLiteral("category"), textOf(values, "category")},
      {QStringLiteral("amount"), NumberInput::normalize(textOf(values, "amount"))},
      {QStringLiteral("payment_method"), textOf(values, "payment_method")},
      {QStringLiteral("description"), textOf(values, "description")},
  };
}

// The selected record's "entries" are used when they form an array; otherwise the list items are,
// including when a record is selected without entries.
QList<Record> cashboxEntries(const CrudState& state) {
  if (state.selected) {
    const QJsonValue entries = state.selected->value(QStringLiteral("entries"));
    if (entries.isArray()) return CrudController::asList(entries);
  }
  return state.items;
}

// A null, empty or whitespace-only currency is replaced by the active one before normalising.
QString currencyOf(const Record& record, const QString& activeCurrency) {
  const RawValue currency(record.value(QStringLiteral("currency")));
  const bool missing = currency.isNull() || currency.text().trimmed().isEmpty();
  return AppCurrency::normalize(missing ? RawValue(activeCurrency) : currency);
}

// Totals appear in the order each currency is first seen: USD in 100, SYP out 50, USD out 30 give
// USD (in 100, out 30), then SYP (out 50). An amount that does not parse adds a default Decimal;
// any direction other than exactly "in" counts as out.
QList<CashboxTotals> cashboxSummary(const QList<Record>& entries, const QString& activeCurrency) {
  QList<CashboxTotals> out;
  for (const Record& entry : entries) {
    const QString currency = currencyOf(entry, activeCurrency);
    auto it =
        std::find_if(out.begin(), out.end(), [&](const CashboxTotals& t) { return t.currency == currency; });
    if (it == out.end()) {
      out.append({currency, {}, {}});
      it = std::prev(out.end());
    }
    const Decimal amount =
        NumberInput::parseDecimal(RawValue(entry.value(QStringLiteral("amount")))).value_or(Decimal());
    if (RawValue(entry.value(QStringLiteral("direction"))).text() == QStringLiteral("in")) {
      it->in = it->in + amount;
    } else {
      it->out = it->out + amount;
    }
  }
  return out;
}

// The same rule as the totals: only exactly "in" is inbound.
QString directionLabel(const Record& entry) {
  return RawValue(entry.value(QStringLiteral("direction"))).text() == QStringLiteral("in")
             ? QStringLiteral(u"داخل")
             : QStringLiteral(u"خارج");
}

// With no linked payment id this gives "-". Only a status of exactly "cancelled" chooses the
// cancelled word; any other status chooses the recorded one.
QString linkedPaymentText(const Record& expense) {
  const RawValue id(expense.value(QStringLiteral("employee_payment_id")));
  if (id.isNull() || id.text().trimmed().isEmpty()) return QStringLiteral("-");
  const bool cancelled = RawValue(expense.value(QStringLiteral("employee_payment_status"))).text() ==
                         QStringLiteral("cancelled");
  return RawValue(expense.value(QStringLiteral("employee_name"))).text() + QStringLiteral(" · #") +
         id.text() + QStringLiteral(" · ") +
         (cancelled ? QStringLiteral(u"ملغاة") : QStringLiteral(u"مسجلة")) +
         QStringLiteral(u" · التصحيح من ملف الموظف");
}

}  // namespace kivo::ExpenseRules
