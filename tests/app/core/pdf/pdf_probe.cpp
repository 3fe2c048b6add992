/*
 * Implements PdfProbe by writing a PdfDocument's bytes to a file and running poppler's
 * command-line tools on it, one process per query. pdfinfo gives the page count, pdftotext the
 * plain and boxed text, pdftoppm a PNG of one page and pdffonts the font list. Each query runs its
 * tool again, so nothing is cached between calls. A tool that fails, or runs past two minutes,
 * yields an empty string. Free helpers check whole words in order, detect Arabic-Indic digits and
 * count pixels near a colour.
 */
#include "pdf_probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cstdlib>

namespace kivo::test {

using namespace Qt::StringLiterals;

// The file goes in the probe's own temporary folder unless KIVO_PDF_OUT names a folder that exists
// or can be made. ok_ is true only for a non-empty document written in full.
PdfProbe::PdfProbe(const PdfDocument& document, const QString& name) {
  const QString out = qEnvironmentVariable("KIVO_PDF_OUT");
  QString folder = dir_.path();
  if (!out.isEmpty() && QDir().mkpath(out)) folder = out;
  path_ = folder + u"/"_s + name + u".pdf"_s;
  QFile file(path_);
  ok_ = !document.isEmpty() && file.open(QIODevice::WriteOnly) &&
        file.write(document.bytes) == document.bytes.size();
}

QString PdfProbe::run(const QString& program, const QStringList& arguments) const {
  QProcess process;
  process.start(program, arguments);
  // A timeout or a non-zero exit gives an empty string. Callers then see no pages (-1), no text or
  // no words.
  if (!process.waitForFinished(120000) || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

int PdfProbe::pages() const {
  // Finds the "Pages:" line anywhere in pdfinfo's report and returns -1 when it is absent, as when
  // pdfinfo failed.
  static const QRegularExpression kPages(u"^Pages:\\s+(\\d+)"_s, QRegularExpression::MultilineOption);
  const auto m = kPages.match(run(u"pdfinfo"_s, {path_}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString PdfProbe::text(int page) const {
  // -f and -l with the same number limit the output to one page, and the final "-" sends it to
  // standard output.
  QString text = run(u"pdftotext"_s, {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
                                      u"-enc"_s, u"UTF-8"_s, path_, u"-"_s});
  // Removes the directional marks, embeddings, overrides and isolates, so comparisons see only the
  // letters.
  static const QRegularExpression kMarks(u"[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"_s);
  return text.remove(kMarks);
}

QString PdfProbe::flatText(int page) const {
  return text(page).simplified();
}

QList<PdfProbe::Word> PdfProbe::words(int page) const {
  const QString html = run(u"pdftotext"_s, {u"-bbox"_s, u"-f"_s, QString::number(page), u"-l"_s,
                                            QString::number(page), u"-enc"_s, u"UTF-8"_s, path_, u"-"_s});
  QList<Word> words;
  QXmlStreamReader xml(html);
  while (!xml.atEnd()) {
    // Only <word> start elements carry boxes. readElementText then reads the word and moves past
    // its end tag.
    if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"word"_s) continue;
    const auto a = xml.attributes();
    const qreal x0 = a.value(u"xMin"_s).toDouble(), y0 = a.value(u"yMin"_s).toDouble();
    const qreal x1 = a.value(u"xMax"_s).toDouble(), y1 = a.value(u"yMax"_s).toDouble();
    words.append({xml.readElementText(), QRectF(QPointF(x0, y0), QPointF(x1, y1))});
  }
  return words;
}

QImage PdfProbe::image(int page, int dpi) const {
  // With -singlefile, pdftoppm writes prefix.png with no page suffix. The prefix is the PDF path
  // without ".pdf", followed by -p and the page number.
  const QString prefix = path_.chopped(4) + u"-p"_s + QString::number(page);
  run(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, QString::number(dpi), u"-f"_s, QString::number(page), u"-l"_s,
                      QString::number(page), u"-singlefile"_s, path_, prefix});
  // RGB32 gives countColor pixels it can read directly as QRgb.
  return QImage(prefix + u".png"_s).convertToFormat(QImage::Format_RGB32);
}

QString PdfProbe::fonts() const {
  return run(u"pdffonts"_s, {path_});
}

namespace {

// Whether `inside` and `outside` would continue one word: letters continue letters, digits digits
// (poppler may glue a number to the Arabic word beside it, so a digit next to a letter is a boundary).
bool continues(QChar inside, QChar outside) {
  // Example: searching "12" in "ab12c", the 'b' before it is a letter and '1' is a digit, so the
  // match does not continue a word. A '3' before it would continue it.
  return (inside.isLetter() && outside.isLetter()) || (inside.isDigit() && outside.isDigit());
}

}  // namespace

bool wordsInOrder(const QString& text, const QString& phrase) {
  qsizetype from = 0;
  // from moves past each match, so each next word must start after the previous one ends.
  for (const QString& word : phrase.split(QChar(u' '), Qt::SkipEmptyParts)) {
    // whole words only: the match may not continue a longer word on either side
    qsizetype at = from;
    for (;;) {
      at = text.indexOf(word, at);
      if (at < 0) return false;
      const bool startOk = at == 0 || !continues(word.front(), text.at(at - 1));
      const qsizetype end = at + word.size();
      const bool endOk = end == text.size() || !continues(word.back(), text.at(end));
      if (startOk && endOk) break;
      // A match inside a longer word is skipped by searching again one character further on.
      ++at;
    }
    from = at + word.size();
  }
  return true;
}

bool hasNonAsciiDigit(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) return true;
  }
  return false;
}

int countColor(const QImage& image, QRgb color, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Reads each scan line as a QRgb array, which holds for the RGB32 images image() returns.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (std::abs(qRed(line[x]) - qRed(color)) <= tolerance &&
          std::abs(qGreen(line[x]) - qGreen(color)) <= tolerance &&
          std::abs(qBlue(line[x]) - qBlue(color)) <= tolerance) {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace kivo::test
