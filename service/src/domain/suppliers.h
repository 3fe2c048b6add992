// The suppliers of a branch: records with their money figures, creation, changes and retirement.
//
// Contract:
// - Every function works inside the given branch scope; a supplier of another branch, or a retired
//   one, is answered exactly like a missing one (ApiError 404).
// - name is required (3 characters or more), phone is required (the customers' phone rule: 6 to 15
//   digits once normalised), address is optional. Refusals are 422 naming the field.
// - Record: id, name, phone, address, currency (the workshop's), total_debt (Σ totals of its active
//   purchases), total_paid (Σ its active supplier payments), remaining_balance (Σ what remains on its
//   active purchases), unallocated_credit (Σ the unsettled part of its active returns kept as credit),
//   created_at; and currency_accounts (one entry per currency, the workshop's first) only when the
//   supplier has money in another currency. The figures come from accounts() only.
// - remove() retires the supplier (deleted_at): it leaves the list, its purchases, returns and
//   products keep pointing at it.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::suppliers {

// A member left empty is not given: create() treats it as blank, update() keeps the current value.
struct SupplierInput {
  std::optional<QString> name;
  std::optional<QString> phone;
  std::optional<QString> address;
};

// A supplier's figures in one currency.
struct Account {
  Money totalDebt;
  Money totalPaid;
  Money remaining;
  Money unallocated;

  static Account zero(Currency c) { return {Money::zero(c), Money::zero(c), Money::zero(c), Money::zero(c)}; }
};

// Per supplier id: one account per currency with rows. All suppliers of the branch, or the one given.
std::unordered_map<qint64, std::vector<Account>> accounts(db::Db& db, const TenantScope& scope,
                                                          std::optional<qint64> supplierId);

// JSON array of the branch's suppliers that are not retired, newest first.
std::string listJson(db::Db& db, const TenantScope& scope);
// JSON object of one supplier; 404 when it is not in the branch or retired.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 supplierId);
qint64 create(db::Db& db, const TenantScope& scope, const SupplierInput& input);
void update(db::Db& db, const TenantScope& scope, qint64 supplierId, const SupplierInput& input);
void remove(db::Db& db, const TenantScope& scope, qint64 supplierId);

// The supplier's name when it is an active supplier of the branch; nullopt otherwise.
std::optional<QString> activeName(db::Db& db, const TenantScope& scope, qint64 supplierId);

}  // namespace kivo::service::suppliers
