// Building blocks behind PdfStudio: the document colours, text measured and drawn for the PDF device, and
// the page flow that cuts a column of blocks into A4 pages, each with the same header and a numbered
// footer. Units are PDF points throughout (the writer runs at 72 dpi, so one device unit is one point).
#pragma once

#include <QColor>
#include <QPdfWriter>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <vector>

#include "core/pdf/pdf_document.h"
#include "core/utils/rgb.h"

class QBuffer;
class QPainter;

namespace kivo::pdf {

// Named colours of the documents.
inline constexpr Rgb kPaper = Rgb::fromHex(0xFFFFFF);
inline constexpr Rgb kInk = Rgb::fromHex(0x17243A);
inline constexpr Rgb kNavy = Rgb::fromHex(0x101D33);
inline constexpr Rgb kMuted = Rgb::fromHex(0x475569);
inline constexpr Rgb kPrimary = Rgb::fromHex(0x2563EB);
inline constexpr Rgb kLine = Rgb::fromHex(0xCBD5E1);
inline constexpr Rgb kSoftBlue = Rgb::fromHex(0xEFF6FF);
inline constexpr Rgb kHeaderText = Rgb::fromHex(0xE0F2FE);
inline constexpr Rgb kSuccess = Rgb::fromHex(0x047857);
inline constexpr Rgb kWarn = Rgb::fromHex(0xB45309);
inline constexpr Rgb kDanger = Rgb::fromHex(0xB91C1C);

inline QColor color(Rgb rgb) {
  return QColor::fromRgb(rgb.argb());
}

struct TextStyle {
  qreal size = 10;  // points
  bool bold = false;
  Rgb color = kInk;
  // Horizontal placement inside the box, taken literally (Qt::AlignRight is the right edge even though
  // the text runs right to left).
  Qt::Alignment align = Qt::AlignRight;
};

// Distance between the lines of a text, and from the top of a line to its baseline. Fixed multiples of
// the size rather than the font's own line metrics, which reserve room for stacked marks that Arabic
// body text never uses and would double the height of every table row.
qreal lineHeight(qreal size);

// One text as a right-to-left block of a given width: every text goes through ArabicPdf::t, is shaped
// with the bundled font and wrapped at word boundaries (inside a word only when the word alone is wider
// than the box). Copies share the laid-out text.
class TextBox {
 public:
  TextBox() = default;
  TextBox(const QString& text, const TextStyle& style, qreal width, QPaintDevice* device);

  qreal width() const { return width_; }
  qreal height() const { return height_; }  // lineCount() lines of lineHeight(size)
  int lineCount() const;
  // Draws the text with the top-left corner of its box at `topLeft`.
  void draw(QPainter& painter, QPointF topLeft) const;
  // Draws only lines [first, first + count) with the top of line `first` at `topLeft`.
  void drawLines(QPainter& painter, QPointF topLeft, int first, int count) const;

 private:
  std::shared_ptr<QTextLayout> layout_;
  Rgb color_;
  qreal width_ = 0;
  qreal height_ = 0;
  qreal step_ = 0;
};

// The width of the text set on one line (after ArabicPdf::t).
qreal naturalWidth(const QString& text, const TextStyle& style, QPaintDevice* device);

// Something of known height that paints itself with its top-left corner at a point.
struct Block {
  qreal height = 0;
  std::function<void(QPainter&, QPointF)> paint;
};

// The drawing of a table cut into pages: the header row, and body rows drawn in slices of whole text
// lines, so that a row taller than a page can run over to the next one.
class PagedTable {
 public:
  virtual ~PagedTable() = default;
  virtual qreal headerHeight() const = 0;
  virtual int rowCount() const = 0;
  // Text lines of the row's tallest cell (at least 1).
  virtual int rowLines(int row) const = 0;
  // Height of a slice of a body row holding `lines` text lines, cell space included.
  virtual qreal sliceHeight(int lines) const = 0;
  virtual void paintHeader(QPainter& painter, QPointF topLeft) const = 0;
  virtual void paintRowSlice(QPainter& painter, int row, int firstLine, int lines, QPointF topLeft) const = 0;

  qreal rowHeight(int row) const { return sliceHeight(rowLines(row)); }
};

// One document under construction. Page: A4 portrait, margins 26 left and right, 24 top, 34 bottom,
// painted white. The header (when set) opens every page; the footer closes every page and is told the
// page's number and the page count. The body flows top to bottom between them.
class PdfComposer {
 public:
  using Footer = std::function<void(QPainter&, QPointF topLeft, int page, int pageCount)>;

  explicit PdfComposer(const QString& title);
  ~PdfComposer();
  PdfComposer(const PdfComposer&) = delete;
  PdfComposer& operator=(const PdfComposer&) = delete;

  // The device every text of this document is measured for.
  QPaintDevice* device() { return writer_.get(); }
  qreal contentLeft() const { return kMarginX; }
  qreal contentWidth() const { return pageWidth_ - 2 * kMarginX; }

  // Set both before the first body block.
  void setHeader(Block header);
  void setFooter(qreal height, Footer footer);

  // Vertical space; swallowed at the top of a page.
  void space(qreal points);
  // Starts a new page unless `points` of body still fit on this one (keeps a title with what follows).
  void keepSpace(qreal points);
  // A block placed whole: on a new page when it does not fit on this one (unless this one is empty).
  // `x` is measured from the left margin.
  void add(Block block, qreal x = 0);
  // A table placed row by row over as many pages as it needs; the header row opens it on every page.
  // A row moves whole to the next page when it does not fit; only a row taller than a whole page is
  // cut, between two of its text lines.
  void addTable(std::shared_ptr<const PagedTable> table, qreal x = 0);
  // The height a table needs free to start on a page: its header row and first row (or the first line
  // of a first row that no page could hold).
  qreal tableOpening(const PagedTable& table) const;

  // Paints all pages and returns the file; an empty document when the writer failed.
  PdfDocument finish();

 private:
  static constexpr qreal kMarginX = 26;
  static constexpr qreal kMarginTop = 24;
  static constexpr qreal kMarginBottom = 34;

  struct Placed {
    QPointF at;
    std::function<void(QPainter&, QPointF)> paint;
  };

  qreal bodyTop() const { return kMarginTop + header_.height; }
  qreal bodyBottom() const { return pageHeight_ - kMarginBottom - footerHeight_; }
  void newPage();
  void place(qreal x, qreal height, std::function<void(QPainter&, QPointF)> paint);

  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QPdfWriter> writer_;
  qreal pageWidth_ = 0;
  qreal pageHeight_ = 0;
  Block header_;
  qreal footerHeight_ = 0;
  Footer footer_;
  std::vector<std::vector<Placed>> pages_;
  qreal y_ = 0;
  bool pageEmpty_ = true;
};

}  // namespace kivo::pdf
