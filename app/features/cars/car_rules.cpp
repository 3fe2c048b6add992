/*
 * Turns raw car records into what the car screens show and send. The for-sale flag is read loosely
 * from a bool, a number or text, and becomes a label, a dropdown choice "1" or "0" for the editor,
 * or is dropped from the saved body when it has no value. The summary counts cars and the cars
 * owing, and the owner choices caption each customer.
 */
#include "features/cars/car_rules.h"

#include <algorithm>

#include "core/utils/raw_value.h"
#include "features/customers/customer_rules.h"

namespace kivo::CarRules {

bool isForSale(const QJsonValue& flag) {
  if (flag.isBool()) return flag.toBool();
  // A number counts only when it equals 1 exactly, so 1.0 is for sale while 2 or 0.5 is not.
  if (flag.isDouble()) return flag.toDouble() == 1;
  if (flag.isString()) return flag.toString() == QStringLiteral("1");
  return false;
}

QString saleLabel(const QJsonValue& flag) {
  return isForSale(flag) ? QStringLiteral(u"للبيع") : QStringLiteral(u"غير معروضة");
}

QList<ListSummarySpec> summary(const QList<Record>& cars) {
  const qint64 total = cars.size();
  // The third card is the difference, so the three cards add up: 10 cars with 3 owing give 10, 3
  // and 7.
  const qint64 owing = std::count_if(cars.begin(), cars.end(), [](const Record& c) {
    return CustomerRules::owesSomething(c.value(QStringLiteral("remaining_balance")));
  });
  return {{QStringLiteral(u"إجمالي السيارات"), total},
          {QStringLiteral(u"سيارات عليها متبقي"), owing},
          {QStringLiteral(u"سيارات بدون متبقي"), total - owing}};
}

QList<FieldChoice> ownerChoices(const QList<Record>& customers) {
  QList<FieldChoice> out;
  out.reserve(customers.size());
  for (const Record& c : customers) {
    const QString id = RawValue(c.value(QStringLiteral("id"))).text();
    const QString name = RawValue(c.value(QStringLiteral("full_name"))).text();
    out.append({id, name.trimmed().isEmpty() ? QStringLiteral(u"عميل #") + id : name});
  }
  return out;
}

QJsonObject formRecord(QJsonObject car) {
  const QJsonValue flag = car.value(QStringLiteral("is_for_sale"));
  if (!flag.isNull() && !flag.isUndefined()) {
    // Any present value becomes one of the dropdown's two items: true, 1 or "1" give "1", and
    // anything else, such as false or "yes", gives "0".
    car.insert(QStringLiteral("is_for_sale"), isForSale(flag) ? QStringLiteral("1") : QStringLiteral("0"));
  }
  return car;
}

QJsonObject saveBody(QJsonObject values) {
  const QJsonValue flag = values.value(QStringLiteral("is_for_sale"));
  // A null, missing or empty-text flag is removed instead of being sent as is.
  if (flag.isNull() || flag.isUndefined() || (flag.isString() && flag.toString().isEmpty())) {
    values.remove(QStringLiteral("is_for_sale"));
  }
  return values;
}

}  // namespace kivo::CarRules
