#include "features/notifications/ui/workshop_inbox_button.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include "core/components/app_glyph.h"
#include "core/theme/app_theme.h"
#include "core/utils/customer_push_native.h"
#include "features/notifications/workshop_inbox.h"

namespace kivo {

WorkshopInboxButton::WorkshopInboxButton(ProviderContainer* container, std::function<void(const QString&)> go,
                                         QWidget* parent)
    : QPushButton(QStringLiteral(u"إشعارات الورشة"), parent),
      container_(container),
      go_(std::move(go)),
      badge_(new QLabel(this)),
      poll_(new QTimer(this)) {
  setObjectName(QStringLiteral("kivoInboxButton"));
  setButtonKind(this, ButtonKind::Text);
  setIcon(AppGlyph::icon(AppGlyphKind::bell, AppGlyph::Tone::Primary));
  setIconSize(QSize(22, 22));
  setCursor(Qt::PointingHandCursor);

  badge_->setObjectName(QStringLiteral("kivoInboxBadge"));
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  const AppTheme& theme = AppTheme::current();
  badge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 0 5px; "
                                       "font-size: 11px; font-weight: 700;")
                            .arg(theme.colors.error.name(), theme.colors.onError.name()));
  badge_->hide();

  subscription_ = container->listen<WorkshopInbox*>(
      workshopNotificationsProvider, [this](WorkshopInbox* const& inbox) { bind(inbox); }, true);

  connect(this, &QPushButton::clicked, this, [this] {
    if (!container_) return;
    refreshWorkshopInbox(*container_);
    if (go_) go_(QStringLiteral("/notifications"));
  });
  poll_->setInterval(kPollInterval);
  connect(poll_, &QTimer::timeout, this, &WorkshopInboxButton::poll);
  poll_->start();
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && container_) refreshWorkshopInbox(*container_);
  });
  if (PlatformPush* push = container->read(platformPushProvider)) {
    connect(push, &PlatformPush::messageReceived, this, [this] {
      if (container_) refreshWorkshopInbox(*container_);
    });
  }
}

void WorkshopInboxButton::bind(WorkshopInbox* inbox) {
  disconnect(inboxConnection_);
  inbox_ = inbox;
  if (inbox)
    inboxConnection_ = connect(inbox, &WorkshopInbox::changed, this, &WorkshopInboxButton::updateBadge);
  updateBadge();
}

void WorkshopInboxButton::poll() {
  if (inbox_ && !inbox_->state().isLoading) inbox_->refresh();
}

std::optional<int> WorkshopInboxButton::badgeCount() const {
  if (badge_->isHidden()) return std::nullopt;
  return badge_->text().toInt();
}

void WorkshopInboxButton::updateBadge() {
  const std::optional<int> unread = inbox_ ? inbox_->unreadCount() : std::nullopt;
  if (!unread || *unread == 0) {
    badge_->hide();
    return;
  }
  // Plain digits: the same figure the screen's list adds up to.
  badge_->setText(QString::number(*unread));
  badge_->adjustSize();
  badge_->resize(qMax(18, badge_->width()), 18);
  placeBadge();
  badge_->show();
  badge_->raise();
}

void WorkshopInboxButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  placeBadge();
}

void WorkshopInboxButton::placeBadge() {
  // Over the top corner of the bell, which sits at the start (right) side of a right-to-left button.
  const int x = layoutDirection() == Qt::RightToLeft ? width() - badge_->width() - 4 : 4;
  badge_->move(x, 2);
}

}  // namespace kivo
