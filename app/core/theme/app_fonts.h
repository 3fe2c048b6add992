// The bundled fonts. Every text of the program — widgets and PDF documents — is drawn with them, so that
// Arabic is shaped the same on every machine and offscreen tests measure what users see.
#pragma once

#include <QFont>
#include <QStringList>

namespace kivo {

class AppFonts {
 public:
  // Registers the bundled fonts with Qt (once per process; later calls are free). Returns false when
  // a font could not be loaded, which only a broken build causes.
  static bool ensureLoaded();

  // Family list: the Arabic family first, the Latin one for Latin letters, then the system's colour
  // emoji. Naming the emoji family spares the font system a search through every installed family for
  // the one emoji the sign-in title carries; where it is not installed the name is skipped.
  static QStringList families();

  // The font to draw with at `pixelSize`, bold when asked.
  static QFont font(int pixelSize, bool bold = false);

  // Resource paths of the Arabic font files, for writers that embed fonts themselves.
  static QString arabicRegularPath();
  static QString arabicBoldPath();
};

}  // namespace kivo
