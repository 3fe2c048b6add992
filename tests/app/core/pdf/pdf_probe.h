// Reads a finished PDF the way a user's tools do: poppler's pdftotext for the text (what copying and
// searching give), pdftotext -bbox for where each word sits, pdftoppm for the pixels, pdffonts for the
// embedded fonts. Files go to a temporary folder, or to $KIVO_PDF_OUT when set (to look at them).
#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/pdf/pdf_document.h"

namespace kivo::test {

class PdfProbe {
 public:
  struct Word {
    QString text;
    QRectF box;  // points, origin at the page's top-left
  };

  PdfProbe(const PdfDocument& document, const QString& name);

  bool ok() const { return ok_; }
  QString path() const { return path_; }
  int pages() const;  // as pdfinfo counts them

  // The text of one page (1-based) as pdftotext gives it, without the bidi control marks poppler puts
  // around runs of the other direction.
  QString text(int page) const;
  // text() with every run of white space made one space, for phrase checks.
  QString flatText(int page) const;
  QList<Word> words(int page) const;
  QImage image(int page, int dpi = 72) const;
  QString fonts() const;

 private:
  QString run(const QString& program, const QStringList& arguments) const;

  QTemporaryDir dir_;
  QString path_;
  bool ok_ = false;
};

// The phrase's words appear in `text` in the order given (each word whole, logical letter order).
bool wordsInOrder(const QString& text, const QString& phrase);
// True when the text holds an Arabic-Indic or Extended Arabic-Indic digit.
bool hasNonAsciiDigit(const QString& text);
// Number of pixels close to `color` (each channel within `tolerance`).
int countColor(const QImage& image, QRgb color, int tolerance = 6);

}  // namespace kivo::test
