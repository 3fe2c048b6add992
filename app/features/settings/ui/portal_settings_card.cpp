#include "features/settings/ui/portal_settings_card.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/network/api_client.h"
#include "core/theme/app_theme.h"
#include "features/settings/ui/settings_parts.h"
#include "features/settings/ui/toggle_switch.h"

namespace kivo {

PortalSettingsCard::PortalSettingsCard(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container) {
  QVBoxLayout* layout = fillWithCard(this);
  QWidget* card = layout->parentWidget();
  progress_ = new QProgressBar(card);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(4);
  layout->addWidget(progress_);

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
  roadsideFree_->setChecked(true);
  save_ = new QPushButton(QStringLiteral(u"حفظ إعدادات البوابة"), body_);
  setButtonKind(save_, ButtonKind::Filled);
  save_->setAutoDefault(false);
  connect(save_, &QPushButton::clicked, this, &PortalSettingsCard::save);
  body->addWidget(save_, 0, Qt::AlignLeading);
  message_ = textLabel(QString(), TextStyle::BodyMedium, body_, false, TextTone::Muted);
  message_->hide();
  body->addWidget(message_);
  layout->addWidget(body_);
  setLoading(true);
}

QString PortalSettingsCard::message() const {
  return message_->isHidden() ? QString() : message_->text();
}

void PortalSettingsCard::setLoading(bool loading) {
  loading_ = loading;
  progress_->setVisible(loading);
  body_->setVisible(!loading);
}

void PortalSettingsCard::setMessage(const QString& text) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
}

void PortalSettingsCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  // After the current event, like a microtask: the card is laid out first.
  QTimer::singleShot(0, this, [this] { load(QPointer<PortalSettingsCard>(this), container_); });
}

QCoro::Task<void> PortalSettingsCard::load(QPointer<PortalSettingsCard> self,
                                           QPointer<ProviderContainer> container) {
  std::optional<QJsonObject> data;
  QString failure;
  try {
    if (!container) throw ApiException(ApiEnvelope::unreachableMessage());
    const std::shared_ptr<ApiClient> api = container->read(apiClientProvider);
    data = (co_await api->get(QStringLiteral("/portal-settings"))).value(QStringLiteral("data")).toObject();
  } catch (...) {
    failure = currentFailureText();
  }
  if (!self) co_return;
  if (data) {
    self->prices_->setChecked(data->value(QStringLiteral("customer_show_prices")) == QJsonValue(true));
    self->mechanicPhone_->setChecked(data->value(QStringLiteral("show_mechanic_phone")) == QJsonValue(true));
    // Missing counts as free: only an explicit false turns the free help off.
    self->roadsideFree_->setChecked(data->value(QStringLiteral("roadside_is_free")) != QJsonValue(false));
  } else {
    self->setMessage(failure);
  }
  self->setLoading(false);
  Q_EMIT self->loaded();
}

void PortalSettingsCard::save() {
  setMessage(QString());
  QJsonObject body{{QStringLiteral("customer_show_prices"), prices_->isChecked()},
                   {QStringLiteral("show_mechanic_phone"), mechanicPhone_->isChecked()},
                   {QStringLiteral("roadside_is_free"), roadsideFree_->isChecked()}};
  for (const char* fee : {"roadside_fee", "roadside_travel_fee", "roadside_per_km", "roadside_extra_fee"}) {
    body.insert(QLatin1String(fee), 0);
  }
  put(QPointer<PortalSettingsCard>(this), container_, body);
}

QCoro::Task<void> PortalSettingsCard::put(QPointer<PortalSettingsCard> self,
                                          QPointer<ProviderContainer> container, QJsonObject body) {
  QString text = savedMessage();
  try {
    if (!container) throw ApiException(ApiEnvelope::unreachableMessage());
    const std::shared_ptr<ApiClient> api = container->read(apiClientProvider);
    co_await api->put(QStringLiteral("/portal-settings"), body);
  } catch (...) {
    text = currentFailureText();
  }
  if (!self) co_return;
  self->setMessage(text);
  Q_EMIT self->saved();
}

}  // namespace kivo
