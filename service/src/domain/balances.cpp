#include "domain/balances.h"

namespace kivo::service::balances {

std::unordered_map<qint64, std::vector<CustomerAccount>> customerAccounts(db::Db&, const TenantScope&,
                                                                          std::optional<qint64>) {
  // No invoices, payment allocations or credit entries exist yet: every customer is at zero.
  return {};
}

std::unordered_map<qint64, std::vector<Money>> carRemaining(db::Db&, const TenantScope&,
                                                            std::optional<qint64>) {
  // No invoices exist yet: every car is at zero.
  return {};
}

}  // namespace kivo::service::balances
