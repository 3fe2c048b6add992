/*
 * Implements a wrapping layout: items fill rows from the reading start and a new row begins when
 * the next item would exceed the available width. One doLayout pass serves two callers.
 * heightForWidth runs it without moving anything, to measure the wrapped height, and setGeometry
 * runs it with apply set, to place the items. Items belong to the layout from addItem until
 * takeAt, and the destructor deletes whatever remains.
 */
#include "core/components/flow_layout.h"

#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace kivo {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setRowAlignment(Qt::Alignment alignment) {
  // Vertical flags are masked off. Only AlignTrailing is tested later, so any other horizontal
  // flag behaves as leading.
  rowAlignment_ = alignment & Qt::AlignHorizontal_Mask;
  // Invalidating forces the next geometry pass to place the rows again with the new start.
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) {
  items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
  // An out-of-range index returns null, which is also what ends the destructor's loop.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const {
  return doLayout(QRect(0, 0, width, 0), false);
}

// The minimum is the largest single item, because rows can always wrap down to one item each.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One row of everything.
  int width = 0;
  int height = 0;
  int visible = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width();
    height = std::max(height, hint.height());
    ++visible;
  }
  // Spacing falls only between visible items. For example, widths 40, 50 and 60 with spacing 8
  // give 150 + 16 = 166.
  if (visible > 1) width += (visible - 1) * hSpacing_;
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
  const bool trailing = rowAlignment_ & Qt::AlignTrailing;

  struct Placed {
    QLayoutItem* item;
    QSize size;
  };
  QList<Placed> row;
  int y = area.y();
  int rowWidth = 0;
  int rowHeight = 0;
  auto flush = [&]() {
    if (row.isEmpty()) return;
    // Offsets are computed reading from the start; the row is then mirrored for right-to-left.
    int x = area.x() + (trailing ? area.width() - rowWidth : 0);
    for (const Placed& p : row) {
      if (apply) {
        // Each item is centred vertically within the tallest item of its row.
        const QRect logical(x, y + (rowHeight - p.size.height()) / 2, p.size.width(), p.size.height());
        p.item->setGeometry(QStyle::visualRect(direction, area, logical));
      }
      x += p.size.width() + hSpacing_;
    }
    y += rowHeight + vSpacing_;
    row.clear();
    rowWidth = 0;
    rowHeight = 0;
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
    // No item is wider than the area; a negative area width is clamped to 0.
    size.setWidth(std::min(size.width(), std::max(0, area.width())));
    // The height is recomputed for the capped width, so a wrapping item grows taller instead of
    // overflowing.
    if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
    const int needed = row.isEmpty() ? size.width() : rowWidth + hSpacing_ + size.width();
    // The first item of a row is always taken, even when it alone fills the width, so the loop
    // never stalls.
    if (!row.isEmpty() && needed > area.width()) flush();
    rowWidth = row.isEmpty() ? size.width() : rowWidth + hSpacing_ + size.width();
    rowHeight = std::max(rowHeight, size.height());
    row.append({item, size});
  }
  flush();
  const int used = y - area.y();
  // flush adds vSpacing after every row, so the last one is removed. For example, rows 20 and 30
  // high with spacing 8 advance y by 66, giving 58 plus the margins.
  return (used > 0 ? used - vSpacing_ : 0) + m.top() + m.bottom();
}

}  // namespace kivo
