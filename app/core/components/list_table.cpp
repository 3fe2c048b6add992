/*
 * Builds a list page's table from records, a per-record list of row actions and column specs.
 * ListPageModel turns the records into cell strings once per page and adds one extra column for
 * actions. ListTableDelegate paints that column as centred icon buttons and status columns as
 * tinted pills, and it tracks which button the mouse is over. ListTableView sizes each column to
 * its widest text and fixes its own height to fit every row. When the columns are wider than the
 * viewport, a second view that shows only the actions column is laid over the end edge. A page
 * goes through ListTableView::setPage into the model, then measureColumns, fitColumns, fitHeight
 * and placePinned in that order; both views share the model but each has its own delegate and
 * hover state.
 */
#include "core/components/list_table.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "core/components/status_badges.h"
#include "core/theme/app_theme.h"

namespace kivo {

// Queues the callback as a zero-delay single shot bound to context, so it runs after the current
// event and is dropped if context is destroyed first. A disabled action or an empty std::function
// queues nothing.
void runRowAction(QObject* context, const RowAction& action) {
  if (!action.enabled || !action.onPressed) return;
  QTimer::singleShot(0, context, action.onPressed);
}

// ---- model

void ListPageModel::setPage(const QList<TableColumnSpec>& columns, const QList<Record>& records,
                            const QList<QList<RowAction>>& actions) {
  // Bracketing the whole replacement in a reset makes every view on this model (the table and the
  // pinned view) reload its rows and columns at once.
  beginResetModel();
  columns_ = columns;
  actions_ = actions;
  texts_.clear();
  texts_.reserve(records.size());
  for (const Record& record : records) {
    QStringList row;
    row.reserve(columns.size());
    // Each cell text is computed once here, and painting, tooltips and measuring read texts_
    // later. The row data() and actionsOf() read at an index comes from texts_ and actions_ at
    // that same index, so actions needs one list per record.
    for (const TableColumnSpec& c : columns) row.append(ListRules::cellText(c, record));
    texts_.append(row);
  }
  endResetModel();
}

int ListPageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(texts_.size());
}

int ListPageModel::columnCount(const QModelIndex& parent) const {
  // The extra last column is the actions column: with 4 specs, columnCount is 5 and column 4 is
  // the actions column (isActionsColumn compares against columns_.size()).
  return parent.isValid() ? 0 : int(columns_.size()) + 1;
}

QVariant ListPageModel::data(const QModelIndex& index, int role) const {
  // The actions column gives no display text. Its accessible text is the row's action captions
  // joined with the separator literal, so buttons drawn only as glyphs still have readable names.
  if (!index.isValid() || isActionsColumn(index.column())) {
    if (role == Qt::AccessibleTextRole && index.isValid()) {
      QStringList captions;
      for (const RowAction& a : actions_.at(index.row())) captions.append(a.caption);
      return captions.join(QStringLiteral("، "));
    }
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    // Tooltip and accessible text reuse the stored display string, so an elided cell still shows
    // its full text on hover.
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
      return texts_.at(index.row()).at(index.column());
    // Status is a property of the column spec, so every cell in a status column is drawn as a
    // pill.
    case kStatusRole:
      return columns_.at(index.column()).isStatus;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant ListPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    // Any section past the specs is the actions column. It gets the fixed caption and is centred,
    // while data headers stay left aligned.
    return section < columns_.size() ? columns_.at(section).label : QStringLiteral(u"إجراءات");
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(section < columns_.size() ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                         : Qt::Alignment(Qt::AlignCenter));
  }
  return {};
}

// ---- delegate

