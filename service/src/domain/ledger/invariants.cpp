/*
 * Checks the ledger tables against the rules that bind them and reports each breach as a Violation
 * naming the rule, table, row and detail. Each local check runs one or two whole-table queries
 * over every branch through Db::forEach and collects the rows that break its rule. invariantRules
 * builds a single list once, with the invoice, purchase, payroll and order rules appended after
 * the local ones. checkInvariants runs that list in order and concatenates the findings, and
 * describe formats one finding as a line of text.
 */
#include "domain/ledger/invariants.h"

#include <QSqlQuery>

#include "core/money.h"
#include "db/dialect.h"
#include "domain/ledger/invoice_invariants.h"
#include "domain/ledger/movement_sql.h"
#include "domain/ledger/order_invariants.h"
#include "domain/ledger/payroll_invariants.h"
#include "domain/ledger/purchase_invariants.h"

namespace kivo::service::ledger {
namespace {

// The sum of a customer's credit entries `e`, exact on both engines.
const QString& entriesTotal() {
  // Built once, on first use, and reused by both credit queries below.
  static const QString sql = db::dialect::sumMoney(QStringLiteral("e.amount_minor"));
  return sql;
}

// Reads columns by position, so any query passed here must select workshop_id, customer_id and
// currency as its first three columns.
QString accountRow(const QSqlQuery& q) {
  return QStringLiteral("workshop_id=%1 customer_id=%2 currency=%3")
      .arg(q.value(0).toLongLong())
      .arg(q.value(1).toLongLong())
      .arg(q.value(2).toString());
}

// credit_balance = Σ credit entries, per customer and currency, in both directions: a stored balance
// that differs from its rows, and rows without a stored balance.
std::vector<Violation> customerCreditMatchesEntries(db::Db& db) {
  const QString rule = QStringLiteral("customer credit = sum of credit entries");
  std::vector<Violation> out;
  // First direction: each stored balance against the sum of its entries. A total read as null
  // becomes 0 through toLongLong, so a balance with no entries is reported only when it is
  // nonzero.
  db.forEach(QStringLiteral("SELECT b.workshop_id, b.customer_id, b.currency, b.balance_minor, (SELECT %1 "
                            "FROM customer_credit_entries e "
                            "WHERE e.workshop_id = b.workshop_id AND e.customer_id = b.customer_id AND "
                            "e.currency = b.currency) AS rows_total FROM customer_credit_balances b "
                            "ORDER BY b.workshop_id, b.customer_id, b.currency")
                 .arg(entriesTotal()),
             {}, [&](const QSqlQuery& q) {
               // For example, entries of +2000 and -500 give 1500, so a stored 1500 passes and a
               // stored 2000 is reported.
               const qint64 stored = q.value(3).toLongLong();
               const qint64 total = q.value(4).toLongLong();
               if (stored == total) return;
               const QString currency = q.value(2).toString();
               out.push_back({rule, QStringLiteral("customer_credit_balances"), accountRow(q),
                              QStringLiteral("stored %1, rows give %2")
                                  .arg(amountText(currency, stored), amountText(currency, total))});
             });
  // Second direction: groups of entries with no cache row at all, which balance() would read as
  // zero credit at version 0.
  db.forEach(
      QStringLiteral("SELECT e.workshop_id, e.customer_id, e.currency, %1 FROM customer_credit_entries e "
                     "WHERE NOT EXISTS (SELECT 1 FROM customer_credit_balances b WHERE b.workshop_id = "
                     "e.workshop_id AND b.customer_id = e.customer_id AND b.currency = e.currency) "
                     "GROUP BY e.workshop_id, e.customer_id, e.currency "
                     "ORDER BY e.workshop_id, e.customer_id, e.currency")
          .arg(entriesTotal()),
      {}, [&](const QSqlQuery& q) {
        out.push_back({rule, QStringLiteral("customer_credit_balances"), accountRow(q),
                       QStringLiteral("no stored balance, rows give %1")
                           .arg(amountText(q.value(2).toString(), q.value(3).toLongLong()))});
      });
  return out;
}

// A reversal cancels exactly its original: the opposite amount, same branch, customer, currency and
// source, and the original is not itself a reversal.
std::vector<Violation> creditReversalsMirrorTheirOriginal(db::Db& db) {
  std::vector<Violation> out;
  // Any differing field, or an original that is itself a reversal, puts the pair here. A +5000
  // original needs a reversal of exactly -5000.
  db.forEach(
      QStringLiteral("SELECT r.id, o.id FROM customer_credit_entries r JOIN customer_credit_entries o ON "
                     "o.id = r.reverses_id WHERE o.amount_minor <> -r.amount_minor OR o.workshop_id <> "
                     "r.workshop_id OR o.customer_id <> r.customer_id OR o.currency <> r.currency OR "
                     "o.source_type <> r.source_type OR o.source_id <> r.source_id OR o.reverses_id IS "
                     "NOT NULL ORDER BY r.id"),
      {}, [&](const QSqlQuery& q) {
        out.push_back({QStringLiteral("a credit reversal mirrors its original"),
                       QStringLiteral("customer_credit_entries"),
                       QStringLiteral("id=%1").arg(q.value(0).toLongLong()),
                       QStringLiteral("does not cancel entry %1 exactly").arg(q.value(1).toLongLong())});
      });
  return out;
}

// product quantity = Σ stock movements, both ways (a product without movements holds nothing).
std::vector<Violation> stockMatchesMovements(db::Db& db) {
  std::vector<Violation> out;
  // Every product is checked, with its movements summed the same way as credit.
  db.forEach(
      QStringLiteral("SELECT p.workshop_id, p.id, p.quantity_milli, (SELECT %1 FROM stock_movements m "
                     "WHERE m.workshop_id = p.workshop_id AND m.product_id = p.id) FROM products p "
                     "ORDER BY p.workshop_id, p.id")
          .arg(db::dialect::sumMoney(QStringLiteral("m.quantity_milli"))),
      {}, [&](const QSqlQuery& q) {
        const qint64 stored = q.value(2).toLongLong();
        const qint64 total = q.value(3).toLongLong();
        if (stored == total) return;
        out.push_back(
            {QStringLiteral("product quantity = sum of stock movements"), QStringLiteral("products"),
             QStringLiteral("workshop_id=%1 id=%2").arg(q.value(0).toLongLong()).arg(q.value(1).toLongLong()),
             QStringLiteral("stored %1, rows give %2")
                 .arg(Quantity(stored).toText(), Quantity(total).toText())});
      });
  return out;
}

// A movement reversal cancels exactly its original (stock and cashbox alike).
std::vector<Violation> movementReversalsMirrorTheirOriginal(db::Db& db) {
  std::vector<Violation> out;
  const auto report = [&](const QString& table, const QSqlQuery& q) {
    out.push_back({QStringLiteral("a movement reversal mirrors its original"), table,
                   QStringLiteral("id=%1").arg(q.value(0).toLongLong()),
                   QStringLiteral("does not cancel row %1 exactly").arg(q.value(1).toLongLong())});
  };
  // Stock movements are signed, so a reversal must carry the negated quantity.
  db.forEach(
      QStringLiteral("SELECT r.id, o.id FROM stock_movements r JOIN stock_movements o ON o.id = "
                     "r.reverses_id WHERE o.quantity_milli <> -r.quantity_milli OR o.workshop_id <> "
                     "r.workshop_id OR o.product_id <> r.product_id OR o.source_type <> r.source_type OR "
                     "o.source_id <> r.source_id OR o.reverses_id IS NOT NULL ORDER BY r.id"),
      {}, [&](const QSqlQuery& q) { report(QStringLiteral("stock_movements"), q); });
  // Cashbox amounts stay positive, so a reversal must carry the same amount in the other
  // direction, which is the form cashbox::reverseSource writes.
  db.forEach(
      QStringLiteral("SELECT r.id, o.id FROM cashbox_entries r JOIN cashbox_entries o ON o.id = "
                     "r.reverses_id WHERE o.amount_minor <> r.amount_minor OR o.direction = r.direction OR "
                     "o.workshop_id <> r.workshop_id OR o.currency <> r.currency OR o.source_type <> "
                     "r.source_type OR o.source_id <> r.source_id OR o.reverses_id IS NOT NULL "
                     "ORDER BY r.id"),
      {}, [&](const QSqlQuery& q) { report(QStringLiteral("cashbox_entries"), q); });
  return out;
}

// An active expense was paid out of the cashbox exactly once: one entry of its own (out, its amount and
// currency) that is not reversed, and nothing else of it left standing; a cancelled one has every entry
// reversed. An expense entry points at an expense of its branch.
std::vector<Violation> expensesMatchTheCashbox(db::Db& db) {
  const QString rule = QStringLiteral("an expense is paid out of the cashbox once");
  std::vector<Violation> out;
  // Shared FROM/WHERE text, spliced twice through %1: once to count every standing entry of the
  // expense, and once narrowed to the entries that match it.
  const QString standing =
      QStringLiteral(
          "FROM cashbox_entries c WHERE c.workshop_id = e.workshop_id AND c.source_type = "
          "'expense' AND c.source_id = e.id AND ") +
      standingRow("cashbox_entries", "c");
  db.forEach(
      QStringLiteral("SELECT e.id, e.status, (SELECT COUNT(*) %1), (SELECT COUNT(*) %1 AND c.direction = "
                     "'out' AND c.amount_minor = e.amount_minor AND c.currency = e.currency) FROM expenses e "
                     "ORDER BY e.id")
          .arg(standing),
      {}, [&](const QSqlQuery& q) {
        const bool active = q.value(1).toString() == u"active";
        const qint64 all = q.value(2).toLongLong();
        const qint64 own = q.value(3).toLongLong();
        // An active expense passes only with all = 1 and own = 1, and any other status passes only
        // with no standing entry. For example, an active expense whose single standing entry has
        // the wrong amount gives all 1 and own 0, so it is reported.
        if (active ? (all == 1 && own == 1) : all == 0) return;
        out.push_back({rule, QStringLiteral("expenses"), QStringLiteral("id=%1").arg(q.value(0).toLongLong()),
                       QStringLiteral("%1 expense with %2 standing cashbox entries (%3 of its amount)")
                           .arg(q.value(1).toString())
                           .arg(all)
                           .arg(own)});
      });
  // Catches entries whose source_id names no expense of the same branch, reversals included, since
  // source_type alone selects them.
  db.forEach(
      QStringLiteral("SELECT c.id FROM cashbox_entries c WHERE c.source_type = 'expense' AND NOT EXISTS "
                     "(SELECT 1 FROM expenses e WHERE e.workshop_id = c.workshop_id AND e.id = c.source_id) "
                     "ORDER BY c.id"),
      {}, [&](const QSqlQuery& q) {
        out.push_back({rule, QStringLiteral("cashbox_entries"),
                       QStringLiteral("id=%1").arg(q.value(0).toLongLong()),
                       QStringLiteral("points at no expense of its branch")});
      });
  return out;
}

}  // namespace

const std::vector<InvariantRule>& invariantRules() {
  // The lambda runs once, on the first call; later calls return the same list.
  static const std::vector<InvariantRule> rules = [] {
    std::vector<InvariantRule> all = {
        {QStringLiteral("customer credit = sum of credit entries"), customerCreditMatchesEntries},
        {QStringLiteral("a credit reversal mirrors its original"), creditReversalsMirrorTheirOriginal},
        {QStringLiteral("product quantity = sum of stock movements"), stockMatchesMovements},
        {QStringLiteral("a movement reversal mirrors its original"), movementReversalsMirrorTheirOriginal},
        {QStringLiteral("an expense is paid out of the cashbox once"), expensesMatchTheCashbox},
    };
    // Appended after the five local rules in a fixed order, which is the order in which
    // checkInvariants reports.
    for (auto& rule : invoiceInvariantRules()) all.push_back(std::move(rule));
    for (auto& rule : purchaseInvariantRules()) all.push_back(std::move(rule));
    for (auto& rule : payrollInvariantRules()) all.push_back(std::move(rule));
    for (auto& rule : orderInvariantRules()) all.push_back(std::move(rule));
    return all;
  }();
  return rules;
}

std::vector<Violation> checkInvariants(db::Db& db) {
  std::vector<Violation> out;
  // Every rule runs even when earlier ones found violations, and an empty result means every rule
  // held.
  for (const InvariantRule& rule : invariantRules()) {
    auto found = rule.check(db);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

// One line per violation, with the rule first so that findings of the same rule read together.
QString describe(const Violation& v) {
  return QStringLiteral("%1: %2 %3: %4").arg(v.rule, v.table, v.row, v.detail);
}

}  // namespace kivo::service::ledger
