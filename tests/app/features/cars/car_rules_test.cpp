// The cars' widget-free rules: the for-sale flag read leniently, written as "0"/"1", left out when
// cleared; the summary; the owner choices.
#include "features/cars/car_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "features/customers/customer_rules.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

// An invalid or non-object input yields an empty object, as for the "{}" case.
QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

TEST(CarRulesTest, ForSaleFlag) {
  struct Case {
    const char* json;
    bool forSale;
    // QJsonObject::value returns Undefined for a missing key, so this field can state that the key
    // stays absent.
    QJsonValue asChoice;  // undefined: the key stays missing
  };
  // These cases pin down the lenient read: true, 1 and "1" mean for sale, and anything else,
  // including "yes", does not. The form value is "1" or "0", except that a missing key stays
  // missing and null stays null.
  const Case cases[] = {
      {R"({"is_for_sale": true})", true, u"1"_s},
      {R"({"is_for_sale": 1})", true, u"1"_s},
      {R"({"is_for_sale": "1"})", true, u"1"_s},
      {R"({"is_for_sale": false})", false, u"0"_s},
      {R"({"is_for_sale": 0})", false, u"0"_s},
      {R"({"is_for_sale": "0"})", false, u"0"_s},
      {R"({"is_for_sale": "yes"})", false, u"0"_s},
      {R"({})", false, QJsonValue::Undefined},
      {R"({"is_for_sale": null})", false, QJsonValue::Null},
  };
  for (const Case& c : cases) {
    const QJsonObject car = object(c.json);
    EXPECT_EQ(CarRules::isForSale(car), c.forSale) << c.json;
    // saleLabel is given the raw value and must agree with isForSale in every case.
    EXPECT_EQ(CarRules::saleLabel(car.value(u"is_for_sale"_s)), c.forSale ? u"للبيع"_s : u"غير معروضة"_s)
        << c.json;
    EXPECT_EQ(CarRules::formRecord(car).value(u"is_for_sale"_s), c.asChoice) << c.json;
  }
}

// Null and the empty string both mean no choice, so saveBody drops the key and keeps the other
// fields. "0" is a real choice and is sent as given.
TEST(CarRulesTest, ASaveWithoutAForSaleChoiceSendsNoKey) {
  for (const char* json :
       {R"({"brand": "كيا", "is_for_sale": null})", R"({"brand": "كيا", "is_for_sale": ""})"}) {
    const QJsonObject body = CarRules::saveBody(object(json));
    EXPECT_FALSE(body.contains(u"is_for_sale"_s)) << json;
    EXPECT_EQ(body.value(u"brand"_s), QJsonValue(u"كيا"_s));
  }
  EXPECT_EQ(CarRules::saveBody(object(R"({"is_for_sale": "0"})")).value(u"is_for_sale"_s),
            QJsonValue(u"0"_s));
}

TEST(CarRulesTest, SummaryAndOwners) {
  const auto list = [](const char* json) {
    QList<Record> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) out.append(v.toObject());
    return out;
  };
  // The mix of numeric strings, numbers, Arabic-Indic digits, missing and non-numeric values
  // yields 2 cars with a remaining balance and 4 without.
  const auto cars = list(R"([{"remaining_balance": "1500.50"}, {"remaining_balance": 0}, {},
                             {"remaining_balance": "abc"}, {"remaining_balance": "٢٠"}, {"remaining_balance": -5}])");
  EXPECT_EQ(CarRules::summary(cars),
            (QList<ListSummarySpec>{
                {u"إجمالي السيارات"_s, 6}, {u"سيارات عليها متبقي"_s, 2}, {u"سيارات بدون متبقي"_s, 4}}));
  // CustomerRules::summary over the same records agrees on 2 when given true. With false it gives
  // only the total.
  EXPECT_EQ(CustomerRules::summary(cars, true).at(1), (ListSummarySpec{u"عليهم متبقي"_s, 2}));
  EXPECT_EQ(CustomerRules::summary(cars, false), (QList<ListSummarySpec>{{u"إجمالي العملاء"_s, 6}}));

  // An id becomes a string whether it comes as a number or as text. A missing or blank full_name
  // falls back to a label with the id, as "9" and "4" show.
  const auto owners = CarRules::ownerChoices(list(R"([{"id": 3, "full_name": "سامر"}, {"id": "9"},
                                                        {"id": 4, "full_name": "  "}])"));
  EXPECT_EQ(owners,
            (QList<FieldChoice>{{u"3"_s, u"سامر"_s}, {u"9"_s, u"عميل #9"_s}, {u"4"_s, u"عميل #4"_s}}));
}

}  // namespace
}  // namespace kivo
