/*
 * Computes the money figures of the scoped branch's customers and cars, per currency.
 * customerAccounts runs two grouped queries, one over active invoices and one over stored credit
 * balances, and merges them into one account per customer and currency before splitting them into
 * a list for each customer. carRemaining runs one grouped query over the invoices' remaining
 * amounts. In both, rows whose currency code is not recognised are dropped.
 */
#include "domain/balances.h"

#include <map>
#include <utility>

#include "db/dialect.h"

namespace kivo::service::balances {

std::unordered_map<qint64, std::vector<CustomerAccount>> customerAccounts(db::Db& db,
                                                                          const TenantScope& scope,
                                                                          std::optional<qint64> customerId) {
  // Debt and paid are the sums of the standing invoices' stored totals and paid figures (each kept
  // equal to its rows); credit is the ledger's stored balance. Accounts by customer, then currency code.
  std::map<std::pair<qint64, QString>, CustomerAccount> accounts;
  // Finds or creates the account for a customer and currency. try_emplace keeps an existing entry,
  // so the invoice pass and the credit pass fill the same account. An unknown code yields nullptr,
  // and the caller skips the row.
  const auto account = [&accounts](qint64 customer, std::string_view code) -> CustomerAccount* {
    const auto currency = currencyFromCode(code);
    if (!currency) return nullptr;
    auto [it, added] =
        accounts.try_emplace({customer, currencyCode(*currency)}, CustomerAccount::zero(*currency));
    return &it->second;
  };
  // Both queries share this filter text and parameter list, so both are limited to the same branch
  // and, when one is given, to the same customer.
  QString filter;
  QVariantList params{scope.branchId()};
  if (customerId) {
    filter = QStringLiteral(" AND customer_id = ?");
    params << *customerId;
  }
  db.scan(
      QStringLiteral("SELECT customer_id, currency, %1, %2 FROM invoices WHERE workshop_id = ? AND status = "
                     "'active'%3 GROUP BY customer_id, currency")
          .arg(db::dialect::sumMoney(QStringLiteral("total_minor")),
               db::dialect::sumMoney(QStringLiteral("paid_minor")), filter),
      params, [&](const db::Cells& row) {
        CustomerAccount* a = account(row.integer(0), row.text(1));
        if (!a) return;
        // The currency comes from the zero account created in account(). remaining is derived
        // here, not read: a total of 1000 and paid of 400 minor units give 600.
        a->totalDebt = Money(a->totalDebt.currency(), row.integer(2));
        a->totalPaid = Money(a->totalDebt.currency(), row.integer(3));
        a->remaining = a->totalDebt - a->totalPaid;
      });
  db.scan(QStringLiteral("SELECT customer_id, currency, balance_minor FROM customer_credit_balances WHERE "
                         "workshop_id = ?%1")
              .arg(filter),
          params, [&](const db::Cells& row) {
            CustomerAccount* a = account(row.integer(0), row.text(1));
            // A customer with credit but no active invoices keeps zero debt, paid and remaining
            // from CustomerAccount::zero.
            if (a) a->credit = Money(a->credit.currency(), row.integer(2));
          });
  std::unordered_map<qint64, std::vector<CustomerAccount>> out;
  // The map is ordered by customer and then by currency code, so each customer's list gives its
  // currencies in ascending code order.
  for (const auto& [key, a] : accounts) out[key.first].push_back(a);
  return out;
}

std::unordered_map<qint64, std::vector<Money>> carRemaining(db::Db& db, const TenantScope& scope,
                                                            std::optional<qint64> carId) {
  // What the invoices of the car's orders still owe (an invoice carries its order's car).
  std::unordered_map<qint64, std::vector<Money>> out;
  QString sql =
      QStringLiteral("SELECT car_id, currency, %1 FROM invoices WHERE workshop_id = ? AND status = 'active'")
          .arg(db::dialect::sumMoney(QStringLiteral("remaining_minor")));
  QVariantList params{scope.branchId()};
  if (carId) {
    sql += QStringLiteral(" AND car_id = ?");
    params << *carId;
  }
  db.scan(sql + QStringLiteral(" GROUP BY car_id, currency ORDER BY car_id, currency"), params,
          [&](const db::Cells& row) {
            const auto currency = currencyFromCode(row.text(1));
            // The ORDER BY keeps each car's list in ascending currency order; a row with an
            // unrecognised code is dropped.
            if (currency) out[row.integer(0)].push_back(Money(*currency, row.integer(2)));
          });
  return out;
}

}  // namespace kivo::service::balances
