/*
 * Stores browser verification tickets under the SHA-256 of the ticket and of the poll secret, so
 * the raw values exist only in what create() returns. Every later call finds a ticket by hashing
 * what it is given. confirm() sets verified_at and consume() sets consumed_at, each as one guarded
 * UPDATE whose changed-row count is the answer, so of two concurrent calls only one succeeds.
 */
#include "domain/verification.h"

#include "core/clock.h"
#include "core/crypto.h"

namespace kivo::service::verification {

NewTicket create(db::Db& db, const SecurityPolicy& policy, const QString& accountKey) {
  NewTicket t{crypto::randomHex(16), crypto::randomHex(16)};
  const qint64 now = clock::nowSeconds();
  db.transact([&] {
    // Expired tickets are of no use to anyone: drop them as new ones are made.
    db.exec(QStringLiteral("DELETE FROM verification_tickets WHERE expires_at < ?"),
            {clock::moment(now - 3600)});
    db.insert(QStringLiteral(
                  "INSERT INTO verification_tickets (ticket_hash, poll_secret_hash, account_key, expires_at, "
                  "created_at) VALUES (?, ?, ?, ?, ?)"),
              {crypto::sha256Hex(t.ticket), crypto::sha256Hex(t.pollSecret), accountKey,
               clock::moment(now + policy.ticketLifetimeSeconds), clock::moment(now)});
  });
  return t;
}

PageState pageState(db::Db& db, const QString& ticket) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT verified_at, consumed_at, expires_at FROM verification_tickets "
                                  "WHERE ticket_hash = ?"),
                   {crypto::sha256Hex(ticket)});
  // Consumed and expired tickets answer Invalid exactly like unknown ones. Expiry is compared as
  // moment text against nowMoment().
  if (!row || !row->isNull(QStringLiteral("consumed_at")) ||
      row->text(QStringLiteral("expires_at")) <= clock::nowMoment()) {
    return PageState::Invalid;
  }
  return row->isNull(QStringLiteral("verified_at")) ? PageState::Pending : PageState::Verified;
}

// Only the first confirm of a live ticket changes a row. A repeat, or a consumed or expired
// ticket, returns false.
bool confirm(db::Db& db, const QString& ticket) {
  qint64 changed = 0;
  db.transact([&] {
    const QString now = clock::nowMoment();
    changed =
        db.exec(QStringLiteral("UPDATE verification_tickets SET verified_at = ? WHERE ticket_hash = ? AND "
                               "verified_at IS NULL AND consumed_at IS NULL AND expires_at > ?"),
                {now, crypto::sha256Hex(ticket), now});
  });
  return changed == 1;
}

// The same ticket always gives the same token, with no database read, so the page can recompute it
// when the form comes back.
QString formToken(const QString& ticket) {
  return crypto::sha256Hex(QStringLiteral("kivo-verify-form:") + ticket);
}

std::optional<bool> isVerified(db::Db& db, const QString& ticket, const QString& pollSecret) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT poll_secret_hash, verified_at, consumed_at, expires_at FROM "
                                  "verification_tickets WHERE ticket_hash = ?"),
                   {crypto::sha256Hex(ticket)});
  if (!row) return std::nullopt;
  // Hashes are compared in constant time. A wrong secret is answered exactly like an unknown
  // ticket.
  if (!crypto::equalConstantTime(row->text(QStringLiteral("poll_secret_hash")).toLatin1(),
                                 crypto::sha256Hex(pollSecret).toLatin1())) {
    return std::nullopt;
  }
  // Once the secret matches, a consumed or expired ticket still answers nullopt; otherwise the
  // answer is whether it has been verified.
  if (!row->isNull(QStringLiteral("consumed_at")) ||
      row->text(QStringLiteral("expires_at")) <= clock::nowMoment()) {
    return std::nullopt;
  }
  return !row->isNull(QStringLiteral("verified_at"));
}

// Every condition sits in the WHERE clause, so this returns true only once, for a verified,
// unexpired ticket whose account key and poll secret hash both match.
bool consume(db::Db& db, const QString& ticket, const QString& pollSecret, const QString& accountKey) {
  qint64 changed = 0;
  db.transact([&] {
    const QString now = clock::nowMoment();
    changed =
        db.exec(QStringLiteral("UPDATE verification_tickets SET consumed_at = ? WHERE ticket_hash = ? AND "
                               "poll_secret_hash = ? AND account_key = ? AND verified_at IS NOT NULL AND "
                               "consumed_at IS NULL AND expires_at > ?"),
                {now, crypto::sha256Hex(ticket), crypto::sha256Hex(pollSecret), accountKey, now});
  });
  return changed == 1;
}

}  // namespace kivo::service::verification
