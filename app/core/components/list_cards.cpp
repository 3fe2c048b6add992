/*
 * Provides the card form of a list page. ListCardStack keeps a growing pool of ListCard widgets
 * and shows one card per record. Each card has a line per column and a ListActionStrip of icon
 * buttons. Widgets are created only when the pool or the button set grows, or when the column set
 * changes. Otherwise setPage, setRecord and setActions just rewrite texts, icons and visibility.
 * ListElidedText paints its own text, so a long value is cut at the card's width instead of
 * widening it.
 */
#include "core/components/list_cards.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/components/flow_layout.h"
#include "core/components/status_badges.h"
#include "core/theme/app_theme.h"

namespace kivo {

// ---- elided text

ListElidedText::ListElidedText(QWidget* parent) : QWidget(parent) {
  // Expanding horizontally lets the value take whatever width the line leaves after the caption.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ListElidedText::setText(const QString& text) {
  // An unchanged text returns early, skipping the relayout and repaint.
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  setToolTip(text);
  // sizeHint depends on the text, so the layout must be told to ask again.
  updateGeometry();
  update();
}

QSize ListElidedText::sizeHint() const {
  // The preferred width is the full text. The 4 px of extra height matches minimumSizeHint.
  return {fontMetrics().horizontalAdvance(text_), fontMetrics().height() + 4};
}

QSize ListElidedText::minimumSizeHint() const {
  // The widget may shrink down to the ellipsis alone, which is what lets a long value fit the
  // card.
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 4, fontMetrics().height() + 4};
}

void ListElidedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  // The text is elided to the current width at each paint. The full text stays available as the
  // tooltip and accessible name.
  const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
  // visualAlignment turns AlignLeft into right alignment in a right-to-left widget.
  p.drawText(rect(), int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
             shown);
}

// ---- action strip

ListActionStrip::ListActionStrip(QWidget* parent) : QWidget(parent), layout_(new FlowLayout(this, 6, 6)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

void ListActionStrip::setActions(const QList<RowAction>& actions) {
  actions_ = actions;
  // The button pool only grows; surplus buttons are hidden further down rather than deleted.
  while (buttons_.size() < actions.size()) {
    auto* b = new QToolButton(this);
    const int i = int(buttons_.size());
    b->setFixedSize(ListTableDelegate::kButton, ListTableDelegate::kButton);
    b->setIconSize(QSize(ListTableDelegate::kIcon, ListTableDelegate::kIcon));
    b->setAutoRaise(false);
    b->setStyleSheet(QStringLiteral("QToolButton { border-radius: 12px; }"));
    // The lambda captures the index, not the action, and reads actions_ at click time, so a reused
    // button runs the current action. The size check covers a shorter current list.
    connect(b, &QToolButton::clicked, this, [this, i] {
      if (i < actions_.size()) runRowAction(this, actions_.at(i));
    });
    layout_->addWidget(b);
    buttons_.append(b);
  }
  for (int i = 0; i < buttons_.size(); ++i) {
    QToolButton* b = buttons_.at(i);
    if (i >= actions.size()) {
      b->hide();
      continue;
    }
    const RowAction& a = actions.at(i);
    // An invalid colour falls back to the icon's default tone.
    b->setIcon(a.color.isValid() ? AppGlyph::icon(a.icon, a.color) : AppGlyph::icon(a.icon));
    b->setToolTip(a.caption);
    b->setAccessibleName(a.caption);
    b->setEnabled(a.enabled);
    b->show();
  }
}

QList<QToolButton*> ListActionStrip::buttons() const {
  // The first actions_.size() buttons are exactly the ones left visible.
  return buttons_.mid(0, actions_.size());
}

// ---- card

ListCard::ListCard(QWidget* parent) : AppCard(parent), lines_(nullptr), strip_(nullptr) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(8);
  auto* linesHost = new QWidget(this);
  lines_ = new QVBoxLayout(linesHost);
  lines_->setContentsMargins(0, 0, 0, 0);
  lines_->setSpacing(6);
  layout->addWidget(linesHost);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setProperty("kivoDivider", true);
  layout->addWidget(divider);
  strip_ = new ListActionStrip(this);
  layout->addWidget(strip_);
}

