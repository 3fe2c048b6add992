// WorkshopInboxButton: the text button "إشعارات الورشة" with a bell and a badge of unread notices, shown
// above every shell page for workshop staff.
//
// The badge counts the unread notices of the current inbox (workshopNotificationsProvider); it is hidden
// when the count is 0 and while nothing is loaded. Pressing the button reloads the inbox and goes to
// "/notifications". While the button exists the inbox is reloaded every 15 seconds (skipped while a load
// runs), when the program comes back to the foreground and on every pushed message; all of it stops when
// the button is destroyed.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <optional>

#include "core/state/provider.h"
#include "features/notifications/workshop_inbox.h"

class QLabel;
class QTimer;

namespace kivo {

class WorkshopInboxButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPollInterval{15000};

  WorkshopInboxButton(ProviderContainer* container, std::function<void(const QString&)> go,
                      QWidget* parent = nullptr);

  // The number on the badge, or nothing while the badge is hidden.
  std::optional<int> badgeCount() const;
  QTimer* pollTimer() const { return poll_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void bind(WorkshopInbox* inbox);
  void updateBadge();
  void placeBadge();
  void poll();

  QPointer<ProviderContainer> container_;
  std::function<void(const QString&)> go_;
  ProviderSubscription subscription_;
  QPointer<WorkshopInbox> inbox_;
  QMetaObject::Connection inboxConnection_;
  QLabel* badge_;
  QTimer* poll_;
};

}  // namespace kivo
