/*
 * Reads and writes the session through the preferences store: the user record is kept as compact
 * JSON text, and user() parses it back into an object. Also tidies configured service addresses.
 */
#include "core/storage/session_storage.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kivo {

SessionStorage::SessionStorage(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

std::optional<QString> SessionStorage::token() const {
  return store_->string(tokenKey());
}

std::optional<QJsonObject> SessionStorage::user() const {
  const std::optional<QString> raw = store_->string(userKey());
  if (!raw || raw->isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
  // A parse error gives no user, and so does valid JSON that is an array or a single value.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

QCoro::Task<bool> SessionStorage::saveSession(const QString& token, const QJsonObject& user) const {
  const QString encoded = QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
  return store_->write({PreferenceWrite{tokenKey(), token}, PreferenceWrite{userKey(), encoded}});
}

QCoro::Task<bool> SessionStorage::clearSession() const {
  return store_->write(
      {PreferenceWrite{tokenKey(), std::monostate{}}, PreferenceWrite{userKey(), std::monostate{}}});
}

std::optional<QString> SessionStorage::normalizeApiUrl(const QString& address) {
  QString url = address.trimmed();
  if (url.isEmpty()) return std::nullopt;
  // Only one slash is removed, so an address ending in "//" keeps one.
  if (url.endsWith(u'/')) url.chop(1);
  // This return comes before the localhost swap, so an address ending in "/api" keeps its host as
  // typed. For example, "<host>/api/" gives "<host>/api/index.php".
  if (url.endsWith(QStringLiteral("/api"))) return url + QStringLiteral("/index.php");
  const QString local = QStringLiteral("http://localhost");
  const qsizetype at = url.indexOf(local);
  if (at >= 0) url.replace(at, local.size(), QStringLiteral("http://127.0.0.1"));
  return url;
}

}  // namespace kivo
