/*
 * Builds the staff screens' shared widgets: a sideways-scrolling table card, a responsive grid of
 * summary cards, a pager, a one- or two-column form layout and a date field with a calendar
 * dialog. StaffTable rebuilds its whole grid on every setRows and then fixes its scroll area to
 * the rows' height. StaffStats reuses its cards when the titles are unchanged and lays them out
 * again only when the column count changes. StaffFormLayout answers both height queries and
 * geometry through one arrange pass. StaffDateField shows staffDateValidation errors only once it
 * has been left or validated, and opens StaffDatePicker from a coroutine that checks the field and
 * dialog still exist after the await.
 */
#include "features/employees/ui/staff_kit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/components/app_glyph.h"
#include "core/components/dialog_parts.h"
#include "core/components/elided_text.h"
#include "core/components/stat_cards.h"
#include "core/theme/app_theme.h"
#include "core/theme/saas_tokens.h"
#include "core/utils/app_formatters.h"
#include "features/employees/staff_rules.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

// `text` broken into the lines it takes at `width` with `font`.
QStringList wrappedLines(const QString& text, const QFont& font, int width) {
  // Each newline-separated paragraph is laid out on its own, so a hard break always starts a new
  // line. WrapAtWordBoundaryOrAnywhere lets a word wider than `width` break inside the word
  // instead of overflowing. Each line's slice is trimmed so the spaces at a wrap point are
  // dropped.
  QStringList lines;
  for (const QString& paragraph : text.split(u'\n')) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // An empty paragraph still adds a blank entry, so blank lines in the text count toward a
    // cell's line limit.
    if (paragraph.isEmpty()) lines.append(QString());
  }
  return lines;
}

// The tone comes from the title's StaffTone and the icon from its StaffStatIcon; the icon starts
// as payments, so it is used when no case matches.
PremiumStatStyle styleOf(const QString& title) {
  StatTone tone;
  switch (staffStatStyle(title)) {
    case StaffTone::danger:
      tone = StatTones::red();
      break;
    case StaffTone::warning:
      tone = StatTones::orange();
      break;
    case StaffTone::success:
      tone = StatTones::green();
      break;
    case StaffTone::info:
      tone = StatTones::blue();
      break;
  }
  AppGlyphKind icon = AppGlyphKind::payments;
  switch (staffStatIcon(title)) {
    case StaffStatIcon::technician:
      icon = AppGlyphKind::user;
      break;
    case StaffStatIcon::repair:
      icon = AppGlyphKind::wrench;
      break;
    case StaffStatIcon::payments:
      icon = AppGlyphKind::payments;
      break;
  }
  return {tone.background, tone.backgroundEnd, tone.accent, icon};
}

// Draws a StaffGlyph on a 24-unit grid, stroked like the shared glyphs.
class StaffGlyphEngine : public QIconEngine {
 public:
  explicit StaffGlyphEngine(StaffGlyph glyph) : glyph_(glyph) {}

  // The glyph is drawn in a centred square of the smaller side, scaled so 24 units fill it. The
  // pen width is divided by the same scale, so the stroke keeps AppGlyph::strokeWidth(side) in
  // device pixels: at side 48 the scale is 2 and the pen is half that width in grid units. The
  // colour is read on every paint, so a theme change shows on the next repaint; disabled icons
  // keep 38% of its alpha.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = AppGlyph::toneColor(AppGlyph::Tone::Icon);
    if (mode == QIcon::Disabled) color.setAlphaF(0.38 * color.alphaF());
    const int side = std::min(rect.width(), rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
    painter->scale(side / 24.0, side / 24.0);
    QPen pen(color, AppGlyph::strokeWidth(side) * 24.0 / side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    switch (glyph_) {
      case StaffGlyph::play:
        painter->drawPolygon(QPolygonF({{8, 5}, {19, 12}, {8, 19}}));
        break;
      case StaffGlyph::pause:
        painter->drawRoundedRect(QRectF(6.5, 5, 3.5, 14), 1, 1);
        painter->drawRoundedRect(QRectF(14, 5, 3.5, 14), 1, 1);
        break;
      case StaffGlyph::history: {
        // A clock whose rim ends in an arrow turning back.
        QPainterPath rim;
        const QRectF box(4, 4, 16, 16);
        // The rim starts at 210° and sweeps 320° clockwise (negative in Qt), leaving a 40° gap;
        // the short polyline next to it is the arrow head.
        rim.arcMoveTo(box, 210);
        rim.arcTo(box, 210, -320);
        painter->drawPath(rim);
        painter->drawPolyline(QPolygonF({{3.2, 12.8}, {5.1, 16}, {8.4, 14.6}}));
        // The clock hands: one straight up from the centre (12,12) and one down to the right.
        painter->drawPolyline(QPolygonF({{12, 8}, {12, 12}, {15, 14}}));
        break;
      }
    }
    painter->restore();
  }

  // Plain pixmaps are the scaled path at a device pixel ratio of 1.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // The pixmap holds size × scale device pixels with that device pixel ratio, and painting stays
  // in logical coordinates: a 16×16 request at scale 2 paints a 32×32 pixmap, so high-DPI icons
  // stay sharp.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm((QSizeF(size) * scale).toSize());
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(scale);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }

