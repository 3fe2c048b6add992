/*
 * Lays out right-to-left text and whole documents for the PDF writer in two phases. TextBox wraps
 * one text into lines at a fixed width and reports its height, so callers can measure before
 * drawing. PdfComposer records each block, table header and row slice as a paint callback at a
 * position on a page, and opens a new page when the body band is full. Nothing is drawn until
 * finish(), which replays each page into a QPdfWriter that writes to an in-memory buffer, adds the
 * header and footer, and passes the bytes through PdfTextMap.
 */
#include "core/pdf/pdf_layout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

#include "core/pdf/arabic_pdf.h"
#include "core/pdf/pdf_text_map.h"

namespace kivo::pdf {

using namespace Qt::StringLiterals;

namespace {

// Arabic letters reach about one size above the baseline (alef with hamza) and 0.4 below it (the tails
// of yeh and meem); 1.4 lines keep two wrapped lines from touching.
constexpr qreal kLineFactor = 1.4;
constexpr qreal kBaselineFactor = 1.02;

// The text as printed: digits folded, and line feeds turned into the line separator, the break that the
// text layout honours.
QString printable(const QString& text) {
  QString out = ArabicPdf::t(text);
  // CRLF is collapsed first; otherwise each "\r\n" would leave a stray "\r" before the separator.
  out.replace(u"\r\n"_s, u"\n"_s);
  out.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
  return out;
}

}  // namespace

qreal lineHeight(qreal size) {
  // A 10-point text gets 14-point lines.
  return size * kLineFactor;
}

TextBox::TextBox(const QString& text, const TextStyle& style, qreal width, QPaintDevice* device)
    : layout_(
          std::make_shared<QTextLayout>(printable(text), PdfArabic::font(style.size, style.bold), device)),
      color_(style.color),
      width_(width) {
  // AlignAbsolute keeps left and right as the physical sides instead of mirroring them for
  // right-to-left text.
  QTextOption option(style.align | Qt::AlignAbsolute);
  option.setTextDirection(Qt::RightToLeft);
  // A word wider than the box is broken inside it instead of overflowing the column.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_->setTextOption(option);
  const qreal step = lineHeight(style.size);
  const qreal baseline = style.size * kBaselineFactor;
  int lines = 0;
  layout_->beginLayout();
  for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
    // A width below one point is raised to one point.
    line.setLineWidth(std::max<qreal>(width, 1));
    // Each line's top is set so that baselines fall exactly `step` apart, whatever the font's
    // ascent. At size 10, baselines land at 10.2, 24.2, 38.2.
    line.setPosition(QPointF(0, lines * step + baseline - line.ascent()));
    ++lines;
  }
  layout_->endLayout();
  // An empty text still reserves one line. Three lines at size 10 give a height of 42.
  height_ = std::max(lines, 1) * step;
  step_ = step;
}

int TextBox::lineCount() const {
  return layout_ ? layout_->lineCount() : 0;
}

void TextBox::draw(QPainter& painter, QPointF topLeft) const {
  if (!layout_) return;
  painter.setPen(color(color_));
  layout_->draw(&painter, topLeft);
}

void TextBox::drawLines(QPainter& painter, QPointF topLeft, int first, int count) const {
  if (!layout_) return;
  painter.setPen(color(color_));
  // The origin is shifted up by the skipped lines, so line `first` lands at topLeft. With first =
  // 2 and a step of 14, the shift is 28.
  const QPointF origin = topLeft - QPointF(0, first * step_);
  // The range is clamped to the lines that exist, so out-of-range arguments draw less or nothing.
  for (int i = std::max(first, 0); i < std::min(first + count, layout_->lineCount()); ++i) {
    layout_->lineAt(i).draw(&painter, origin);
  }
}

qreal naturalWidth(const QString& text, const TextStyle& style, QPaintDevice* device) {
  // Only the digits are folded here; line feeds are measured as they are, and no wrapping is
  // applied.
  return QFontMetricsF(PdfArabic::font(style.size, style.bold), device).horizontalAdvance(ArabicPdf::t(text));
}

PdfComposer::PdfComposer(const QString& title) : buffer_(std::make_unique<QBuffer>()) {
  buffer_->open(QIODevice::WriteOnly);
  writer_ = std::make_unique<QPdfWriter>(buffer_.get());
  // At 72 dpi one device unit is one point, so font sizes, line heights and page coordinates share
  // one unit. Margins are added when drawing, not by the page layout.
  writer_->setResolution(72);
  writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
  writer_->setTitle(title);
  writer_->setCreator(u"Kivo Auto"_s);
  const QRectF page = writer_->pageLayout().fullRectPoints();
  pageWidth_ = page.width();
  pageHeight_ = page.height();
  // The first page exists from the start, so place() always has a pages_.back().
  pages_.emplace_back();
  y_ = bodyTop();
}

PdfComposer::~PdfComposer() = default;

void PdfComposer::setHeader(Block header) {
  header_ = std::move(header);
  // The header's height moves bodyTop(), but y_ is recomputed only while nothing has been placed
  // yet.
  if (pageEmpty_ && pages_.size() == 1) y_ = bodyTop();
}

