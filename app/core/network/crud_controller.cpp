/*
 * Implements the collection controller. Each operation raises the loading flag, awaits one
 * ApiClient request, and then writes a new CrudState through copyWith or records the failure text.
 * Reads (fetch, find) handle their own replies. Changes go through save, which keeps the returned
 * record and starts a background reload, or through mutate, which either awaits a reload or just
 * lowers the flag. An alive token taken before each wait guards every later state write.
 */
#include "core/network/crud_controller.h"

#include <QJsonArray>
#include <QUrl>

namespace kivo {

CrudState CrudState::copyWith(const Changes& c) const {
  CrudState next = *this;
  next.isLoading = c.isLoading;
  // Optional fields replace only when given, so copyWith({.isLoading = false}) keeps items,
  // selected and error. isLoading, by contrast, is always overwritten and defaults to false.
  if (c.items) next.items = *c.items;
  if (c.selected) next.selected = *c.selected;
  if (c.error) next.error = *c.error;
  // Applied after error, so a given error together with clearError leaves no error.
  if (c.clearError) next.error.reset();
  return next;
}

CrudController::CrudController(std::shared_ptr<ApiClient> api, QString path, QObject* parent)
    : StateHolder<CrudState>(CrudState{}, parent), api_(std::move(api)), path_(std::move(path)) {}

QList<Record> CrudController::asList(const QJsonValue& value) {
  QList<Record> out;
  if (!value.isArray()) return out;
  for (const QJsonValue& element : value.toArray()) {
    // Non-objects are dropped too: asMap gives an empty record for them and empty records are
    // skipped. So [{"id":1}, null, 5, {}] yields one record.
    if (element.isNull()) continue;
    Record record = asMap(element);
    if (!record.isEmpty()) out.append(std::move(record));
  }
  return out;
}

Record CrudController::asMap(const QJsonValue& value) {
  return value.isObject() ? value.toObject() : Record();
}

QString CrudController::itemPath(const RawValue& id) const {
  // Percent-encoding keeps "/" and other reserved characters inside the segment; for example, id
  // "a/b" gives path_ + "/a%2Fb".
  return path_ + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(id.text()));
}

void CrudController::startLoading() {
  setState(state().copyWith({.isLoading = true, .clearError = true}));
}

QCoro::Task<void> CrudController::fetch(bool throwOnError) {
  // Taken before the first wait, so the checks after it tell whether the controller was disposed
  // in the meantime.
  const Alive alive = aliveToken();
  startLoading();
  try {
    const QJsonObject envelope = co_await api_->get(path_);
    if (!alive) co_return;
    setState(state().copyWith(
        {.isLoading = false, .items = asList(envelope.value(QStringLiteral("data"))), .clearError = true}));
  } catch (...) {
    if (!alive) co_return;  // nobody is left to tell
    setState(state().copyWith({.isLoading = false, .error = currentFailureText()}));
    // The same failure goes on to the caller after its text is stored, so callers of refresh see
    // both.
    if (throwOnError) throw;
  }
}

QCoro::Task<std::optional<Record>> CrudController::find(const RawValue& id, bool throwOnError) {
  const Alive alive = aliveToken();
  startLoading();
  try {
    const QString path = itemPath(id);
    const QJsonObject envelope = co_await api_->get(path);
    if (!alive) co_return std::nullopt;
    const Record record = asMap(envelope.value(QStringLiteral("data")));
    setState(state().copyWith({.isLoading = false, .selected = record, .clearError = true}));
    co_return record;
  } catch (...) {
    if (!alive) co_return std::nullopt;
    setState(state().copyWith({.isLoading = false, .error = currentFailureText()}));
    if (throwOnError) throw;
  }
  co_return std::nullopt;
}

QCoro::Task<bool> CrudController::create(const QJsonObject& body) {
  // The flag is raised here, because save itself never raises it.
  startLoading();
  return save(api_->post(path_, body));
}

QCoro::Task<bool> CrudController::update(const RawValue& id, const QJsonObject& body) {
  startLoading();
  return save(api_->put(itemPath(id), body));
}

QCoro::Task<bool> CrudController::remove(const RawValue& id) {
  startLoading();
  return mutate(api_->del(itemPath(id)), true);
}

QCoro::Task<bool> CrudController::customPost(const QString& path, const QJsonObject& body) {
  startLoading();
  return mutate(api_->post(path, body), false);
}

QCoro::Task<bool> CrudController::customPut(const QString& path, const QJsonObject& body) {
  startLoading();
  return mutate(api_->put(path, body), false);
}

QCoro::Task<bool> CrudController::customDelete(const QString& path) {
  startLoading();
  return mutate(api_->del(path), false);
}

QCoro::Task<bool> CrudController::save(QCoro::Task<QJsonObject> request) {
  const Alive alive = aliveToken();
  try {
    // A failure of the request surfaces here, when the task is awaited.
    const QJsonObject envelope = co_await std::move(request);
    // The service made the change even when nobody is left to show it.
    if (!alive) co_return true;
    const Record record = asMap(envelope.value(QStringLiteral("data")));
    CrudState::Changes changes{.isLoading = false, .clearError = true};
    // An empty or non-object data leaves selected as it was.
    if (!record.isEmpty()) changes.selected = record;
    setState(state().copyWith(changes));
    if (alive) {
      // The list reloads in the background; its own loading flag and error apply.
      QCoro::Task<void> reload = fetch();
      Q_UNUSED(reload);
    }
    co_return true;
  } catch (...) {
    if (alive) setState(state().copyWith({.isLoading = false, .error = currentFailureText()}));
  }
  co_return false;
}

QCoro::Task<bool> CrudController::mutate(QCoro::Task<QJsonObject> request, bool refreshAfter) {
  const Alive alive = aliveToken();
  try {
    co_await std::move(request);
    // The change was made on the service, so the result is true even with no controller left to
    // update.
    if (!alive) co_return true;
    if (refreshAfter) {
      // fetch without throwOnError does not rethrow, so a failed reload still yields true, with
      // the reload's error kept in state.
      co_await fetch();
    } else {
      // Custom calls leave items and selected untouched, and their reply is discarded.
      setState(state().copyWith({.isLoading = false, .clearError = true}));
    }
    co_return true;
  } catch (...) {
    // Only a failure of the request itself leads here, and the result is false.
    if (alive) setState(state().copyWith({.isLoading = false, .error = currentFailureText()}));
  }
  co_return false;
}

}  // namespace kivo