ListTableDelegate::ListTableDelegate(ListPageModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Centres the row of buttons in the cell both ways. Total width is count buttons plus count-1
// gaps. With count 3 in a 172-wide cell at x 0, total is 3×38+2×6 = 126 and left is (172−126)/2 =
// 23, so the slots start at 23, 67 and 111. In right-to-left, action 0 takes slot 2, at 111.
QRect ListTableDelegate::actionRect(const QRect& cell, int count, int i, Qt::LayoutDirection direction) {
  // The max keeps a count of zero from subtracting a gap, giving a total of 0.
  const int total = count * kButton + std::max(0, count - 1) * kButtonGap;
  const int left = cell.left() + (cell.width() - total) / 2;
  const int top = cell.top() + (cell.height() - kButton) / 2;
  // The first action sits at the reading start: the right in a right-to-left table.
  const int slot = direction == Qt::RightToLeft ? count - 1 - i : i;
  return {left + slot * (kButton + kButtonGap), top, kButton, kButton};
}

void ListTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (model_->isActionsColumn(index.column())) {
    // The option is filled from the index and then stripped of its text, so drawControl paints
    // only the row background and hover state.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    paintBackground(painter, base);  // row background and hover
    const AppTheme& theme = AppTheme::current();
    const QList<RowAction>& actions = model_->actionsOf(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < actions.size(); ++i) {
      const RowAction& a = actions.at(i);
      // Shrinking the box by half a pixel on each side puts the 1-pixel antialiased outline on
      // pixel centres.
      const QRectF box = QRectF(actionRect(option.rect, int(actions.size()), i, option.direction))
                             .adjusted(0.5, 0.5, -0.5, -0.5);
      // Only an enabled button that is the hovered one in this exact cell gets the tinted fill;
      // hoverIndex_ and hoverAction_ come from editorEvent.
      const bool hovered = a.enabled && hoverIndex_ == index && hoverAction_ == i;
      painter->setPen(QPen(theme.colors.outlineVariant, 1));
      painter->setBrush(hovered ? SaasTokens::withOpacity(theme.colors.primary, 0.10)
                                : QColor(Qt::transparent));
      painter->drawRoundedRect(box, 12, 12);
      QColor color = a.color.isValid() ? a.color : theme.colors.onSurfaceVariant;
      // A disabled action keeps its outline but its glyph is drawn at 35% alpha, and it never gets
      // the hover fill.
      if (!a.enabled) color.setAlphaF(0.35);
      // A 20×20 glyph square is centred on the button's box.
      const QRectF glyph(box.center().x() - kIcon / 2.0, box.center().y() - kIcon / 2.0, kIcon, kIcon);
      AppGlyph::paint(*painter, glyph, a.icon, color);
    }
    painter->restore();
    return;
  }
  // Status cells get the same background-only pass as the actions cell, and then the pill drawn
  // over it.
  if (index.data(ListPageModel::kStatusRole).toBool()) {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    paintBackground(painter, base);
    paintBadge(painter, option, index.data().toString());
    return;
  }
  // Plain cells are drawn on one line, cut at the right. The changes go on a copy, so the option
  // the view passed in is unchanged.
  QStyleOptionViewItem one = option;
  one.textElideMode = Qt::ElideRight;
  one.features &= ~QStyleOptionViewItem::WrapText;
  QStyledItemDelegate::paint(painter, one, index);
}

// The actions cell reports a fixed 172×56. Other cells report their text advance plus spacing and
// margins, plus 20 for a pill: a 100-px plain text gives 100+22+12 = 134, and a status text gives
// 154.
QSize ListTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (model_->isActionsColumn(index.column()))
    return {ListTableView::kActionsWidth, ListTableView::kRowHeight};
  const bool status = index.data(ListPageModel::kStatusRole).toBool();
  const QFontMetrics fm(status ? badgeFont(option.font) : option.font);
  return {fm.horizontalAdvance(index.data().toString()) + ListTableView::kColumnSpacing +
              ListTableView::kTextMargins + (status ? 2 * kBadgePadH : 0),
          ListTableView::kRowHeight};
}

