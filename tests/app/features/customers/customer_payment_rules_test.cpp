// The customer payment rules without widgets: the currency and account a payment dialog shows, its
// starting values, amount check, body and path, and the texts of the payment history.
#include "features/customers/customer_payment_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/utils/app_formatters.h"
#include "core/utils/form_validators.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
namespace Rules = CustomerPaymentRules;

// A literal that is not a JSON object yields an empty object, so a broken case shows up as a
// failed expectation.
QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

class CustomerPaymentRulesTest : public ::testing::Test {
 protected:
  // Each case starts with pounds as the active currency, because the money texts and the currency
  // fallback read it.
  void SetUp() override { AppFormatters::setActiveCurrency(u"syp"_s); }
};

TEST_F(CustomerPaymentRulesTest, CurrencyAndAccountOfTheDialog) {
  // The leading 7 in currency_accounts is not a map and is skipped. That leaves two accounts,
  // whose balances differ from the record's own 900.
  const Record twoAccounts = object(R"({"id": 5, "currency": "syp", "remaining_balance": "900",
      "currency_accounts": [7, {"currency": "syp", "remaining_balance": "1000", "credit_balance": "0"},
                            {"currency": "usd", "remaining_balance": "12.5", "credit_balance": "3"}]})");
  const Record plain =
      object(R"({"id": 6, "currency": "usd", "remaining_balance": "4", "credit_balance": "1"})");
  struct Case {
    const char* name;
    Record customer;
    std::optional<Record> payment;
    QString currency;
    QString remaining;  // of the account shown
  };
  // A correction in usd picks the usd account, giving 12.5. A correction with an empty currency
  // falls back to the customer's syp and the syp account's 1000, not the record's 900. A record
  // without accounts answers from itself, and an unknown currency text becomes syp with no
  // balance, so the remaining text is empty.
  const Case cases[] = {
      {"new payment: the customer's currency", twoAccounts, std::nullopt, u"syp"_s, u"1000"_s},
      {"a correction keeps its own currency and picks its account", twoAccounts,
       object(R"({"id": 1, "currency": "usd"})"), u"usd"_s, u"12.5"_s},
      {"a correction naming no currency takes the customer's", twoAccounts,
       object(R"({"id": 1, "currency": ""})"), u"syp"_s, u"1000"_s},
      {"no accounts: the record itself", plain, std::nullopt, u"usd"_s, u"4"_s},
      {"no account of that currency: the record itself", plain, object(R"({"currency": "syp"})"), u"syp"_s,
       u"4"_s},
      {"any other currency text is pounds", object(R"({"currency": "eur"})"), std::nullopt, u"syp"_s, u""_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chosen currency then selects the account, so a wrong currency also shows up as a wrong
    // remaining balance.
    const QString currency = Rules::currencyFor(c.customer, c.payment);
    EXPECT_EQ(currency, c.currency);
    EXPECT_EQ(RawValue(Rules::accountFor(c.customer, currency).value(u"remaining_balance"_s)).text(),
              c.remaining);
  }
  EXPECT_EQ(Rules::accountsOf(twoAccounts).size(), 2);  // the non-map entry is skipped
  // Without currency_accounts, the record itself is the only account.
  EXPECT_EQ(Rules::accountsOf(plain), QList<Record>{plain});

  // A null credit reads as 0. Dollar amounts show two decimals, with a right-to-left mark before
  // the number and a no-break space before the sign.
  EXPECT_EQ(Rules::balanceLines(object(R"({"remaining_balance": "12.5", "credit_balance": null})"), u"usd"_s),
            (QStringList{u"المستحق على العميل: \u200F12.50\u00A0$"_s, u"رصيد للعميل: \u200F0.00\u00A0$"_s}));
  EXPECT_EQ(Rules::currencyLine(u"usd"_s), u"عملة الدفعة: الدولار"_s);
  EXPECT_EQ(Rules::currencyLine(u"syp"_s), u"عملة الدفعة: الليرة السورية"_s);
  // The flag selects the correction wording of the title.
  EXPECT_EQ(Rules::dialogTitle(object(R"({"full_name": "سامر"})"), false), u"دفعة سامر"_s);
  EXPECT_EQ(Rules::dialogTitle(object(R"({"full_name": "سامر"})"), true), u"تعديل دفعة سامر"_s);
}

