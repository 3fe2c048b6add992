// ApiClient: every request of the client to the workshop service goes through here. Each operation sends
// JSON to a path relative to the entry point and completes with the whole envelope (at least `success`),
// or fails with ApiException by the rules of api_envelope.h. It keeps no state between calls and may be
// copied and shared freely; several calls may be in flight at once.
//
// Providers:
//   builtInApiUrlProvider   the configured service address: KIVO_API_URL from the environment when set,
//                           else the build setting KIVO_DEFAULT_API_URL (tests override it).
//   apiUrlRevisionProvider  a counter; changing it rebuilds the HTTP client with a fresh base address.
//   httpClientProvider      the transport (watches the two above and sessionStorageProvider, whose token
//                           it reads at send time).
//   apiClientProvider       ApiClient over httpClientProvider; controllers watch it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "core/network/api_exception.h"
#include "core/network/http_client.h"
#include "core/state/provider.h"

namespace kivo {

class ApiClient {
 public:
  explicit ApiClient(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}

  // GET with the map's entries as query parameters (values in text form; a list repeats its key).
  QCoro::Task<QJsonObject> get(const QString& path, const QVariantMap& query = {}) const;
  // POST with the body as a JSON object; {} when none is given.
  QCoro::Task<QJsonObject> post(const QString& path,
                                const std::optional<QJsonObject>& body = std::nullopt) const;
  QCoro::Task<QJsonObject> put(const QString& path, const QJsonObject& body) const;
  // DELETE, no body. (`delete` is taken by the language.)
  QCoro::Task<QJsonObject> del(const QString& path) const;

  const std::shared_ptr<HttpClient>& http() const { return http_; }

 private:
  static QCoro::Task<QJsonObject> request(std::shared_ptr<HttpClient> http, QByteArray method, QString path,
                                          QueryItems query, std::optional<QByteArray> body);

  std::shared_ptr<HttpClient> http_;
};

extern const Provider<QString> builtInApiUrlProvider;
extern const StateProvider<int> apiUrlRevisionProvider;
extern const Provider<std::shared_ptr<HttpClient>> httpClientProvider;
extern const Provider<std::shared_ptr<ApiClient>> apiClientProvider;

}  // namespace kivo
