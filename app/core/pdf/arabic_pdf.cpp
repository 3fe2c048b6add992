#include "core/pdf/arabic_pdf.h"

#include "core/theme/app_fonts.h"

namespace kivo {

QString ArabicPdf::t(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u >= 0x0660 && u <= 0x0669) {
      c = QChar(char16_t(u'0' + (u - 0x0660)));
    } else if (u >= 0x06F0 && u <= 0x06F9) {
      c = QChar(char16_t(u'0' + (u - 0x06F0)));
    }
  }
  return out;
}

QFont PdfArabic::font(qreal points, bool bold) {
  AppFonts::ensureLoaded();
  QFont f;
  f.setFamilies(AppFonts::families());
  f.setPointSizeF(points);
  f.setBold(bold);
  // Outlines at their design size: the PDF is scaled by whoever views or prints it, so hinting to a
  // pixel grid would only distort the measured widths.
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace kivo
