// The supplier rules without widgets: which purchases are debts, the checks and bodies of the return and
// payment dialogs, and the payments of a purchase read by id.
#include "features/suppliers/supplier_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

// Each case is checked alone with isDebt, and the same records then go to debts() in case order. A
// record is a debt only when its remaining amount reads as above zero, whether given as text, as a
// number or in Arabic-Indic digits, and its supplier id is present, not null and not blank. So
// "0.00", "-4" and "abc" are not debts, and neither is a missing, null, empty or spaces-only
// supplier id.
TEST(SupplierRulesTest, DebtsAreUnpaidPurchasesFromASupplier) {
  struct Case {
    const char* json;
    bool debt;
  };
  const Case cases[] = {
      {R"({"remaining_amount": "0.01", "supplier_id": 3})", true},
      {R"({"remaining_amount": 250, "supplier_id": "3"})", true},
      {R"({"remaining_amount": "٥", "supplier_id": 3})", true},  // typed digits read as numbers
      {R"({"remaining_amount": "0.00", "supplier_id": 3})", false},
      {R"({"remaining_amount": "-4", "supplier_id": 3})", false},
      {R"({"remaining_amount": "abc", "supplier_id": 3})", false},
      {R"({"supplier_id": 3})", false},
      {R"({"remaining_amount": "10"})", false},
      {R"({"remaining_amount": "10", "supplier_id": null})", false},
      {R"({"remaining_amount": "10", "supplier_id": ""})", false},
      {R"({"remaining_amount": "10", "supplier_id": "  "})", false},
  };
  QList<Record> purchases;
  QList<Record> expected;
  for (const Case& c : cases) {
    const Record p = object(c.json);
    EXPECT_EQ(SupplierRules::isDebt(p), c.debt) << c.json;
    purchases.append(p);
    if (c.debt) expected.append(p);
  }
  // QList equality also compares order, so debts() must keep exactly the debt records in the order
  // they came.
  EXPECT_EQ(SupplierRules::debts(purchases), expected);
}

