/*
 * Checks each employee payment against the expense it produced, that expense's cashbox entries,
 * and the payment's audit trail. Both checks run one SELECT over employee_payments whose
 * subqueries count or fetch the related rows. The callback reports a Violation when the counts, or
 * the latest audit snapshot, disagree with the payment's own columns.
 */
#include "domain/ledger/payroll_invariants.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include "core/money.h"
#include "domain/ledger/movement_sql.h"

namespace kivo::service::ledger {
namespace {

QString rowOf(const QSqlQuery& q) {
  return QStringLiteral("workshop_id=%1 id=%2").arg(q.value(0).toLongLong()).arg(q.value(1).toLongLong());
}

// An active payment: one active expense of its amount, currency and date with one standing cashbox
// entry. A cancelled one: one cancelled expense with nothing standing. Never a second expense.
std::vector<Violation> paymentHasItsExpense(db::Db& db) {
  const QString rule = QStringLiteral("an employee payment has one expense of its figures");
  std::vector<Violation> out;
  // These FROM…WHERE tails are spliced into the query below. The first counts every expense tied
  // to the payment whatever its status, and is used twice as %1. The second, used as %2, counts
  // standing cashbox entries of those expenses.
  const QString expenses =
      QStringLiteral("FROM expenses e WHERE e.workshop_id = p.workshop_id AND e.employee_payment_id = p.id");
  const QString standing = QStringLiteral(
                               "FROM expenses e JOIN cashbox_entries c ON c.workshop_id = e.workshop_id AND "
                               "c.source_type = 'expense' AND c.source_id = e.id WHERE e.workshop_id = "
                               "p.workshop_id AND e.employee_payment_id = p.id AND ") +
                           standingRow("cashbox_entries", "c");
  db.forEach(
      QStringLiteral("SELECT p.workshop_id, p.id, p.status, (SELECT COUNT(*) %1), (SELECT COUNT(*) %1 AND "
                     "e.status = p.status AND e.amount_minor = p.amount_minor AND e.currency = p.currency "
                     "AND e.expense_date = p.payment_date), (SELECT COUNT(*) %2) FROM employee_payments p "
                     "ORDER BY p.id")
          .arg(expenses, standing),
      {}, [&](const QSqlQuery& q) {
        const bool active = q.value(2).toString() == u"active";
        const qint64 all = q.value(3).toLongLong();
        const qint64 matching = q.value(4).toLongLong();
        const qint64 entries = q.value(5).toLongLong();
        // All three must hold at once: one expense in all, that expense matching status, amount,
        // currency and date, and a standing cashbox entry only while the payment is active.
        // Example: a cancelled payment whose expense is cancelled but whose cashbox entry was
        // never reversed gives entries 1 and is reported.
        if (all == 1 && matching == 1 && entries == (active ? 1 : 0)) return;
        out.push_back({rule, QStringLiteral("employee_payments"), rowOf(q),
                       QStringLiteral("%1 payment with %2 expenses (%3 of its figures and status), %4 "
                                      "standing cashbox entries")
                           .arg(q.value(2).toString())
                           .arg(all)
                           .arg(matching)
                           .arg(entries)});
      });
  return out;
}

// Exactly one "created" entry, and the last entry's after_data is the payment as it stands.
std::vector<Violation> auditFollowsThePayment(db::Db& db) {
  const QString rule = QStringLiteral("an employee payment's audit ends with its figures");
  std::vector<Violation> out;
  db.forEach(
      QStringLiteral(
          "SELECT p.workshop_id, p.id, p.currency, p.amount_minor, p.payment_type, p.status, (SELECT "
          "COUNT(*) FROM employee_payment_audit a WHERE a.workshop_id = p.workshop_id AND a.payment_id "
          "= p.id AND a.action = 'created'), (SELECT a.after_data FROM employee_payment_audit a WHERE "
          "a.workshop_id = p.workshop_id AND a.payment_id = p.id ORDER BY a.id DESC LIMIT 1) FROM "
          "employee_payments p ORDER BY p.id"),
      {}, [&](const QSqlQuery& q) {
        // Zero creation entries, or more than one, is reported, and the snapshot check below still
        // runs.
        const qint64 created = q.value(6).toLongLong();
        if (created != 1) {
          out.push_back({rule, QStringLiteral("employee_payments"), rowOf(q),
                         QStringLiteral("%1 \"created\" audit entries").arg(created)});
        }
        const auto currency = currencyFromCode(q.value(2).toString());
        // Only the entry with the highest id is parsed. NULL or invalid JSON gives an empty
        // object, which never equals the four-key object below, so a payment with no audit entries
        // is reported.
        const QJsonObject last = QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object();
        // The comparison is on exactly these four keys with string values, the amount formatted by
        // Money::toText when the currency is known. Any extra key in after_data, or a number where
        // text is expected, makes the two unequal.
        const QJsonObject now{
            {QStringLiteral("amount"),
             currency ? Money(*currency, q.value(3).toLongLong()).toText() : q.value(3).toString()},
            {QStringLiteral("currency"), q.value(2).toString()},
            {QStringLiteral("payment_type"), q.value(4).toString()},
            {QStringLiteral("status"), q.value(5).toString()}};
        // Identical snapshots pass, so the payment is reported only on a mismatch.
        if (last == now) return;
        out.push_back({rule, QStringLiteral("employee_payments"), rowOf(q),
                       QStringLiteral("payment is %1, its last audit entry says %2")
                           .arg(QString::fromUtf8(QJsonDocument(now).toJson(QJsonDocument::Compact)),
                                q.value(7).isNull() ? QStringLiteral("nothing") : q.value(7).toString())});
      });
  return out;
}

}  // namespace

// The names match the rule strings the two checks write into their Violations.
std::vector<InvariantRule> payrollInvariantRules() {
  return {
      {QStringLiteral("an employee payment has one expense of its figures"), paymentHasItsExpense},
      {QStringLiteral("an employee payment's audit ends with its figures"), auditFollowsThePayment},
  };
}

}  // namespace kivo::service::ledger
