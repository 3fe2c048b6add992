// Puts a widget test in the state the module's entry leaves the application in: the bundled fonts, the
// Arabic locale, right to left, the compiled-in resources, and the given theme applied.
#pragma once

#include <QApplication>
#include <QLocale>

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/ui_resources.h"

namespace kivo::test {

inline void prepareUi(ThemeMode mode = ThemeMode::Light) {
  AppFonts::ensureLoaded();
  QApplication::setFont(AppFonts::font(14));
  QApplication::setLayoutDirection(Qt::RightToLeft);
  QLocale::setDefault(QLocale(QLocale::Arabic));
  initUiResources();
  AppTheme::apply(AppTheme::of(mode));
}

}  // namespace kivo::test
