/*
 * Lays out a right-to-left grid table for PDF pages. The constructor measures every header and
 * cell text, splits the given width among the columns, and builds one wrapped TextBox per cell
 * together with each row's line count, so painting only draws boxes already laid out. Through the
 * PagedTable interface the paging code reads the header height, row line counts and slice heights,
 * then calls paintHeader and paintRowSlice, which may draw one row in several slices of its lines.
 * Every paint method places columns from the right edge leftwards, taking widths_ in caption
 * order.
 */
#include "core/pdf/pdf_table.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <numeric>

#include "core/pdf/arabic_pdf.h"

namespace kivo::pdf {

namespace {

constexpr qreal kTextSize = 8.5;
constexpr qreal kPadX = 7;
constexpr qreal kHeaderPadY = 8;
constexpr qreal kBodyPadY = 7;
// Widths measured here and the ones the text layout finds may differ in the last fraction of a point;
// the slack keeps a text measured to fit on one line from wrapping.
constexpr qreal kSlack = 1;

struct Extent {
  qreal line = 0;  // the longest line (texts may hold line feeds)
  qreal word = 0;  // the longest word
};

// Measures the text as ArabicPdf::t returns it. Empty lines and runs of spaces are skipped, so an
// empty text measures 0 for both extents.
Extent measure(const QFontMetricsF& metrics, const QString& text) {
  Extent extent;
  const QString folded = ArabicPdf::t(text);
  for (const QString& line : folded.split(QChar(u'\n'), Qt::SkipEmptyParts)) {
    extent.line = std::max(extent.line, metrics.horizontalAdvance(line));
    for (const QString& word : line.split(QChar(u' '), Qt::SkipEmptyParts)) {
      extent.word = std::max(extent.word, metrics.horizontalAdvance(word));
    }
  }
  return extent;
}

// Example: width 300, three columns, so share 100; least [40,150,30] is capped to [40,100,30] (sum
// 170); most [80,200,60] sums to 340 > 300, so each column gets least plus 130 × (most − least) /
// 170: 70.6, 176.5 and 52.9, adding up to 300.
std::vector<qreal> distribute(std::vector<qreal> least, const std::vector<qreal>& most, qreal width) {
  // One very long word (a chassis number) may not starve the other columns: past an equal share it
  // breaks inside instead.
  const qreal share = width / qreal(least.size());
  for (qreal& w : least) w = std::min(w, share);
  const qreal sumLeast = std::accumulate(least.begin(), least.end(), qreal(0));
  const qreal sumMost = std::accumulate(most.begin(), most.end(), qreal(0));
  std::vector<qreal> widths(most.size());
  for (size_t i = 0; i < widths.size(); ++i) {
    // With most [80,100,60] (sum 240) and width 300, this branch gives 100, 125 and 75.
    if (sumMost <= width) {
      widths[i] = most[i] * width / sumMost;  // everything fits on one line: share the rest alike
    } else {
      widths[i] = least[i] + (width - sumLeast) * (most[i] - least[i]) / (sumMost - sumLeast);
    }
  }
  return widths;
}

}  // namespace

PdfTable::PdfTable(const QStringList& headers, const QList<QStringList>& rows, qreal width,
                   QPaintDevice* device)
    : width_(width) {
  const size_t columns = size_t(headers.size());
  // Without headers the table stays empty: no widths, no header, rowCount() is 0, and the rows are
  // ignored.
  if (columns == 0) return;
  const TextStyle headStyle{kTextSize, true, kPaper, Qt::AlignRight};
  const TextStyle bodyStyle{kTextSize, false, kInk, Qt::AlignRight};
  const QFontMetricsF headMetrics(PdfArabic::font(headStyle.size, headStyle.bold), device);
  const QFontMetricsF bodyMetrics(PdfArabic::font(bodyStyle.size, bodyStyle.bold), device);

  std::vector<qreal> least(columns, 0);
  std::vector<qreal> most(columns, 0);
  auto include = [&](size_t column, const Extent& e) {
    // Both limits include the padding on each side plus the slack, so a cell's text box later gets
    // widths_[c] − 2·kPadX and still keeps the slack.
    least[column] = std::max(least[column], e.word + 2 * kPadX + kSlack);
    most[column] = std::max(most[column], e.line + 2 * kPadX + kSlack);
  };
  for (size_t c = 0; c < columns; ++c) include(c, measure(headMetrics, headers[qsizetype(c)]));
  for (const QStringList& row : rows) {
    for (size_t c = 0; c < columns && c < size_t(row.size()); ++c)
      include(c, measure(bodyMetrics, row[qsizetype(c)]));
  }
  widths_ = distribute(least, most, width);

  qreal tallest = 0;
  for (size_t c = 0; c < columns; ++c) {
    // The text area excludes the padding on both sides; paintHeader offsets each box by kPadX from
    // its column's left edge.
    header_.emplace_back(headers[qsizetype(c)], headStyle, widths_[c] - 2 * kPadX, device);
    tallest = std::max(tallest, header_.back().height());
  }
  headerHeight_ = tallest + 2 * kHeaderPadY;

  body_.reserve(size_t(rows.size()));
  rowLines_.reserve(size_t(rows.size()));
  for (const QStringList& row : rows) {
    std::vector<TextBox> cells;
    cells.reserve(columns);
    // Starts at 1 so a row of empty cells still gets one line of height.
    int lines = 1;
    for (size_t c = 0; c < columns; ++c) {
      // Missing cells become empty strings, so every row holds exactly one box per column, which
      // paintRowSlice pairs with widths_ by index.
      cells.emplace_back(c < size_t(row.size()) ? row[qsizetype(c)] : QString(), bodyStyle,
                         widths_[c] - 2 * kPadX, device);
      lines = std::max(lines, cells.back().lineCount());
    }
    body_.push_back(std::move(cells));
    rowLines_.push_back(lines);
  }
}

qreal PdfTable::sliceHeight(int lines) const {
  // Padding is added for every slice, so a row split across pages gets top and bottom space in
  // each part; three lines come to 3·lineHeight(8.5) + 14.
  return lines * lineHeight(kTextSize) + 2 * kBodyPadY;
}

void PdfTable::paintHeader(QPainter& painter, QPointF topLeft) const {
  painter.fillRect(QRectF(topLeft, QSizeF(width_, headerHeight_)), color(kPrimary));
  qreal right = topLeft.x() + width_;
  for (size_t c = 0; c < header_.size(); ++c) {
    right -= widths_[c];
    header_[c].draw(painter, QPointF(right + kPadX, topLeft.y() + kHeaderPadY));
  }
  paintGrid(painter, topLeft, headerHeight_);
}

void PdfTable::paintRowSlice(QPainter& painter, int row, int firstLine, int lines, QPointF topLeft) const {
  const qreal height = sliceHeight(lines);
  // Parity of the row index (0-based) picks the fill, so the colour stays with the row when it is
  // split across pages.
  painter.fillRect(QRectF(topLeft, QSizeF(width_, height)), color(row % 2 == 0 ? kPaper : kSoftBlue));
  const std::vector<TextBox>& cells = body_[size_t(row)];
  qreal right = topLeft.x() + width_;
  for (size_t c = 0; c < cells.size(); ++c) {
    right -= widths_[c];
    // Each cell draws only its lines from firstLine, `lines` of them, at the same vertical offset
    // in every column.
    cells[c].drawLines(painter, QPointF(right + kPadX, topLeft.y() + kBodyPadY), firstLine, lines);
  }
  paintGrid(painter, topLeft, height);
}

void PdfTable::paintGrid(QPainter& painter, QPointF topLeft, qreal height) const {
  // Each column is stroked as its own rectangle, so neighbouring borders coincide; the brush is
  // cleared so the rectangles do not cover the text drawn before.
  painter.setPen(QPen(color(kLine), 1));
  painter.setBrush(Qt::NoBrush);
  qreal right = topLeft.x() + width_;
  for (qreal w : widths_) {
    right -= w;
    painter.drawRect(QRectF(right, topLeft.y(), w, height));
  }
}

}  // namespace kivo::pdf
