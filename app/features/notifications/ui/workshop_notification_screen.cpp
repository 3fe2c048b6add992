#include "features/notifications/ui/workshop_notification_screen.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

#include "core/components/app_glyph.h"
#include "core/components/page_header.h"
#include "core/components/snack_message.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/raw_value.h"
#include "core/utils/responsive.h"
#include "features/notifications/ui/notification_surface.h"
#include "features/notifications/ui/workshop_inbox_button.h"
#include "features/notifications/workshop_inbox.h"

namespace kivo {
namespace {

QCoro::Task<void> sendDismiss(QPointer<WorkshopNotificationScreen> screen, QPointer<WorkshopInbox> inbox,
                              QString id, std::function<void(bool)> done) {
  bool ok = false;
  if (inbox) ok = co_await inbox->dismiss(id);
  if (screen) done(ok);
}

QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

WorkshopNotificationScreen::WorkshopNotificationScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("WorkshopNotificationScreen"));
  auto* layout = new QVBoxLayout(this);
  layout_ = layout;
  layout->setSpacing(16);

  auto* back = new QPushButton(QStringLiteral(u"لوحة التحكم"));
  setButtonKind(back, ButtonKind::Text);
  back->setIcon(AppGlyph::icon(AppGlyphKind::arrowRight, AppGlyph::Tone::Primary));
  connect(back, &QPushButton::clicked, this, [this] {
    if (context_.go) context_.go(QStringLiteral("/dashboard"));
  });
  layout->addWidget(new PageHeader(
      {QStringLiteral(u"إشعارات الورشة"), QStringLiteral(u"رسائل إدارة المنصة وسجل القراءة."), {back}, {}},
      this));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_ = new QWidget(scroll);
  body_->setObjectName(QStringLiteral("kivoNotificationsBody"));
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(12);
  scroll->setWidget(body_);
  layout->addWidget(scroll, 1);

  subscription_ = context.container->listen<WorkshopInbox*>(
      workshopNotificationsProvider, [this](WorkshopInbox* const& inbox) { bind(inbox); }, true);
}

void WorkshopNotificationScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int pad = int(Responsive::pagePadding(window()->width()));
  layout_->setContentsMargins(pad, pad, pad, pad);
}

void WorkshopNotificationScreen::bind(WorkshopInbox* inbox) {
  disconnect(inboxConnection_);
  inbox_ = inbox;
  inFlight_.clear();
  if (inbox) {
    inboxConnection_ =
        connect(inbox, &WorkshopInbox::changed, this, &WorkshopNotificationScreen::rebuildBody);
  }
  rebuildBody();
}

void WorkshopNotificationScreen::rebuildBody() {
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!inbox_) return;
  const InboxState& state = inbox_->state();
  if (!state.items) {
    if (state.error && !state.isLoading) {
      auto* line = new QWidget(body_);
      auto* row = new QHBoxLayout(line);
      row->setContentsMargins(0, 0, 0, 0);
      auto* text = new QLabel(QStringLiteral(u"تعذّر تحميل الإشعارات"), line);
      setTone(text, TextTone::Error);
      auto* retry = new QPushButton(QStringLiteral(u"إعادة المحاولة"), line);
      connect(retry, &QPushButton::clicked, this, [this] {
        if (context_.container) refreshWorkshopInbox(*context_.container);
      });
      row->addWidget(text);
      row->addWidget(retry);
      row->addStretch(1);
      bodyLayout_->addWidget(line);
    } else {
      auto* bar = new QProgressBar(body_);
      bar->setObjectName(QStringLiteral("kivoInboxLoading"));
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      bar->setFixedHeight(4);
      bodyLayout_->addWidget(bar);
    }
  } else if (state.items->isEmpty()) {
    auto* empty = new QLabel(QStringLiteral(u"لا توجد رسائل للورشة حالياً."), body_);
    setTone(empty, TextTone::Muted);
    bodyLayout_->addWidget(empty);
  } else {
    for (const QJsonObject& notice : *state.items) bodyLayout_->addWidget(noticeCard(notice));
  }
  bodyLayout_->addStretch(1);
}

