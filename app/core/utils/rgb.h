// Rgb: an opaque colour as plain data, so the widget-free core can name colours without Qt Gui.
// The UI turns it into a QColor with QColor::fromRgb(argb()) or QColor(name()).
#pragma once

#include <QString>
#include <QtGlobal>

namespace kivo {

struct Rgb {
  quint8 r = 0;
  quint8 g = 0;
  quint8 b = 0;

  static constexpr Rgb fromHex(quint32 rrggbb) {
    return Rgb{quint8((rrggbb >> 16) & 0xFF), quint8((rrggbb >> 8) & 0xFF), quint8(rrggbb & 0xFF)};
  }
  // 0xFFRRGGBB, the layout of QRgb.
  constexpr quint32 argb() const { return 0xFF000000u | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b); }
  // "#RRGGBB" in upper-case hex.
  QString name() const {
    return QStringLiteral("#%1").arg(argb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
  }
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace kivo
