// CrudController: one resource collection of the service (`/customers`, `/cars`, ...) as a state holder:
// the last fetched list, the last read or saved record, a loading flag and the last error.
//
// Every operation raises the loading flag and clears the error first, and always lowers the flag again.
// Failures are kept as text in `error` (the message of an ApiException); only fetch/refresh/find pass a
// failure on, and only when asked to (`throwOnError`). Operations that change data complete with true when
// done and false on failure. After each wait the controller checks that it is still alive; a reply that
// arrives after its provider was disposed is dropped without touching anything.
//
// Operations are not serialised: each starts its own request and whichever completes last writes last.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/network/api_client.h"
#include "core/state/state_holder.h"
#include "core/utils/raw_value.h"

namespace kivo {

using Record = QJsonObject;

struct CrudState {
  QList<Record> items;
  std::optional<Record> selected;
  bool isLoading = false;
  std::optional<QString> error;

  // Fields not given keep their values; clearError wins over a given error.
  struct Changes {
    bool isLoading = false;
    std::optional<QList<Record>> items = std::nullopt;
    std::optional<Record> selected = std::nullopt;
    std::optional<QString> error = std::nullopt;
    bool clearError = false;
  };
  CrudState copyWith(const Changes& c) const;

  friend bool operator==(const CrudState&, const CrudState&) = default;
};

class CrudController : public StateHolder<CrudState> {
  Q_OBJECT

 public:
  // `path` begins with "/" and has no trailing "/".
  CrudController(std::shared_ptr<ApiClient> api, QString path, QObject* parent = nullptr);

  const QString& path() const { return path_; }
  const std::shared_ptr<ApiClient>& api() const { return api_; }

  // GET path: items <- the reply's data as a list of records.
  QCoro::Task<void> fetch(bool throwOnError = false);
  QCoro::Task<void> refresh() { return fetch(true); }
  // GET path/id: selected <- the record; the record, or nothing on failure (without throwOnError).
  QCoro::Task<std::optional<Record>> find(const RawValue& id, bool throwOnError = false);
  // POST path / PUT path/id; the list reloads in the background afterwards.
  QCoro::Task<bool> create(const QJsonObject& body);
  QCoro::Task<bool> update(const RawValue& id, const QJsonObject& body);
  // DELETE path/id, then the list is fetched again before completing.
  QCoro::Task<bool> remove(const RawValue& id);
  // Related endpoints (paths relative to the entry point); no reload, the reply is not returned.
  QCoro::Task<bool> customPost(const QString& path, const QJsonObject& body);
  QCoro::Task<bool> customPut(const QString& path, const QJsonObject& body);
  QCoro::Task<bool> customDelete(const QString& path);

  // A list from a reply's data: non-lists give an empty list; nulls and empty records are dropped.
  static QList<Record> asList(const QJsonValue& value);
  // An object as a record; anything else gives an empty record.
  static Record asMap(const QJsonValue& value);

 private:
  // path/id, the id in its text form with reserved characters escaped so it stays one segment.
  QString itemPath(const RawValue& id) const;
  void startLoading();
  QCoro::Task<bool> save(QCoro::Task<QJsonObject> request);
  QCoro::Task<bool> mutate(QCoro::Task<QJsonObject> request, bool refreshAfter);

  std::shared_ptr<ApiClient> api_;
  QString path_;
};

}  // namespace kivo
