// AppHoverSurface: a rounded (16) surface holding one child that lifts under the mouse. At rest it casts a
// faint shadow (#0B1424 at 2.5 %, blur 12, 5 down); while hovered it rises by 2 and the shadow grows to
// 7 % with blur 20; the change animates over 180 ms.
//
// The shadow is painted inside this widget, in the margin shadowMargins() kept around the surface; the
// child fills the rest. The surface is painted in the theme's surface colour (children that paint their
// own background simply cover it).
#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

namespace kivo {

class AppHoverSurface : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 16;
  static constexpr int kAnimationMs = 180;
  static constexpr int kRise = 2;

  // Takes ownership of `child` (may be null and set later).
  explicit AppHoverSurface(QWidget* child = nullptr, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  void setChild(QWidget* child);

  // 0 at rest, 1 fully raised.
  double hoverProgress() const { return progress_; }
  bool isHovered() const { return hovered_; }

  // The room kept around the surface: above for the rise, below for the shadow. None at the sides, so
  // cards line up with what is above and below them (the side glow is only left out).
  static QMargins shadowMargins() { return {0, kRise + 1, 0, 10}; }
  // Where the surface is drawn at the current hover progress.
  QRectF surfaceRect() const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHovered(bool hovered);
  void setProgress(double progress);

  QPointer<QWidget> child_;
  QVBoxLayout* layout_;
  QVariantAnimation* animation_;
  double progress_ = 0;
  bool hovered_ = false;
};

}  // namespace kivo
