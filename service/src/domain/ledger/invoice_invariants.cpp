/*
 * Checks invoices, payment allocations, customer payments and the cashbox and credit rows tied to
 * them against each other, reading every branch and writing nothing. Each check runs one or more
 * SELECTs through db.forEach. Subqueries in each SELECT compute what the rows give next to the
 * stored figure, and a callback compares the two and appends one Violation per failing row. The
 * rule text in each Violation is the same string as that check's entry in invoiceInvariantRules().
 * Sums are built with db::dialect::sumMoney, and amounts in messages go through amountText, so
 * they show the currency's decimals.
 */
#include "domain/ledger/invoice_invariants.h"

#include <QSqlQuery>

#include "core/money.h"
#include "db/dialect.h"
#include "domain/ledger/movement_sql.h"

namespace kivo::service::ledger {
namespace {

// Labels a finding by the first two result columns, which every query in this file selects as
// workshop_id and then id. A query that put other columns first would label the wrong row.
QString rowOf(const QSqlQuery& q) {
  return QStringLiteral("workshop_id=%1 id=%2").arg(q.value(0).toLongLong()).arg(q.value(1).toLongLong());
}

// Wraps a qualified column name in the dialect's money-sum expression, for splicing into the
// subqueries as %1, %2 or %3.
QString sum(const char* column) {
  return db::dialect::sumMoney(QLatin1String(column));
}

// Builds the payment_status label expected for the stored figures. Remaining is tested first, so a
// remaining of 0 or below gets the first label even when paid is 0 (a zero total). Otherwise paid
// above 0 gives the second label, and anything else the third. Example: total 100.00, paid 40.00,
// remaining 60.00 gives the second label.
QString statusFor(qint64 paid, qint64 remaining) {
  if (remaining <= 0) return QStringLiteral("مدفوعة");
  if (paid > 0) return QStringLiteral("مدفوعة جزئياً");
  return QStringLiteral("غير مدفوعة");
}

// Stored figures of every standing invoice: lines, arithmetic, paid = Σ allocations, the status label.
std::vector<Violation> invoiceFiguresMatchRows(db::Db& db) {
  const QString rule = QStringLiteral("invoice figures = its order's lines and its allocations");
  std::vector<Violation> out;
  // Columns 12 to 14 are the sum of the order's service lines, the sum of its product lines not
  // removed, and the sum of the invoice's allocations. Reversal allocations carry negated amounts,
  // so the allocation sum is net. A NULL sum over no rows reads as 0 through toLongLong.
  db.forEach(
      QStringLiteral(
          "SELECT i.workshop_id, i.id, i.currency, i.services_total_minor, i.products_total_minor, "
          "i.gross_minor, "
          "i.discount_minor, i.total_minor, i.paid_minor, i.remaining_minor, i.payment_status, i.status, "
          "(SELECT %1 FROM order_services s WHERE s.workshop_id = i.workshop_id AND s.order_id = "
          "i.order_id), "
          "(SELECT %2 FROM order_products p WHERE p.workshop_id = i.workshop_id AND p.order_id = i.order_id "
          "AND "
          "p.removed_at IS NULL), "
          "(SELECT %3 FROM payment_allocations a WHERE a.workshop_id = i.workshop_id AND a.invoice_id = "
          "i.id) "
          "FROM invoices i ORDER BY i.id")
          .arg(sum("s.price_minor"), sum("p.total_price_minor"), sum("a.amount_minor")),
      {}, [&](const QSqlQuery& q) {
        const QString currency = q.value(2).toString();
        // Formats the given result column as an amount in this invoice's currency for a message.
        // It captures q by reference, so it is only usable inside this callback.
        const auto money = [&](int column) { return amountText(currency, q.value(column).toLongLong()); };
        const qint64 services = q.value(3).toLongLong(), products = q.value(4).toLongLong();
        const qint64 gross = q.value(5).toLongLong(), discount = q.value(6).toLongLong();
        const qint64 total = q.value(7).toLongLong(), paid = q.value(8).toLongLong();
        const qint64 remaining = q.value(9).toLongLong();
        // Only active invoices have their services and products compared with the order's current
        // lines. Every invoice, active or not, must still add up, match its allocations and carry
        // the right status label.
        const bool active = q.value(11).toString() == u"active";
        // All findings for one invoice are joined with "; " into a single Violation, so a broken
        // invoice yields one entry however many checks fail.
        QStringList wrong;
        if (active && services != q.value(12).toLongLong()) {
          wrong << QStringLiteral("services %1, lines give %2").arg(money(3), money(12));
        }
        if (active && products != q.value(13).toLongLong()) {
          wrong << QStringLiteral("products %1, lines give %2").arg(money(4), money(13));
        }
        // Example: services 80.00 and products 20.00 must give gross 100.00, and a discount of
        // 10.00 must give total 90.00. The discount may not be negative or exceed the services
        // part, so a 90.00 discount on 80.00 of services fails even when the sums add up.
        if (gross != services + products || total != gross - discount || discount < 0 ||
            discount > services) {
          wrong << QStringLiteral("gross %1, discount %2, total %3 do not add up")
                       .arg(money(5), money(6), money(7));
        }
        // An invoice with no allocations reads a sum of 0 here, so its paid must be 0.
        if (paid != q.value(14).toLongLong()) {
          wrong << QStringLiteral("paid %1, allocations give %2").arg(money(8), money(14));
        }
        // Remaining must equal total − paid and may not go below zero, so paid above total is
        // reported here.
        if (remaining != total - paid || remaining < 0) {
          wrong << QStringLiteral("remaining %1 for total %2 and paid %3").arg(money(9), money(7), money(8));
        }
        // The label is recomputed from the stored paid and remaining, not from the allocation sum.
        // A wrong paid figure is therefore reported by the paid check above, and again here only
        // if the label also disagrees with the stored figures.
        if (q.value(10).toString() != statusFor(paid, remaining)) {
          wrong << QStringLiteral("status %1").arg(q.value(10).toString());
        }
        // Together with the paid check, this means a cancelled invoice's allocations must net to
        // zero.
        if (!active && paid != 0) wrong << QStringLiteral("cancelled yet paid %1").arg(money(8));
        if (!wrong.isEmpty()) {
          out.push_back({rule, QStringLiteral("invoices"), rowOf(q), wrong.join(QStringLiteral("; "))});
        }
      });
  return out;
}

// Every allocation is in its invoice's currency (and its payment's); a reversal cancels its original.
std::vector<Violation> allocationsKeepTheirCurrency(db::Db& db) {
  // An allocation of credit has no payment_id, so the LEFT JOIN finds no payment row. COALESCE
  // then compares the allocation's currency with itself, and only the invoice's currency binds it.
  const QString rule = QStringLiteral("an allocation is in its invoice's currency");
  std::vector<Violation> out;
  db.forEach(
      QStringLiteral("SELECT a.workshop_id, a.id, a.currency, i.currency, p.currency FROM "
                     "payment_allocations a JOIN invoices i ON i.workshop_id = a.workshop_id AND i.id = "
                     "a.invoice_id LEFT JOIN customer_payments p ON p.workshop_id = a.workshop_id AND p.id = "
                     "a.payment_id WHERE a.currency <> i.currency OR a.currency <> COALESCE(p.currency, "
                     "a.currency) ORDER BY a.id"),
      {}, [&](const QSqlQuery& q) {
        out.push_back(
            {rule, QStringLiteral("payment_allocations"), rowOf(q),
             QStringLiteral("%1 on an invoice in %2").arg(q.value(2).toString(), q.value(3).toString())});
      });
  // Second pass: each reversal must be the exact negation of its original, on the same branch,
  // invoice, payment and credit entry. COALESCE(…, 0) lets two NULLs compare as equal, and a
  // reversal whose original is itself a reversal is reported too. Example: an original of 50.00
  // needs a reversal of −50.00.
  db.forEach(
      QStringLiteral("SELECT r.workshop_id, r.id, o.id FROM payment_allocations r JOIN payment_allocations o "
                     "ON o.id = r.reverses_id WHERE o.amount_minor <> -r.amount_minor OR o.workshop_id <> "
                     "r.workshop_id OR o.invoice_id <> r.invoice_id OR COALESCE(o.payment_id, 0) <> "
                     "COALESCE(r.payment_id, 0) OR COALESCE(o.credit_entry_id, 0) <> "
                     "COALESCE(r.credit_entry_id, 0) OR o.reverses_id IS NOT NULL ORDER BY r.id"),
      {}, [&](const QSqlQuery& q) {
        // Findings of this pass carry their own rule name, distinct from the check's registry
        // entry.
        out.push_back({QStringLiteral("an allocation reversal mirrors its original"),
                       QStringLiteral("payment_allocations"), rowOf(q),
                       QStringLiteral("does not cancel allocation %1 exactly").arg(q.value(2).toLongLong())});
      });
  return out;
}

// amount = Σ standing allocations + the credit it holds (surplus and released); a cancelled payment
// holds neither. No payment allocates more than its amount.
std::vector<Violation> paymentAmountIsAccountedFor(db::Db& db) {
  const QString rule = QStringLiteral("a payment's amount = its allocations + the credit it holds");
  std::vector<Violation> out;
  // Column 5 nets every allocation made from the payment, reversals included. Column 6 nets every
  // credit entry sourced from it as a surplus or a release.
  db.forEach(
      QStringLiteral("SELECT p.workshop_id, p.id, p.currency, p.amount_minor, p.status, (SELECT %1 FROM "
                     "payment_allocations a WHERE a.workshop_id = p.workshop_id AND a.payment_id = p.id), "
                     "(SELECT %2 FROM customer_credit_entries e WHERE e.workshop_id = p.workshop_id AND "
                     "e.source_type IN ('customer_payment', 'payment_release') AND e.source_id = p.id) "
                     "FROM customer_payments p ORDER BY p.id")
          .arg(sum("a.amount_minor"), sum("e.amount_minor")),
      {}, [&](const QSqlQuery& q) {
        const QString currency = q.value(2).toString();
        const bool active = q.value(4).toString() == u"active";
        const qint64 amount = q.value(3).toLongLong();
        const qint64 allocated = q.value(5).toLongLong();
        const qint64 credit = q.value(6).toLongLong();
        // An active payment must split its whole amount between allocations and credit, and a
        // cancelled one must net to zero on both. Example: an active 100.00 payment that allocates
        // 70.00 needs 30.00 of credit. Allocating 120.00 with −20.00 of credit still fails,
        // because allocated may not exceed the amount and credit may not be negative.
        const qint64 expected = active ? amount : 0;
        if (allocated + credit == expected && allocated <= amount && allocated >= 0 && credit >= 0) return;
        out.push_back({rule, QStringLiteral("customer_payments"), rowOf(q),
                       QStringLiteral("%1 payment of %2: allocations %3, credit %4")
                           .arg(q.value(4).toString(), amountText(currency, amount),
                                amountText(currency, allocated), amountText(currency, credit))});
      });
  // Credit held for a payment is its customer's, in its currency.
  db.forEach(
      QStringLiteral("SELECT e.workshop_id, e.id FROM customer_credit_entries e JOIN customer_payments p ON "
                     "p.workshop_id = e.workshop_id AND p.id = e.source_id WHERE e.source_type IN "
                     "('customer_payment', 'payment_release') AND (p.customer_id <> e.customer_id OR "
                     "p.currency <> e.currency) ORDER BY e.id"),
      {}, [&](const QSqlQuery& q) {
        // The join matches the entry to a payment of its own branch by source_id. A credit entry
        // naming no payment finds no row and is not reported by this pass.
        out.push_back({rule, QStringLiteral("customer_credit_entries"), rowOf(q),
                       QStringLiteral("held for a payment of another customer or currency")});
      });
  return out;
}

// A standing payment was received into the cashbox exactly once (in, its amount and currency); a
// cancelled one has no standing entry.
std::vector<Violation> paymentsMatchTheCashbox(db::Db& db) {
  const QString rule = QStringLiteral("a customer payment is received into the cashbox once");
  std::vector<Violation> out;
  // This FROM…WHERE tail ends in the standing-row condition and fills both %1 slots below. In the
  // second copy the query adds direction, amount and currency, so column 4 counts only standing
  // entries that carry the payment's figures.
  const QString standing =
      QStringLiteral(
          "FROM cashbox_entries c WHERE c.workshop_id = p.workshop_id AND c.source_type = "
          "'customer_payment' AND c.source_id = p.id AND ") +
      standingRow("cashbox_entries", "c");
  db.forEach(
      QStringLiteral("SELECT p.workshop_id, p.id, p.status, (SELECT COUNT(*) %1), (SELECT COUNT(*) %1 AND "
                     "c.direction = 'in' AND c.amount_minor = p.amount_minor AND c.currency = p.currency) "
                     "FROM customer_payments p ORDER BY p.id")
          .arg(standing),
      {}, [&](const QSqlQuery& q) {
        const bool active = q.value(2).toString() == u"active";
        const qint64 all = q.value(3).toLongLong(), own = q.value(4).toLongLong();
        // An active payment needs exactly one standing entry, and it must be the matching one. A
        // cancelled payment may keep reversed entries but none still standing. Example: an active
        // payment with one matching entry and one stray entry gives all 2 and own 1, and is
        // reported.
        if (active ? (all == 1 && own == 1) : all == 0) return;
        out.push_back({rule, QStringLiteral("customer_payments"), rowOf(q),
                       QStringLiteral("%1 payment with %2 standing cashbox entries (%3 of its amount)")
                           .arg(q.value(2).toString())
                           .arg(all)
                           .arg(own)});
      });
  // Second pass from the other side: every cashbox entry sourced from a customer payment, standing
  // or reversed, must find that payment in its own branch.
  db.forEach(QStringLiteral("SELECT c.workshop_id, c.id FROM cashbox_entries c WHERE c.source_type = "
                            "'customer_payment' AND NOT EXISTS (SELECT 1 FROM customer_payments p WHERE "
                            "p.workshop_id = c.workshop_id AND p.id = c.source_id) ORDER BY c.id"),
             {}, [&](const QSqlQuery& q) {
               out.push_back({rule, QStringLiteral("cashbox_entries"), rowOf(q),
                              QStringLiteral("points at no customer payment of its branch")});
             });
  return out;
}

// Credit applied to an invoice is one credit entry (−, source the invoice) and one allocation of the
// same amount; both stand or both are reversed.
std::vector<Violation> creditAllocationsMatchEntries(db::Db& db) {
  const QString rule = QStringLiteral("credit applied to an invoice matches its credit entry");
  std::vector<Violation> out;
  // Only original credit allocations are checked here; reversals fall under the mirror pass above.
  // The LEFT JOIN keeps an allocation whose credit entry is missing, so it gets reported. The last
  // clause compares two EXISTS results, so reversing the allocation without its credit entry, or
  // the entry without the allocation, is caught.
  db.forEach(
      QStringLiteral("SELECT a.workshop_id, a.id FROM payment_allocations a LEFT JOIN "
                     "customer_credit_entries e ON e.id = a.credit_entry_id WHERE a.credit_entry_id IS NOT "
                     "NULL AND a.reverses_id IS NULL AND (e.id IS NULL OR e.workshop_id <> a.workshop_id OR "
                     "e.source_type <> 'invoice' OR e.source_id <> a.invoice_id OR e.amount_minor <> "
                     "-a.amount_minor OR e.currency <> a.currency OR e.reverses_id IS NOT NULL OR "
                     "(EXISTS (SELECT 1 FROM payment_allocations r WHERE r.reverses_id = a.id)) <> "
                     "(EXISTS (SELECT 1 FROM customer_credit_entries x WHERE x.reverses_id = e.id))) "
                     "ORDER BY a.id"),
      {}, [&](const QSqlQuery& q) {
        out.push_back({rule, QStringLiteral("payment_allocations"), rowOf(q),
                       QStringLiteral("does not match the credit entry it names")});
      });
  // Reverse direction: each original credit entry spent on an invoice of its branch must be named
  // by exactly one original allocation, so both zero and two fail. The inner join to invoices
  // leaves out entries whose invoice is not found in that branch.
  db.forEach(
      QStringLiteral(
          "SELECT e.workshop_id, e.id FROM customer_credit_entries e JOIN invoices i ON i.workshop_id "
          "= e.workshop_id AND i.id = e.source_id WHERE e.source_type = 'invoice' AND e.reverses_id IS "
          "NULL AND (SELECT COUNT(*) FROM payment_allocations a WHERE a.credit_entry_id = e.id AND "
          "a.reverses_id IS NULL) <> 1 ORDER BY e.id"),
      {}, [&](const QSqlQuery& q) {
        out.push_back({rule, QStringLiteral("customer_credit_entries"), rowOf(q),
                       QStringLiteral("credit used by an invoice without exactly one allocation")});
      });
  return out;
}

}  // namespace

// Each name here is the same text that its check writes into its Violations, which is how a
// finding traces back to its entry. Renaming only one of the two splits them.
std::vector<InvariantRule> invoiceInvariantRules() {
  return {
      {QStringLiteral("invoice figures = its order's lines and its allocations"), invoiceFiguresMatchRows},
      {QStringLiteral("an allocation is in its invoice's currency"), allocationsKeepTheirCurrency},
      {QStringLiteral("a payment's amount = its allocations + the credit it holds"),
       paymentAmountIsAccountedFor},
      {QStringLiteral("a customer payment is received into the cashbox once"), paymentsMatchTheCashbox},
      {QStringLiteral("credit applied to an invoice matches its credit entry"),
       creditAllocationsMatchEntries},
  };
}

}  // namespace kivo::service::ledger
