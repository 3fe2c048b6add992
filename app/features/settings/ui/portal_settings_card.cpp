/*
 * Shows and saves the customer portal switches. The read starts only on first show; the state
 * view's updated signal drives applyRead, which copies a finished read into the switches once per
 * read, using readApplied_, which each new loading phase resets. save builds the request from the
 * switches' current state and hands it to the static put coroutine, which holds the card and
 * holder through QPointer, so one deleted during the request is skipped.
 */
#include "features/settings/ui/portal_settings_card.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/components/async_state_view.h"
#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/network/resource_holder.h"
#include "core/theme/app_theme.h"
#include "features/settings/ui/settings_parts.h"
#include "features/settings/ui/toggle_switch.h"

namespace kivo {

PortalSettingsCard::PortalSettingsCard(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container) {
  QVBoxLayout* layout = fillWithCard(this);
  QWidget* card = layout->parentWidget();
  state_ = new AsyncStateView(card, AsyncStateView::LoadingLook::bar);
  layout->addWidget(state_);

  body_ = new QWidget(card);
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(10);
  body->addWidget(textLabel(QStringLiteral(u"بوابة العميل"), TextStyle::SectionHeading, body_, true));
  body->addWidget(textLabel(
      QStringLiteral(u"العميل يرى سيارته فقط. الأسعار والمبالغ والدفعات تُخفى من الخادم عند إيقاف الخيار."),
      TextStyle::BodyMedium, body_, false, TextTone::Muted));
  prices_ = switchRow(body, QStringLiteral(u"السماح للعميل بعرض الأسعار والدفع"),
                      QStringLiteral(u"يظهر سعر الخدمات والقطع، والإجمالي، والمدفوع، والمتبقي."), body_);
  roadsideFree_ = switchRow(body, QStringLiteral(u"مساعدة الطريق مجانية"), QString(), body_);
  mechanicPhone_ = switchRow(body, QStringLiteral(u"إظهار هاتف الميكانيكي للعميل لاحقاً"), QString(), body_);
  // Only the roadside switch starts on; these starting values are what a failed read leaves in
  // place.
  roadsideFree_->setChecked(true);
  save_ = new QPushButton(QStringLiteral(u"حفظ إعدادات البوابة"), body_);
  setButtonKind(save_, ButtonKind::Filled);
  save_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, &PortalSettingsCard::save);
  body->addWidget(save_, 0, Qt::AlignLeading);
  message_ = textLabel(QString(), TextStyle::BodyMedium, body_, false, TextTone::Muted);
  message_->hide();
  body->addWidget(message_);
  state_->addContent(body_);
  connect(state_, &AsyncStateView::updated, this, &PortalSettingsCard::applyRead);
}

QString PortalSettingsCard::message() const {
  // A hidden label reports no message, even if it still holds old text.
  return message_->isHidden() ? QString() : message_->text();
}

bool PortalSettingsCard::isLoading() const {
  return state_->phase() == AsyncStateView::Phase::loading;
}

void PortalSettingsCard::setMessage(const QString& text) {
  message_->setText(text);
  // An empty text hides the label instead of leaving a blank line.
  message_->setVisible(!text.isEmpty());
}

void PortalSettingsCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // started_ limits the read to the first show; showing the card again does not read again.
  if (started_) return;
  started_ = true;
  // A failed read keeps the starting values: the card shows the switches and the error's text.
  state_->follow(container_, QStringLiteral("/portal-settings"), AsyncStateView::FailureShows::content);
}

void PortalSettingsCard::applyRead() {
  const ResourceHolder* holder = state_->holder();
  if (holder == nullptr) return;
  const ResourceState& s = holder->state();
  // A new loading phase resets readApplied_, so the next finished read is applied again.
  if (s.isLoading) {
    readApplied_ = false;
    return;
  }
  // A state with neither data nor an error, such as one where nothing has finished yet, is
  // skipped.
  if (readApplied_ || (!s.data && !s.error)) return;
  readApplied_ = true;
  if (s.data) {
    const QJsonObject data = s.data->toObject();
    // Only a JSON true turns a switch on; a missing key, "true" or 1 leaves it off.
    prices_->setChecked(data.value(QStringLiteral("customer_show_prices")) == QJsonValue(true));
    mechanicPhone_->setChecked(data.value(QStringLiteral("show_mechanic_phone")) == QJsonValue(true));
    // Missing counts as free: only an explicit false turns the free help off.
    roadsideFree_->setChecked(data.value(QStringLiteral("roadside_is_free")) != QJsonValue(false));
  } else {
    // On an error the switches keep the values they had.
    setMessage(*s.error);
  }
  Q_EMIT loaded();
}

void PortalSettingsCard::save() {
  // The old message is cleared before sending, so a stale result is not shown while the new save
  // runs.
  setMessage(QString());
  QJsonObject body{{QStringLiteral("customer_show_prices"), prices_->isChecked()},
                   {QStringLiteral("show_mechanic_phone"), mechanicPhone_->isChecked()},
                   {QStringLiteral("roadside_is_free"), roadsideFree_->isChecked()}};
  // The four fee keys are always sent as 0, whatever the server held before.
  for (const char* fee : {"roadside_fee", "roadside_travel_fee", "roadside_per_km", "roadside_extra_fee"}) {
    body.insert(QLatin1String(fee), 0);
  }
  // Before the first show no read has started; in that case a null holder makes put report the
  // unreachable message without sending.
  put(QPointer<PortalSettingsCard>(this), state_->holder(), body);
}

QCoro::Task<void> PortalSettingsCard::put(QPointer<PortalSettingsCard> self, QPointer<ResourceHolder> holder,
                                          QJsonObject body) {
  RequestOutcome outcome;
  if (holder) {
    outcome = co_await holder->send(ResourceHolder::Method::put, body);
  } else {
    outcome.error = ApiEnvelope::unreachableMessage();
  }
  if (!self) co_return;
  // outcome.ok chooses the saved text; otherwise the error text is shown.
  self->setMessage(outcome.ok ? savedMessage() : outcome.error);
  Q_EMIT self->saved();
}

}  // namespace kivo
