/*
 * Paints the brand's decorative shapes and brand images. HeaderGeometry::paint and
 * SignInBackdrop::paint are static painters driven only by a rectangle and colours, so other
 * widgets can reuse them; SignInBackdrop's paintEvent calls its own painter with the current
 * theme. BrandMark and BrandFullLogo are fixed-size widgets whose paint events take a pixmap from
 * brandPicture. That function keeps one SVG renderer per path and caches one rendered pixmap per
 * path, size and device pixel ratio.
 */
#include "core/components/brand_decor.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QSvgRenderer>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/theme/ui_resources.h"

namespace kivo {

namespace HeaderGeometry {

// Each band is a parallelogram whose bottom edge is shifted left by `lean`. Example: for a
// 1000×100 rect at the origin, lean is 90, and the first band's top runs from 480 to 560 while its
// bottom runs from 390 to 470.
void paint(QPainter& painter, const QRectF& rect, const QColor& color) {
  struct Band {
    double start;
    double width;
  };
  constexpr Band kBands[] = {{0.48, 0.08}, {0.63, 0.018}};
  const double w = rect.width();
  const double lean = 0.9 * rect.height();
  // save and restore leave the caller's pen, brush and render hints unchanged.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(SaasTokens::withOpacity(color, 0.045));
  for (const Band& band : kBands) {
    const double x0 = rect.left() + band.start * w;
    const double x1 = x0 + band.width * w;
    QPainterPath path({x0, rect.top()});
    path.lineTo(x1, rect.top());
    path.lineTo(x1 - lean, rect.bottom());
    path.lineTo(x0 - lean, rect.bottom());
    path.closeSubpath();
    painter.drawPath(path);
  }
  painter.restore();
}

}  // namespace HeaderGeometry

SignInBackdrop::SignInBackdrop(QWidget* parent) : QWidget(parent) {}

void SignInBackdrop::paint(QPainter& painter, const QRectF& rect, const AppTheme& theme) {
  const DecorColors& d = theme.decor;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(rect.topRight(), rect.bottomLeft());
  gradient.setColorAt(0, d.backdropEdge);
  gradient.setColorAt(0.5, d.backdropMiddle);
  gradient.setColorAt(1, d.backdropEdge);
  painter.fillRect(rect, gradient);
  const double w = rect.width();
  const double h = rect.height();
  painter.setPen(QPen(d.backdropAmber, 1.4, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(rect.left() + 0.08 * w, rect.top() + 36),
                   QPointF(rect.left() + 0.28 * w, rect.top() + 36));
  painter.setPen(QPen(d.backdropLine, 1.0, Qt::SolidLine, Qt::FlatCap));
  // Example: in a 400-high rect the five lines fall at 72, 128, 184, 240 and 296 below the top.
  for (double at : {0.18, 0.32, 0.46, 0.60, 0.74}) {
    const double y = rect.top() + at * h;
    painter.drawLine(QPointF(rect.left(), y), QPointF(rect.left() + 0.22 * w, y));
  }
  painter.restore();
}

void SignInBackdrop::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), AppTheme::current());
}

namespace {

// The brand images at a given size. Each SVG source is parsed once per run and each size drawn once: the
// splash and the sign-in page show the same logo again and again while the program starts.
QPixmap brandPicture(const QString& path, QSize size, qreal dpr) {
  // The key includes size and ratio, so every size and screen density gets its own entry. If
  // QPixmapCache drops an entry, the picture is drawn again from the kept renderer.
  const QString key =
      QStringLiteral("kivo-brand:%1:%2x%3@%4").arg(path).arg(size.width()).arg(size.height()).arg(dpr);
  QPixmap picture;
  if (QPixmapCache::find(key, &picture)) return picture;
  // Renderers are parented to qApp and tracked by QPointer, so one destroyed with the application
  // reads as null and a new one is created.
  static QHash<QString, QPointer<QSvgRenderer>> renderers;  // owned by the application
  QPointer<QSvgRenderer>& renderer = renderers[path];
  if (!renderer) {
    initUiResources();
    renderer = new QSvgRenderer(path, qApp);
  }
  // The buffer is allocated in device pixels but drawn in logical units. Example: a 64×64 mark at
  // ratio 2 becomes a 128×128 image.
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer->render(&p, QRectF(QPointF(), QSizeF(size)));
  }
  picture = QPixmap::fromImage(std::move(image));
  QPixmapCache::insert(key, picture);
  return picture;
}

}  // namespace

BrandMark::BrandMark(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAccessibleName(QStringLiteral("Kivo Auto"));
}

QString BrandMark::resourcePath() {
  return QStringLiteral(":/brand/app-icon.svg");
}

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, brandPicture(resourcePath(), size(), devicePixelRatioF()));
}

BrandFullLogo::BrandFullLogo(int width, Background background, QWidget* parent)
    : QWidget(parent), background_(background) {
  setFixedSize(width, heightFor(width));
  setAccessibleName(QStringLiteral("Kivo Auto — نظام إدارة مراكز صيانة السيارات"));
}

QString BrandFullLogo::resourcePath(bool onDark) {
  return onDark ? QStringLiteral(":/brand/full-logo-dark.svg") : QStringLiteral(":/brand/full-logo.svg");
}

int BrandFullLogo::heightFor(int width) {
  // This keeps the source's aspect ratio. Example: width 300 gives 300 × 976 / 1254 ≈ 233.49,
  // rounded to 233.
  return int(std::lround(double(width) * kSourceHeight / kSourceWidth));
}

void BrandFullLogo::paintEvent(QPaintEvent*) {
  bool onDark = background_ == Background::Dark;
  // FollowTheme reads the theme at each paint, so a theme change appears on the next repaint;
  // Light and Dark force one variant.
  if (background_ == Background::FollowTheme) onDark = AppTheme::current().isDark();
  QPainter p(this);
  p.drawPixmap(0, 0, brandPicture(resourcePath(onDark), size(), devicePixelRatioF()));
}

}  // namespace kivo
