// The ledger rules of maintenance orders: every product line of a standing order has its one standing
// stock movement of its quantity, and none once the line was removed or its order deleted; a line's total is
// its price × quantity and every line is in its order's currency; an order delivered while its invoice had
// something left to pay carries the manager's exception, and only delivered orders carry one. Part of
// invariantRules().
#pragma once

#include <vector>

#include "domain/ledger/invariants.h"

namespace kivo::service::ledger {

std::vector<InvariantRule> orderInvariantRules();

}  // namespace kivo::service::ledger