void PdfComposer::setFooter(qreal height, Footer footer) {
  footerHeight_ = height;
  footer_ = std::move(footer);
}

void PdfComposer::space(qreal points) {
  // Space at the top of a fresh page is dropped.
  if (!pageEmpty_) y_ += points;
}

void PdfComposer::keepSpace(qreal points) {
  // An empty page is never abandoned: a block taller than the body stays where it starts and is
  // clipped in finish().
  if (!pageEmpty_ && y_ + points > bodyBottom()) newPage();
}

void PdfComposer::add(Block block, qreal x) {
  keepSpace(block.height);
  place(x, block.height, std::move(block.paint));
}

void PdfComposer::addTable(std::shared_ptr<const PagedTable> table, qreal x) {
  auto header = [table](QPainter& painter, QPointF at) { table->paintHeader(painter, at); };
  // A table without rows is a single header block.
  if (table->rowCount() == 0) {
    add({table->headerHeight(), header}, x);
    return;
  }
  // The header never ends a page alone; it stays with its first row, or with that row's first
  // line.
  keepSpace(tableOpening(*table));
  place(x, table->headerHeight(), header);
  // freshPage is the room a row has on a new page under the repeated header.
  const qreal freshPage = bodyBottom() - bodyTop() - table->headerHeight();
  bool rowsOnPage = false;
  auto continueOnNextPage = [&] {
    newPage();
    place(x, table->headerHeight(), header);
    rowsOnPage = false;
  };
  for (int row = 0; row < table->rowCount(); ++row) {
    // A row with no lines still gets a one-line slice.
    const int total = std::max(table->rowLines(row), 1);
    int first = 0;
    while (first < total) {
      const int remaining = total - first;
      const qreal room = bodyBottom() - y_;
      // Example: a body of 700 points, a header of 20, a 5-line remainder needing 90 points and
      // only 60 left. Because 90 ≤ 680, the whole remainder moves to the next page instead of
      // splitting.
      if (table->sliceHeight(remaining) > room && rowsOnPage && table->sliceHeight(remaining) <= freshPage) {
        continueOnNextPage();  // the rest of the row fits on a page of its own: keep it whole
        continue;
      }
      int lines = remaining;
      while (lines > 0 && table->sliceHeight(lines) > room) --lines;
      if (lines == 0) {
        if (rowsOnPage) {
          continueOnNextPage();
          continue;
        }
        lines = 1;  // not even one line fits an empty page: draw it anyway rather than loop
      }
      place(x, table->sliceHeight(lines), [table, row, first, lines](QPainter& painter, QPointF at) {
        table->paintRowSlice(painter, row, first, lines, at);
      });
      rowsOnPage = true;
      first += lines;
      // The rest of a split row continues on the next page under a repeated header.
      if (first < total) continueOnNextPage();
    }
  }
}

qreal PdfComposer::tableOpening(const PagedTable& table) const {
  if (table.rowCount() == 0) return table.headerHeight();
  const qreal freshPage = bodyBottom() - bodyTop() - table.headerHeight();
  const qreal first = table.rowHeight(0);
  // When the first row is taller than a fresh page, it will be split anyway, so only its first
  // line is kept with the header.
  return table.headerHeight() + (first <= freshPage ? first : table.sliceHeight(1));
}

void PdfComposer::newPage() {
  pages_.emplace_back();
  y_ = bodyTop();
  pageEmpty_ = true;
}

void PdfComposer::place(qreal x, qreal height, std::function<void(QPainter&, QPointF)> paint) {
  // kMarginX is added here, so `x` in add() and addTable() is relative to the left margin.
  pages_.back().push_back({QPointF(kMarginX + x, y_), std::move(paint)});
  y_ += height;
  pageEmpty_ = false;
}

PdfDocument PdfComposer::finish() {
  QPainter painter;
  // A failed start gives an empty document, which PdfIo::open refuses.
  if (!painter.begin(writer_.get())) return {};
  const int count = int(pages_.size());
  // A row too tall for any page must not run over the footer: the body is clipped to its band (with
  // room for the half of a grid line that lies outside a row).
  const QRectF body(0, bodyTop() - 1, pageWidth_, bodyBottom() - bodyTop() + 2);
  for (int i = 0; i < count; ++i) {
    // The writer starts on its first page, so a new page is requested only for the pages after it.
    if (i > 0 && !writer_->newPage()) {
      painter.end();
      return {};
    }
    painter.fillRect(QRectF(0, 0, pageWidth_, pageHeight_), color(kPaper));
    // The header is painted before the clip is set, so it lies outside the body band.
    if (header_.paint) header_.paint(painter, QPointF(kMarginX, kMarginTop));
    painter.save();
    painter.setClipRect(body);
    for (const Placed& placed : pages_[size_t(i)]) placed.paint(painter, placed.at);
    painter.restore();
    // The footer receives a 1-based page number and the page total.
    if (footer_) footer_(painter, QPointF(kMarginX, bodyBottom()), i + 1, count);
  }
  if (!painter.end()) return {};
  // The page count is the number of pages composed; each one was written above.
  return {PdfTextMap::repairToUnicode(buffer_->data()), count};
}

}  // namespace kivo::pdf