QWidget* WorkshopNotificationScreen::noticeCard(const QJsonObject& notice) {
  const bool read = notificationRead(notice);
  const NotificationSurface::Colors colors = NotificationSurface::colors(AppTheme::current().mode);
  auto* card = new NotificationSurface(body_);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  auto* icon = new AppGlyph(read ? AppGlyphKind::inbox : AppGlyphKind::message, 24, colors.listIcon, card);
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  const QString title = RawValue(notice.value(QStringLiteral("title"))).text();
  auto* titleLabel = wrapped(title.isEmpty() ? QStringLiteral(u"رسالة من إدارة المنصة") : title, card);
  setTextStyle(titleLabel, TextStyle::TitleSmall, true);
  column->addWidget(titleLabel);
  column->addWidget(wrapped(RawValue(notice.value(QStringLiteral("message"))).text(), card));
  const QString sender = RawValue(notice.value(QStringLiteral("sender_name"))).text();
  QStringList meta{sender.isEmpty() ? QStringLiteral(u"إدارة المنصة") : sender};
  const RawValue at(notice.value(QStringLiteral("created_at")));
  // The service stamps notices in UTC; the workshop reads its own clock.
  if (!at.text().isEmpty()) meta << AppFormatters::wallClockDateTime(at);
  auto* metaLabel = wrapped(meta.join(QStringLiteral(u" • ")), card);
  setTextStyle(metaLabel, TextStyle::BodySmall);
  setTone(metaLabel, TextTone::Muted);
  column->addWidget(metaLabel);

  const QString id = RawValue(notice.value(QStringLiteral("id"))).text();
  if (read) {
    auto* done = new QLabel(QStringLiteral(u"مقروءة"), card);
    setTone(done, TextTone::Muted);
    column->addWidget(done, 0, Qt::AlignLeading);
  } else if (!id.isEmpty()) {
    auto* mark = new QPushButton(QStringLiteral(u"تحديد كمقروءة"), card);
    setButtonKind(mark, ButtonKind::Text);
    mark->setObjectName(QStringLiteral("kivoMarkRead"));
    mark->setProperty("kivoNoticeId", id);
    mark->setEnabled(!inFlight_.contains(id));
    connect(mark, &QPushButton::clicked, this, [this, id] { markRead(id); });
    column->addWidget(mark, 0, Qt::AlignLeading);
  }
  row->addLayout(column, 1);
  return card;
}

void WorkshopNotificationScreen::markRead(const QString& id) {
  if (id.isEmpty() || inFlight_.contains(id) || !inbox_) return;
  inFlight_.insert(id);
  for (auto* button : findChildren<QPushButton*>(QStringLiteral("kivoMarkRead"))) {
    if (button->property("kivoNoticeId").toString() == id) button->setEnabled(false);
  }
  sendDismiss(QPointer<WorkshopNotificationScreen>(this), inbox_, id, [this, id](bool ok) {
    if (ok) {
      if (context_.container) refreshWorkshopInbox(*context_.container);
    } else {
      showSnackMessage(this, QStringLiteral(u"تعذّر حفظ حالة القراءة. أعد المحاولة."));
    }
    inFlight_.remove(id);
    for (auto* button : findChildren<QPushButton*>(QStringLiteral("kivoMarkRead"))) {
      if (button->property("kivoNoticeId").toString() == id) button->setEnabled(true);
    }
  });
}

void registerNotificationScreens() {
  ScreenRegistry::instance().add(RouteName::notifications, [](const ScreenContext& context, QWidget* parent) {
    return new WorkshopNotificationScreen(context, parent);
  });
  ScreenRegistry::instance().setInboxFactory(
      [](ProviderContainer* container, std::function<void(const QString&)> go, QWidget* parent) {
        return new WorkshopInboxButton(container, std::move(go), parent);
      });
}

}  // namespace kivo
