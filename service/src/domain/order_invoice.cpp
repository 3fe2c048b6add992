#include "domain/order_invoice.h"

namespace kivo::service::order_invoice {

// Invoices are not recorded yet: no order has one.
std::optional<Figures> invoiceOf(ledger::Tx&, qint64) {
  return std::nullopt;
}

void linesChanged(ledger::Tx&, qint64) {}

std::unordered_map<qint64, Figures> figuresOfOrders(db::Db&, const TenantScope&, const std::vector<qint64>&) {
  return {};
}

}  // namespace kivo::service::order_invoice