void ListCard::rebuildLines(const QList<TableColumnSpec>& columns) {
  // Deleting a row widget also deletes its caption, value and badge, and takes the row out of
  // lines_.
  for (const Line& line : rows_) delete line.row;
  rows_.clear();
  keys_.clear();
  for (const TableColumnSpec& c : columns) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* caption = new QLabel(c.label, row);
    setTextStyle(caption, TextStyle::BodyMedium, true);
    caption->setFixedWidth(captionWidth_);
    caption->setWordWrap(true);  // a long caption takes a second line rather than losing its end
    h->addWidget(caption);
    ListElidedText* value = nullptr;
    AppStatusBadge* badge = nullptr;
    if (c.isStatus) {
      badge = new AppStatusBadge(QString(), row);
      h->addWidget(badge);
      h->addStretch(1);
    } else {
      value = new ListElidedText(row);
      h->addWidget(value, 1);
    }
    lines_->addWidget(row);
    rows_.append({row, caption, value, badge});
    // The key joins the column key, its label and a status marker with a unit separator, so
    // different columns cannot produce the same string. It must match the key built in setRecord.
    keys_.append(c.key + QLatin1Char('\x1f') + c.label + (c.isStatus ? QStringLiteral("*") : QString()));
  }
}

void ListCard::setRecord(const QList<TableColumnSpec>& columns, const Record& record,
                         const QList<RowAction>& actions, int captionWidth) {
  QStringList keys;
  for (const TableColumnSpec& c : columns) {
    keys.append(c.key + QLatin1Char('\x1f') + c.label + (c.isStatus ? QStringLiteral("*") : QString()));
  }
  // The new width is applied before any rebuild; rebuildLines reads captionWidth_, so new rows get
  // it as well.
  if (captionWidth != captionWidth_) {
    captionWidth_ = captionWidth;
    for (const Line& line : rows_) line.caption->setFixedWidth(captionWidth);
  }
  // The lines are rebuilt only when some column's key, label or status flag differs; otherwise the
  // existing widgets are reused.
  if (keys != keys_) rebuildLines(columns);
  for (int i = 0; i < columns.size(); ++i) {
    const QString text = ListRules::cellText(columns.at(i), record);
    // After the key comparison, rows_ matches columns one to one, so index i is valid.
    const Line& line = rows_.at(i);
    if (line.badge) {
      line.badge->setStatus(text);
    } else {
      line.value->setText(text);
    }
  }
  strip_->setActions(actions);
}

QStringList ListCard::lineTexts() const {
  QStringList out;
  for (const Line& line : rows_) {
    out.append(line.caption->text() + QStringLiteral(": ") +
               (line.badge ? line.badge->status() : line.value->text()));
  }
  return out;
}

// ---- stack

ListCardStack::ListCardStack(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
}

void ListCardStack::setPage(const QList<TableColumnSpec>& columns, const QList<Record>& records,
                            const QList<QList<RowAction>>& actions, int captionWidth) {
  // The card pool only grows; cards beyond the current page are hidden.
  while (cards_.size() < records.size()) {
    auto* card = new ListCard(this);
    layout_->addWidget(card);
    cards_.append(card);
  }
  shown_ = int(records.size());
  for (int i = 0; i < cards_.size(); ++i) {
    ListCard* card = cards_.at(i);
    if (i < shown_) {
      // `actions` needs an entry for every record, because at(i) is read for each shown card.
      card->setRecord(columns, records.at(i), actions.at(i), captionWidth);
      card->show();
    } else {
      card->hide();
    }
  }
}

}  // namespace kivo
