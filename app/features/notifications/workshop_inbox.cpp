#include "features/notifications/workshop_inbox.h"

#include <QJsonArray>
#include <QUrl>

#include "core/auth/auth_controller.h"
#include "core/network/api_exception.h"
#include "core/state/session_scope.h"
#include "core/utils/raw_value.h"

namespace kivo {

bool notificationRead(const QJsonObject& notice) {
  const QJsonValue v = notice.value(QStringLiteral("is_read"));
  return (v.isBool() && v.toBool()) || (v.isString() && v.toString() == u"1");
}

WorkshopInbox::WorkshopInbox(std::shared_ptr<ApiClient> api, bool active, QObject* parent)
    : StateHolder<InboxState>(active ? InboxState{} : InboxState{QList<QJsonObject>(), false, std::nullopt},
                              parent),
      api_(std::move(api)),
      active_(active) {}

std::optional<int> WorkshopInbox::unreadCount() const {
  if (!state().items) return std::nullopt;
  int unread = 0;
  for (const QJsonObject& notice : *state().items) unread += notificationRead(notice) ? 0 : 1;
  return unread;
}

QList<QJsonObject> WorkshopInbox::noticesOf(const QJsonValue& data) {
  QList<QJsonObject> notices;
  for (const QJsonValue& v : data.toArray()) {
    if (v.isObject()) notices.append(v.toObject());
  }
  return notices;
}

QCoro::Task<void> WorkshopInbox::refresh() {
  if (!active_) co_return;
  const Alive alive = aliveToken();
  const quint64 generation = ++generation_;
  const std::shared_ptr<ApiClient> api = api_;
  InboxState loading = state();
  loading.isLoading = true;
  setState(loading);
  QVariantMap query;
  query.insert(QStringLiteral("history"), QStringLiteral("1"));
  std::optional<QList<QJsonObject>> notices;
  QString failure;
  try {
    const QString route = QStringLiteral("/notifications");
    const QJsonObject envelope = co_await api->get(route, query);
    notices = noticesOf(envelope.value(QStringLiteral("data")));
  } catch (...) {
    failure = currentFailureText();
  }
  if (!alive || generation != generation_) co_return;
  InboxState next = state();
  next.isLoading = false;
  if (notices) {
    next.items = std::move(notices);
    next.error.reset();
  } else if (!next.items) {
    next.error = failure;
  }
  setState(next);
}

QCoro::Task<bool> WorkshopInbox::dismiss(QString id) {
  if (!active_ || id.isEmpty()) co_return false;
  const std::shared_ptr<ApiClient> api = api_;
  const QString path = QStringLiteral("/notifications/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                       QStringLiteral("/dismiss");
  try {
    const QJsonObject empty;
    co_await api->post(path, empty);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

const Provider<WorkshopInbox*> workshopNotificationsProvider{
    "workshopNotificationsProvider",
    [](Ref& ref) {
      ref.watch(sessionScopeProvider);
      const AuthState auth = ref.watch(authProvider)->state();
      const bool staff = auth.status == AuthStatus::authenticated && auth.user && !auth.isPlatformAdmin() &&
                         !auth.isCustomer();
      auto* inbox = ref.adopt(new WorkshopInbox(ref.watch(apiClientProvider), staff));
      inbox->refresh();
      return inbox;
    },
    {.autoDispose = true}};

void refreshWorkshopInbox(ProviderContainer& container) {
  container.read(workshopNotificationsProvider)->refresh();
}

}  // namespace kivo
