/*
 * Draws the program's line icons with QPainter paths laid out on a 24 × 24 unit grid.
 * AppGlyph::paint centres the largest square in the target and scales the painter so 24 units fill
 * it. It builds a Canvas whose pen width is divided by that scale, so strokes keep the width
 * strokeWidth gives in real pixels, and drawGlyph then chooses the shapes for the kind. The
 * widget's paintEvent and GlyphIconEngine both go through AppGlyph::paint; the engine chooses its
 * colour again at every paint. forPath maps a route path to a navigation kind through an ordered
 * prefix table.
 */
#include "core/components/app_glyph.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/theme/app_theme.h"

namespace kivo {
namespace {

// Drawing on a 24 × 24 grid; the painter is scaled to the glyph's size.
class Canvas {
 public:
  // The pen is built once and reused by every stroked shape; color_ is kept separately for the
  // filled details, which draw with a brush and no pen.
  Canvas(QPainter& p, const QColor& color, double penWidth) : p_(p), color_(color) {
    pen_ = QPen(color, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  }
  void stroke(const QPainterPath& path) {
    // Pen and brush are set again on every call because dot() and fill() leave the painter with no
    // pen and a solid brush; without this, a stroke drawn after a dot would come out filled and
    // unoutlined.
    p_.setPen(pen_);
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(path);
  }
  void line(double x1, double y1, double x2, double y2) {
    QPainterPath path({x1, y1});
    path.lineTo(x2, y2);
    stroke(path);
  }
  void polyline(std::initializer_list<QPointF> points) {
    // The first point becomes the path's start, so the list must hold at least one point; each
    // further point adds a straight segment.
    QPainterPath path(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it) path.lineTo(*it);
    stroke(path);
  }
  void polygon(std::initializer_list<QPointF> points) {
    QPainterPath path(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it) path.lineTo(*it);
    // closeSubpath adds the edge from the last point back to the first, which polyline leaves
    // open.
    path.closeSubpath();
    stroke(path);
  }
  void circle(double cx, double cy, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    stroke(path);
  }
  void roundRect(double x, double y, double w, double h, double r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    stroke(path);
  }
  // Arc of the circle (cx, cy, r) from `start` degrees (counter-clockwise from 3 o'clock) over `sweep`.
  void arc(double cx, double cy, double r, double start, double sweep) {
    QPainterPath path;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // arcMoveTo places the path at the arc's start, so the stroke begins on the circle rather than
    // being joined to it by a straight line from the path's current position.
    path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);
    stroke(path);
  }
  void dot(double cx, double cy, double r) {
    // Filled details use no pen, so their size is exactly the radius given, whatever the stroke
    // width.
    p_.setPen(Qt::NoPen);
    p_.setBrush(color_);
    p_.drawEllipse(QPointF(cx, cy), r, r);
  }
  void fill(const QPainterPath& path) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(color_);
    p_.drawPath(path);
  }

