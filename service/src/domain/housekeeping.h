// Purging rows that nobody can use any more: sign-in counts whose window has ended, verification
// tickets and second-factor challenges past their time (or used), and sessions that ended.
//
// Contract:
// - purgeExpired deletes, as of `now` (seconds since the epoch), in one transaction:
//   login_throttle rows whose window has ended; verification_tickets past expires_at;
//   login_challenges past expires_at or consumed; sessions revoked or expired more than
//   kEndedSessionsKeptSeconds ago. Ended sessions are kept that long because resolving one of a closed
//   workshop still tells the client why it was closed.
// - purgeWhenDue runs it at most once per kPurgeIntervalSeconds in this process (the first caller after
//   that time does the work, others go on at once). It never throws: a purge that fails is tried again
//   at the next interval. Call it outside a transaction.
#pragma once

#include "db/database.h"
#include "domain/context.h"

namespace kivo::service::housekeeping {

inline constexpr qint64 kPurgeIntervalSeconds = 10 * 60;
inline constexpr qint64 kEndedSessionsKeptSeconds = 7 * 24 * 3600;

struct Purged {
  qint64 throttle = 0;
  qint64 tickets = 0;
  qint64 challenges = 0;
  qint64 sessions = 0;
};

Purged purgeExpired(db::Db& db, const SecurityPolicy& policy, qint64 now);
void purgeWhenDue(db::Db& db, const SecurityPolicy& policy);

}  // namespace kivo::service::housekeeping
