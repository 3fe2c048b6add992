// Counting sign-in attempts, in the database so that every service process sharing it sees the same
// counts.
//
// Contract: keys name what is counted ("addr:1.2.3.4", "acct:<code>/<username>", "mfa:<user id>").
// Attempts are counted in a fixed window that starts with the first one. count() is one atomic
// statement that both counts and answers the new count, so concurrent attempts from several threads or
// processes each see their own place in line: an attempt is counted BEFORE its secret is checked, and
// only the first `limit` of a window are checked at all. An attempt that was not tried (refused for
// another reason) or that succeeded is given back with release(); what stays counted are failures and
// attempts still in flight.
#pragma once

#include <QString>

#include "db/database.h"
#include "domain/context.h"

namespace kivo::service::throttle {

struct Count {
  QString key;
  int count = 0;            // attempts of the window, this one included
  QString windowStartedAt;  // the window it was counted in
  qint64 retryAfter = 0;    // > 0: beyond the limit, seconds until the window ends
  bool over() const { return retryAfter > 0; }
  // Attempts before this one that are still counted (failures, and attempts in flight).
  int before() const { return count - 1; }
};

// Counts one attempt of `key`; over() when it is beyond `limit`. Call outside a transaction, so the
// count is seen by everyone at once.
Count count(db::Db& db, const QString& key, int limit, const SecurityPolicy& policy);
// Gives back a counted attempt (only within the window it was counted in).
void release(db::Db& db, const Count& counted);
void clear(db::Db& db, const QString& key);

}  // namespace kivo::service::throttle
