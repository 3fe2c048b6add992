// WorkshopNotificationScreen (/notifications): the workshop's notices from the platform, read and unread,
// with a way to mark each as read.
//
// Header "إشعارات الورشة" with the action "لوحة التحكم" (back to the dashboard). Body by the inbox state:
// a thin progress bar while the first load runs; on failure "تعذّر تحميل الإشعارات" with "إعادة المحاولة";
// "لا توجد رسائل للورشة حالياً." when empty; otherwise one card per notice in the order received. A
// failure after notices were shown leaves them on screen.
//
// Marking read: an id already being sent is ignored; its button is disabled meanwhile; after the
// service accepts, the inbox reloads (if the screen is still shown); a failure shows the snack message
// "تعذّر حفظ حالة القراءة. أعد المحاولة." and the notice stays unread.
#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>

#include "core/router/ui/screen_registry.h"
#include "core/state/provider.h"
#include "features/notifications/workshop_inbox.h"

class QVBoxLayout;

namespace kivo {

class WorkshopNotificationScreen : public QWidget {
  Q_OBJECT

 public:
  explicit WorkshopNotificationScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // Ids whose dismissal is on its way.
  const QSet<QString>& inFlight() const { return inFlight_; }
  void markRead(const QString& id);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void bind(WorkshopInbox* inbox);
  void rebuildBody();
  QWidget* noticeCard(const QJsonObject& notice);

  ScreenContext context_;
  ProviderSubscription subscription_;
  QPointer<WorkshopInbox> inbox_;
  QMetaObject::Connection inboxConnection_;
  QVBoxLayout* layout_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QSet<QString> inFlight_;
};

// Registers the screens of this feature with the screen registry, and the inbox button of the shell.
void registerNotificationScreens();

}  // namespace kivo