  // Qt copies icon engines through clone(), so the copy must carry the same glyph.
  QIconEngine* clone() const override { return new StaffGlyphEngine(glyph_); }

 private:
  StaffGlyph glyph_;
};

// The calendar of StaffDateField.
class StaffDatePicker : public QDialog {
 public:
  // The calendar starts at `start`, and selection is limited to 1900-01-01 to 2200-12-31.
  // Activating a date accepts at once, like the choose button; cancel rejects, and date() is read
  // by the caller afterwards.
  StaffDatePicker(const QDate& start, QWidget* parent) : QDialog(parent) {
    setObjectName(u"staff-date-picker"_s);
    const DialogParts parts = buildDialogFrame(this, StaffDateField::pickLabel(), {}, 380);
    calendar_ = new QCalendarWidget(this);
    calendar_->setMinimumDate(QDate(1900, 1, 1));
    calendar_->setMaximumDate(QDate(2200, 12, 31));
    calendar_->setSelectedDate(start);
    calendar_->setGridVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
    parts.content->addWidget(calendar_);
    QPushButton* cancel = addDialogButton(parts, u"إلغاء"_s, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* choose = addDialogButton(parts, u"اختيار"_s, true);
    connect(choose, &QPushButton::clicked, this, &QDialog::accept);
  }
  QDate date() const { return calendar_->selectedDate(); }
  QCalendarWidget* calendar() const { return calendar_; }

 private:
  QCalendarWidget* calendar_;
};

}  // namespace

// The QIcon takes ownership of the new engine.
QIcon staffIcon(StaffGlyph glyph) {
  return QIcon(new StaffGlyphEngine(glyph));
}

// ---- StaffTable

StaffTable::StaffTable(const QStringList& headers, QWidget* parent) : AppCard(parent), headers_(headers) {
  // The vertical scroll bar stays off because fitHeight makes the scroll area as tall as its rows.
  // The setRows({}) call builds the header row and the first host_ right away.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_);
  setRows({});
}

QLabel* StaffTable::textCell(const QString& text, QWidget* parent, int maxLines) {
  const QString shown = text.trimmed().isEmpty() ? u"-"_s : text.trimmed();
  auto* label = new QLabel(parent);
  const QFont font = parent ? parent->font() : QApplication::font();
  QStringList lines = wrappedLines(shown, font, kTextCellWidth);
  maxLines = std::max(1, maxLines);
  if (lines.size() > maxLines) {
    const QString rest = QStringList(lines.mid(maxLines - 1)).join(u' ');
    lines = lines.mid(0, maxLines - 1);
    lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, kTextCellWidth));
    label->setProperty(kElidesTextProperty, true);
    label->setToolTip(shown);
  }
  label->setText(lines.join(u'\n'));
  // Plain text, so text that looks like markup is shown as typed.
  label->setTextFormat(Qt::PlainText);
  label->setAccessibleName(shown);
  return label;
}

