/*
 * Builds the customer list's summary cards from the loaded records. A customer counts as owing
 * when its remaining balance parses as a decimal above zero.
 */
#include "features/customers/customer_rules.h"

#include <algorithm>

#include "core/utils/number_input.h"

namespace kivo::CustomerRules {

bool owesSomething(const QJsonValue& remainingBalance) {
  const std::optional<Decimal> amount = NumberInput::parseDecimal(remainingBalance);
  return amount && amount->signum() > 0;
}

QList<ListSummarySpec> summary(const QList<Record>& customers, bool canViewFinancials) {
  const qint64 total = customers.size();
  // Without financial permission only the total card is returned, and balances are never read.
  if (!canViewFinancials) return {{QStringLiteral(u"إجمالي العملاء"), total}};
  const qint64 owing = std::count_if(customers.begin(), customers.end(), [](const Record& c) {
    return owesSomething(c.value(QStringLiteral("remaining_balance")));
  });
  return {{QStringLiteral(u"إجمالي العملاء"), total},
          {QStringLiteral(u"عليهم متبقي"), owing},
          {QStringLiteral(u"بدون متبقي"), total - owing}};
}

}  // namespace kivo::CustomerRules
