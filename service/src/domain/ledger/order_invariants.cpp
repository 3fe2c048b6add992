/*
 * Checks maintenance-order rows against the stock, currency and invoice rows that follow from
 * them, across every branch. The first two checks are plain SQL passes whose callbacks compare
 * counts, sums and recomputed totals per line. The delivery check first collects the relevant
 * orders grouped by branch. It then asks order_invoice::figuresOfOrders once per branch for their
 * invoice figures and judges each order against them. Each finding's rule text matches its entry
 * in orderInvariantRules().
 */
#include "domain/ledger/order_invariants.h"

#include <QSqlQuery>
#include <map>

#include "core/money.h"
#include "db/dialect.h"
#include "domain/ledger/movement_sql.h"
#include "domain/order_invoice.h"
#include "domain/orders.h"
#include "domain/scope.h"

namespace kivo::service::ledger {
namespace {

// The queries here select workshop_id then id first, which this label relies on.
QString rowOf(const QSqlQuery& q) {
  return QStringLiteral("workshop_id=%1 id=%2").arg(q.value(0).toLongLong()).arg(q.value(1).toLongLong());
}

// A line stands while it was not removed and its order not deleted: then exactly one standing
// movement takes its quantity from its product; otherwise none stands.
std::vector<Violation> linesMoveTheirStock(db::Db& db) {
  const QString rule = QStringLiteral("an order's product line has its stock movement");
  std::vector<Violation> out;
  // For each line the query returns whether it stands (1 or 0) and the count of standing movements
  // sourced from it. It also returns how many of those carry its product and its negated quantity,
  // and the net of all its movements, reversals included. A line whose order is not found in the
  // same branch drops out of the inner join.
  db.forEach(
      QStringLiteral(
          "SELECT l.workshop_id, l.id, l.quantity_milli, CASE WHEN l.removed_at IS NULL AND "
          "o.deleted_at IS NULL THEN 1 ELSE 0 END, (SELECT COUNT(*) FROM stock_movements m WHERE "
          "m.workshop_id = l.workshop_id AND m.source_type = 'order_product' AND m.source_id = l.id AND "
          "%1), (SELECT COUNT(*) FROM stock_movements m WHERE m.workshop_id = l.workshop_id AND "
          "m.source_type = 'order_product' AND m.source_id = l.id AND %1 AND m.product_id = "
          "l.product_id AND m.quantity_milli = -l.quantity_milli), (SELECT %2 FROM stock_movements m "
          "WHERE m.workshop_id = l.workshop_id AND m.source_type = 'order_product' AND m.source_id = "
          "l.id) FROM order_products l JOIN maintenance_orders o ON o.workshop_id = l.workshop_id AND "
          "o.id = l.order_id ORDER BY l.id")
          .arg(standingRow("stock_movements", "m"),
               db::dialect::sumMoney(QStringLiteral("m.quantity_milli"))),
      {}, [&](const QSqlQuery& q) {
        const bool standing = q.value(3).toLongLong() == 1;
        const qint64 open = q.value(4).toLongLong();
        const qint64 matching = q.value(5).toLongLong();
        const qint64 net = q.value(6).toLongLong();
        // A standing line must net to its quantity taken out, and a removed one to zero. Example:
        // a line with quantity_milli 2500 needs one matching standing movement of −2500 and a net
        // of −2500. After removal that movement must be reversed, so the net is 0 and none stands.
        const qint64 wanted = standing ? -q.value(2).toLongLong() : 0;
        if ((standing ? open == 1 && matching == 1 : open == 0) && net == wanted) return;
        out.push_back(
            {rule, QStringLiteral("order_products"), rowOf(q),
             QStringLiteral("%1 line: %2 standing movement(s), %3 of its product and quantity, net %4")
                 .arg(standing ? QStringLiteral("standing") : QStringLiteral("removed"))
                 .arg(open)
                 .arg(matching)
                 .arg(Quantity(net).toText())});
      });
  return out;
}

// Price × quantity rounded once, and every line in its order's currency.
std::vector<Violation> linesArePriced(db::Db& db) {
  const QString rule = QStringLiteral("an order line is priced in its order's currency");
  std::vector<Violation> out;
  db.forEach(
      QStringLiteral("SELECT l.workshop_id, l.id, l.currency, l.unit_price_minor, l.quantity_milli, "
                     "l.total_price_minor, o.currency FROM order_products l JOIN maintenance_orders o ON "
                     "o.workshop_id = l.workshop_id AND o.id = l.order_id ORDER BY l.id"),
      {}, [&](const QSqlQuery& q) {
        const QString currency = q.value(2).toString();
        const auto c = currencyFromCode(currency);
        // An unknown code, or one that differs from the order's, is reported on its own and the
        // price check is skipped, since there is no currency to compute in.
        if (!c || currency != q.value(6).toString()) {
          out.push_back(
              {rule, QStringLiteral("order_products"), rowOf(q),
               QStringLiteral("currency %1 on an order in %2").arg(currency, q.value(6).toString())});
          return;
        }
        // Recomputes the line total from the stored unit price and quantity through Money::times
        // and compares minor units exactly.
        const Money expected = Money(*c, q.value(3).toLongLong()).times(Quantity(q.value(4).toLongLong()));
        if (expected.minor() == q.value(5).toLongLong()) return;
        out.push_back({rule, QStringLiteral("order_products"), rowOf(q),
                       QStringLiteral("line total %1, price × quantity gives %2")
                           .arg(amountText(currency, q.value(5).toLongLong()), expected.toText())});
      });
  // Service lines are only checked for their currency against the order's.
  db.forEach(
      QStringLiteral("SELECT l.workshop_id, l.id, l.currency, o.currency FROM order_services l JOIN "
                     "maintenance_orders o ON o.workshop_id = l.workshop_id AND o.id = l.order_id WHERE "
                     "l.currency <> o.currency ORDER BY l.id"),
      {}, [&](const QSqlQuery& q) {
        out.push_back({rule, QStringLiteral("order_services"), rowOf(q),
                       QStringLiteral("currency %1 on an order in %2")
                           .arg(q.value(2).toString(), q.value(3).toString())});
      });
  return out;
}

// A delivered order whose invoice still has a balance was let out by the manager with a reason; an
// exception belongs to delivered orders only.
std::vector<Violation> deliveriesWithBalanceHaveTheirException(db::Db& db) {
  const QString rule = QStringLiteral("a delivery with a balance has its exception");
  std::vector<Violation> out;
  struct Delivered {
    qint64 id;
    bool exception;
  };
  // Orders are grouped by (group, branch) so that each branch gets one figuresOfOrders call under
  // its own scope.
  std::map<std::pair<qint64, qint64>, std::vector<Delivered>> byBranch;  // (group, branch)
  // Deleted orders are left out. An order that is delivered or carries exception_at is read, so an
  // exception on any other status is caught in the same pass.
  db.forEach(QStringLiteral(
                 "SELECT o.workshop_id, o.id, o.status, o.exception_at, w.group_id FROM "
                 "maintenance_orders o JOIN workshops w ON w.id = o.workshop_id WHERE o.deleted_at IS NULL "
                 "AND (o.status = ? OR o.exception_at IS NOT NULL) ORDER BY o.id"),
             {orders::kDelivered}, [&](const QSqlQuery& q) {
               const bool exception = !q.value(3).isNull();
               if (q.value(2).toString() != orders::kDelivered) {
                 out.push_back({rule, QStringLiteral("maintenance_orders"), rowOf(q),
                                QStringLiteral("an exception on an order that was not delivered")});
                 return;
               }
               // A branch with no group_id uses its own workshop id as its group.
               const qint64 group = q.value(4).isNull() ? q.value(0).toLongLong() : q.value(4).toLongLong();
               byBranch[{group, q.value(0).toLongLong()}].push_back({q.value(1).toLongLong(), exception});
             });
  for (const auto& [branch, delivered] : byBranch) {
    const TenantScope scope = SystemAccess::tenant(branch.first, branch.second, 0, QString());
    std::vector<qint64> ids;
    for (const Delivered& d : delivered) ids.push_back(d.id);
    // Returns figures keyed by order id, which are looked up per order below.
    const auto invoices = order_invoice::figuresOfOrders(db, scope, ids);
    for (const Delivered& d : delivered) {
      const auto it = invoices.find(d.id);
      // An order missing from the result has no invoice figures and is reported whether or not it
      // has an exception.
      if (it == invoices.end()) {
        out.push_back({rule, QStringLiteral("maintenance_orders"),
                       QStringLiteral("workshop_id=%1 id=%2").arg(branch.second).arg(d.id),
                       QStringLiteral("delivered without an invoice")});
      } else if (it->second.remaining.isPositive() && !d.exception) {
        out.push_back({rule, QStringLiteral("maintenance_orders"),
                       QStringLiteral("workshop_id=%1 id=%2").arg(branch.second).arg(d.id),
                       QStringLiteral("delivered with %1 left to pay and no exception")
                           .arg(it->second.remaining.toText())});
      }
    }
  }
  return out;
}

}  // namespace

// The names match the rule strings the checks above write into their Violations.
std::vector<InvariantRule> orderInvariantRules() {
  return {
      {QStringLiteral("an order's product line has its stock movement"), linesMoveTheirStock},
      {QStringLiteral("an order line is priced in its order's currency"), linesArePriced},
      {QStringLiteral("a delivery with a balance has its exception"),
       deliveriesWithBalanceHaveTheirException},
  };
}

}  // namespace kivo::service::ledger
