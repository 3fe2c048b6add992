// The table of a list page: a model holding only the shown page (at most ten records), and a delegate
// that paints status cells as badges and the actions cell as a row of 38 × 38 icon buttons.
//
// Cell texts are computed when the page is set (ListRules::cellText), so painting reads stored texts.
// A press on an action button runs its action after the current event (the action may navigate away and
// delete the view).
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "core/components/app_glyph.h"
#include "core/lists/list_rules.h"

namespace kivo {

// One control of a row's actions.
struct RowAction {
  QString caption;  // tooltip
  AppGlyphKind icon = AppGlyphKind::eye;
  std::function<void()> onPressed;
  bool enabled = true;
  QColor color = {};  // the glyph colour; the theme's icon colour when invalid
};

class ListPageModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kStatusRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  // Replaces the columns and the shown rows; `actions` has one list per record.
  void setPage(const QList<TableColumnSpec>& columns, const QList<Record>& records,
               const QList<QList<RowAction>>& actions);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  bool isActionsColumn(int column) const { return column == columns_.size(); }
  const QList<RowAction>& actionsOf(int row) const { return actions_.at(row); }
  const QList<TableColumnSpec>& columns() const { return columns_; }
  QString text(int row, int column) const { return texts_.at(row).at(column); }

 private:
  QList<TableColumnSpec> columns_;
  QList<QStringList> texts_;
  QList<QList<RowAction>> actions_;
};

class ListTableDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kButton = 38;
  static constexpr int kButtonGap = 6;
  static constexpr int kIcon = 20;

  static constexpr int kBadgePadH = 10;  // the status pill's margins, as AppStatusBadge
  static constexpr int kBadgePadV = 6;

  explicit ListTableDelegate(ListPageModel* model, QObject* parent = nullptr);

  // The font of a status pill in a cell drawn with `cellFont`.
  static QFont badgeFont(const QFont& cellFont);
  // Where action `i` of a row is drawn inside the cell `cell` (right to left, centred).
  static QRect actionRect(const QRect& cell, int count, int i, Qt::LayoutDirection direction);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  int actionAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;
  static void paintBackground(QPainter* painter, const QStyleOptionViewItem& option);
  static void paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QString& status);

  ListPageModel* model_;
  QPersistentModelIndex hoverIndex_;
  int hoverAction_ = -1;
};

// The table itself: no vertical scrolling (the page scrolls as a whole), sideways when too wide, rows of
// 56, the actions column 172 wide. Columns are as wide as their widest text (money and dates are never
// cut). When the columns are wider than the view, a second view holding only the actions column is
// pinned over the end edge, so a row's actions never need sideways scrolling; the table's own actions
// column stays as the room the data columns scroll past.
class ListTableView : public QTableView {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 56;
  static constexpr int kActionsWidth = 172;
  static constexpr int kColumnSpacing = 22;
  static constexpr int kTextMargins = 12;  // what the style keeps around a cell's text besides the spacing
  static constexpr int kShapingSlack = 4;  // shaped Arabic may draw a little wider than it measures

  explicit ListTableView(QWidget* parent = nullptr);
  ListPageModel* pageModel() const { return model_; }

  // Sets the page and fits the columns (natural widths, spread over any spare width) and the height.
  void setPage(const QList<TableColumnSpec>& columns, const QList<Record>& records,
               const QList<QList<RowAction>>& actions);

  // Runs action `action` of row `row` as a press would.
  bool pressAction(int row, int action);

  // The view of the actions column pinned over the end edge; shown only while the columns overflow.
  QTableView* pinnedActions() const { return pinned_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void measureColumns();
  void fitColumns();
  void fitHeight();
  void placePinned();
  int naturalTotal() const;

  ListPageModel* model_;
  ListTableDelegate* delegate_;
  QTableView* pinned_;
  QList<int> natural_;
};

// Runs `action` after the current event, unless `context` is gone by then.
void runRowAction(QObject* context, const RowAction& action);

}  // namespace kivo
