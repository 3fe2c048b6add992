/*
 * Keeps per-key attempt counts in the login_throttle table. count() upserts a key and reads back
 * its count in one statement; release() takes one attempt back; clear() deletes the key's row.
 */
#include "domain/throttle.h"

#include <algorithm>

#include "core/clock.h"

namespace kivo::service::throttle {

Count count(db::Db& db, const QString& key, int limit, const SecurityPolicy& policy) {
  const qint64 now = clock::nowSeconds();
  const QString nowText = clock::moment(now);
  // A window that started at or before now minus windowSeconds is over, so the upsert restarts it
  // at now with a count of 1.
  const QString expired = clock::moment(now - policy.windowSeconds);
  std::optional<db::Row> row;
  db.transact([&] {
    // Counting and reading the count is one statement: two attempts can never see the same count.
    row = db.selectOne(
        QStringLiteral(
            "INSERT INTO login_throttle (throttle_key, failures, window_started_at) VALUES (?, 1, ?) "
            "ON CONFLICT (throttle_key) DO UPDATE SET "
            "failures = CASE WHEN login_throttle.window_started_at <= ? THEN 1 "
            "ELSE login_throttle.failures + 1 END, "
            "window_started_at = CASE WHEN login_throttle.window_started_at <= ? THEN ? "
            "ELSE login_throttle.window_started_at END "
            "RETURNING failures, window_started_at"),
        {key, nowText, expired, expired, nowText});
  });
  Count c;
  c.key = key;
  if (!row) return c;  // cannot happen: the upsert always answers its row
  c.count = static_cast<int>(row->integer(QStringLiteral("failures")));
  c.windowStartedAt = row->text(QStringLiteral("window_started_at"));
  // Only attempts past the limit get retryAfter. Example: a window starting at 100 with a
  // 60-second length, at now 130, gives 30. The floor of 1 keeps over() true at the boundary.
  if (c.count > limit) {
    const qint64 ends = clock::parseMoment(c.windowStartedAt) + policy.windowSeconds;
    c.retryAfter = std::max<qint64>(1, ends - now);
  }
  return c;
}

void release(db::Db& db, const Count& counted) {
  // The release is tied to the window it was counted in: once that window has restarted, nothing
  // matches and nothing changes, and failures never goes below zero.
  if (counted.count <= 0) return;
  db.transact([&] {
    db.exec(QStringLiteral("UPDATE login_throttle SET failures = failures - 1 "
                           "WHERE throttle_key = ? AND window_started_at = ? AND failures > 0"),
            {counted.key, counted.windowStartedAt});
  });
}

void clear(db::Db& db, const QString& key) {
  db.transact([&] { db.exec(QStringLiteral("DELETE FROM login_throttle WHERE throttle_key = ?"), {key}); });
}

}  // namespace kivo::service::throttle
