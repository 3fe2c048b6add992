#include "domain/throttle.h"

#include <algorithm>

#include "core/clock.h"

namespace kivo::service::throttle {
namespace {

struct Window {
  int failures = 0;
  qint64 startedAt = 0;
};

Window current(db::Db& db, const QString& key, const SecurityPolicy& policy) {
  const auto row = db.selectOne(
      QStringLiteral("SELECT failures, window_started_at FROM login_throttle WHERE throttle_key = ?"), {key});
  if (!row) return {};
  const qint64 started = clock::parseMoment(row->text(QStringLiteral("window_started_at")));
  if (started + policy.windowSeconds <= clock::nowSeconds()) return {};
  return {static_cast<int>(row->integer(QStringLiteral("failures"))), started};
}

}  // namespace

int failures(db::Db& db, const QString& key, const SecurityPolicy& policy) {
  return current(db, key, policy).failures;
}

qint64 retryAfter(db::Db& db, const QString& key, int limit, const SecurityPolicy& policy) {
  const Window w = current(db, key, policy);
  if (w.failures < limit) return 0;
  return std::max<qint64>(1, w.startedAt + policy.windowSeconds - clock::nowSeconds());
}

void recordFailure(db::Db& db, const QString& key, const SecurityPolicy& policy) {
  const qint64 now = clock::nowSeconds();
  const QString nowText = clock::moment(now);
  const QString expired = clock::moment(now - policy.windowSeconds);
  db.transact([&] {
    db.exec(QStringLiteral(
                "INSERT INTO login_throttle (throttle_key, failures, window_started_at) VALUES (?, 1, ?) "
                "ON CONFLICT (throttle_key) DO UPDATE SET "
                "failures = CASE WHEN login_throttle.window_started_at <= ? THEN 1 "
                "ELSE login_throttle.failures + 1 END, "
                "window_started_at = CASE WHEN login_throttle.window_started_at <= ? THEN ? "
                "ELSE login_throttle.window_started_at END"),
            {key, nowText, expired, expired, nowText});
  });
}

void clear(db::Db& db, const QString& key) {
  db.transact([&] { db.exec(QStringLiteral("DELETE FROM login_throttle WHERE throttle_key = ?"), {key}); });
}

}  // namespace kivo::service::throttle
