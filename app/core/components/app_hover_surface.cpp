/*
 * Wraps one child in a rounded card that lifts when the mouse enters. Enter and leave start an
 * animation of progress_ from its current value towards 1 or 0. Each step shifts the child's
 * layout margins, and paintEvent draws the shadow and the surface from the same progress, raised
 * by the same rounded number of pixels.
 */
#include "core/components/app_hover_surface.h"

#include <QEnterEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "core/components/soft_shadow.h"
#include "core/theme/app_theme.h"

namespace kivo {
namespace {

// Shadow settings at rest and at full hover; paintEvent interpolates linearly between them, so
// progress 0.5 gives opacity 0.0475 and blur 16.
constexpr double kRestOpacity = 0.025;
constexpr double kRestBlur = 12;
constexpr double kHoverOpacity = 0.07;
constexpr double kHoverBlur = 20;
constexpr double kShadowOffset = 5;

}  // namespace

AppHoverSurface::AppHoverSurface(QWidget* child, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), animation_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_Hover);
  layout_->setContentsMargins(shadowMargins());
  layout_->setSpacing(0);
  animation_->setDuration(kAnimationMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setProgress(value.toDouble()); });
  setChild(child);
}

void AppHoverSurface::setChild(QWidget* child) {
  // Setting the same child again is ignored so that child is not deleted; a replaced child is
  // removed from the layout and deleted later.
  if (child_ == child) return;
  if (child_) {
    layout_->removeWidget(child_);
    child_->deleteLater();
  }
  child_ = child;
  if (child_) layout_->addWidget(child_);
}

QRectF AppHoverSurface::surfaceRect() const {
  // The rise is rounded to whole pixels, the same way setProgress shifts the child: progress 0.2
  // gives 0.4, rounded to 0, and 0.3 gives 0.6, rounded to 1.
  return QRectF(rect().marginsRemoved(shadowMargins()))
      .translated(0, -double(std::lround(kRise * progress_)));
}

void AppHoverSurface::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setHovered(true);
}

void AppHoverSurface::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovered(false);
}

void AppHoverSurface::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  animation_->stop();
  // Starting from the current progress lets a leave during the rise reverse smoothly instead of
  // jumping.
  animation_->setStartValue(progress_);
  animation_->setEndValue(hovered ? 1.0 : 0.0);
  animation_->start();
}

void AppHoverSurface::setProgress(double progress) {
  progress_ = progress;
  // The child rises with the surface: the margin above it shrinks by what the one below grows.
  const QMargins m = shadowMargins();
  const int rise = int(std::lround(kRise * progress_));
  // At rest the margins are 3 above and 10 below; fully raised they are 1 above and 12 below, so
  // the child keeps its height.
  layout_->setContentsMargins(m.left(), m.top() - rise, m.right(), m.bottom() + rise);
  update();
}

void AppHoverSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  const QRectF shape = surfaceRect();
  const double opacity = kRestOpacity + (kHoverOpacity - kRestOpacity) * progress_;
  const double blur = kRestBlur + (kHoverBlur - kRestBlur) * progress_;
  paintSoftShadow(p, shape, kRadius,
                  {SaasTokens::withOpacity(theme.shapes.shadow, opacity), blur, kShadowOffset});
  p.setPen(Qt::NoPen);
  p.setBrush(theme.colors.surface);
  p.drawRoundedRect(shape, kRadius, kRadius);
}

}  // namespace kivo
