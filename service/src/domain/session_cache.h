// A short-lived, in-process cache of resolved sessions and of the signed-in user's record, so that the
// most frequent requests (every signed-in call resolves its token; clients poll /me) need no database
// round trip while nothing has changed.
//
// Contract:
// - Entries are keyed by the token's SHA-256, never by the token itself.
// - An entry is used only while the database's write generation is the one noted before the entry's
//   data were read (any committed write in this process makes every entry stale at once), and for at
//   most maxAge: writes made by another service process sharing the database, and rules that depend
//   on the clock (session expiry, subscription dates), are seen within that time.
// - When an entry ages out, the first request to find it reads the database again; others that come
//   while it does (at most kRefreshGrace later) are still answered from the entry, so a busy session
//   does not send every concurrent request to the database at once.
// - Only successful resolutions are cached: unknown, revoked or closed sessions always go to the
//   database.
// - The router consults it for reads (GET) only; writes always read their session from the database,
//   so what another process committed stops them at once.
// - Safe to use from many threads at once.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "domain/sessions.h"

namespace kivo::service {

class SessionCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kRefreshGrace{250};

  explicit SessionCache(std::chrono::milliseconds maxAge = std::chrono::milliseconds(1000),
                        std::size_t capacity = 50000);

  std::optional<Session> session(const QByteArray& tokenHash, quint64 generation) const;
  // The user record of the session, when one was stored with it.
  std::optional<QJsonObject> userRecord(const QByteArray& tokenHash, quint64 generation) const;

  // generationBeforeRead: Database::generation() taken before the data were read.
  void storeSession(const QByteArray& tokenHash, quint64 generationBeforeRead, const Session& session);
  void storeUserRecord(const QByteArray& tokenHash, quint64 generationBeforeRead, const QJsonObject& record);

 private:
  struct Entry {
    quint64 generation = 0;
    Clock::time_point storedAt;
    Session session;
    std::optional<QJsonObject> record;
    // Set by the one request that reads the aged-out entry again.
    mutable std::atomic<bool> refreshing{false};
  };
  const Entry* fresh(const QByteArray& tokenHash, quint64 generation, bool mayClaimRefresh) const;

  std::chrono::milliseconds maxAge_;
  std::size_t capacity_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<QByteArray, Entry> entries_;
};

}  // namespace kivo::service
