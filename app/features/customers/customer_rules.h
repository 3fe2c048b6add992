// Customer list rules without widgets: the summary cards over the loaded customers.
#pragma once

#include <QList>

#include "core/lists/list_rules.h"

namespace kivo::CustomerRules {

// True when the value reads as a number greater than zero (a missing or unreadable value is zero).
bool owesSomething(const QJsonValue& remainingBalance);

// Over all loaded customers: "إجمالي العملاء", and for users who may see financial figures also
// "عليهم متبقي" (remaining balance above zero) and "بدون متبقي" (the rest).
QList<ListSummarySpec> summary(const QList<Record>& customers, bool canViewFinancials);

}  // namespace kivo::CustomerRules
