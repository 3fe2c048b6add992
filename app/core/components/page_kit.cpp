#include "core/components/page_kit.h"

#include <QTimer>
#include <QVBoxLayout>

#include "core/components/circular_progress.h"
#include "core/components/page_parts.h"

namespace kivo {

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), idleText_(text), ticker_(new QTimer(this)) {
  ticker_->setInterval(40);
  connect(ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void BusyButton::setBusy(bool busy, const QString& busyText) {
  busy_ = busy;
  setEnabled(!busy);
  if (busy) {
    setText(busyText.isEmpty() ? idleText_ : busyText);
    setIcon(CircularProgress::icon());
    ticker_->start();
  } else {
    ticker_->stop();
    setText(idleText_);
    setIcon(idleIcon_);
  }
}

void BusyButton::setIdleText(const QString& text) {
  idleText_ = text;
  if (!busy_) setText(text);
}

void BusyButton::setIdleIcon(const QIcon& icon) {
  idleIcon_ = icon;
  if (!busy_) setIcon(icon);
}

QVBoxLayout* fillWithCard(QWidget* owner) {
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppCard(owner);
  outer->addWidget(card);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(22, 20, 22, 20);
  layout->setSpacing(12);
  return layout;
}

void navigate(const ScreenContext& context, const QString& location) {
  if (context.go) context.go(location);
}

void setShown(QWidget* widget, bool shown) {
  if (shown && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
  widget->setVisible(shown);
}

}  // namespace kivo
