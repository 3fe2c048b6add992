// Car rules without widgets: the for-sale flag, the summary cards, the owner choices of the editor and
// the body the editor saves.
#pragma once

#include <QJsonObject>
#include <QList>

#include "core/lists/form_rules.h"
#include "core/lists/list_rules.h"

namespace kivo::CarRules {

// Offered for sale when `is_for_sale` is true, the number 1 or the text "1"; anything else is not.
bool isForSale(const QJsonValue& flag);
inline bool isForSale(const Record& car) {
  return isForSale(car.value(QStringLiteral("is_for_sale")));
}
// "للبيع" when offered, else "غير معروضة".
QString saleLabel(const QJsonValue& flag);

// Over all loaded cars: "إجمالي السيارات", "سيارات عليها متبقي" (remaining balance above zero) and
// "سيارات بدون متبقي".
QList<ListSummarySpec> summary(const QList<Record>& cars);

// One choice per customer: its id as text, captioned by its name, or "عميل #<id>" without one.
QList<FieldChoice> ownerChoices(const QList<Record>& customers);

// A car record as its editor shows it: the for-sale flag as the choice "1" or "0" (a missing or null flag
// stays missing, so the control has no value).
QJsonObject formRecord(QJsonObject car);

// The saved body: the form's values without `is_for_sale` when that has no value.
QJsonObject saveBody(QJsonObject values);

}  // namespace kivo::CarRules
