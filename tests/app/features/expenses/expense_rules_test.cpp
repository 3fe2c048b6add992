// The expense and cashbox rules without widgets: sums per currency in first-seen order, exact and
// lenient about what the service sends, the entries used, the body of a new expense and the linked
// employee-payment text.
#include "features/expenses/expense_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

QList<Record> records(const char* json) {
  // Parses JSON array text and turns it into records through CrudController::asList.
  return CrudController::asList(QJsonDocument::fromJson(json).array());
}

// Totals are held as text so that cases compare exactly; PrintTo makes a failed comparison
// readable.
struct Sums {
  QString currency;
  QString in;
  QString out;
  QString balance;
  friend bool operator==(const Sums&, const Sums&) = default;
  friend void PrintTo(const Sums& s, std::ostream* os) {
    *os << s.currency.toStdString() << " in " << s.in.toStdString() << " out " << s.out.toStdString()
        << " balance " << s.balance.toStdString();
  }
};

QList<Sums> sums(const QList<ExpenseRules::CashboxTotals>& totals) {
  QList<Sums> out;
  for (const auto& t : totals)
    out.append({t.currency, t.in.toString(), t.out.toString(), t.balance().toString()});
  return out;
}

TEST(ExpenseRulesTest, CashboxSummary) {
  struct Case {
    const char* name;
    const char* entries;
    const char* active;
    QList<Sums> expected;
  };
  // Currency codes are folded to lower case, so "USD" joins usd. An entry with no currency counts
  // in the active one. A decimal comma and Arabic-Indic digits are read, while unreadable or
  // missing amounts add 0: 1.5 + 2 = 3.5. Any direction but "in" is money out. 0.1 + 0.2 sums to
  // exactly 0.3, so the sums are not binary floating point, and the balance is 0.3 - 1.5 = -1.2.
  const Case cases[] = {
      {"currencies in first-seen order",
       R"([{"direction":"in","amount":"100","currency":"usd"},
           {"direction":"in","amount":5000,"currency":"syp"},
           {"direction":"out","amount":"40","currency":"USD"}])",
       "syp",
       {{u"usd"_s, u"100"_s, u"40"_s, u"60"_s}, {u"syp"_s, u"5000"_s, u"0"_s, u"5000"_s}}},
      {"no currency counts in the active one",
       R"([{"direction":"in","amount":"10"},{"direction":"in","amount":"2","currency":""}])",
       "usd",
       {{u"usd"_s, u"12"_s, u"0"_s, u"12"_s}}},
      {"decimal comma, Arabic digits, unparsable and missing amounts",
       R"([{"direction":"in","amount":"1,5"},{"direction":"in","amount":"٢"},
           {"direction":"in","amount":"x"},{"direction":"in"}])",
       "syp",
       {{u"syp"_s, u"3.5"_s, u"0"_s, u"3.5"_s}}},
      {"any other direction is money out; the balance may go negative",
       R"([{"direction":"in","amount":"0.1"},{"direction":"in","amount":"0.2"},
           {"direction":"expense","amount":"1"},{"amount":"0.5"}])",
       "syp",
       {{u"syp"_s, u"0.3"_s, u"1.5"_s, u"-1.2"_s}}},
      {"nothing", "[]", "syp", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sums(ExpenseRules::cashboxSummary(records(c.entries), QString::fromLatin1(c.active))),
              c.expected)
        << c.name;
  }
}

TEST(ExpenseRulesTest, EntriesFromItemsOrSelectedRecord) {
  CrudState state;
  state.items = records(R"([{"amount":"1"}])");
  // The selected record's "entries" list replaces the items only when it is present.
  EXPECT_EQ(ExpenseRules::cashboxEntries(state), state.items);
  state.selected = QJsonObject{{u"date"_s, u"2026-12-17"_s}};  // no entries list: the items stay
  EXPECT_EQ(ExpenseRules::cashboxEntries(state), state.items);
  state.selected = QJsonDocument::fromJson(R"({"entries":[{"amount":"2"},{"amount":"3"}]})").object();
  EXPECT_EQ(ExpenseRules::cashboxEntries(state), records(R"([{"amount":"2"},{"amount":"3"}])"));
}

TEST(ExpenseRulesTest, Body) {
  const FormValues values{{u"expense_date"_s, std::nullopt},
                          {u"category"_s, u"كهرباء"_s},
                          {u"amount"_s, u"١٢,٥"_s},
                          {u"payment_method"_s, u"نقداً"_s},
                          {u"description"_s, std::nullopt}};
  const QJsonObject expected{{u"expense_date"_s, u""_s},
                             {u"category"_s, u"كهرباء"_s},
                             {u"amount"_s, u"12.5"_s},
                             {u"payment_method"_s, u"نقداً"_s},
                             {u"description"_s, u""_s}};
  // A null value is sent as an empty string, and the amount is normalised to "12.5".
  EXPECT_EQ(ExpenseRules::body(values), expected);
}

TEST(ExpenseRulesTest, LinkedPaymentAndDirection) {
  struct Case {
    const char* expense;
    QString linked;
  };
  const Case cases[] = {
      {R"({"category":"rent"})", u"-"_s},
      {R"({"employee_payment_id":null})", u"-"_s},
      {R"({"employee_payment_id":12,"employee_name":"أحمد","employee_payment_status":"active"})",
       u"أحمد · #12 · مسجلة · التصحيح من ملف الموظف"_s},
      {R"({"employee_payment_id":"13","employee_name":"سعيد","employee_payment_status":"cancelled"})",
       u"سعيد · #13 · ملغاة · التصحيح من ملف الموظف"_s},
  };
  // No payment id, or a null one, shows a dash. Otherwise the text joins the name, the id (sent as
  // a number or a string), the status label and a fixed suffix.
  for (const Case& c : cases)
    EXPECT_EQ(ExpenseRules::linkedPaymentText(QJsonDocument::fromJson(c.expense).object()), c.linked)
        << c.expense;
  EXPECT_EQ(ExpenseRules::directionLabel(QJsonObject{{u"direction"_s, u"in"_s}}), u"داخل"_s);
  EXPECT_EQ(ExpenseRules::directionLabel(QJsonObject{{u"direction"_s, u"out"_s}}), u"خارج"_s);
  // Only "in" gets the money-in label, and "out" or a missing direction both read as money out.
  EXPECT_EQ(ExpenseRules::directionLabel(QJsonObject{}), u"خارج"_s);
}

}  // namespace
}  // namespace kivo
