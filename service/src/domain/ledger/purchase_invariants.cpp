/*
 * Checks purchases, their lines, supplier payments, return settlements and their cashbox entries
 * against each other across every branch. Most checks go through storedAgainstRows. It takes a
 * query whose columns are workshop_id, id, currency, the stored amount and the sum the rows give,
 * and reports each row where the last two differ. The remaining checks run their own passes with
 * their own messages. Each check's rule text matches its entry in purchaseInvariantRules().
 */
#include "domain/ledger/purchase_invariants.h"

#include <QSqlQuery>

#include "core/money.h"
#include "db/dialect.h"
#include "domain/ledger/movement_sql.h"

namespace kivo::service::ledger {
namespace {

QString rowOf(const QSqlQuery& q) {
  return QStringLiteral("workshop_id=%1 id=%2").arg(q.value(0).toLongLong()).arg(q.value(1).toLongLong());
}

QString sum(const char* column) {
  return db::dialect::sumMoney(QLatin1String(column));
}

// A stored amount (column 3, currency column 2) against what its rows give (column 4).
std::vector<Violation> storedAgainstRows(db::Db& db, const QString& rule, const QString& table,
                                         const QString& sql) {
  std::vector<Violation> out;
  // A NULL sum over no rows reads as 0, so a stored 0 with no rows passes.
  db.forEach(sql, {}, [&](const QSqlQuery& q) {
    const qint64 stored = q.value(3).toLongLong();
    const qint64 rows = q.value(4).toLongLong();
    // Stored and derived amounts are compared as exact minor units, with no tolerance.
    if (stored == rows) return;
    const QString currency = q.value(2).toString();
    out.push_back({rule, table, rowOf(q),
                   QStringLiteral("stored %1, rows give %2")
                       .arg(amountText(currency, stored), amountText(currency, rows))});
  });
  return out;
}

std::vector<Violation> totalMatchesLines(db::Db& db) {
  const QString rule = QStringLiteral("purchase total = sum of its lines");
  auto out = storedAgainstRows(
      db, rule, QStringLiteral("purchases"),
      QStringLiteral(
          "SELECT p.workshop_id, p.id, p.currency, p.total_minor, (SELECT %1 FROM purchase_lines l WHERE "
          "l.workshop_id = p.workshop_id AND l.purchase_id = p.id) FROM purchases p ORDER BY p.id")
          .arg(sum("l.line_total_minor")));
  // A purchase with no lines passes the sum check when its total is 0, so an empty purchase is
  // reported separately under the same rule.
  db.forEach(QStringLiteral("SELECT p.workshop_id, p.id FROM purchases p WHERE NOT EXISTS (SELECT 1 FROM "
                            "purchase_lines l WHERE l.workshop_id = p.workshop_id AND l.purchase_id = p.id) "
                            "ORDER BY p.id"),
             {}, [&](const QSqlQuery& q) {
               out.push_back({rule, QStringLiteral("purchases"), rowOf(q), QStringLiteral("no lines")});
             });
  // Each line: price × quantity rounded once, in the purchase's currency.
  db.forEach(
      QStringLiteral("SELECT l.workshop_id, l.id, l.currency, l.unit_price_minor, l.quantity_milli, "
                     "l.line_total_minor, p.currency FROM purchase_lines l JOIN purchases p ON p.workshop_id "
                     "= l.workshop_id AND p.id = l.purchase_id ORDER BY l.id"),
      {}, [&](const QSqlQuery& q) {
        const QString currency = q.value(2).toString();
        const auto c = currencyFromCode(currency);
        // An unknown code, or one that differs from the purchase's, is reported alone and skips
        // the price check.
        if (!c || currency != q.value(6).toString()) {
          out.push_back(
              {rule, QStringLiteral("purchase_lines"), rowOf(q),
               QStringLiteral("currency %1 on a purchase in %2").arg(currency, q.value(6).toString())});
          return;
        }
        // Recomputes the line total from unit price and quantity through Money::times and compares
        // minor units exactly.
        const Money expected = Money(*c, q.value(3).toLongLong()).times(Quantity(q.value(4).toLongLong()));
        if (expected.minor() == q.value(5).toLongLong()) return;
        out.push_back({rule, QStringLiteral("purchase_lines"), rowOf(q),
                       QStringLiteral("line total %1, price × quantity gives %2")
                           .arg(amountText(currency, q.value(5).toLongLong()), expected.toText())});
      });
  return out;
}

std::vector<Violation> paidMatchesPayments(db::Db& db) {
  // Only active payments in the purchase's own currency count, so a payment in another currency is
  // left out of the sum.
  return storedAgainstRows(
      db, QStringLiteral("purchase paid = sum of its active payments"), QStringLiteral("purchases"),
      QStringLiteral(
          "SELECT p.workshop_id, p.id, p.currency, p.paid_minor, (SELECT %1 FROM supplier_payments s "
          "WHERE s.workshop_id = p.workshop_id AND s.purchase_id = p.id AND s.status = 'active' AND "
          "s.currency = p.currency) FROM purchases p ORDER BY p.id")
          .arg(sum("s.amount_minor")));
}

std::vector<Violation> returnedMatchesSettlements(db::Db& db) {
  // Settlements are summed by purchase_id here. settledMatchesSettlements sums the same table by
  // return_id. Both count active rows in the parent's currency only.
  return storedAgainstRows(
      db, QStringLiteral("purchase returned = sum of its active settlements"), QStringLiteral("purchases"),
      QStringLiteral(
          "SELECT p.workshop_id, p.id, p.currency, p.returned_minor, (SELECT %1 FROM "
          "supplier_return_settlements s WHERE s.workshop_id = p.workshop_id AND s.purchase_id = p.id AND "
          "s.status = 'active' AND s.currency = p.currency) FROM purchases p ORDER BY p.id")
          .arg(sum("s.amount_minor")));
}

std::vector<Violation> settledMatchesSettlements(db::Db& db) {
  // Same filter as the purchase-side sum, keyed by return_id, so each active settlement counts
  // once toward its return and once toward its purchase.
  return storedAgainstRows(
      db, QStringLiteral("return settled = sum of its settlements"), QStringLiteral("supplier_returns"),
      QStringLiteral(
          "SELECT r.workshop_id, r.id, r.currency, r.settled_minor, (SELECT %1 FROM "
          "supplier_return_settlements s WHERE s.workshop_id = r.workshop_id AND s.return_id = r.id AND "
          "s.status = 'active' AND s.currency = r.currency) FROM supplier_returns r ORDER BY r.id")
          .arg(sum("s.amount_minor")));
}

// The stock a purchase moved: its lines while active, nothing once cancelled; and a cancelled purchase
// has no active payment.
std::vector<Violation> cancelledPurchasesLeaveNothing(db::Db& db) {
  const QString rule = QStringLiteral("a purchase's stock follows its status");
  std::vector<Violation> out;
  // Column 3 nets every stock movement sourced from the purchase, reversals included. Column 4
  // sums its lines' quantities, and column 5 counts its active supplier payments.
  db.forEach(
      QStringLiteral("SELECT p.workshop_id, p.id, p.status, (SELECT %1 FROM stock_movements m WHERE "
                     "m.workshop_id = p.workshop_id AND m.source_type = 'purchase' AND m.source_id = p.id), "
                     "(SELECT %2 FROM purchase_lines l WHERE l.workshop_id = p.workshop_id AND l.purchase_id "
                     "= p.id), (SELECT COUNT(*) FROM supplier_payments s WHERE s.workshop_id = p.workshop_id "
                     "AND s.purchase_id = p.id AND s.status = 'active') FROM purchases p ORDER BY p.id")
          .arg(sum("m.quantity_milli"), sum("l.quantity_milli")),
      {}, [&](const QSqlQuery& q) {
        const bool cancelled = q.value(2).toString() == u"cancelled";
        const qint64 moved = q.value(3).toLongLong();
        // Any status other than 'cancelled' expects the movements to net to the lines' total.
        // Example: lines of 3000 and 2000 need movements netting to 5000 while active and to 0
        // once cancelled.
        const qint64 expected = cancelled ? 0 : q.value(4).toLongLong();
        if (moved != expected) {
          out.push_back(
              {rule, QStringLiteral("purchases"), rowOf(q),
               QStringLiteral("%1: stock moved %2, lines give %3")
                   .arg(q.value(2).toString(), Quantity(moved).toText(), Quantity(expected).toText())});
        }
        // This is reported separately, so a cancelled purchase with leftover stock and a live
        // payment yields two Violations.
        if (cancelled && q.value(5).toLongLong() > 0) {
          out.push_back({rule, QStringLiteral("purchases"), rowOf(q),
                         QStringLiteral("cancelled with %1 active payment(s)").arg(q.value(5).toLongLong())});
        }
      });
  return out;
}

// An active payment has exactly one open cashbox entry, out, of its amount; a cancelled one none. The
// same for the cash received on a return (in, of the refunded amount; none when nothing was refunded).
std::vector<Violation> cashFollowsPayments(db::Db& db) {
  const QString rule = QStringLiteral("each supplier payment and refund has its one cashbox entry");
  std::vector<Violation> out;
  // Judges both tables the same way. Column 2 says whether an entry is wanted, column 3 counts
  // standing entries sourced from the row, and column 4 counts those with the right direction and
  // amount. When an entry is wanted there must be exactly one and it must match; otherwise none
  // may stand.
  const auto check = [&](const QString& table, const QString& sql) {
    db.forEach(sql, {}, [&](const QSqlQuery& q) {
      const bool wanted = q.value(2).toLongLong() != 0;
      const qint64 open = q.value(3).toLongLong();
      const qint64 matching = q.value(4).toLongLong();
      if (wanted ? (open == 1 && matching == 1) : open == 0) return;
      out.push_back({rule, table, rowOf(q),
                     QStringLiteral("%1 open cashbox entr(ies), %2 of the right direction and amount%3")
                         .arg(open)
                         .arg(matching)
                         .arg(wanted ? QString() : QStringLiteral(" (none wanted)"))});
    });
  };
  // The %1 left in this tail takes the source_type for each table. The filled tail then goes into
  // its query as that query's %1, used twice.
  const QString entries =
      QStringLiteral(
          "FROM cashbox_entries e WHERE e.workshop_id = x.workshop_id AND e.source_type = '%1' AND "
          "e.source_id = x.id AND ") +
      standingRow("cashbox_entries", "e");
  // A supplier payment wants its entry only while active, and pays out of the cashbox.
  check(QStringLiteral("supplier_payments"),
        QStringLiteral(
            "SELECT x.workshop_id, x.id, CASE WHEN x.status = 'active' THEN 1 ELSE 0 END, (SELECT COUNT(*) "
            "%1), (SELECT COUNT(*) %1 AND e.direction = 'out' AND e.amount_minor = x.amount_minor AND "
            "e.currency = x.currency) FROM supplier_payments x ORDER BY x.id")
            .arg(entries.arg(QStringLiteral("supplier_payment"))));
  // A return wants an entry only when it is active with a positive refunded amount. Example: an
  // active return with refunded_minor 0 must have no standing entry. One with refunded_minor 2500
  // needs exactly one 'in' entry with amount_minor 2500.
  check(QStringLiteral("supplier_returns"),
        QStringLiteral(
            "SELECT x.workshop_id, x.id, CASE WHEN x.status = 'active' AND x.refunded_minor > 0 THEN 1 "
            "ELSE 0 END, (SELECT COUNT(*) %1), (SELECT COUNT(*) %1 AND e.direction = 'in' AND "
            "e.amount_minor = x.refunded_minor AND e.currency = x.currency) FROM supplier_returns x "
            "ORDER BY x.id")
            .arg(entries.arg(QStringLiteral("supplier_return"))));
  return out;
}

}  // namespace

// The names match the rule strings the checks write into their Violations; totalMatchesLines files
// its empty-purchase and line findings under its own name too.
std::vector<InvariantRule> purchaseInvariantRules() {
  return {
      {QStringLiteral("purchase total = sum of its lines"), totalMatchesLines},
      {QStringLiteral("purchase paid = sum of its active payments"), paidMatchesPayments},
      {QStringLiteral("purchase returned = sum of its active settlements"), returnedMatchesSettlements},
      {QStringLiteral("return settled = sum of its settlements"), settledMatchesSettlements},
      {QStringLiteral("a purchase's stock follows its status"), cancelledPurchasesLeaveNothing},
      {QStringLiteral("each supplier payment and refund has its one cashbox entry"), cashFollowsPayments},
  };
}

}  // namespace kivo::service::ledger
