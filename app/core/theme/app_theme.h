// AppTheme: one complete look of the program — the tokens of saas_tokens.h for light or for dark — and
// what is derived from it: the QPalette, the one application style sheet and the fonts of the type scale.
//
// The theme in force is process-wide: AppTheme::apply() makes a theme current, installs its palette and
// style sheet on the application, and every widget repaints. Custom-painted components read
// AppTheme::current() in their paint code, so they follow a change without being told. ThemeSwitcher
// (theme_switcher.h) adds the animated change on top of apply().
//
// Style-sheet hooks (dynamic properties that components and screens set on their widgets):
//   kivoText   = "headlineLarge" | "headlineSmall" | "titleLarge" | "titleMedium" | "titleSmall" |
//                "sectionHeading" | "bodyLarge" | "bodyMedium" | "bodySmall" | "labelLarge" | "labelSmall"
//                (QLabel size and weight), with kivoBold = true for bold
//   Labels take their font from these hooks, never from QWidget::setFont: under an application style sheet
//   Qt resets a label's font to its parent's whenever it re-polishes it (a theme change, for one).
//   kivoTone   = "muted" (secondary text colour) | "error" | "primary" | "onHero" | "onHeroMuted"
//   kivoButton = "filled" | "outlined" (the default for QPushButton) | "text"
//   kivoError  = true on a text field that holds an invalid value
//   kivoSurface = "card" (surface, hairline border, radius 16) | "page" (page background) |
//                 "appBar" | "navigation" (surface, flat) on a QFrame, or on a QWidget with
//                 Qt::WA_StyledBackground set
// Use setTextStyle()/setTone()/setButtonKind() rather than naming the properties.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

#include "core/theme/saas_tokens.h"

class QPushButton;
class QWidget;

namespace kivo {

struct AppTheme {
  ThemeMode mode = ThemeMode::Light;
  ColorRoles colors;
  TypeScale type;
  ComponentShapes shapes;
  DecorColors decor;

  bool isDark() const { return mode == ThemeMode::Dark; }

  static const AppTheme& light();
  static const AppTheme& dark();
  static const AppTheme& of(ThemeMode mode);

  // The theme last applied; light before any.
  static const AppTheme& current();
  // Makes `theme` current and installs its palette and style sheet on the application (Fusion style, so
  // the palette is honoured on every platform). Cheap when `theme` is already current.
  static void apply(const AppTheme& theme);

  // Every colour role of every group set (active, inactive, disabled).
  QPalette palette() const;
  // The one style sheet of the program.
  QString styleSheet() const;
  // The bundled font at the size and weight of `style`.
  QFont font(TextStyle style) const;
  // The user's text scale relative to the type scale (1 unless the application font was enlarged).
  static double textScale();
};

// The style-sheet hooks listed above.
void setTextStyle(QWidget* widget, TextStyle style, bool bold = false);
enum class TextTone { Normal, Muted, Error, Primary, OnHero, OnHeroMuted };
void setTone(QWidget* widget, TextTone tone);
enum class ButtonKind { Filled, Outlined, Text };
void setButtonKind(QPushButton* button, ButtonKind kind);
// Marks a text field invalid (error border) or valid again.
void setFieldError(QWidget* field, bool error);

// "rgba(r, g, b, a)" for style sheets.
QString cssColor(const QColor& color);

}  // namespace kivo
