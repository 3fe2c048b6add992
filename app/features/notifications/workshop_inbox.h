// The workshop's inbox of notices from the platform operator: what the inbox button counts and the
// notifications screen lists.
//
// WorkshopInbox holds the notices of one signed-in workshop user in one branch (GET /notifications with
// history=1: read and unread). It is active only for workshop staff; for the operator, a car owner or
// nobody it never touches the service and its list is empty from the start.
//
// refresh() reloads the whole list; a newer refresh supersedes a running one (its reply is dropped). A
// failed load keeps the text in `error` only while nothing has been loaded: once notices are shown a
// failure leaves them as they are. dismiss(id) marks one notice read (POST /notifications/{id}/dismiss)
// and completes with true when the service accepted it; it does not reload by itself.
//
// workshopNotificationsProvider gives the inbox of the current identity. It watches sessionScopeProvider,
// so another user or another branch gets a fresh, empty inbox and nothing of the previous one remains;
// it is dropped once nothing watches it. It starts its first load when created.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "core/network/api_client.h"
#include "core/state/provider.h"
#include "core/state/state_holder.h"

namespace kivo {

// A notice is read when `is_read` is true or the text "1".
bool notificationRead(const QJsonObject& notice);

struct InboxState {
  std::optional<QList<QJsonObject>> items;  // nothing until the first load has completed
  bool isLoading = false;
  std::optional<QString> error;  // the last failure, while nothing is loaded

  friend bool operator==(const InboxState&, const InboxState&) = default;
};

class WorkshopInbox : public StateHolder<InboxState> {
  Q_OBJECT

 public:
  WorkshopInbox(std::shared_ptr<ApiClient> api, bool active, QObject* parent = nullptr);

  bool isActive() const { return active_; }
  // The unread notices, or nothing while no list is loaded.
  std::optional<int> unreadCount() const;

  QCoro::Task<void> refresh();
  QCoro::Task<bool> dismiss(QString id);

  // The notices of a reply's data: its objects; a non-list gives none.
  static QList<QJsonObject> noticesOf(const QJsonValue& data);

 private:
  std::shared_ptr<ApiClient> api_;
  bool active_;
  quint64 generation_ = 0;  // counts refreshes, so only the newest one writes
};

extern const Provider<WorkshopInbox*> workshopNotificationsProvider;

// Reloads the current user's inbox (nothing for anyone but workshop staff).
void refreshWorkshopInbox(ProviderContainer& container);

}  // namespace kivo
