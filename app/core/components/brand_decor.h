// The brand's decorative pieces: the bands behind page headers, the sign-in backdrop, and the brand images
// (the square mark and the full logo, drawn from the SVG sources in assets/brand at any size).
#pragma once

#include <QWidget>

namespace kivo {

struct AppTheme;

namespace HeaderGeometry {
// Two slanted bands in `color` at 4.5 % opacity across `rect`. Each runs along the top edge from a start
// to start + width and leans left by 0.9 × the height at the bottom edge; the first starts at 48 % of the
// width and is 8 % wide, the second starts at 63 % and is 1.8 % wide.
void paint(QPainter& painter, const QRectF& rect, const QColor& color);
}  // namespace HeaderGeometry

// The backdrop of the sign-in pages: a diagonal gradient (edge → middle → edge, top right to bottom left),
// one amber line 36 from the top from 8 % to 28 % of the width, and five thin blue lines from the left
// edge to 22 % of the width at 18, 32, 46, 60 and 74 % of the height. Colours from the current theme.
class SignInBackdrop : public QWidget {
  Q_OBJECT

 public:
  explicit SignInBackdrop(QWidget* parent = nullptr);
  static void paint(QPainter& painter, const QRectF& rect, const AppTheme& theme);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The square brand mark, size × size; accessible name "Kivo Auto".
class BrandMark : public QWidget {
  Q_OBJECT

 public:
  explicit BrandMark(int size, QWidget* parent = nullptr);
  static QString resourcePath();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The full logo, width × width·976/1254; accessible name "Kivo Auto — نظام إدارة مراكز صيانة السيارات".
// The lettering follows the theme (dark lettering on light backgrounds) unless a background is named.
class BrandFullLogo : public QWidget {
  Q_OBJECT

 public:
  enum class Background { FollowTheme, Light, Dark };
  static constexpr int kSourceWidth = 1254;
  static constexpr int kSourceHeight = 976;

  explicit BrandFullLogo(int width, Background background = Background::FollowTheme,
                         QWidget* parent = nullptr);
  static QString resourcePath(bool onDark);
  static int heightFor(int width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Background background_;
};

}  // namespace kivo
