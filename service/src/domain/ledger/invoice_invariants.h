// The ledger rules of invoices and customer payments: an invoice's stored figures against its order's
// lines and its allocation rows; allocations in their invoice's currency; a payment's amount against
// what it allocated and the credit it holds; its one cashbox entry; allocations from credit against
// the credit entries that used it. Part of invariantRules().
#pragma once

#include <vector>

#include "domain/ledger/invariants.h"

namespace kivo::service::ledger {

std::vector<InvariantRule> invoiceInvariantRules();

}  // namespace kivo::service::ledger
