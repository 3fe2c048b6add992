// Extractable Arabic in the PDF files Qt writes.
//
// Qt's PDF engine tells readers which characters each glyph stands for through a ToUnicode map per font,
// built by asking the font which code point leads to the glyph and keeping the lowest one. For shaped
// Arabic that is the presentation form (U+FE8E "alef, final form") rather than the letter written
// (U+0627), the lam-alef ligature becomes one code point (U+FEFB), and the space glyph reads back as a
// tab. Copying, searching or extracting text from such a file gives presentation-form garbage.
//
// repairToUnicode() rewrites those maps once the document is finished:
//   - a presentation form becomes the letters it stands for (its compatibility decomposition);
//   - a glyph that stands for several letters (lam-alef) lists them right to left: text extractors
//     spread a glyph's characters left to right over its width and then reverse each right-to-left run
//     as a whole, so the letters read back in the order they were written;
//   - a control character (tab, line feed, ...) given for a glyph becomes a space.
// Only the ToUnicode streams change; what is drawn stays byte for byte the same. A file that is not laid
// out the way Qt writes it (one cross-reference table, uncompressed maps) is returned unchanged.
#pragma once

#include <QByteArray>
#include <QString>

namespace kivo::PdfTextMap {

QByteArray repairToUnicode(const QByteArray& pdf);

// The text readers should get for a glyph that Qt mapped to `mapped`, by the rules above.
QString readableText(const QString& mapped);

}  // namespace kivo::PdfTextMap