TEST_F(CustomerPaymentRulesTest, StartingValues) {
  // Computed through the same formatter the rules use, so the fallback case compares on the same
  // day.
  const QString today = AppFormatters::syriaToday();
  struct Case {
    const char* name;
    std::optional<Record> payment;
    Rules::PaymentValues expected;
  };
  // A new payment takes the passed default date, no amount, the default method and no notes. A
  // correction keeps only the date part of its timestamp and the amount's text, so the number 75
  // becomes "75". A missing or blank method becomes the default, and a date in another format
  // becomes today, not the passed default.
  const Case cases[] = {
      {"new", std::nullopt, {u"2026-05-01"_s, std::nullopt, u"نقداً"_s, std::nullopt}},
      {"correction",
       object(R"({"payment_date": "2026-02-03T10:00:00", "amount": "800.00", "payment_method": "تحويل",
                  "notes": "دفعة أولى"})"),
       {u"2026-02-03"_s, u"800.00"_s, u"تحويل"_s, u"دفعة أولى"_s}},
      {"a number amount, no method, null notes",
       object(R"({"payment_date": "2026-02-03", "amount": 75})"),
       {u"2026-02-03"_s, u"75"_s, u"نقداً"_s, std::nullopt}},
      {"an unreadable date is today",
       object(R"({"payment_date": "03/02/2026", "payment_method": " "})"),
       {today, std::nullopt, u"نقداً"_s, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rules::PaymentValues v = Rules::startValues(c.payment, u"2026-05-01"_s);
    EXPECT_EQ(v.paymentDate, c.expected.paymentDate);
    EXPECT_EQ(v.amount, c.expected.amount);
    EXPECT_EQ(v.paymentMethod, c.expected.paymentMethod);
    EXPECT_EQ(v.notes, c.expected.notes);
  }
}

TEST_F(CustomerPaymentRulesTest, AmountCheckBodyAndPath) {
  // Messages come from the validators, so the test follows their wording. The ASSERT keeps the two
  // outcomes distinguishable.
  const QString required = AppValidators::message({u"required"_s, {}});
  const QString positive = AppValidators::message({u"positiveNumber"_s, {}});
  ASSERT_NE(required, positive);
  struct Check {
    FieldValue amount;
    std::optional<QString> error;
  };
  // A missing or blank amount is required. Zero, a negative value and non-numeric text are not
  // positive. Arabic-Indic digits and a comma decimal separator are accepted.
  const Check checks[] = {
      {std::nullopt, required},  {u"  "_s, required},      {u"0"_s, positive},
      {u"0.00"_s, positive},     {u"-5"_s, positive},      {u"abc"_s, positive},
      {u"0.01"_s, std::nullopt}, {u"٥٠٠"_s, std::nullopt}, {u"12,5"_s, std::nullopt},
  };
  for (const Check& c : checks) {
    EXPECT_EQ(Rules::amountError(c.amount), c.error) << c.amount.value_or(u"(none)"_s).toStdString();
  }

  // Typed digits and decimal separators leave normalised; the id goes back as the record holds it; no
  // currency key ever.
  struct Body {
    const char* customer;
    FieldValue amount;
    QJsonObject expected;
  };
  // "١٢٣٫٥", with the Arabic decimal separator, becomes "123.5", and "12,5" becomes "12.5". Notes
  // given as no value are sent as empty text, and the date and method pass through unchanged.
  const Body bodies[] = {
      {R"({"id": 5, "currency": "usd"})",
       u"١٢٣٫٥"_s,
       {{u"customer_id"_s, 5},
        {u"payment_date"_s, u"2026-05-01"_s},
        {u"amount"_s, u"123.5"_s},
        {u"payment_method"_s, u"نقداً"_s},
        {u"notes"_s, u""_s}}},
      {R"({"id": "5"})",
       u"12,5"_s,
       {{u"customer_id"_s, u"5"_s},
        {u"payment_date"_s, u"2026-05-01"_s},
        {u"amount"_s, u"12.5"_s},
        {u"payment_method"_s, u"نقداً"_s},
        {u"notes"_s, u""_s}}},
  };
  for (const Body& b : bodies) {
    const Rules::PaymentValues values{u"2026-05-01"_s, b.amount, u"نقداً"_s, std::nullopt};
    EXPECT_EQ(Rules::paymentBody(object(b.customer), values), b.expected) << b.customer;
  }
  // With no payment the body is posted to the collection; a correction goes to its own id.
  EXPECT_EQ(Rules::paymentPath(std::nullopt), u"/customer-payments"_s);
  EXPECT_EQ(Rules::paymentPath(object(R"({"id": 9})")), u"/customer-payments/9"_s);
  EXPECT_EQ(Rules::savedMessage(false), u"تم تسجيل الدفعة"_s);
  EXPECT_EQ(Rules::savedMessage(true), u"تم تعديل الدفعة"_s);
}

TEST_F(CustomerPaymentRulesTest, HistoryMatchesIdsAsTextAndWordsItsRows) {
  // Ids are compared as text, so 5, "5" and 5.0 all match the customer "5". The payment for 15 and
  // the one with no customer_id do not match.
  const QList<Record> payments = {object(R"({"id": 1, "customer_id": 5})"),
                                  object(R"({"id": 2, "customer_id": "5"})"),
                                  object(R"({"id": 3, "customer_id": 15})"), object(R"({"id": 4})"),
                                  object(R"({"id": 5, "customer_id": 5.0})")};
  QList<int> ids;
  for (const Record& p : Rules::paymentsOf(object(R"({"id": "5"})"), payments))
    ids.append(p.value(u"id"_s).toInt());
  EXPECT_EQ(ids, (QList<int>{1, 2, 5}));

  // Pounds print with a thousands comma and no decimals (1500 gives "1,500"); dollars print with
  // two decimals (10 gives "10.00"). A missing currency reads as pounds and a missing credit as 0.
  EXPECT_EQ(
      Rules::accountLine(object(R"({"currency": "usd", "remaining_balance": "10", "credit_balance": 2.5})")),
      u"المستحق: \u200F10.00\u00A0$ • رصيد للعميل: \u200F2.50\u00A0$"_s);
  EXPECT_EQ(Rules::accountLine(object(R"({"remaining_balance": "1500"})")),
            u"المستحق: \u200F1,500\u00A0ل.س • رصيد للعميل: \u200F0\u00A0ل.س"_s);

  struct Row {
    const char* payment;
    QStringList cells;
  };
  // The cells run date, allocations, amount, credit, notes. Allocations join "#id: amount" with an
  // Arabic comma, accepting invoice ids as numbers or text. A missing date, empty allocations or
  // empty notes show "-", and the currency comes from the payment, defaulting to pounds.
  const Row rows[] = {
      {R"({"payment_date": "2026-03-04", "amount": "2000", "credit_amount": "250", "notes": "",
           "invoice_allocations": [{"invoice_id": 7, "amount": "1500"}, {"invoice_id": "9", "amount": 250}]})",
       {AppFormatters::date(u"2026-03-04"_s), u"#7: \u200F1,500\u00A0ل.س، #9: \u200F250\u00A0ل.س"_s,
        u"\u200F2,000\u00A0ل.س"_s, u"\u200F250\u00A0ل.س"_s, u"-"_s}},
      {R"({"payment_date": "2026-03-04", "currency": "usd", "amount": "20", "credit_amount": "0",
           "notes": "نقداً باليد", "invoice_allocations": [{"invoice_id": 3, "amount": "20"}]})",
       {AppFormatters::date(u"2026-03-04"_s), u"#3: \u200F20.00\u00A0$"_s, u"\u200F20.00\u00A0$"_s,
        u"\u200F0.00\u00A0$"_s, u"نقداً باليد"_s}},
      {R"({"amount": "5", "invoice_allocations": []})",
       {u"-"_s, u"-"_s, u"\u200F5\u00A0ل.س"_s, u"\u200F0\u00A0ل.س"_s, u"-"_s}},
  };
  for (const Row& r : rows) EXPECT_EQ(Rules::historyCells(object(r.payment)), r.cells) << r.payment;
}

}  // namespace
}  // namespace kivo
