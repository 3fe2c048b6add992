// The grid table of the documents. Columns run right to left: the first caption is the rightmost column.
// The header row (white bold 8.5-point text on the primary colour, cell space 7 across and 8 down) opens
// the table on every page; body rows (8.5-point ink, cell space 7 all round) alternate white and soft
// blue, starting white; 1-point grid lines on all sides and between cells; every cell right-aligned and
// wrapped within its column, so a long text makes its row taller instead of running out of the cell.
//
// Column widths share the given width by content: each column gets at least its longest word (so words
// wrap whole when they can), but never more than an equal share for that alone, and the rest in
// proportion to how much wider its longest line is; when every text fits on one line, columns grow in
// proportion to their longest line.
#pragma once

#include <QList>
#include <QStringList>
#include <vector>

#include "core/pdf/pdf_layout.h"

namespace kivo::pdf {

class PdfTable final : public PagedTable {
 public:
  // Rows shorter than the headers get empty cells; cells beyond the headers are not printed.
  PdfTable(const QStringList& headers, const QList<QStringList>& rows, qreal width, QPaintDevice* device);

  // Widths in caption order (the first is the rightmost column); they add up to the table's width.
  const std::vector<qreal>& columnWidths() const { return widths_; }
  const TextBox& cell(int row, int column) const { return body_[size_t(row)][size_t(column)]; }

  qreal headerHeight() const override { return headerHeight_; }
  int rowCount() const override { return int(body_.size()); }
  int rowLines(int row) const override { return rowLines_[size_t(row)]; }
  qreal sliceHeight(int lines) const override;
  void paintHeader(QPainter& painter, QPointF topLeft) const override;
  void paintRowSlice(QPainter& painter, int row, int firstLine, int lines, QPointF topLeft) const override;

 private:
  void paintGrid(QPainter& painter, QPointF topLeft, qreal height) const;

  qreal width_ = 0;
  std::vector<qreal> widths_;
  std::vector<TextBox> header_;
  qreal headerHeight_ = 0;
  std::vector<std::vector<TextBox>> body_;
  std::vector<int> rowLines_;
};

}  // namespace kivo::pdf
