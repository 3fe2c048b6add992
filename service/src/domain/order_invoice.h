// What the maintenance orders need to know about, and ask of, an order's invoice. Orders call these;
// the invoicing side implements them, so neither reads the other's tables.
//
// Contract:
// - Every function works inside the Tx's branch scope; an order of another branch has no invoice.
// - invoiceOf() locks the order's invoice (LockKind::Invoice, after the caller's Order lock) and reads
//   its figures under that lock; nothing when the order has no invoice (or only a cancelled one).
// - linesChanged() is called in the same transaction, after an order line was added, while the caller
//   holds the order's lock: when the order has an invoice, the invoice's stored figures (gross, total,
//   paid, remaining, payment status) are brought back in step with the order's lines.
// - figuresOfOrders() answers, for reading only (no locks), the standing invoice of each order asked.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"

namespace kivo::service::order_invoice {

struct Figures {
  qint64 invoiceId = 0;
  Money total{Currency::Syp, 0};
  Money paid{Currency::Syp, 0};
  Money remaining{Currency::Syp, 0};
};

std::optional<Figures> invoiceOf(ledger::Tx& tx, qint64 orderId);
void linesChanged(ledger::Tx& tx, qint64 orderId);
std::unordered_map<qint64, Figures> figuresOfOrders(db::Db& db, const TenantScope& scope,
                                                    const std::vector<qint64>& orderIds);

}  // namespace kivo::service::order_invoice