 private:
  QPainter& p_;
  QColor color_;
  QPen pen_;
};

// Point at `degrees` on the circle around c, counted counter-clockwise from 3 o'clock. y is
// subtracted because screen y grows downward, which matches the angle convention of Qt's arc
// functions. Example: centre (12, 12), r 7 and 90° give (12, 5), the top.
QPointF onCircle(QPointF c, double r, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {c.x() + r * std::cos(a), c.y() - r * std::sin(a)};
}

// Traces eight teeth as one closed outline. For the tooth at a = 45·i it visits the root circle
// (6.9) at a − 14°, the tip circle (9.2) at a − 8° and a + 8°, then the root again at a + 14°. For
// i = 1 these are 31°, 37°, 53° and 59°; the straight line on to 76°, the next tooth's first
// point, forms the gap between teeth.
void drawGear(Canvas& c) {
  const QPointF centre(12, 12);
  QPainterPath path;
  constexpr int kTeeth = 8;
  for (int i = 0; i < kTeeth; ++i) {
    const double a = i * 360.0 / kTeeth;
    const QPointF points[] = {onCircle(centre, 6.9, a - 14), onCircle(centre, 9.2, a - 8),
                              onCircle(centre, 9.2, a + 8), onCircle(centre, 6.9, a + 14)};
    for (const QPointF& pt : points) {
      // Only the very first point starts the path; every later one, including the first point of
      // each tooth, continues it.
      if (path.elementCount() == 0) {
        path.moveTo(pt);
      } else {
        path.lineTo(pt);
      }
    }
  }
  // Closes from the last tooth's root at 329° back to the first point at −14° (346°).
  path.closeSubpath();
  c.stroke(path);
  // The hub is a separate circle well inside the root radius.
  c.circle(12, 12, 2.8);
}

// Almond outline between the corners (2.5, 12) and (21.5, 12), made of two arches above and two
// below, with a round pupil; eye and eyeOff both use it.
void drawEye(Canvas& c) {
  QPainterPath eye({2.5, 12});
  eye.cubicTo(5, 7.5, 8.3, 5.5, 12, 5.5);
  eye.cubicTo(15.7, 5.5, 19, 7.5, 21.5, 12);
  eye.cubicTo(19, 16.5, 15.7, 18.5, 12, 18.5);
  eye.cubicTo(8.3, 18.5, 5, 16.5, 2.5, 12);
  eye.closeSubpath();
  c.stroke(eye);
  c.circle(12, 12, 2.6);
}

// Draws `kind` in 24-unit grid coordinates on the given Canvas. Every case returns after drawing,
// so a kind without a case draws nothing. Cases that declare locals are wrapped in braces to scope
// them.
void drawGlyph(Canvas& c, AppGlyphKind kind) {
  using K = AppGlyphKind;
  switch (kind) {
    case K::home: {
      c.polyline({{3, 11}, {12, 3.5}, {21, 11}});
      c.polyline({{5.5, 9.5}, {5.5, 20}, {18.5, 20}, {18.5, 9.5}});
      c.polyline({{10, 20}, {10, 14.5}, {14, 14.5}, {14, 20}});
      return;
    }
    case K::dashboard:
      c.roundRect(3.5, 3.5, 7.2, 9, 1.8);
      c.roundRect(13.3, 3.5, 7.2, 5.5, 1.8);
      c.roundRect(13.3, 11.5, 7.2, 9, 1.8);
      c.roundRect(3.5, 15, 7.2, 5.5, 1.8);
      return;
    case K::user: {
      c.circle(12, 8, 3.8);
      QPainterPath body({4.5, 20.5});
      body.cubicTo(4.5, 16, 8, 13.8, 12, 13.8);
      body.cubicTo(16, 13.8, 19.5, 16, 19.5, 20.5);
      c.stroke(body);
      return;
    }
    case K::people: {
      c.circle(9, 8.5, 3.3);
      QPainterPath body({3, 20});
      body.cubicTo(3, 16.3, 5.8, 14.2, 9, 14.2);
      body.cubicTo(12.2, 14.2, 15, 16.3, 15, 20);
      c.stroke(body);
      // Only the right-hand side of the second head is drawn, from −70° round to the top at 90°;
      // its left side is left out.
      c.arc(16.2, 8, 2.8, -70, 160);
      QPainterPath second({16.8, 13.6});
      second.cubicTo(19.2, 14, 21, 15.8, 21, 19);
      c.stroke(second);
      return;
    }
    case K::car: {
      // Side view: bonnet, cabin and boot, wheels as filled discs over the sill.
      QPainterPath body({2.5, 16});
      body.lineTo(2.5, 13);
      body.cubicTo(2.5, 12.2, 3.1, 11.6, 3.9, 11.5);
      body.lineTo(6.6, 11.1);
      body.lineTo(8.7, 7.7);
      body.cubicTo(9.1, 7.1, 9.7, 6.7, 10.4, 6.7);
      body.lineTo(14.4, 6.7);
      body.cubicTo(15.1, 6.7, 15.7, 7.0, 16.1, 7.6);
      body.lineTo(18.4, 11.1);
      body.lineTo(20.2, 11.5);
      body.cubicTo(21, 11.7, 21.5, 12.3, 21.5, 13.1);
      body.lineTo(21.5, 16);
      body.closeSubpath();
      c.stroke(body);
      // Joins the two corners where the body path turns up into the cabin, closing off the
      // windows.
      c.line(6.6, 11.1, 18.4, 11.1);
      // Wheels are filled discs of radius 2.3 centred 0.6 below the body's bottom edge at y 16, so
      // they overlap it.
      c.dot(7.2, 16.6, 2.3);
      c.dot(16.8, 16.6, 2.3);
      return;
    }
    case K::wrench: {
      const QPointF centre(15.5, 8.5);
      const double r = 4.6;
      // The head is a ring of radius 4.6 around (15.5, 8.5) with a notch. It starts on the circle
      // at 5°, cuts in to two inner points and comes out at 85°; arcTo then sweeps 280° from 85°
      // round to 365°, which is the starting point, before the path closes.
      QPainterPath head(onCircle(centre, r, 5));
      head.lineTo(17.7, 8.6);
      head.lineTo(15.4, 6.3);
      head.lineTo(onCircle(centre, r, 85));
      const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
      // Because onCircle and arcTo share the angle convention, the point at 85° is exactly where
      // the arc begins, so no extra segment is added there.
      head.arcTo(box, 85, 280);
      head.closeSubpath();
      c.stroke(head);
      // The handle leaves the head at 225°, the lower left, about (15.5 − 3.25, 8.5 + 3.25) =
      // (12.25, 11.75), and runs to (5, 19).
      const QPointF neck = onCircle(centre, r, 225);
      c.line(neck.x(), neck.y(), 5, 19);
      return;
    }
    case K::service: {
      QPainterPath nut;
      // Six corners at 30°, 90° … 330° on radius 8.6, so one corner is at the top and one at the
      // bottom. The first corner is a moveTo and the rest are lineTo.
      for (int i = 0; i < 6; ++i) {
        const QPointF pt = onCircle({12, 12}, 8.6, 30 + 60 * i);
        if (i == 0) {
          nut.moveTo(pt);
        } else {
          nut.lineTo(pt);
        }
      }
      nut.closeSubpath();
      c.stroke(nut);
      c.circle(12, 12, 3.2);
      return;
    }
    case K::box:
      c.polygon({{12, 3}, {20, 7.5}, {20, 16.5}, {12, 21}, {4, 16.5}, {4, 7.5}});
      c.polyline({{4, 7.5}, {12, 12}, {20, 7.5}});
      c.line(12, 12, 12, 21);
      return;
    case K::inventory:
      c.roundRect(2.5, 4, 19, 4.5, 1.2);
      c.polyline({{4, 8.5}, {4, 19}, {20, 19}, {20, 8.5}});
      c.line(10, 12.5, 14, 12.5);
      return;
    case K::truck:
      c.roundRect(2.5, 6, 11.5, 10, 1.2);
      c.polygon({{14, 9}, {18, 9}, {21.5, 12.5}, {21.5, 16}, {14, 16}});
      c.dot(7, 17.6, 2);
      c.dot(17.5, 17.6, 2);
      return;
    case K::cart:
      c.polyline({{2.5, 4}, {5, 4}, {7.5, 15}, {18.5, 15}, {20.5, 7.5}, {6.2, 7.5}});
      c.dot(9, 19.2, 1.6);
      c.dot(17, 19.2, 1.6);
      return;
    case K::wallet: {
      c.roundRect(3, 6.5, 18, 13.5, 2.5);
      QPainterPath strap({5.5, 6.5});
      strap.lineTo(15.2, 3.6);
      strap.cubicTo(16.3, 3.3, 17.4, 4.1, 17.4, 5.2);
      strap.lineTo(17.4, 6.5);
      c.stroke(strap);
      c.roundRect(14.5, 11, 6.5, 5, 1.5);
      c.dot(17.3, 13.5, 1);
      return;
    }
    case K::payments: {
      c.roundRect(2.5, 5.5, 15.5, 10, 2);
      c.circle(10.25, 10.5, 2.2);
      QPainterPath back({6, 19});
      back.lineTo(19.5, 19);
      back.cubicTo(20.6, 19, 21.5, 18.1, 21.5, 17);
      back.lineTo(21.5, 9);
      c.stroke(back);
      return;
    }
    case K::coins: {
      QPainterPath top;
      top.addEllipse(QPointF(12, 6.5), 7, 2.8);
      c.stroke(top);
      // The sides run from the top ellipse's left and right ends down to the lowest rim.
      c.line(5, 6.5, 5, 16.5);
      c.line(19, 6.5, 19, 16.5);
      // Each lower rim is the bottom half of an ellipse the size of the top one (radii 7 × 2.8,
      // box 14 × 5.6), moved down to y 11.5 and 16.5. The arc runs from 180° counter-clockwise
      // through 270°, the bottom on screen, to 360°.
      for (double y : {11.5, 16.5}) {
        QPainterPath rim;
        const QRectF box(5, y - 2.8, 14, 5.6);
        rim.arcMoveTo(box, 180);
        rim.arcTo(box, 180, 180);
        c.stroke(rim);
      }
      return;
    }
    case K::receipt:
      c.polygon({{6, 3}, {18, 3}, {18, 21}, {15.6, 19.4}, {13.2, 21}, {10.8, 19.4}, {8.4, 21}, {6, 19.4}});
      c.line(9, 8, 15, 8);
      c.line(9, 12, 15, 12);
      c.line(9, 16, 12.5, 16);
      return;
    case K::chart:
      c.polyline({{4, 3.5}, {4, 20}, {20.5, 20}});
      c.line(8.5, 16, 8.5, 12.5);
      c.line(12.5, 16, 12.5, 8);
      c.line(16.5, 16, 16.5, 10.5);
      return;
    case K::analytics:
      c.roundRect(3.5, 3.5, 17, 17, 2.6);
      c.line(8, 16, 8, 12.5);
      c.line(12, 16, 12, 8);
      c.line(16, 16, 16, 13.5);
      return;
    case K::roadside: {
      QPainterPath pin({12, 21});
      // The right flank curves from the tip to (19, 9.8), the 0° point of the head circle (centre
      // (12, 9.8), radius 7). arcTo continues from there over the top to 180° at (5, 9.8), and the
      // left flank curves back to the tip.
      pin.cubicTo(12, 21, 19, 14.8, 19, 9.8);
      pin.arcTo(QRectF(5, 2.8, 14, 14), 0, 180);
      pin.cubicTo(5, 14.8, 12, 21, 12, 21);
      pin.closeSubpath();
      c.stroke(pin);
      c.dot(12, 9.8, 2.4);
      return;
    }
    case K::settings:
      drawGear(c);
      return;
    case K::workshop:
      c.polygon({{3, 10}, {12, 4}, {21, 10}, {21, 20.5}, {3, 20.5}});
      c.polyline({{7, 20.5}, {7, 13}, {17, 13}, {17, 20.5}});
      c.line(7, 16.3, 17, 16.3);
      return;
    case K::card:
      c.roundRect(2.5, 5, 19, 14, 2.5);
      c.line(2.5, 9.5, 21.5, 9.5);
      c.line(6, 15, 10, 15);
      return;
    case K::message: {
      QPainterPath bubble({5.5, 4});
      bubble.lineTo(18.5, 4);
      bubble.cubicTo(19.3, 4, 20, 4.7, 20, 5.5);
      bubble.lineTo(20, 15);
      bubble.cubicTo(20, 15.8, 19.3, 16.5, 18.5, 16.5);
      bubble.lineTo(9.5, 16.5);
      bubble.lineTo(5.5, 20);
      bubble.lineTo(5.5, 16.5);
      bubble.cubicTo(4.7, 16.5, 4, 15.8, 4, 15);
      bubble.lineTo(4, 5.5);
      bubble.cubicTo(4, 4.7, 4.7, 4, 5.5, 4);
      bubble.closeSubpath();
      c.stroke(bubble);
      c.dot(8.5, 10.25, 1.15);
      c.dot(12, 10.25, 1.15);
      c.dot(15.5, 10.25, 1.15);
      return;
    }
    case K::logout: {
      QPainterPath door({10, 4});
      door.lineTo(6, 4);
      door.cubicTo(4.9, 4, 4, 4.9, 4, 6);
      door.lineTo(4, 18);
      door.cubicTo(4, 19.1, 4.9, 20, 6, 20);
      door.lineTo(10, 20);
      c.stroke(door);
      c.line(10, 12, 20.5, 12);
      c.polyline({{17, 8.5}, {20.5, 12}, {17, 15.5}});
      return;
    }
    case K::taskDone:
      c.circle(12, 12, 9);
      c.polyline({{8, 12.3}, {10.8, 15}, {16.2, 9.5}});
      return;
    case K::inbox: {
      QPainterPath tray({3.5, 13});
      tray.lineTo(6, 5.5);
      tray.lineTo(18, 5.5);
      tray.lineTo(20.5, 13);
      tray.lineTo(20.5, 18.5);
      tray.cubicTo(20.5, 19.3, 19.8, 20, 19, 20);
      tray.lineTo(5, 20);
      tray.cubicTo(4.2, 20, 3.5, 19.3, 3.5, 18.5);
      tray.closeSubpath();
      c.stroke(tray);
      c.polyline({{3.5, 13}, {8.5, 13}, {10, 15.5}, {14, 15.5}, {15.5, 13}, {20.5, 13}});
      return;
    }
    case K::warning:
      c.polygon({{12, 3.5}, {21.5, 20}, {2.5, 20}});
      c.line(12, 9.5, 12, 14);
      c.dot(12, 17.1, 1.25);
      return;
    case K::refresh: {
      // Open at the upper right; the arrow at the end of the arc points up into the gap.
      const QPointF centre(12, 12);
      const double r = 7.4;
      // The arc runs from 60° over 300° and ends at 360°, 3 o'clock, at (19.4, 12); the 60° gap is
      // at the upper right.
      c.arc(centre.x(), centre.y(), r, 60, 300);
      const QPointF end = onCircle(centre, r, 0);
      const QPointF t(0, -1);  // direction of travel at the end (counter-clockwise, at 3 o'clock)
      const QPointF n(1, 0);
      // The triangle is built in the arc's own frame: its tip is 3.4 ahead along t, and its base
      // is 0.6 behind and 3.2 to either side along n. That puts the tip at (19.4, 8.6) and the
      // base corners at (22.6, 12.6) and (16.2, 12.6). It is filled with no pen, so the stroke
      // pen's round joins do not round its corners.
      QPainterPath head(end + t * 3.4);
      head.lineTo(end - t * 0.6 + n * 3.2);
      head.lineTo(end - t * 0.6 - n * 3.2);
      head.closeSubpath();
      c.fill(head);
      return;
    }
    case K::darkMode: {
      QPainterPath disc;
      disc.addEllipse(QPointF(12, 12), 8.2, 8.2);
      QPainterPath bite;
      bite.addEllipse(QPointF(16.8, 7.4), 6.6, 6.6);
      // subtracted leaves the part of the disc outside the bite circle as one closed outline, and
      // that outline is stroked; the bite's edge inside the disc becomes the crescent's inner
      // curve.
      c.stroke(disc.subtracted(bite));
      return;
    }
    case K::lightMode:
      c.circle(12, 12, 4);
      // Eight rays at 45° steps, each from radius 7 to 9.3, leaving a gap of 3 around the core
      // circle of radius 4.
      for (int i = 0; i < 8; ++i) {
        const QPointF from = onCircle({12, 12}, 7, i * 45);
        const QPointF to = onCircle({12, 12}, 9.3, i * 45);
        c.line(from.x(), from.y(), to.x(), to.y());
      }
      return;
    case K::add:
      c.line(12, 5, 12, 19);
      c.line(5, 12, 19, 12);
      return;
    case K::edit: {
      QPainterPath pencil({4, 20});
      pencil.lineTo(4.8, 16.2);
      pencil.lineTo(15.5, 5.5);
      pencil.cubicTo(16.3, 4.7, 17.7, 4.7, 18.5, 5.5);
      pencil.cubicTo(19.3, 6.3, 19.3, 7.7, 18.5, 8.5);
      pencil.lineTo(7.8, 19.2);
      pencil.closeSubpath();
      c.stroke(pencil);
      c.line(13.5, 7.5, 16.5, 10.5);
      return;
    }
    case K::trash:
      c.line(4, 7, 20, 7);
      c.polyline({{9.5, 7}, {9.5, 4.5}, {14.5, 4.5}, {14.5, 7}});
      c.polyline({{6, 7}, {7, 20}, {17, 20}, {18, 7}});
      c.line(10, 11, 10, 16);
      c.line(14, 11, 14, 16);
      return;
    case K::print:
      c.polyline({{7, 9}, {7, 3.5}, {17, 3.5}, {17, 9}});
      c.roundRect(3.5, 9, 17, 8, 2);
      c.polygon({{7, 14}, {17, 14}, {17, 20.5}, {7, 20.5}});
      c.dot(17, 12, 0.95);
      return;
    case K::search:
      c.circle(10.5, 10.5, 6.2);
      c.line(15.2, 15.2, 20.5, 20.5);
      return;
    case K::menu:
      c.line(4, 6.5, 20, 6.5);
      c.line(4, 12, 20, 12);
      c.line(4, 17.5, 20, 17.5);
      return;
    case K::bell: {
      QPainterPath body({6, 17});
      body.lineTo(6, 11);
      body.cubicTo(6, 7.7, 8.7, 5, 12, 5);
      body.cubicTo(15.3, 5, 18, 7.7, 18, 11);
      body.lineTo(18, 17);
      c.stroke(body);
      c.line(4.5, 17, 19.5, 17);
      QPainterPath clapper({10, 20});
      clapper.cubicTo(10.4, 20.8, 11.1, 21.2, 12, 21.2);
      clapper.cubicTo(12.9, 21.2, 13.6, 20.8, 14, 20);
      c.stroke(clapper);
      c.line(12, 3, 12, 5);
      return;
    }
    case K::chevronLeft:
      c.polyline({{14.5, 5.5}, {8, 12}, {14.5, 18.5}});
      return;
    case K::chevronRight:
      c.polyline({{9.5, 5.5}, {16, 12}, {9.5, 18.5}});
      return;
    case K::chevronDown:
      c.polyline({{5.5, 9.5}, {12, 16}, {18.5, 9.5}});
      return;
    case K::arrowLeft:
      c.line(19.5, 12, 4.5, 12);
      c.polyline({{10.5, 6}, {4.5, 12}, {10.5, 18}});
      return;
    case K::arrowRight:
      c.line(4.5, 12, 19.5, 12);
      c.polyline({{13.5, 6}, {19.5, 12}, {13.5, 18}});
      return;
    case K::close:
      c.line(6, 6, 18, 18);
      c.line(18, 6, 6, 18);
      return;
    case K::check:
      c.polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 7}});
      return;
    case K::download:
      c.line(12, 4, 12, 15);
      c.polyline({{7.5, 10.5}, {12, 15}, {16.5, 10.5}});
      c.line(4.5, 19.5, 19.5, 19.5);
      return;
    case K::filter:
      c.polygon({{4, 5}, {20, 5}, {14, 12.5}, {14, 19}, {10, 17}, {10, 12.5}});
      return;
    case K::lock: {
      c.roundRect(5, 10.5, 14, 10, 2.2);
      QPainterPath shackle({8, 10.5});
      shackle.lineTo(8, 7.5);
      shackle.cubicTo(8, 5.3, 9.8, 3.5, 12, 3.5);
      shackle.cubicTo(14.2, 3.5, 16, 5.3, 16, 7.5);
      shackle.lineTo(16, 10.5);
      c.stroke(shackle);
      c.dot(12, 15.5, 1.35);
      return;
    }
    case K::shield: {
      QPainterPath shield({12, 3});
      shield.lineTo(19.5, 6);
      shield.lineTo(19.5, 11.5);
      shield.cubicTo(19.5, 16, 16.3, 19.6, 12, 21);
      shield.cubicTo(7.7, 19.6, 4.5, 16, 4.5, 11.5);
      shield.lineTo(4.5, 6);
      shield.closeSubpath();
      c.stroke(shield);
      return;
    }
    case K::eye:
      drawEye(c);
      return;
    case K::eyeOff:
      drawEye(c);
      c.line(4, 4, 20, 20);
      return;
    case K::calendar:
      c.roundRect(3.5, 5, 17, 15.5, 2.5);
      c.line(3.5, 10, 20.5, 10);
      c.line(8, 3, 8, 7);
      c.line(16, 3, 16, 7);
      c.dot(8, 14.5, 1.05);
      c.dot(12, 14.5, 1.05);
      c.dot(16, 14.5, 1.05);
      return;
    case K::branch:
      c.polygon({{3.5, 9}, {5.2, 4.5}, {18.8, 4.5}, {20.5, 9}});
      c.polyline({{5, 9}, {5, 20}, {19, 20}, {19, 9}});
      c.polyline({{10, 20}, {10, 14}, {14, 14}, {14, 20}});
      return;
    case K::shieldCheck:
      // Reuses the shield outline and adds a tick inside it.
      drawGlyph(c, K::shield);
      c.polyline({{8.8, 12}, {11, 14.2}, {15.3, 9.8}});
      return;
    case K::openInNew: {
      QPainterPath frame({11, 5});
      frame.lineTo(6, 5);
      frame.quadTo(4, 5, 4, 7);
      frame.lineTo(4, 18);
      frame.quadTo(4, 20, 6, 20);
      frame.lineTo(17, 20);
      frame.quadTo(19, 20, 19, 18);
      frame.lineTo(19, 13);
      c.stroke(frame);
      c.line(11, 13, 20, 4);
      c.polyline({{14, 4}, {20, 4}, {20, 10}});
      return;
    }
    case K::phone:
      c.roundRect(7, 2.5, 10, 19, 2.5);
      c.dot(12, 18, 1.1);
      return;
    case K::plate:
      c.roundRect(2.5, 7, 19, 10, 2);
      c.line(7, 12, 10, 12);
      c.line(12.5, 12, 17, 12);
      return;
    case K::save:
      c.polygon({{4, 4}, {16.5, 4}, {20, 7.5}, {20, 20}, {4, 20}});
      c.polyline({{8, 4}, {8, 8.5}, {15, 8.5}, {15, 4}});
      c.polygon({{7.5, 13.5}, {16.5, 13.5}, {16.5, 20}, {7.5, 20}});
      return;
    case K::banknote:
      c.roundRect(2.5, 6, 19, 12, 2);
      c.circle(12, 12, 2.6);
      c.dot(6, 12, 1);
      c.dot(18, 12, 1);
      return;
    case K::dollar: {
      c.line(12, 3, 12, 21);
      QPainterPath s({16.5, 8});
      s.cubicTo(15.5, 6, 13.5, 5.5, 12, 5.5);
      s.cubicTo(9, 5.5, 7.5, 7, 7.5, 9);
      s.cubicTo(7.5, 11, 9.5, 11.6, 12, 12);
      s.cubicTo(14.5, 12.4, 16.5, 13, 16.5, 15);
      s.cubicTo(16.5, 17, 15, 18.5, 12, 18.5);
      s.cubicTo(10.5, 18.5, 8.5, 18, 7.5, 16);
      c.stroke(s);
      return;
    }
  }
}

