// Counting failed sign-ins, in the database so that every service process sharing it sees the same
// counts.
//
// Contract: keys name what is counted ("addr:1.2.3.4", "acct:<code>/<username>", "mfa:<user id>").
// Failures are counted in a fixed window that starts with the first failure; recordFailure is one
// atomic statement, so concurrent failures from several processes are all counted.
#pragma once

#include <QString>

#include "db/database.h"
#include "domain/context.h"

namespace kivo::service::throttle {

// Failures of `key` in its current window.
int failures(db::Db& db, const QString& key, const SecurityPolicy& policy);
// Seconds until `key` may try again when it has `limit` or more failures in its window, else 0.
qint64 retryAfter(db::Db& db, const QString& key, int limit, const SecurityPolicy& policy);
void recordFailure(db::Db& db, const QString& key, const SecurityPolicy& policy);
void clear(db::Db& db, const QString& key);

}  // namespace kivo::service::throttle