// Header labels sit in grid row 0, and each data row uses two grid rows: a divider, then its
// cells. A missing or null cell becomes a "-" text cell. rows_ keeps only the cells, one list per
// row with one widget per header.
void StaffTable::setRows(const QList<QList<QWidget*>>& rows) {
  // A fresh grid each time: the old one goes with every cell in it.
  if (host_) host_->deleteLater();
  host_ = new QWidget(scroll_);
  host_->setAutoFillBackground(false);
  auto* grid = new QGridLayout(host_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(8);
  for (int c = 0; c < headers_.size(); ++c) {
    auto* header = new QLabel(headers_.at(c), host_);
    setTextStyle(header, TextStyle::LabelLarge, true);
    setTone(header, TextTone::Muted);
    grid->addWidget(header, 0, c, Qt::AlignLeading | Qt::AlignVCenter);
  }
  rows_.clear();
  int gridRow = 1;
  for (const QList<QWidget*>& row : rows) {
    auto* rule = new QFrame(host_);
    rule->setFrameShape(QFrame::HLine);
    rule->setProperty("kivoDivider", true);
    rule->setObjectName(u"staff-table-rule"_s);
    // The divider also spans the extra stretch column, so it runs the full width of the card.
    grid->addWidget(rule, gridRow++, 0, 1, int(headers_.size()) + 1);
    QList<QWidget*> cells;
    for (int c = 0; c < headers_.size(); ++c) {
      QWidget* w = c < row.size() ? row.at(c) : nullptr;
      if (!w) w = textCell(QString(), host_);
      w->setParent(host_);
      grid->addWidget(w, gridRow, c, Qt::AlignLeading | Qt::AlignVCenter);
      cells.append(w);
    }
    ++gridRow;
    rows_.append(cells);
  }
  // An empty stretch column after the last header keeps the real columns at their natural width,
  // packed to the leading side.
  grid->setColumnStretch(int(headers_.size()), 1);
  // A stretch row under the last row keeps the rows packed at the top.
  grid->setRowStretch(gridRow, 1);
  scroll_->setWidget(host_);
  // On the card's surface: setWidget() gives the grid the window colour.
  host_->setAutoFillBackground(false);
  fitHeight();
}

// Indexes count data rows only, not dividers or headers; anything out of range gives null.
QWidget* StaffTable::cell(int row, int column) const {
  if (row < 0 || row >= rows_.size() || column < 0 || column >= rows_.at(row).size()) return nullptr;
  return rows_.at(row).at(column);
}

void StaffTable::resizeEvent(QResizeEvent* event) {
  AppCard::resizeEvent(event);
  fitHeight();
}

// The scroll area is fixed at the grid's hinted height, plus the horizontal bar's height only when
// the grid's minimum width exceeds the viewport. It runs again on every resize because width
// decides whether that bar appears.
void StaffTable::fitHeight() {
  if (!host_) return;
  // As tall as the rows: the page scrolls up and down, the table only sideways.
  const int content = host_->sizeHint().height();
  const bool sideways = host_->minimumSizeHint().width() > scroll_->viewport()->width();
  const int bar = sideways ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
  scroll_->setFixedHeight(content + bar);
}

// ---- StaffStats

StaffStats::StaffStats(QWidget* parent) : QWidget(parent) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(kGap);
}

// For example, a width of 800 gives 2 columns and 1000 gives 4.
int StaffStats::columnsFor(int width) {
  if (width >= 1000) return 4;
  if (width >= 550) return 2;
  return 1;
}

// When the count and the titles match in order, only the values change and the cards and layout
// are kept; an empty list with no cards also counts as a match. Otherwise every card is recreated
// with a style from its title, and columns_ is reset to 0 so place() lays them out again.
void StaffStats::setStats(const QList<QPair<QString, QString>>& stats) {
  const bool sameTitles =
      cards_.size() == stats.size() &&
      std::equal(cards_.begin(), cards_.end(), stats.begin(),
                 [](AppSummaryCard* card, const auto& s) { return card->title() == s.first; });
  if (sameTitles) {
    for (int i = 0; i < stats.size(); ++i) cards_.at(i)->setValue(stats.at(i).second);
    return;
  }
  qDeleteAll(cards_);
  cards_.clear();
  for (const auto& [title, value] : stats) {
    const PremiumStatStyle style = styleOf(title);
    auto* card = new AppSummaryCard({title, value, style, style.icon}, this);
    card->setObjectName(u"staff-stat"_s);
    cards_.append(card);
  }
  columns_ = 0;
  place();
}

void StaffStats::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Nothing is done when the column count is unchanged and the grid holds exactly the current cards.
// Stretch is cleared for all four possible columns so a narrower layout leaves no stretched empty
// column. Cards fill row by row: 5 cards at 2 columns go in rows (0,1), (2,3), then card 4 alone
// at row 2, column 0.
void StaffStats::place() {
  const int columns = columnsFor(width());
  if (columns == columns_ && grid_->count() == cards_.size()) return;
  columns_ = columns;
  for (AppSummaryCard* card : cards_) grid_->removeWidget(card);
  for (int c = 0; c < 4; ++c) grid_->setColumnStretch(c, c < columns ? 1 : 0);
  for (int i = 0; i < cards_.size(); ++i) grid_->addWidget(cards_.at(i), i / columns, i % columns);
}

