// The sign-in pages keep the light look whatever theme the user chose. keepLightLook() gives a page the
// light palette and, while the application shows the dark look, the light style sheet (children and the
// page's dialogs inherit both), and marks it, so custom painting below it can ask lookOf() which theme to
// paint with. Everywhere else lookOf() is the theme in force.
#pragma once

#include <QIcon>

#include "core/components/app_glyph.h"
#include "core/theme/app_theme.h"

class QDialog;
class QLabel;
class QWidget;

namespace kivo {

void keepLightLook(QWidget* page);
// Lets a dialog take its parent page's palette too (windows do not inherit palettes by default).
void inheritLook(QDialog* dialog);
// The theme `widget` is shown in.
const AppTheme& lookOf(const QWidget* widget);
// Lines `label` up with the start of the reading direction (the right in Arabic) whatever its text's own
// direction: a Latin name or login would otherwise sit at the left among Arabic lines.
void alignToStart(QLabel* label);

// A glyph icon in `tone`: fixed to the light look inside a light page, else following the theme at
// paint time.
QIcon lookIcon(const QWidget* widget, AppGlyphKind kind, AppGlyph::Tone tone);

}  // namespace kivo
