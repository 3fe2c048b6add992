// An indeterminate circular progress indicator: a primary-coloured arc that turns while it is shown.
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kivo {

class CircularProgress : public QWidget {
  Q_OBJECT

 public:
  explicit CircularProgress(int diameter = 36, QWidget* parent = nullptr);

  // Paints the arc into `square` at the animation time `elapsedMs`; shared with spinner icons.
  static void paint(QPainter& painter, const QRectF& square, const QColor& color, qint64 elapsedMs);
  // An icon that shows the spinner at the current time (owners repaint it while it turns).
  static QIcon icon();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* ticker_;
};

}  // namespace kivo
