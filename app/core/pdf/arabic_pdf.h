// Text preparation for the PDF documents. Every text printed in a PDF passes through ArabicPdf::t first,
// so a number is always written with ASCII digits, whether it came from a formatter, from the service or
// from what a user typed. Shaping and bidirectional ordering are not done here: each text is laid out as a
// right-to-left block by Qt's text engine (HarfBuzz) with the bundled Arabic font.
#pragma once

#include <QFont>
#include <QString>

namespace kivo {

namespace ArabicPdf {

// The text with every Arabic-Indic (U+0660..U+0669) and Extended Arabic-Indic (U+06F0..U+06F9) digit
// replaced by the ASCII digit of the same value. Nothing else changes: letters, spaces, punctuation and
// their order stay as they are.
QString t(const QString& text);

}  // namespace ArabicPdf

namespace PdfArabic {

// The font of every PDF text: the bundled Arabic family (Latin fallback), `points` large on a 72-dpi
// device, bold when asked. The font files are registered once per process (AppFonts).
QFont font(qreal points, bool bold = false);

}  // namespace PdfArabic

}  // namespace kivo
