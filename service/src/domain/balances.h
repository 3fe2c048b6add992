// The money figures of customers and cars, computed in one place from the money rows. Every record
// that shows a customer's debt, payments, remaining balance or credit, or a car's remaining balance,
// takes it from here, per currency.
//
// Contract:
// - Figures come from the rows of the branch in scope only, one entry per currency that has rows.
//   A customer or car without money rows has no entry; callers show zero in the workshop's currency.
// - total_debt = Σ invoice totals (not cancelled); total_paid = Σ payment allocations to them;
//   remaining = total_debt − total_paid; credit = Σ credit entries. A car's remaining balance is the
//   remaining amount of the invoices of its orders.
// - credit is the ledger's stored balance per currency (domain/ledger/credit.h), which the same
//   transaction that writes a credit entry keeps equal to the sum of the entries; debt and paid are the
//   sums of the standing invoices' stored totals and paid figures (domain/invoices.h keeps each equal to
//   its order's lines and its allocation rows).
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::balances {

struct CustomerAccount {
  Money totalDebt;
  Money totalPaid;
  Money remaining;
  Money credit;

  static CustomerAccount zero(Currency c) {
    return {Money::zero(c), Money::zero(c), Money::zero(c), Money::zero(c)};
  }
};

// Per customer id: its accounts, one per currency with rows. All customers of the branch, or the one given.
std::unordered_map<qint64, std::vector<CustomerAccount>> customerAccounts(db::Db& db,
                                                                          const TenantScope& scope,
                                                                          std::optional<qint64> customerId);
// Per car id: the remaining amount per currency. All cars of the branch, or the one given.
std::unordered_map<qint64, std::vector<Money>> carRemaining(db::Db& db, const TenantScope& scope,
                                                            std::optional<qint64> carId);

}  // namespace kivo::service::balances
