#include "domain/order_invoice.h"

#include <QStringList>

#include "domain/invoices.h"

namespace kivo::service::order_invoice {
namespace {

std::optional<qint64> standingInvoice(db::Db& db, const TenantScope& scope, qint64 orderId) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT id FROM invoices WHERE workshop_id = ? AND order_id = ? "
                                  "AND status = 'active'"),
                   {scope.branchId(), orderId});
  if (!row) return std::nullopt;
  return row->integer(QStringLiteral("id"));
}

Figures figuresOf(const invoices::Figures& f) {
  return {f.id, f.total, f.paid, f.remaining};
}

}  // namespace

std::optional<Figures> invoiceOf(ledger::Tx& tx, qint64 orderId) {
  const auto id = standingInvoice(tx.db(), tx.scope(), orderId);
  if (!id || !tx.lock(ledger::LockKind::Invoice, *id)) return std::nullopt;
  // Under the lock: issued or changed by another request while this one waited.
  const auto f = invoices::read(tx.db(), tx.scope(), *id);
  if (!f || f->orderId != orderId) return std::nullopt;
  return figuresOf(*f);
}

void linesChanged(ledger::Tx& tx, qint64 orderId) {
  // Lines are only added once an invoice exists (removing one is refused), so the total only grows and
  // what was paid stays within it; settle() refuses (409) rather than let a total fall below paid.
  // The customer's credit is not applied here: it is used when an invoice is issued, and a payment
  // reaches the grown remainder like any other open invoice.
  if (invoiceOf(tx, orderId)) invoices::settle(tx, *standingInvoice(tx.db(), tx.scope(), orderId));
}

std::unordered_map<qint64, Figures> figuresOfOrders(db::Db& db, const TenantScope& scope,
                                                    const std::vector<qint64>& orderIds) {
  std::unordered_map<qint64, Figures> out;
  if (orderIds.empty()) return out;
  QString sql = QStringLiteral(
      "SELECT order_id, id, currency, total_minor, paid_minor, remaining_minor FROM invoices WHERE "
      "workshop_id = ? "
      "AND status = 'active'");
  QVariantList params{scope.branchId()};
  // A short list is asked for by id; a long one (the orders list) reads the branch's invoices once.
  constexpr size_t kByIdLimit = 100;
  if (orderIds.size() <= kByIdLimit) {
    QStringList marks;
    for (const qint64 id : orderIds) {
      marks << QStringLiteral("?");
      params << id;
    }
    sql += QStringLiteral(" AND order_id IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  std::unordered_map<qint64, bool> wanted;
  for (const qint64 id : orderIds) wanted.emplace(id, true);
  db.scan(sql, params, [&](const db::Cells& row) {
    const qint64 order = row.integer(0);
    if (!wanted.count(order)) return;
    const auto currency = currencyFromCode(row.text(2));
    if (!currency) return;
    out.emplace(order, Figures{row.integer(1), Money(*currency, row.integer(3)),
                               Money(*currency, row.integer(4)), Money(*currency, row.integer(5))});
  });
  return out;
}

}  // namespace kivo::service::order_invoice
