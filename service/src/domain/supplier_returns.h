// Goods sent back to a supplier, and how their value is settled.
//
// Contract:
// - create() needs an active supplier of the branch (422 on supplier_id otherwise) and a product of the
//   branch (422 on product_id). The value is unit_price.times(quantity), in the workshop's currency.
// - Locks supplier -> its open purchases in that currency (ascending id) -> product. The stock goes
//   down by the quantity (409 INSUFFICIENT_STOCK, nothing written, when there is not enough).
// - The value is settled against the supplier's open purchases oldest first (purchase_date, then id),
//   each taking at most what remains on it: one settlement row per purchase and the purchase's
//   returned cache. What exceeds the debt is cash received when refund_received (a cashbox entry in,
//   "مرتجع مورد"; refunded) or kept as the supplier's unallocated credit otherwise.
// - Record: id, supplier_id, supplier_name, product_id, product_name, quantity, unit_price,
//   total_amount, settled_amount, refunded_amount, unallocated_amount, refund_received, reason,
//   currency, created_at, settlements [{purchase_id, amount}].
#pragma once

#include <QString>
#include <string>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::supplier_returns {

struct ReturnInput {
  qint64 supplierId = 0;
  qint64 productId = 0;
  Quantity quantity{0};
  Money unitPrice{Currency::Syp, 0};
  QString reason;  // empty: none
  bool refundReceived = false;
};

// The currency returns are valued in now (the workshop's).
Currency returnCurrency(db::Db& db, const TenantScope& scope);

qint64 create(db::Db& db, const TenantScope& scope, const ReturnInput& input);
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 returnId);
// The branch's returns, newest first.
std::string listJson(db::Db& db, const TenantScope& scope);

}  // namespace kivo::service::supplier_returns