// Returns the button under pos, or −1 outside the actions column or in a gap. It uses the same
// actionRect as paint, so hits match the drawn buttons. pos must be in the same coordinates as
// option.rect.
int ListTableDelegate::actionAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                const QPoint& pos) const {
  if (!model_->isActionsColumn(index.column())) return -1;
  const int count = int(model_->actionsOf(index.row()).size());
  for (int i = 0; i < count; ++i) {
    if (actionRect(option.rect, count, i, option.direction).contains(pos)) return i;
  }
  return -1;
}

// sizeHint, measureColumns and paintBadge all measure with this font, so their widths agree with
// what is drawn.
QFont ListTableDelegate::badgeFont(const QFont& cellFont) {
  QFont font = cellFont;
  font.setWeight(QFont::DemiBold);
  return font;
}

void ListTableDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option) {
  // The row background and hover only: QStyledItemDelegate::paint would fill the text in again.
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
}

// Draws the status as a rounded pill at the cell's reading start. The text is elided when the pill
// would not fit inside the cell.
void ListTableDelegate::paintBadge(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QString& status) {
  const AppTheme& theme = AppTheme::current();
  const QFont font = badgeFont(option.font);
  const QFontMetrics fm(font);
  // pad is 11, so the pill sits 11 px in from the cell's start edge.
  const int pad = ListTableView::kColumnSpacing / 2;
  // room is the text width left after the pad and the pill margins on both sides. A 150-wide cell
  // leaves 150−22−20 = 108. It is clamped at 0 for narrow cells.
  const int room = std::max(0, option.rect.width() - 2 * pad - 2 * kBadgePadH);
  const int full = fm.horizontalAdvance(status);
  // Shaped Arabic may measure a pixel wider when drawn: a little slack keeps a fitting text whole.
  const QString shown = full <= room ? status : fm.elidedText(status, Qt::ElideRight, room);
  const int textWidth = std::min(full, room) + 2;
  // With a measured width of 60 and room 108, textWidth is 62 and the pill is 82 wide. Its height
  // is the font height plus 12.
  const QSize size(textWidth + 2 * kBadgePadH, fm.height() + 2 * kBadgePadV);
  // At the reading start of the cell, like the other texts.
  const int x = option.direction == Qt::RightToLeft ? option.rect.right() - pad - size.width() + 1
                                                    : option.rect.left() + pad;
  const QRectF pill(x, option.rect.top() + (option.rect.height() - size.height()) / 2.0, size.width(),
                    size.height());
  // Both colours are picked from the status text itself. The fill is that colour at 12% opacity,
  // and the text colour comes from AppStatusBadge::textColor.
  const QColor color = AppStatusBadge::colorOf(status);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(SaasTokens::withOpacity(color, 0.12));
  // A radius of half the height makes both ends full semicircles.
  painter->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  painter->setFont(font);
  painter->setPen(AppStatusBadge::textColor(color, theme));
  // TextDontClip lets the text use the slack pixels without being cut at the pill's edge.
  painter->drawText(pill, Qt::AlignCenter | Qt::TextDontClip, shown);
  painter->restore();
}

