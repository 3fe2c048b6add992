// The catalog rules without widgets: the supplier choices of the product editor and the stock count an
// update carries.
#include "features/catalog/catalog_rules.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

// A blank or absent name falls back to a label built from the id. A numeric id (3) and a text id
// ("8") both come out as plain text.
TEST(CatalogRulesTest, SupplierChoices) {
  const QList<Record> suppliers{object(R"({"id": 3, "name": "الأمل"})"),
                                object(R"({"id": "8", "name": " "})"), object(R"({"id": 9})")};
  EXPECT_EQ(CatalogRules::supplierChoices(suppliers),
            (QList<FieldChoice>{{u"3"_s, u"الأمل"_s}, {u"8"_s, u"مورد #8"_s}, {u"9"_s, u"مورد #9"_s}}));
}

TEST(CatalogRulesTest, TheShownStockCountTravelsWithAnUpdate) {
  struct Case {
    const char* json;
    std::optional<QString> shown;
  };
  // Arabic-Indic digits come out as Western digits ("٧" gives "7") and decimals keep their typed
  // form ("4.50"). A null, empty or absent quantity gives no count.
  const Case cases[] = {
      {R"({"quantity": 12})", u"12"_s},      {R"({"quantity": "4.50"})", u"4.50"_s},
      {R"({"quantity": "٧"})", u"7"_s},      {R"({"quantity": null})", std::nullopt},
      {R"({"quantity": ""})", std::nullopt}, {R"({})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CatalogRules::shownQuantity(object(c.json)), c.shown) << c.json;

  // With a shown count, the save body gains expected_quantity set to that count. With none, the
  // body is the values unchanged, so no expected_quantity key is sent.
  const QJsonObject values{{u"name"_s, u"زيت"_s}, {u"quantity"_s, u"15"_s}};
  EXPECT_EQ(CatalogRules::productSaveBody(values, u"12"_s).value(u"expected_quantity"_s).toString(), u"12"_s);
  EXPECT_EQ(CatalogRules::productSaveBody(values, std::nullopt), values);
}

}  // namespace
}  // namespace kivo