// returnFieldError takes a field name and its optional text, and returns a message only when the
// value fails. product_id, quantity and unit_price are required. Quantity must be above zero, so 0
// and -1 fail while 0.5 passes. A unit price may be zero but not negative. The reason may be left
// out.
TEST(SupplierRulesTest, ReturnChecksAndBody) {
  struct Case {
    const char* name;
    FieldValue value;
    bool fails;
  };
  const Case cases[] = {
      {"product_id", std::nullopt, true}, {"product_id", u"4"_s, false},
      {"quantity", std::nullopt, true},   {"quantity", u"0"_s, true},
      {"quantity", u"-1"_s, true},        {"quantity", u"0.5"_s, false},
      {"quantity", u"٢"_s, false},        {"unit_price", std::nullopt, true},
      {"unit_price", u"0"_s, false},      {"unit_price", u"-0.01"_s, true},
      {"reason", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<QString> error =
        SupplierRules::returnFieldError(QString::fromLatin1(c.name), c.value);
    // value_or prints a marker for a missing value so that a failing case stays readable in the
    // output.
    EXPECT_EQ(error.has_value(), c.fails) << c.name << " " << c.value.value_or(u"<none>"_s).toStdString();
    // A returned error must carry words, since the dialog shows it under the field.
    if (error) EXPECT_FALSE(error->isEmpty());
  }

  // The five values go in order: product, quantity, unit price, reason, refund. The body
  // normalises typed numbers: "١٢" becomes "12", "٢٫٥" with the Arabic decimal sign becomes "2.5",
  // and "1,25" becomes "1.25". The supplier id passes through as given, and a missing reason is
  // sent as an empty string.
  const QJsonObject body =
      SupplierRules::returnBody(QJsonValue(9), {u"١٢"_s, u"٢٫٥"_s, u"1,25"_s, std::nullopt, false});
  EXPECT_EQ(body, (QJsonObject{{u"supplier_id"_s, 9},
                               {u"product_id"_s, u"12"_s},
                               {u"quantity"_s, u"2.5"_s},
                               {u"unit_price"_s, u"1.25"_s},
                               {u"reason"_s, u""_s},
                               {u"refund_received"_s, false}}));
  // With the refund box set, the body carries true, so the flag is copied rather than fixed to
  // false.
  EXPECT_TRUE(SupplierRules::returnBody(QJsonValue(9), {u"1"_s, u"1"_s, u"0"_s, u"تالف"_s, true})
                  .value(u"refund_received"_s)
                  .toBool());
}

// A payment needs an amount above zero and a method, while notes may be missing.
TEST(SupplierRulesTest, PaymentChecksBodyAndPath) {
  EXPECT_TRUE(SupplierRules::paymentFieldError(u"amount"_s, std::nullopt));
  EXPECT_TRUE(SupplierRules::paymentFieldError(u"amount"_s, u"0"_s));
  EXPECT_FALSE(SupplierRules::paymentFieldError(u"amount"_s, u"0.5"_s));
  EXPECT_TRUE(SupplierRules::paymentFieldError(u"payment_method"_s, std::nullopt));
  EXPECT_FALSE(SupplierRules::paymentFieldError(u"notes"_s, std::nullopt));

  // newPayment takes the date it is given, preselects a method and leaves the amount empty, so the
  // dialog cannot be saved until one is typed.
  const SupplierRules::PaymentValues start = SupplierRules::newPayment(u"2026-03-01"_s);
  EXPECT_EQ(start.paymentDate, u"2026-03-01"_s);
  EXPECT_EQ(start.paymentMethod, u"نقداً"_s);
  EXPECT_FALSE(start.amount);
  // Order matters here: newPayment's default is the first entry, and the screen test reaches the
  // second by one Down key.
  EXPECT_EQ(SupplierRules::paymentMethods(), (QStringList{u"نقداً"_s, u"تحويل"_s, u"شيك"_s}));
  // The values go in order: date, amount, method, notes. A missing note is sent as an empty
  // string.
  EXPECT_EQ(SupplierRules::paymentBody({u"2026-03-01"_s, u"150"_s, u"شيك"_s, std::nullopt}),
            (QJsonObject{{u"payment_date"_s, u"2026-03-01"_s},
                         {u"amount"_s, u"150"_s},
                         {u"payment_method"_s, u"شيك"_s},
                         {u"notes"_s, u""_s}}));
  // paymentsPath accepts an id given as a JSON number as well as one given as text.
  EXPECT_EQ(SupplierRules::paymentsPath(QJsonValue(17)), u"/purchases/17/payments"_s);
  // An odd id stays one segment of the path.
  EXPECT_EQ(SupplierRules::paymentsPath(u"1/../x"_s), u"/purchases/1%2F..%2Fx/payments"_s);
}

// productChoices pairs each product's id, as text whatever its JSON type, with its name. A missing
// name gives an empty label, and the supplier does not filter the list.
TEST(SupplierRulesTest, ChoicesAndPayments) {
  const QList<Record> products{object(R"({"id": 1, "name": "فلتر", "supplier_id": 2})"),
                               object(R"({"id": "7", "supplier_id": 5})")};
  EXPECT_EQ(SupplierRules::productChoices(products),
            (QList<FieldChoice>{{u"1"_s, u"فلتر"_s}, {u"7"_s, u""_s}}));

  // paymentsOf gives an empty list for no purchase, for a purchase without payments, and for
  // payments that are not an array.
  EXPECT_TRUE(SupplierRules::paymentsOf(std::nullopt).isEmpty());
  EXPECT_TRUE(SupplierRules::paymentsOf(object(R"({"id": 1})")).isEmpty());
  EXPECT_TRUE(SupplierRules::paymentsOf(object(R"({"id": 1, "payments": "none"})")).isEmpty());
  // Inside the array, null entries are dropped, so three entries give two records.
  const QList<Record> payments =
      SupplierRules::paymentsOf(object(R"({"id": 1, "payments": [{"amount": "5"}, null, {"amount": "7"}]})"));
  ASSERT_EQ(payments.size(), 2);
  // Index 1 is the second object, which shows the null was skipped and the order kept.
  EXPECT_EQ(payments.at(1).value(u"amount"_s).toString(), u"7"_s);
}

}  // namespace
}  // namespace kivo
