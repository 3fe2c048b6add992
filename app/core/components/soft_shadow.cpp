#include "core/components/soft_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kivo {

void paintSoftShadow(QPainter& painter, const QRectF& shape, double radius, const SoftShadow& shadow) {
  if (shadow.color.alpha() == 0) return;
  // Layers from the shape shrunk by blur/2 to the shape grown by blur/2, each carrying an equal share of the
  // opacity: a point is covered by more layers the further inside it lies, which gives a linear fade.
  const int layers = std::clamp(int(std::ceil(shadow.blur / 2)), 1, 10);
  QColor layer = shadow.color;
  layer.setAlphaF(float(1.0 - std::pow(1.0 - shadow.color.alphaF(), 1.0 / layers)));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(layer);
  const QRectF base = shape.translated(0, shadow.offsetY);
  for (int i = 0; i < layers; ++i) {
    const double grow = shadow.blur * ((i + 0.5) / layers - 0.5);
    const QRectF r = base.adjusted(-grow, -grow, grow, grow);
    const double rr = std::max(0.0, radius + grow);
    painter.drawRoundedRect(r, rr, rr);
  }
  painter.restore();
}

}  // namespace kivo