// ---- StaffPager

StaffPager::StaffPager(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  summary_ = new QLabel(this);
  summary_->setObjectName(u"staff-pager-summary"_s);
  setTone(summary_, TextTone::Muted);
  row->addWidget(summary_);
  row->addStretch(1);
  previous_ = new QPushButton(u"السابق"_s, this);
  previous_->setObjectName(u"staff-pager-previous"_s);
  setButtonKind(previous_, ButtonKind::Outlined);
  next_ = new QPushButton(u"التالي"_s, this);
  next_->setObjectName(u"staff-pager-next"_s);
  setButtonKind(next_, ButtonKind::Outlined);
  row->addWidget(previous_);
  row->addWidget(next_);
  // The buttons only request a page; page_ changes when the owner calls setPage.
  connect(previous_, &QPushButton::clicked, this, [this] { Q_EMIT pageRequested(page_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { Q_EMIT pageRequested(page_ + 1); });
  setPage(1, 0);
}

// Next is enabled while the shown pages hold fewer records than the total: with 25 per page and 60
// records, page 2 covers 50 < 60 so Next is on, and page 3 covers 75 so it is off.
void StaffPager::setPage(int page, qint64 total) {
  page_ = page;
  total_ = total;
  summary_->setText(QString::number(total) + u" سجل · صفحة "_s + QString::number(page));
  previous_->setEnabled(page >= 2);
  next_->setEnabled(qint64(page) * kStaffPageSize < total);
}

// ---- StaffFormLayout

StaffFormLayout::StaffFormLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(kGap);
}

// Layout items are owned here and deleted one by one until takeAt returns null.
StaffFormLayout::~StaffFormLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// invalidate() makes the parent lay the items out again on the next pass.
void StaffFormLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  invalidate();
}

QLayoutItem* StaffFormLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* StaffFormLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  QLayoutItem* item = items_.takeAt(index);
  invalidate();
  return item;
}

// The width is the widest visible item's hint plus margins, and the height is what arrange gives
// at that width. Below 580 that means one column, so a narrow form hints at its single-column
// height.
QSize StaffFormLayout::sizeHint() const {
  int width = 0;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) width = std::max(width, item->sizeHint().width());
  }
  const QMargins m = contentsMargins();
  width += m.left() + m.right();
  return {width, heightForWidth(width)};
}

QSize StaffFormLayout::minimumSize() const {
  int width = 0;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
  }
  const QMargins m = contentsMargins();
  width += m.left() + m.right();
  return {width, heightForWidth(width)};
}

// A measuring pass of arrange: nothing is moved and the rect's height is ignored.
int StaffFormLayout::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

void StaffFormLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Visible items are taken in order, two to a row at 580 and wider, otherwise one. Each row is as
// tall as its tallest item, and each item gets its own height capped at that, aligned to the top
// of the row. Positions are computed left to right and mirrored by visualRect for the parent's
// direction, right to left when there is no parent. At 616 wide each column is (616−16)/2 = 300
// and the second starts 316 from the left edge, so under right to left the first item sits on the
// right.
int StaffFormLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const bool two = twoColumnsAt(area.width());
  const int columnWidth = two ? (area.width() - kGap) / 2 : area.width();
  const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::RightToLeft;
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) shown.append(item);
  }
  const int perRow = two ? 2 : 1;
  int y = area.top();
  for (int first = 0; first < shown.size(); first += perRow) {
    int rowHeight = 0;
    for (int i = first; i < std::min<int>(first + perRow, int(shown.size())); ++i) {
      QLayoutItem* item = shown.at(i);
      const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
      rowHeight = std::max(rowHeight, h);
    }
    if (apply) {
      for (int i = first; i < std::min<int>(first + perRow, int(shown.size())); ++i) {
        QLayoutItem* item = shown.at(i);
        const int x = area.left() + (i - first) * (columnWidth + kGap);
        const int h =
            item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
        const QRect logical(x, y, columnWidth, std::min(h, rowHeight));
        item->setGeometry(QStyle::visualRect(direction, area, logical));
      }
    }
    y += rowHeight + kGap;
  }
  if (!shown.isEmpty()) y -= kGap;
  // The trailing gap is removed and the margins are added back: rows of 40 and 60 give 40+16+60 =
  // 116 plus the top and bottom margins.
  return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

// ---- StaffDateField

