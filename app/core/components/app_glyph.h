// AppGlyph: the program's own line icons, drawn by code on a square of any size.
//
// Style: strokes of 11 % of the size (at least 1.8), round caps and joins, a few small filled details.
// The kinds from `home` to `logout` are the navigation glyphs (`forPath` picks one per route); the kinds
// after them are the symbols that cards, state views and buttons use.
//
// Colour: the one given, else the theme's icon colour (the secondary text colour). QIcons made by icon()
// without a colour follow the theme at paint time, so buttons need nothing redone when it changes.
#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace kivo {

struct AppTheme;

enum class AppGlyphKind {
  // navigation
  home,
  dashboard,
  user,
  car,
  wrench,
  service,
  box,
  truck,
  cart,
  wallet,
  coins,
  receipt,
  chart,
  roadside,
  settings,
  workshop,
  card,
  message,
  logout,
  // symbols
  taskDone,
  payments,
  inventory,
  people,
  analytics,
  inbox,
  warning,
  refresh,
  darkMode,
  lightMode,
  add,
  edit,
  trash,
  print,
  search,
  menu,
  bell,
  chevronLeft,
  chevronRight,
  chevronDown,
  arrowLeft,
  arrowRight,
  close,
  check,
  download,
  filter,
  lock,
  shield,
  eye,
  eyeOff,
  calendar,
  branch,
  shieldCheck,
  openInNew,
  phone,
  plate,
  save,
  banknote,
  dollar,  // the last kind
};

class AppGlyph : public QWidget {
  Q_OBJECT

 public:
  using Kind = AppGlyphKind;

  static constexpr int kDefaultSize = 22;  // the theme's icon size

  // Drawn size × size; an invalid `color` follows the theme.
  explicit AppGlyph(AppGlyphKind kind, int size = kDefaultSize, QColor color = {}, QWidget* parent = nullptr);

  AppGlyphKind kind() const { return kind_; }
  void setKind(AppGlyphKind kind);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {size_, size_}; }

  // The glyph of a route path: the first matching rule (prefix tests unless marked exact):
  //   /platform/workshops workshop, /platform/users user, /platform/subscriptions card,
  //   /platform/reports chart, /platform/broadcast message, /employees user, /customers user, /cars car,
  //   /maintenance-orders wrench, /services service, /products box, /suppliers truck, /purchases cart,
  //   /supplier-debts wallet, /expenses coins, /invoices receipt, /reports chart, /roadside roadside,
  //   exactly /settings settings, exactly /dashboard dashboard; anything else home.
  static AppGlyphKind forPath(const QString& path);

  // Paints `kind` into `square` (its shorter side is the size). An invalid colour paints #0F2742.
  static void paint(QPainter& painter, const QRectF& square, AppGlyphKind kind, const QColor& color);

  // A scalable icon of `kind`: in `color`, or in the theme's icon colour at paint time when it is invalid;
  // faded when disabled.
  static QIcon icon(AppGlyphKind kind, const QColor& color = {});
  // A scalable icon in a colour of the theme in force when it is painted.
  enum class Tone { Icon, Text, Primary, OnPrimary, OutlinedText, Error };
  static QIcon icon(AppGlyphKind kind, Tone tone);
  // The colour of `tone` in the theme in force, or in `theme`.
  static QColor toneColor(Tone tone);
  static QColor toneColor(Tone tone, const AppTheme& theme);

  // The stroke width for a glyph of `size`.
  static double strokeWidth(double size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppGlyphKind kind_;
  int size_;
  QColor color_;
};

}  // namespace kivo
