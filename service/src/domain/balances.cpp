#include "domain/balances.h"

#include <QSqlQuery>

namespace kivo::service::balances {

std::unordered_map<qint64, std::vector<CustomerAccount>> customerAccounts(db::Db& db,
                                                                          const TenantScope& scope,
                                                                          std::optional<qint64> customerId) {
  // Credit comes from the ledger's stored balance per currency (kept equal to the sum of the credit
  // entries in the same transaction). No invoices or payment allocations exist yet: debt, paid and
  // remaining are zero.
  std::unordered_map<qint64, std::vector<CustomerAccount>> out;
  QString sql = QStringLiteral(
      "SELECT customer_id, currency, balance_minor FROM customer_credit_balances WHERE workshop_id = ?");
  QVariantList params{scope.branchId()};
  if (customerId) {
    sql += QStringLiteral(" AND customer_id = ?");
    params << *customerId;
  }
  sql += QStringLiteral(" ORDER BY customer_id, currency");
  db.forEach(sql, params, [&out](const QSqlQuery& q) {
    const auto currency = currencyFromCode(q.value(1).toString());
    if (!currency) return;
    CustomerAccount account = CustomerAccount::zero(*currency);
    account.credit = Money(*currency, q.value(2).toLongLong());
    out[q.value(0).toLongLong()].push_back(account);
  });
  return out;
}

std::unordered_map<qint64, std::vector<Money>> carRemaining(db::Db&, const TenantScope&,
                                                            std::optional<qint64>) {
  // No invoices exist yet: every car is at zero.
  return {};
}

}  // namespace kivo::service::balances
