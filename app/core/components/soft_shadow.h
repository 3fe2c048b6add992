// Soft shadows for rounded shapes, drawn inside the widget that casts them (a widget cannot paint outside
// its own rectangle, so casters keep a margin for the shadow around their shape).
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace kivo {

struct SoftShadow {
  QColor color;     // the shadow colour with its opacity
  double blur = 0;  // width of the soft edge
  double offsetY = 0;
};

// Paints the shadow of the rounded rectangle `shape` (corner radius `radius`): full strength well inside,
// fading out across `blur`, centred on the shape's edge and moved down by `offsetY`.
void paintSoftShadow(QPainter& painter, const QRectF& shape, double radius, const SoftShadow& shadow);

}  // namespace kivo
