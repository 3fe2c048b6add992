/*
 * Implements the single-endpoint state holder. load() lets only one read run at a time by sharing
 * a Completion among its callers. read() performs the GET and folds the reply or the failure into
 * ResourceState. send() and sendChange() perform POST, PUT or DELETE and never touch `data`. Each
 * coroutine takes an alive token before its first wait and checks it afterwards, so a disposed
 * holder's state is never written.
 */
#include "core/network/resource_holder.h"

#include <QJsonArray>

#include "core/network/api_exception.h"
#include "core/state/session_scope.h"

namespace kivo {

bool ResourceState::isEmpty() const {
  // Before any successful read, `data` is absent and this gives false: "nothing loaded yet" is not
  // "empty".
  if (!data) return false;
  if (data->isNull() || data->isUndefined()) return true;
  if (data->isArray()) return data->toArray().isEmpty();
  if (data->isObject()) return data->toObject().isEmpty();
  // Scalars count as content, so 0, false or "" are not empty.
  return false;
}

ResourceHolder::ResourceHolder(std::shared_ptr<ApiClient> api, QString path, QObject* parent)
    : StateHolder(ResourceState{}, parent), api_(std::move(api)), path_(std::move(path)) {}

ResourceHolder::ResourceHolder(std::shared_ptr<ApiClient> api, QString path, QVariantMap query,
                               QObject* parent)
    : StateHolder(ResourceState{}, parent),
      api_(std::move(api)),
      path_(std::move(path)),
      query_(std::move(query)) {}

void ResourceHolder::ensureLoaded() {
  // A recorded error also stops this call, so after a failed read only an explicit load() tries
  // again.
  if (state().data || state().error || running_) return;
  // The read starts on this call and is not awaited; its outcome reaches screens through the
  // state.
  QCoro::Task<bool> task = load();
  Q_UNUSED(task);
}

QCoro::Task<bool> ResourceHolder::load() {
  if (running_) {
    // Joins the read in flight; the completion is kept alive by this frame.
    const std::shared_ptr<Completion<bool>> running = running_;
    co_return co_await *running;
  }
  const std::shared_ptr<Completion<bool>> done = Completion<bool>::create();
  running_ = done;
  const Alive alive = aliveToken();
  const bool ok = co_await read();
  // A disposed holder's members are not touched, but `done` still completes so that joined callers
  // resume.
  if (alive) running_.reset();
  // running_ is cleared before completing, so a load() started by a resumed caller sends a new
  // read instead of joining the finished one.
  done->complete(ok);
  co_return ok;
}

QCoro::Task<bool> ResourceHolder::read() {
  const Alive alive = aliveToken();
  // These are copied into the frame because the holder may be gone when the wait ends.
  const std::shared_ptr<ApiClient> api = api_;
  const QString path = path_;
  const QVariantMap query = query_;
  // The whole state is copied, so the previous data and error stay visible while loading.
  ResourceState loading = state();
  loading.isLoading = true;
  setState(loading);
  std::optional<QJsonValue> data;
  QString failure;
  std::optional<int> status;
  try {
    const QJsonObject envelope = co_await api->get(path, query);
    // A reply without `data` yields an undefined value, which still counts as success and makes
    // isEmpty() true.
    data = envelope.value(QStringLiteral("data"));
  } catch (const ApiException& e) {
    failure = e.message();
    status = e.statusCode();
  } catch (...) {
    // Any other exception gives its text and no status.
    failure = currentFailureText();
  }
  // A holder disposed during the wait reports failure and writes nothing.
  if (!alive) co_return false;
  ResourceState next = state();
  next.isLoading = false;
  if (data) {
    next.data = data;
    next.error.reset();
    next.errorStatus.reset();
  } else {
    // The previous `data` is kept, so a screen can show stale content next to the error.
    next.error = failure;
    next.errorStatus = status;
  }
  setState(next);
  co_return data.has_value();
}

QCoro::Task<RequestOutcome> ResourceHolder::send(Method method, QJsonObject body, QString subPath) {
  const Alive alive = aliveToken();
  // subPath is appended as is, so it carries its own leading "/": "/security/mfa" + "/disable"
  // gives "/security/mfa/disable".
  const QString target = path_ + subPath;
  ResourceState saving = state();
  saving.isSaving = true;
  setState(saving);
  // sendChange catches every exception, so isSaving is always cleared on a live holder.
  const RequestOutcome outcome = co_await sendChange(api_, method, target, body);
  if (alive) {
    ResourceState next = state();
    next.isSaving = false;
    setState(next);
  }
  co_return outcome;
}

QCoro::Task<RequestOutcome> sendChange(std::shared_ptr<ApiClient> api, ResourceHolder::Method method,
                                       QString path, QJsonObject body) {
  RequestOutcome outcome;
  try {
    QJsonObject envelope;
    switch (method) {
      case ResourceHolder::Method::post: {
        const std::optional<QJsonObject> postBody = body;
        envelope = co_await api->post(path, postBody);
        break;
      }
      case ResourceHolder::Method::put:
        envelope = co_await api->put(path, body);
        break;
      case ResourceHolder::Method::del:
        // DELETE sends no body; `body` is ignored.
        envelope = co_await api->del(path);
        break;
    }
    outcome.ok = true;
    outcome.data = envelope.value(QStringLiteral("data"));
  } catch (const ApiException& e) {
    outcome.error = e.message();
    outcome.status = e.statusCode();
  } catch (...) {
    outcome.error = currentFailureText();
  }
  co_return outcome;
}

const ProviderFamily<ResourceHolder*, QString> resourceProvider{
    "resourceProvider",
    [](Ref& ref, const QString& path) {
      // The session is watched only as a dependency, so another identity gets fresh holders.
      ref.watch(sessionScopeProvider);
      return ref.adopt(new ResourceHolder(ref.watch(apiClientProvider), path));
    },
    {.autoDispose = true}};

}  // namespace kivo