// The icon engine behind AppGlyph::icon(): draws the glyph at whatever size the icon is asked for.
class GlyphIconEngine : public QIconEngine {
 public:
  // Holds either a fixed colour or, when the colour is invalid, a tone looked up at paint time;
  // icons made with a colour get the Tone default.
  GlyphIconEngine(AppGlyphKind kind, QColor color, AppGlyph::Tone tone = AppGlyph::Tone::Icon)
      : kind_(kind), color_(std::move(color)), tone_(tone) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // The colour is resolved at each paint, so an icon without a fixed colour follows whatever
    // theme is in force when it is painted.
    QColor color = color_.isValid() ? color_ : AppGlyph::toneColor(tone_);
    // Disabled icons pass 0.38 times the colour's current alpha to withOpacity, so a colour that
    // is already translucent fades in proportion.
    if (mode == QIcon::Disabled) color = SaasTokens::withOpacity(color, 0.38 * color.alphaF());
    // Centres the largest square in rect: in a 32 × 20 rect the side is 20 and the square starts
    // at x + 6.
    const int side = std::min(rect.width(), rect.height());
    const QRectF square(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side,
                        side);
    AppGlyph::paint(*painter, square, kind_, color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // The pixmap has size × scale device pixels and a matching device pixel ratio, so painting in
    // the logical rect of `size` fills it; 16 × 16 at scale 2 gives 32 × 32 pixels. It is cleared
    // to transparent first because a new QPixmap's content is undefined.
    QPixmap pm((QSizeF(size) * scale).toSize());
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(scale);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  // Copies all three fields, so a cloned icon paints the same glyph in the same colour or tone.
  QIconEngine* clone() const override { return new GlyphIconEngine(kind_, color_, tone_); }

 private:
  AppGlyphKind kind_;
  QColor color_;
  AppGlyph::Tone tone_;
};

}  // namespace

