/*
 * Draws an on/off switch whose thumb position is a fraction from 0 to 1. A user click animates it
 * from wherever the thumb is now, and a state set from code snaps it straight to the end.
 * paintEvent reads the theme's colours on every paint and mirrors the thumb's travel for
 * right-to-left layouts.
 */
#include "features/settings/ui/toggle_switch.h"

#include <QPainter>
#include <QVariantAnimation>

#include "core/theme/app_theme.h"

namespace kivo {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), slide_(new QVariantAnimation(this)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  slide_->setDuration(140);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
}

void ToggleSwitch::checkStateSet() {
  // Set from code: no animation.
  slide_->stop();
  position_ = isChecked() ? 1 : 0;
  update();
}

void ToggleSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  slide_->stop();
  // Starting from the current position, not the old end, makes a second click during a slide turn
  // the thumb back from where it is, with no jump.
  slide_->setStartValue(position_);
  slide_->setEndValue(isChecked() ? 1.0 : 0.0);
  slide_->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const ColorRoles& c = AppTheme::current().colors;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double r = track.height() / 2;
  // The fill blends from the off colour to the primary colour by the same fraction, so halfway
  // through a slide it paints an even mix.
  QColor fill = SaasTokens::mix(c.surfaceContainerHighest, c.primary, position_);
  if (!isEnabled()) fill = SaasTokens::withOpacity(fill, 0.45);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, r, r);
  if (hasFocus()) {
    p.setPen(QPen(SaasTokens::withOpacity(c.primary, 0.45), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track, r, r);
  }
  // The thumb runs from the start side (off) to the end side (on), so "on" is at the left in Arabic.
  const double d = track.height() - 6;
  // Worked example at the size hint: the track is 44×24, so d = 18 and travel = 44 − 18 − 6 = 20.
  // The thumb's left edge moves from left+3 to left+23, leaving a 3 px margin on both ends.
  const double travel = track.width() - d - 6;
  const double along = layoutDirection() == Qt::RightToLeft ? 1 - position_ : position_;
  const QRectF thumb(track.left() + 3 + travel * along, track.top() + 3, d, d);
  p.setPen(Qt::NoPen);
  p.setBrush(c.onPrimary);
  p.drawEllipse(thumb);
}

}  // namespace kivo
