/*
 * Turns each ApiClient call into one HTTP exchange. The verb, the path, query pairs flattened from
 * a variant map and an optional compact JSON body go to the shared transport. The reply then goes
 * to ApiEnvelope::interpret, which returns the envelope or throws. The providers wire this
 * together: the HTTP client watches the URL revision, the session storage and the built-in
 * address, and ApiClient is built over that client.
 */
#include "core/network/api_client.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/storage/storage_provider.h"
#include "core/utils/raw_value.h"

namespace kivo {

namespace {

// Each map entry becomes at least one pair, in the map's key order. A list-like value gives one
// pair per element under the same key, so {"ids": [1, 2]} yields ids=1 and ids=2. A list with no
// elements adds no pair at all.
QueryItems toQueryItems(const QVariantMap& query) {
  QueryItems items;
  for (auto it = query.begin(); it != query.end(); ++it) {
    const QVariant& v = it.value();
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ||
        v.typeId() == QMetaType::QJsonArray) {
      for (const QVariant& element : v.toList()) items.append({it.key(), RawValue(element).text()});
    } else {
      items.append({it.key(), RawValue(v).text()});
    }
  }
  return items;
}

QByteArray encode(const QJsonObject& body) {
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

}  // namespace

// Static, and takes its arguments by value, so the coroutine frame holds its own copy of the
// shared transport and of every argument while it waits. This stays valid even if the ApiClient
// that started it is destroyed.
QCoro::Task<QJsonObject> ApiClient::request(std::shared_ptr<HttpClient> http, QByteArray method, QString path,
                                            QueryItems query, std::optional<QByteArray> body) {
  const HttpResponse response =
      co_await http->send(std::move(method), std::move(path), std::move(query), std::move(body));
  // A failed reply throws ApiException from here, and the exception reaches whoever awaits the
  // task.
  co_return ApiEnvelope::interpret(response);
}

QCoro::Task<QJsonObject> ApiClient::get(const QString& path, const QVariantMap& query) const {
  return request(http_, "GET", path, toQueryItems(query), std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::post(const QString& path, const std::optional<QJsonObject>& body) const {
  return request(http_, "POST", path, {}, encode(body.value_or(QJsonObject())));
}

QCoro::Task<QJsonObject> ApiClient::put(const QString& path, const QJsonObject& body) const {
  return request(http_, "PUT", path, {}, encode(body));
}

QCoro::Task<QJsonObject> ApiClient::del(const QString& path) const {
  return request(http_, "DELETE", path, {}, std::nullopt);
}

// A value that is only white space counts as unset; a set value is returned as given, without
// trimming.
const Provider<QString> builtInApiUrlProvider{"builtInApiUrlProvider", [](Ref&) {
                                                const QString fromEnvironment =
                                                    qEnvironmentVariable("KIVO_API_URL");
                                                if (!fromEnvironment.trimmed().isEmpty())
                                                  return fromEnvironment;
                                                return QStringLiteral(KIVO_DEFAULT_API_URL);
                                              }};

// Holds nothing useful itself; it is only a dependency, so changing its value makes
// httpClientProvider build a new client with the base address read again.
const StateProvider<int> apiUrlRevisionProvider{"apiUrlRevisionProvider", [](Ref&) { return 0; }};

const Provider<std::shared_ptr<HttpClient>> httpClientProvider{
    "httpClientProvider", [](Ref& ref) {
      ref.watch(apiUrlRevisionProvider);
      const std::shared_ptr<SessionStorage> session = ref.watch(sessionStorageProvider);
      HttpClient::Config config;
      config.baseUrl = SessionStorage::normalizeApiUrl(ref.watch(builtInApiUrlProvider));
      // The token is fetched through the session at each send, not copied here, so a login or
      // logout needs no new client.
      config.token = [session] { return session->token(); };
      return HttpClient::create(std::move(config));
    }};

const Provider<std::shared_ptr<ApiClient>> apiClientProvider{
    "apiClientProvider", [](Ref& ref) { return std::make_shared<ApiClient>(ref.watch(httpClientProvider)); }};

}  // namespace kivo