// Mouse moves and releases both update the hover state. The viewport is repainted only when the
// hovered cell or button actually changes, which keeps repaints rare.
bool ListTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const int hit = actionAt(option, index, mouse->position().toPoint());
    if (hoverIndex_ != QPersistentModelIndex(index) || hoverAction_ != hit) {
      hoverIndex_ = index;
      hoverAction_ = hit;
      // The delegate's parent is the view it was created for, so this repaints only that view.
      if (auto* view = qobject_cast<QAbstractItemView*>(parent())) view->viewport()->update();
    }
    // A left release on a button runs its action and is consumed. Any other event goes to the base
    // class.
    if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && hit >= 0) {
      // The view is the context, so a queued action is dropped if the view is deleted before it
      // runs.
      runRowAction(parent(), model_->actionsOf(index.row()).at(hit));
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// In the actions column, the tooltip is the caption of the button under the pointer, and it is
// hidden over gaps. The event is consumed either way. Other columns fall through to the base
// class, which shows ToolTipRole, the full cell text.
bool ListTableDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && model_->isActionsColumn(index.column())) {
    const int hit = actionAt(option, index, event->pos());
    if (hit >= 0) {
      QToolTip::showText(event->globalPos(), model_->actionsOf(index.row()).at(hit).caption, view);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- view

ListTableView::ListTableView(QWidget* parent)
    : QTableView(parent),
      model_(new ListPageModel(this)),
      delegate_(new ListTableDelegate(model_, this)),
      pinned_(new QTableView(this)) {
  // The model and delegate are children of this view and are destroyed with it.
  setModel(model_);
  setItemDelegate(delegate_);
  // Mouse tracking makes moves without a pressed button reach editorEvent, which drives the hover
  // state.
  setMouseTracking(true);
  // No selection, editing or focus: cells only display, and presses are handled by the delegate.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  // No vertical bar is needed because fitHeight makes the table tall enough for every row.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  // Fixed sections keep the widths that fitColumns sets, instead of letting the user or the header
  // resize them.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setMinimumSectionSize(40);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A fixed vertical policy goes with the setFixedHeight call in fitHeight.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFrameShape(QFrame::NoFrame);

  // The pinned actions: the same model and rows, its own delegate (hover and presses are per view).
  pinned_->setObjectName(QStringLiteral("kivoPinnedActions"));
  // Sharing the model keeps the rows of both views in step when the page is reset.
  pinned_->setModel(model_);
  // Parenting this delegate to pinned_ makes its repaints and queued actions target the pinned
  // view.
  pinned_->setItemDelegate(new ListTableDelegate(model_, pinned_));
  pinned_->setMouseTracking(true);
  pinned_->setSelectionMode(QAbstractItemView::NoSelection);
  pinned_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pinned_->setFocusPolicy(Qt::NoFocus);
  pinned_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pinned_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pinned_->verticalHeader()->hide();
  pinned_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  pinned_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  pinned_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  pinned_->horizontalHeader()->setHighlightSections(false);
  pinned_->setFrameShape(QFrame::NoFrame);
  // The pinned view stays hidden until placePinned finds that the columns overflow.
  pinned_->hide();
}

void ListTableView::setPage(const QList<TableColumnSpec>& columns, const QList<Record>& records,
                            const QList<QList<RowAction>>& actions) {
  model_->setPage(columns, records, actions);
  // The column count changes with each page, so the pinned view re-hides every column except the
  // actions column each time.
  for (int c = 0; c < model_->columnCount(); ++c) pinned_->setColumnHidden(c, !model_->isActionsColumn(c));
  measureColumns();
}

void ListTableView::measureColumns() {
  // Natural widths: the caption (drawn semi-bold) or the widest shown text, plus the column spacing and
  // the style's own text margins. No upper bound: a cut amount or date would be misread.
  ensurePolished();
  const QFontMetrics body(font());
  const QFontMetrics badge(ListTableDelegate::badgeFont(font()));
  QFont headFont = horizontalHeader()->font();
  headFont.setWeight(QFont::DemiBold);
  const QFontMetrics head(headFont);
  const QList<TableColumnSpec>& columns = model_->columns();
  natural_.clear();
  for (int c = 0; c < columns.size(); ++c) {
    int w = head.horizontalAdvance(columns.at(c).label);
    for (int r = 0; r < model_->rowCount(); ++r) {
      const QString& text = model_->text(r, c);
      w = std::max(w, columns.at(c).isStatus
                          ? badge.horizontalAdvance(text) + 2 * ListTableDelegate::kBadgePadH
                          : body.horizontalAdvance(text));
    }
    // A widest text of 80 gives 80+22+12+4 = 118. No column is narrower than 56. The cost is one
    // measurement per cell on every call.
    natural_.append(std::max(w + kColumnSpacing + kTextMargins + kShapingSlack, 56));
  }
  fitColumns();
  fitHeight();
}

// Returns false for a row or action index out of range or for a disabled action. Otherwise it
// queues the action exactly as a click does and returns true.
bool ListTableView::pressAction(int row, int action) {
  if (row < 0 || row >= model_->rowCount()) return false;
  const QList<RowAction>& actions = model_->actionsOf(row);
  if (action < 0 || action >= actions.size() || !actions.at(action).enabled) return false;
  runRowAction(this, actions.at(action));
  return true;
}

// The sum of the natural widths plus the actions column: the widest the content needs before
// sideways scrolling.
int ListTableView::naturalTotal() const {
  int total = kActionsWidth;
  for (int w : natural_) total += w;
  return total;
}

void ListTableView::fitColumns() {
  const int columns = int(natural_.size());
  // Spread what is left over the data columns; a pixel short of the viewport keeps the scroll bar away.
  const int spare = std::max(0, viewport()->width() - naturalTotal() - 1);
  // Each data column gets an equal share, rounded down: 99 each in the example, giving 299, 249,
  // 279 and 172, for 999 in total. Pixels lost to rounding stay unused.
  for (int c = 0; c < columns; ++c) setColumnWidth(c, natural_.at(c) + (columns > 0 ? spare / columns : 0));
  // With no data columns, all the spare width goes to the actions column.
  setColumnWidth(columns, kActionsWidth + (columns == 0 ? spare : 0));
  pinned_->setColumnWidth(columns, kActionsWidth);
  placePinned();
}

void ListTableView::fitHeight() {
  // The height is the header, all rows and both frame edges. The horizontal bar's height is added
  // when the content is wider than the table, since that bar then appears.
  int h = horizontalHeader()->sizeHint().height() + model_->rowCount() * kRowHeight + 2 * frameWidth();
  if (naturalTotal() > width()) h += horizontalScrollBar()->sizeHint().height();
  setFixedHeight(h);
  placePinned();
}

void ListTableView::placePinned() {
  // The pinned view shows only when there are data columns and their total exceeds the viewport.
  const bool overflows = !natural_.isEmpty() && naturalTotal() > viewport()->width();
  pinned_->setVisible(overflows);
  if (!overflows) return;
  // Over the end edge of the header and the rows (the left in a right-to-left table), not the scroll bar.
  const int height = horizontalHeader()->height() + model_->rowCount() * kRowHeight;
  const int x = isRightToLeft() ? frameWidth() : frameWidth() + viewport()->width() - kActionsWidth;
  pinned_->setGeometry(x, frameWidth(), kActionsWidth, height);
  // Matching header heights keeps the pinned rows level with the table's rows.
  pinned_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
  // A hairline on the side the data columns pass under.
  const QColor line = AppTheme::current().colors.outlineVariant;
  const QString sheet =
      QStringLiteral("QTableView { border: none; border-radius: 0px; %1: 1px solid %2; }")
          .arg(isRightToLeft() ? QStringLiteral("border-right") : QStringLiteral("border-left"),
               cssColor(line));
  // The sheet is set only when it changes, so a resize does not restyle the pinned view.
  if (pinned_->styleSheet() != sheet) pinned_->setStyleSheet(sheet);
  // Raising the pinned view keeps it above the table's viewport, which the data columns scroll
  // through.
  pinned_->raise();
}

void ListTableView::resizeEvent(QResizeEvent* event) {
  // The base call runs first so that the viewport already has its new size when fitColumns reads
  // it.
  QTableView::resizeEvent(event);
  fitColumns();
  fitHeight();
}

void ListTableView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  // Another font (the window's, once the table is placed in it) measures the texts anew; a new look gives
  // the hairline its colour.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // measureColumns goes on to call fitColumns and fitHeight.
    measureColumns();
  } else if (event->type() == QEvent::PaletteChange) {
    // A palette change needs only the hairline recoloured, which placePinned does.
    placePinned();
  }
}

}  // namespace kivo
