#include "domain/session_cache.h"

#include "core/clock.h"

namespace kivo::service {

SessionCache::SessionCache(std::chrono::milliseconds maxAge, std::size_t capacity)
    : maxAge_(maxAge), capacity_(capacity) {}

const SessionCache::Entry* SessionCache::fresh(const QByteArray& tokenHash, quint64 generation,
                                               bool mayClaimRefresh) const {
  const auto it = entries_.find(tokenHash);
  if (it == entries_.end()) return nullptr;
  const Entry& e = it->second;
  if (e.generation != generation) return nullptr;
  const auto age = Clock::now() - e.storedAt;
  if (age > maxAge_) {
    // Aged out: the first to notice reads again; the rest keep the entry a little longer meanwhile.
    if (age > maxAge_ + kRefreshGrace) return nullptr;
    if (mayClaimRefresh ? !e.refreshing.exchange(true) : !e.refreshing.load()) return nullptr;
  }
  // A session that ran out while cached is as gone as in the database.
  if (e.session.expiresAt <= clock::nowMoment()) return nullptr;
  return &e;
}

std::optional<Session> SessionCache::session(const QByteArray& tokenHash, quint64 generation) const {
  std::shared_lock lock(mutex_);
  const Entry* e = fresh(tokenHash, generation, true);
  if (!e) return std::nullopt;
  return e->session;
}

std::optional<QJsonObject> SessionCache::userRecord(const QByteArray& tokenHash, quint64 generation) const {
  std::shared_lock lock(mutex_);
  // The record is read again beside its session, never on its own: it does not claim the refresh.
  const Entry* e = fresh(tokenHash, generation, false);
  if (!e) return std::nullopt;
  return e->record;
}

void SessionCache::storeSession(const QByteArray& tokenHash, quint64 generationBeforeRead,
                                const Session& session) {
  std::unique_lock lock(mutex_);
  // Stale entries are dropped in bulk: cheaper than tracking age order, and a full cache is rare.
  if (entries_.size() >= capacity_) entries_.clear();
  Entry& e = entries_[tokenHash];
  e.record.reset();  // read again for the new session entry, so it never outlives maxAge either
  e.generation = generationBeforeRead;
  e.storedAt = Clock::now();
  e.session = session;
  e.refreshing = false;
}

void SessionCache::storeUserRecord(const QByteArray& tokenHash, quint64 generationBeforeRead,
                                   const QJsonObject& record) {
  std::unique_lock lock(mutex_);
  const auto it = entries_.find(tokenHash);
  // Only beside the session it belongs to, and only when both were read in the same generation.
  if (it == entries_.end() || it->second.generation != generationBeforeRead) return;
  it->second.record = record;
}

}  // namespace kivo::service
