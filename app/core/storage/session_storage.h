// SessionStorage: the signed-in session kept on this machine — the bearer token under `session_token` and
// the user record, as one JSON object, under `session_user` — in the preferences store.
//
// `token` and `user` read the store's in-memory copy, so a session just saved is visible at once, before
// it reaches the disk. A damaged `session_user` (not JSON, or not an object) reads as no user.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/storage/preferences_store.h"

namespace kivo {

class SessionStorage {
 public:
  static QString tokenKey() { return QStringLiteral("session_token"); }
  static QString userKey() { return QStringLiteral("session_user"); }

  explicit SessionStorage(std::shared_ptr<PreferencesStore> store);

  // The stored token, or nothing when absent.
  std::optional<QString> token() const;
  // The stored user record, or nothing when absent, empty, not JSON or not a JSON object.
  std::optional<QJsonObject> user() const;

  // Stores the token and the user record together (one file write, so the disk never pairs one user's
  // token with another's record). Completes with whether they reached the disk; the in-memory copy holds
  // them either way.
  QCoro::Task<bool> saveSession(const QString& token, const QJsonObject& user) const;
  // Removes both keys; an empty store is fine.
  QCoro::Task<bool> clearSession() const;

  // The base address of the service from a configured address: trimmed; empty gives nothing; one
  // trailing "/" removed; an address ending in "/api" gets "/index.php"; otherwise the first
  // "http://localhost" becomes "http://127.0.0.1".
  static std::optional<QString> normalizeApiUrl(const QString& address);

  const std::shared_ptr<PreferencesStore>& store() const { return store_; }

 private:
  std::shared_ptr<PreferencesStore> store_;
};

}  // namespace kivo
