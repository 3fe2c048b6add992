// The purchase rules without widgets: exact totals whatever the user typed, and the body a new purchase
// is sent with for both kinds.
#include "features/purchases/purchase_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

FieldValue v(const char16_t* text) {
  return text ? FieldValue(QString::fromUtf16(text)) : FieldValue();
}

TEST(PurchaseRulesTest, TotalsAreExact) {
  struct Case {
    const char16_t* quantity;
    const char16_t* unitPrice;
    const char16_t* paid;
    const char* total;
    const char* paidShown;
    const char* remaining;
  };
  const Case cases[] = {
      {u"3", u"2.5", u"10", "7.5", "10", "0"},      // overpaid: the rest never goes below 0
      {u"3", u"0.1", u"0.2", "0.3", "0.2", "0.1"},  // 0.1 × 3 in binary would be 0.30000000000000004
      {u"1,5", u"٢", u"", "3", "0", "3"},           // decimal comma, Arabic-Indic digits, empty paid
      {u"", u"", u"", "0", "0", "0"},               // nothing typed yet
      {u"abc", u"5", u"1", "0", "1", "0"},          // unparsable counts as 0
      {u"1000000", u"1234.56", u"0", "1234560000", "0", "1234560000"},
  };
  for (const Case& c : cases) {
    const PurchaseRules::Totals t = PurchaseRules::totals(v(c.quantity), v(c.unitPrice), v(c.paid));
    EXPECT_EQ(t.total.toString(), QString::fromLatin1(c.total)) << c.total;
    EXPECT_EQ(t.paid.toString(), QString::fromLatin1(c.paidShown)) << c.total;
    EXPECT_EQ(t.remaining.toString(), QString::fromLatin1(c.remaining)) << c.total;
  }
}

TEST(PurchaseRulesTest, BodyOfBothKinds) {
  FormValues values{
      {u"purchase_kind"_s, u"supplier"_s},   {u"supplier_id"_s, u"4"_s}, {u"product_id"_s, u"9"_s},
      {u"purchase_date"_s, u"2026-12-17"_s}, {u"quantity"_s, u"3"_s},    {u"unit_price"_s, u"2,5"_s},
      {u"paid_amount"_s, std::nullopt}};
  const QJsonObject supplier = PurchaseRules::body(values);
  const QJsonObject expected = QJsonDocument::fromJson(R"({
      "supplier_id": "4", "purchase_date": "2026-12-17", "paid_amount": "0", "total_amount": 7.5,
      "items": [{"product_id": "9", "quantity": "3", "unit_price": "2.5"}]})")
                                   .object();
  EXPECT_EQ(supplier, expected);
  EXPECT_TRUE(supplier.value(u"total_amount"_s).isDouble());

  // A special purchase sends no supplier, even when one was chosen before switching.
  values.insert(u"purchase_kind"_s, u"special"_s);
  QJsonObject special = PurchaseRules::body(values);
  EXPECT_FALSE(special.contains(u"supplier_id"_s));
  special.insert(u"supplier_id"_s, u"4"_s);
  EXPECT_EQ(special, expected);

  // Empty numbers go as "0", never as empty texts the service would refuse.
  const QJsonObject empty = PurchaseRules::body({{u"purchase_kind"_s, u"special"_s}});
  const QJsonObject line = empty.value(u"items"_s).toArray().at(0).toObject();
  EXPECT_EQ(empty.value(u"items"_s).toArray().size(), 1);
  EXPECT_EQ(line.value(u"quantity"_s), u"0"_s);
  EXPECT_EQ(line.value(u"unit_price"_s), u"0"_s);
  EXPECT_EQ(empty.value(u"total_amount"_s).toDouble(), 0.0);
}

TEST(PurchaseRulesTest, ChoicesOfLoadedRecords) {
  const QList<Record> records{
      QJsonObject{{u"id"_s, 7}, {u"name"_s, u"مورد الشام"_s}},
      QJsonObject{{u"id"_s, u"8"_s}, {u"name"_s, u"قطع حلب"_s}},
      QJsonObject{{u"name"_s, u"بلا رقم"_s}},  // nothing to send for it
  };
  const QList<FieldChoice> expected{{u"7"_s, u"مورد الشام"_s}, {u"8"_s, u"قطع حلب"_s}};
  EXPECT_EQ(PurchaseRules::choicesOf(records), expected);
}

}  // namespace
}  // namespace kivo
