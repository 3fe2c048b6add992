/*
 * Draws an indeterminate spinner arc from one shared clock, both as a widget and as an icon.
 * CircularProgress::paint turns elapsed milliseconds into the arc's start angle and length. The
 * widget repaints on every tick of a looping animation that runs only while it is shown. The icon
 * engine draws the same arc at the moment a pixmap is requested. Because every spinner reads
 * clockMs, all spinners on screen stay in step.
 */
#include "core/components/circular_progress.h"

#include <QElapsedTimer>
#include <QIconEngine>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/app_theme.h"

namespace kivo {
namespace {

constexpr int kTurnMs = 1400;

qint64 clockMs() {
  // The clock starts on first use and is shared by every spinner, widget or icon.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

class SpinnerIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = AppTheme::current().colors.primary;
    if (mode == QIcon::Disabled) color = AppTheme::current().colors.onSurfaceVariant;
    // The square is centred horizontally and keeps the rect's top; a disabled icon uses the muted
    // colour instead of primary.
    const int side = std::min(rect.width(), rect.height());
    CircularProgress::paint(*painter, QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y(), side, side),
                            color, clockMs());
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // Example: a 16×16 request at scale 2 gives a 32×32 pixmap with ratio 2, painted in 16×16
    // logical units.
    QPixmap pm((QSizeF(size) * scale).toSize());
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(scale);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new SpinnerIconEngine; }
};

}  // namespace

CircularProgress::CircularProgress(int diameter, QWidget* parent)
    : QWidget(parent), ticker_(new QVariantAnimation(this)) {
  setFixedSize(diameter, diameter);
  // The animated values are unused; the animation only produces a tick per frame, looping without
  // end (-1) while running.
  ticker_->setStartValue(0);
  ticker_->setEndValue(1);
  ticker_->setDuration(kTurnMs);
  ticker_->setLoopCount(-1);
  connect(ticker_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void CircularProgress::paint(QPainter& painter, const QRectF& square, const QColor& color, qint64 elapsedMs) {
  const double side = std::min(square.width(), square.height());
  // Example: side 36 gives stroke 4 and a box inset by 2 on each side, which keeps the pen inside
  // the square.
  const double stroke = std::max(2.0, side / 9.0);
  const QRectF box = square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // Example: at 700 ms the phase is 0.5, so the start is −270° and the length is 40 + 220 ×
  // sin(π/2) = 260°. At phase 0 the length shrinks back to 40°.
  const double phase = double(elapsedMs % kTurnMs) / kTurnMs;  // 0..1 per turn
  const double start = -360.0 * phase * 1.5;
  const double length = 40 + 220 * std::abs(std::sin(phase * std::numbers::pi));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
  // QPainter angles are in sixteenths of a degree; a negative span draws clockwise.
  painter.drawArc(box, int(start * 16), int(-length * 16));
  painter.restore();
}

QIcon CircularProgress::icon() {
  return QIcon(new SpinnerIconEngine);
}

void CircularProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), AppTheme::current().colors.primary, clockMs());
}

void CircularProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ticker_->start();
}

void CircularProgress::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  ticker_->stop();
}

}  // namespace kivo
