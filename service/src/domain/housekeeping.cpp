#include "domain/housekeeping.h"

#include <atomic>

#include "core/clock.h"

namespace kivo::service::housekeeping {

Purged purgeExpired(db::Db& db, const SecurityPolicy& policy, qint64 now) {
  Purged p;
  const QString nowText = clock::moment(now);
  const QString windowEnded = clock::moment(now - policy.windowSeconds);
  const QString sessionsCutoff = clock::moment(now - kEndedSessionsKeptSeconds);
  db.transact([&] {
    p.throttle =
        db.exec(QStringLiteral("DELETE FROM login_throttle WHERE window_started_at <= ?"), {windowEnded});
    p.tickets = db.exec(QStringLiteral("DELETE FROM verification_tickets WHERE expires_at <= ?"), {nowText});
    p.challenges = db.exec(
        QStringLiteral("DELETE FROM login_challenges WHERE expires_at <= ? OR consumed_at IS NOT NULL"),
        {nowText});
    p.sessions = db.exec(QStringLiteral("DELETE FROM sessions WHERE expires_at < ? OR revoked_at < ?"),
                         {sessionsCutoff, sessionsCutoff});
  });
  return p;
}

void purgeWhenDue(db::Db& db, const SecurityPolicy& policy) {
  static std::atomic<qint64> nextDue{0};
  const qint64 now = clock::nowSeconds();
  qint64 due = nextDue.load();
  // Only the caller that moves the due time runs the purge; the others do not wait for it.
  if (now < due || !nextDue.compare_exchange_strong(due, now + kPurgeIntervalSeconds)) return;
  try {
    purgeExpired(db, policy, now);
  } catch (const db::DbError&) {
    // Nothing depends on the purge; the next interval tries again.
  }
}

}  // namespace kivo::service::housekeeping
