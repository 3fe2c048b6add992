/*
 * Keeps customer credit as signed entries in customer_credit_entries, plus a cached balance per
 * customer and currency that carries a version. balance locks the customer and reads that cache.
 * post and reverse call it first, check that the result cannot go negative, and hand the row to
 * write, which inserts the entry and then inserts or version-checks the cache row in the same
 * transaction. reverseSource reverses a source's entries one at a time. confirm computes the
 * figures a client must confirm before credit grows, and throws a 409 carrying them otherwise.
 */
#include "domain/ledger/credit.h"

#include <QJsonObject>
#include <stdexcept>

#include "core/api_error.h"
#include "core/clock.h"
#include "domain/balances.h"
#include "domain/ledger/movement_sql.h"
#include "domain/ledger/stale.h"

namespace kivo::service::ledger::credit {
namespace {

ApiError customerMissing() {
  return ApiError(404, QStringLiteral("العميل غير موجود."));
}

// A business refusal: HTTP 409, with a machine-readable code in its data beside the message shown
// to people.
ApiError refused(const QString& code, const QString& message) {
  return ApiError(409, message, QJsonObject{{QStringLiteral("code"), code}});
}

// created_by is bound as a typed null when the scope has no positive user id.
QVariant createdBy(const Tx& tx) {
  return tx.scope().userId() > 0 ? QVariant(tx.scope().userId()) : QVariant(QMetaType(QMetaType::LongLong));
}

// One row and the stored balance after it, `before` read under the customer's lock.
qint64 write(Tx& tx, qint64 customerId, const Balance& before, const Money& amount, const QString& sourceType,
             qint64 sourceId, std::optional<qint64> reversesId) {
  db::Db& db = tx.db();
  const qint64 branch = tx.scope().branchId();
  const QString currency = currencyCode(amount.currency());
  const QString now = clock::nowMoment();
  // The new cached balance is derived from the locked read, not re-summed. A balance of 3000 at
  // version 4 plus an amount of -1000 gives 2000, written at version 5.
  const Money after = before.amount + amount;
  const QVariant reverses = reversesId ? QVariant(*reversesId) : QVariant(QMetaType(QMetaType::LongLong));
  const qint64 id = db.insert(
      QStringLiteral("INSERT INTO customer_credit_entries (workshop_id, customer_id, currency, amount_minor, "
                     "source_type, source_id, reverses_id, created_by, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {branch, customerId, currency, qint64{amount.minor()}, sourceType, sourceId, reverses, createdBy(tx),
       now});
  // Version 0 means balance() found no cache row, so the first entry creates the row at version 1;
  // later entries update it.
  if (before.version == 0) {
    db.exec(QStringLiteral("INSERT INTO customer_credit_balances (workshop_id, customer_id, currency, "
                           "balance_minor, version, updated_at) VALUES (?, ?, ?, ?, 1, ?)"),
            {branch, customerId, currency, qint64{after.minor()}, now});
  } else {
    // The version condition makes the update touch no row if the cache moved since the locked
    // read. Because the customer is locked, that case is treated as a program error, not a user
    // conflict.
    const qint64 changed = db.exec(
        QStringLiteral("UPDATE customer_credit_balances SET balance_minor = ?, version = version + 1, "
                       "updated_at = ? WHERE workshop_id = ? AND customer_id = ? AND currency = ? AND "
                       "version = ?"),
        {qint64{after.minor()}, now, branch, customerId, currency, before.version});
    if (changed != 1) throw std::logic_error("customer credit balance changed under its lock");
  }
  return id;
}

}  // namespace

QString sourceCode(Source source) {
  switch (source) {
    case Source::CustomerPayment:
      return QStringLiteral("customer_payment");
    case Source::Invoice:
      return QStringLiteral("invoice");
    case Source::PaymentRelease:
      return QStringLiteral("payment_release");
  }
  return QString();
}

Balance balance(Tx& tx, qint64 customerId, Currency currency) {
  // Locking first serialises every credit change of this customer. A failed lock becomes a 404
  // before anything is read.
  if (!tx.lock(LockKind::Customer, customerId)) throw customerMissing();
  const auto row = tx.db().selectOne(
      QStringLiteral("SELECT balance_minor, version FROM customer_credit_balances WHERE workshop_id = ? AND "
                     "customer_id = ? AND currency = ?"),
      {tx.scope().branchId(), customerId, currencyCode(currency)});
  // With no cache row yet, the result is zero credit at version 0, which write() takes as the cue
  // to insert.
  if (!row) return {Money::zero(currency), 0};
  return {Money(currency, row->integer(QStringLiteral("balance_minor"))),
          row->integer(QStringLiteral("version"))};
}

qint64 post(Tx& tx, const Posting& p) {
  // The expectations are compared against the locked read before the amount is looked at, so even
  // a zero posting fails on a stale balance or version.
  const Balance before = balance(tx, p.customerId, p.amount.currency());
  checkAmount({QStringLiteral("expected_credit_balance"), QStringLiteral("رصيد العميل"), p.expectedBalance},
              before.amount);
  checkVersion({QStringLiteral("version"), QStringLiteral("الإصدار"), p.expectedVersion}, before.version);
  // A zero amount writes nothing and returns 0, not a row id.
  if (p.amount.isZero()) return 0;
  if (p.sourceId <= 0) throw std::logic_error("credit entry without its source row");
  // Using credit is a negative amount. With 2000 held, a posting of -2500 would leave -500, so it
  // is refused with INSUFFICIENT_CREDIT.
  if ((before.amount + p.amount).isNegative()) {
    throw refused(QStringLiteral("INSUFFICIENT_CREDIT"),
                  QStringLiteral("رصيد العميل الدائن لا يكفي لهذه العملية."));
  }
  return write(tx, p.customerId, before, p.amount, sourceCode(p.source), p.sourceId, std::nullopt);
}

qint64 reverse(Tx& tx, qint64 entryId) {
  const auto entry = tx.db().selectOne(
      QStringLiteral("SELECT customer_id, currency, amount_minor, source_type, source_id, reverses_id FROM "
                     "customer_credit_entries WHERE workshop_id = ? AND id = ?"),
      {tx.scope().branchId(), entryId});
  // The entry is looked up within the scope's branch, so an id from another branch is a 404.
  if (!entry) throw ApiError(404, QStringLiteral("حركة الرصيد غير موجودة."));
  const auto currency = currencyFromCode(entry->text(QStringLiteral("currency")));
  if (!currency) throw std::logic_error("credit entry with an unknown currency");
  const qint64 customerId = entry->integer(QStringLiteral("customer_id"));
  // Locks the entry's customer; the checks below rely on holding that lock.
  const Balance before = balance(tx, customerId, *currency);
  // Under the lock: another request may have reversed it while this one waited.
  const auto reversedBy = tx.db().selectOne(
      QStringLiteral("SELECT id FROM customer_credit_entries WHERE reverses_id = ?"), {entryId});
  // Refuses both the reversal of an entry that is itself a reversal (reverses_id set) and a second
  // reversal of the same entry.
  if (!entry->isNull(QStringLiteral("reverses_id")) || reversedBy) {
    throw refused(QStringLiteral("ALREADY_REVERSED"), QStringLiteral("أُلغيت هذه الحركة من قبل."));
  }
  // The reversal carries the negated amount. Undoing credit that has since been spent is refused:
  // an entry of +5000 with only 3000 left would bring the balance to -2000.
  const Money amount = -Money(*currency, entry->integer(QStringLiteral("amount_minor")));
  if ((before.amount + amount).isNegative()) {
    throw refused(QStringLiteral("CREDIT_ALREADY_USED"),
                  QStringLiteral("لا يمكن الإلغاء: استُخدم رصيد العميل الدائن الناتج عن هذه الحركة."));
  }
  // The reversal keeps the original's source_type and source_id, so reverseSource and the
  // invariant checks can pair it with the original by source.
  return write(tx, customerId, before, amount, entry->text(QStringLiteral("source_type")),
               entry->integer(QStringLiteral("source_id")), entryId);
}

std::vector<qint64> reverseSource(Tx& tx, Source source, qint64 sourceId) {
  // By customer, then row: the customers are locked in ascending order.
  const auto rows = tx.db().select(
      QStringLiteral(
          "SELECT e.id FROM customer_credit_entries e WHERE e.workshop_id = ? AND e.source_type = ? "
          "AND e.source_id = ? AND ") +
          standingRow("customer_credit_entries", "e") + QStringLiteral(" ORDER BY e.customer_id, e.id"),
      {tx.scope().branchId(), sourceCode(source), sourceId});
  std::vector<qint64> out;
  // Each reverse() takes its own customer lock, and an exception on any row stops the loop.
  for (const auto& row : rows) out.push_back(reverse(tx, row.integer(QStringLiteral("id"))));
  return out;
}

Figures confirm(Tx& tx, qint64 customerId, const Money& creditIncrease, const Confirmation& confirmation,
                std::optional<Money> remainingBefore) {
  const Currency currency = creditIncrease.currency();
  const Balance current = balance(tx, customerId, currency);
  // Without a figure from the caller, remainingBefore is looked up from the customer's accounts.
  // If several accounts share the currency, the last one the loop sees wins; with none, it stays
  // zero.
  if (!remainingBefore) {
    remainingBefore = Money::zero(currency);
    const auto accounts = balances::customerAccounts(tx.db(), tx.scope(), customerId);
    if (const auto it = accounts.find(customerId); it != accounts.end()) {
      for (const auto& a : it->second) {
        if (a.remaining.currency() == currency) remainingBefore = a.remaining;
      }
    }
  }
  // With no increase, the figures come back with the current credit unchanged and nothing is asked
  // of the client.
  if (!creditIncrease.isPositive()) return {*remainingBefore, creditIncrease, current.amount};
  // For example, a credit of 1000 and an increase of 500 give a credit_balance of 1500, which the
  // client must send back as its expected balance.
  const Figures figures{*remainingBefore, creditIncrease, current.amount + creditIncrease};

  // Confirmation needs both the flag and an expected balance actually sent; the flag alone is not
  // enough.
  bool confirmed = confirmation.confirmCredit && isSent(confirmation.expectedCreditBalance);
  bool changed = false;
  if (confirmed) {
    const Money seen =
        Money::readField(confirmation.expectedCreditBalance, currency,
                         QStringLiteral("expected_credit_balance"), QStringLiteral("رصيد العميل"), Sign::Any);
    // A sent figure that differs, such as 1200 against 1500, means the credit moved since the
    // client was shown it. The request then fails with the "changed" message and the fresh
    // figures.
    changed = seen != figures.creditBalance;
    confirmed = !changed;
  }
  if (confirmed) return figures;
  const QString message =
      changed ? QStringLiteral("تغيّر رصيد العميل منذ طلب التأكيد. راجع الأرقام الجديدة وأكّد من جديد.")
              : QStringLiteral("المبلغ يزيد على المستحق، وستُحفظ الزيادة رصيداً للعميل. أكّد العملية لحفظها.");
  // Both the first, unconfirmed request and a stale confirmation end here. confirm itself never
  // writes.
  throw ApiError(
      409, message,
      QJsonObject{{QStringLiteral("code"), QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED")},
                  {QStringLiteral("remaining_before"), figures.remainingBefore.toText()},
                  {QStringLiteral("credit_increase"), figures.creditIncrease.toText()},
                  {QStringLiteral("credit_balance"), figures.creditBalance.toText()},
                  {QStringLiteral("currency"), currencyCode(currency)}});
}

}  // namespace kivo::service::ledger::credit
