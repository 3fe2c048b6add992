// The ledger rules of payroll: every employee payment has exactly one expense of its figures, paid out
// of the cashbox once while the payment stands and fully reversed once it is cancelled; its audit trail
// begins with one creation and ends with the payment as it is now. Part of invariantRules().
#pragma once

#include <vector>

#include "domain/ledger/invariants.h"

namespace kivo::service::ledger {

std::vector<InvariantRule> payrollInvariantRules();

}  // namespace kivo::service::ledger
