// ResourceHolder: one endpoint of the service (`/portal-settings`, `/security/mfa`, a record's details) as a
// state holder, for screens that show one thing rather than a collection (collections have
// CrudController). It keeps what the last read brought, whether a read or a change is running, and why
// the last read failed; a screen shows that through AsyncStateView and never calls the service itself.
//
// load(): GET the path. Success replaces `data` with the reply's `data` and clears the error; a failure
// keeps the previous data and records the failure's text (and the HTTP status when the service answered).
// A read asked for while one runs is not sent twice: it completes with the running one's answer.
// send(): a change (POST/PUT/DELETE) to the path or below it; `isSaving` while it runs. It completes with
// the outcome (never raises) and leaves `data` alone: after a change the screen decides whether to load
// again.
// After every wait the holder checks that it is still alive; a disposed holder drops late replies.
//
// A holder may carry query parameters that every read sends (a page of a list filtered on the service's
// side); a different query is a different holder, so keyed providers of such reads give each its own.
//
// resourceProvider(path): the holder of one endpoint, for the signed-in identity (it watches
// sessionScopeProvider) and only while a screen uses it (auto-disposed).
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "core/network/api_client.h"
#include "core/state/completion.h"
#include "core/state/provider.h"
#include "core/state/state_holder.h"

namespace kivo {

struct ResourceState {
  std::optional<QJsonValue> data;  // the `data` of the last successful read; nothing before one
  bool isLoading = false;
  bool isSaving = false;
  std::optional<QString> error;    // why the last read failed
  std::optional<int> errorStatus;  // its HTTP status, when the service answered

  // Read, and nothing in it: null, an empty list or an empty object.
  bool isEmpty() const;
};

struct RequestOutcome {
  bool ok = false;
  QJsonValue data;            // the reply's `data`
  QString error;              // the failure's text when !ok
  std::optional<int> status;  // the HTTP status of a refusal
};

class ResourceHolder : public StateHolder<ResourceState> {
  Q_OBJECT

 public:
  enum class Method { post, put, del };

  ResourceHolder(std::shared_ptr<ApiClient> api, QString path, QObject* parent = nullptr);
  // Reads send `query` (values in text form, empty texts included).
  ResourceHolder(std::shared_ptr<ApiClient> api, QString path, QVariantMap query, QObject* parent = nullptr);

  const QString& path() const { return path_; }
  const QVariantMap& query() const { return query_; }

  // Completes with true when the read succeeded.
  QCoro::Task<bool> load();
  // Starts a read unless one ran or runs already (the first screen to show the data asks for it).
  void ensureLoaded();
  QCoro::Task<RequestOutcome> send(Method method, QJsonObject body = {}, QString subPath = {});

 private:
  QCoro::Task<bool> read();

  std::shared_ptr<ApiClient> api_;
  QString path_;
  QVariantMap query_;
  std::shared_ptr<Completion<bool>> running_;
};

// One change (POST, PUT or DELETE of `path`) through `api`, without a holder: completes with its outcome
// and never raises. ResourceHolder::send() is this plus its saving state.
QCoro::Task<RequestOutcome> sendChange(std::shared_ptr<ApiClient> api, ResourceHolder::Method method,
                                       QString path, QJsonObject body);

extern const ProviderFamily<ResourceHolder*, QString> resourceProvider;

}  // namespace kivo
