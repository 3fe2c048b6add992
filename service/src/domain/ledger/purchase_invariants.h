// The ledger rules of purchasing: a purchase's stored figures against its lines, payments and return
// settlements; a return's settled figure against its settlements; cancelled purchases leave no open
// movement behind; every payment and refund has its one cashbox entry. Part of invariantRules().
#pragma once

#include <vector>

#include "domain/ledger/invariants.h"

namespace kivo::service::ledger {

std::vector<InvariantRule> purchaseInvariantRules();

}  // namespace kivo::service::ledger