const QString& StaffDateField::pickLabel() {
  // One shared label serves as the button's tool tip and accessible name and as the picker
  // dialog's title.
  static const QString label = u"اختيار التاريخ"_s;
  return label;
}

// touched_ starts false, so no error shows until the field has been left, validated or picked with
// after that. The error label starts hidden.
StaffDateField::StaffDateField(const QString& label, bool required, bool enabled, QWidget* parent)
    : QWidget(parent), required_(required) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  caption_ = new QLabel(label, this);
  setTextStyle(caption_, TextStyle::LabelLarge, true);
  caption_->setWordWrap(true);
  column->addWidget(caption_);

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(u"staff-date"_s);
  edit_->setAccessibleName(label);
  // Dates are typed and read left to right, as they are written.
  edit_->setLayoutDirection(Qt::LeftToRight);
  edit_->setAlignment(Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter);
  edit_->setPlaceholderText(u"YYYY-MM-DD"_s);
  edit_->setMaxLength(10);
  caption_->setBuddy(edit_);
  row->addWidget(edit_, 1);
  pick_ = new QToolButton(this);
  pick_->setObjectName(u"staff-date-pick"_s);
  pick_->setIcon(AppGlyph::icon(AppGlyphKind::calendar));
  pick_->setToolTip(pickLabel());
  pick_->setAccessibleName(pickLabel());
  pick_->setAutoRaise(true);
  row->addWidget(pick_);
  column->addLayout(row);

  error_ = new QLabel(this);
  setTone(error_, TextTone::Error);
  setTextStyle(error_, TextStyle::BodySmall);
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);

  // textEdited fires only for user typing, so every change signal comes from the user. Errors
  // follow the typing only after the field was touched once.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (touched_) showError();
    Q_EMIT changed(text);
  });
  // Leaving the field is what first makes it show errors.
  connect(edit_, &QLineEdit::editingFinished, this, [this] {
    touched_ = true;
    showError();
  });
  // The task is dropped on purpose: the coroutine runs on by itself, and the click handler returns
  // while the picker is open.
  connect(pick_, &QToolButton::clicked, this, [this] {
    QCoro::Task<void> task = pickDate();
    Q_UNUSED(task);
  });
  setFieldEnabled(enabled);
}

QString StaffDateField::text() const {
  return edit_->text();
}

// QLineEdit::setText does not emit textEdited, so no changed signal follows.
void StaffDateField::setText(const QString& text) {
  edit_->setText(text);
  if (touched_) showError();
}

// The edit becomes read-only rather than disabled, and the pick button is disabled; pickDate also
// returns at once while enabled_ is false.
void StaffDateField::setFieldEnabled(bool enabled) {
  enabled_ = enabled;
  edit_->setReadOnly(!enabled);
  pick_->setEnabled(enabled);
}

void StaffDateField::setRequired(bool required) {
  required_ = required;
  if (touched_) showError();
}

// Computed from the current text and required_ whether or not it is shown.
std::optional<QString> StaffDateField::error() const {
  return staffDateValidation(edit_->text(), required_);
}

std::optional<QString> StaffDateField::shownError() const {
  return touched_ ? error() : std::nullopt;
}

// Forces the field into the touched state, so its error stays visible from then on.
bool StaffDateField::validate() {
  touched_ = true;
  showError();
  return !error().has_value();
}

void StaffDateField::showError() {
  const std::optional<QString> e = shownError();
  error_->setText(e.value_or(QString()));
  error_->setVisible(e.has_value());
  setFieldError(edit_, e.has_value());
}

// The picker opens at the typed date when it parses, else at today's date from
// AppFormatters::syriaNow. After the await the field or the dialog may be gone, so both are
// checked first. The date is read before deleteLater, and only an accepted pick writes the text
// and emits changed.
QCoro::Task<void> StaffDateField::pickDate() {
  if (!enabled_) co_return;
  const QPointer<StaffDateField> self(this);
  const QDate start = staffDate(edit_->text()).value_or(AppFormatters::syriaNow().date());
  auto* dialog = new StaffDatePicker(start, this);
  const QPointer<StaffDatePicker> picker(dialog);
  const int result = co_await showDialog(dialog);
  if (!self || !picker) co_return;
  const QDate picked = picker->date();
  picker->deleteLater();
  if (result != QDialog::Accepted) co_return;
  edit_->setText(staffYmd(picked));
  if (touched_) showError();
  Q_EMIT changed(edit_->text());
}

}  // namespace kivo