// Fixed at size × size with a translucent background, so only the glyph's strokes and fills are
// drawn over the parent.
AppGlyph::AppGlyph(AppGlyphKind kind, int size, QColor color, QWidget* parent)
    : QWidget(parent), kind_(kind), size_(size), color_(std::move(color)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AppGlyph::setKind(AppGlyphKind kind) {
  // update schedules a repaint so the new kind shows at the next paint.
  kind_ = kind;
  update();
}

void AppGlyph::setColor(const QColor& color) {
  color_ = color;
  update();
}

AppGlyphKind AppGlyph::forPath(const QString& path) {
  struct Rule {
    const char16_t* prefix;
    AppGlyphKind kind;
  };
  // Rules are checked in order and the first match wins. Each test is a plain startsWith with no
  // "/" boundary, so "/carsx" also gets car. "/settings" and "/dashboard" are compared exactly
  // after the table, so "/settings/x" falls through to home.
  static constexpr Rule kPrefixRules[] = {
      {u"/platform/workshops", AppGlyphKind::workshop},
      {u"/platform/users", AppGlyphKind::user},
      {u"/platform/subscriptions", AppGlyphKind::card},
      {u"/platform/reports", AppGlyphKind::chart},
      {u"/platform/broadcast", AppGlyphKind::message},
      {u"/employees", AppGlyphKind::user},
      {u"/customers", AppGlyphKind::user},
      {u"/cars", AppGlyphKind::car},
      {u"/maintenance-orders", AppGlyphKind::wrench},
      {u"/services", AppGlyphKind::service},
      {u"/products", AppGlyphKind::box},
      {u"/suppliers", AppGlyphKind::truck},
      {u"/purchases", AppGlyphKind::cart},
      {u"/supplier-debts", AppGlyphKind::wallet},
      {u"/expenses", AppGlyphKind::coins},
      {u"/invoices", AppGlyphKind::receipt},
      {u"/reports", AppGlyphKind::chart},
      {u"/roadside", AppGlyphKind::roadside},
  };
  for (const Rule& rule : kPrefixRules) {
    if (path.startsWith(QStringView(rule.prefix))) return rule.kind;
  }
  if (path == u"/settings") return AppGlyphKind::settings;
  if (path == u"/dashboard") return AppGlyphKind::dashboard;
  return AppGlyphKind::home;
}

// 11 % of the size, never under 1.8: a size of 22 gives 2.42, while 16 gives 1.76 and is raised to
// 1.8.
double AppGlyph::strokeWidth(double size) {
  return std::max(size * 0.11, 1.8);
}

void AppGlyph::paint(QPainter& painter, const QRectF& square, AppGlyphKind kind, const QColor& color) {
  const double side = std::min(square.width(), square.height());
  // An empty or negative square draws nothing; the scale below would otherwise be zero or
  // negative.
  if (side <= 0) return;
  const double scale = side / 24.0;
  // save and restore keep the transform, render hint, pen and brush set here from leaking into the
  // caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Centres a side × side square in the target: a 30 × 22 rect has a side of 22 and is shifted 4
  // to the right.
  painter.translate(square.x() + (square.width() - side) / 2, square.y() + (square.height() - side) / 2);
  painter.scale(scale, scale);
  // The pen width is in grid units after scaling, so it is divided by the scale to keep
  // strokeWidth(side) in real pixels. Side 22 gives a scale of 0.917 and a pen of 2.42 / 0.917 ≈
  // 2.64 units. An invalid colour falls back to the theme's glyphFallback.
  Canvas canvas(painter, color.isValid() ? color : AppTheme::current().decor.glyphFallback,
                strokeWidth(side) / scale);
  drawGlyph(canvas, kind);
  painter.restore();
}

QIcon AppGlyph::icon(AppGlyphKind kind, const QColor& color) {
  // QIcon takes ownership of the engine. With the default invalid colour the engine uses
  // Tone::Icon, so it paints in onSurfaceVariant at paint time.
  return QIcon(new GlyphIconEngine(kind, color));
}

QIcon AppGlyph::icon(AppGlyphKind kind, Tone tone) {
  return QIcon(new GlyphIconEngine(kind, QColor(), tone));
}

QColor AppGlyph::toneColor(Tone tone) {
  return toneColor(tone, AppTheme::current());
}

QColor AppGlyph::toneColor(Tone tone, const AppTheme& theme) {
  // The switch handles every Tone; the return after it covers values outside the enum.
  switch (tone) {
    case Tone::Icon:
      return theme.colors.onSurfaceVariant;
    case Tone::Text:
      return theme.colors.onSurface;
    case Tone::Primary:
      return theme.colors.primaryText;  // glyphs beside accent text take its colour
    case Tone::OnPrimary:
      return theme.colors.onPrimary;
    case Tone::OutlinedText:
      return theme.shapes.outlinedText;
    case Tone::Error:
      return theme.colors.error;
  }
  return theme.colors.onSurfaceVariant;
}

void AppGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An unset colour resolves here to the theme's icon colour, so the widget uses that colour
  // rather than paint's fallback.
  const QColor color = color_.isValid() ? color_ : AppTheme::current().colors.onSurfaceVariant;
  // Paints into the whole widget rect; paint centres a square in it if the widget is not square.
  paint(p, QRectF(rect()), kind_, color);
}

}  // namespace kivo
