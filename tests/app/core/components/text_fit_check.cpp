/*
 * Walks the visible widgets under a root and reports each text that does not fit its widget,
 * sticks out of an ancestor, or overlaps a sibling's text. measure() picks a per-type routine that
 * rebuilds the widget's own text layout into a needed size, a room and a text rectangle. check()
 * compares need with room, allowing kSlack pixels. It accepts a deliberately elided text only when
 * the tool tip carries the full text, and sends texts that fit on to the ancestor clipping check.
 * walk() recurses through children, checks sibling overlaps at each level, and for item views
 * checks the cells instead of descending.
 */
#include "text_fit_check.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <optional>

namespace kivo::test {
namespace {

// One pixel of tolerance in every comparison: a need of 101 in a room of 100 passes, 102 is
// reported.
constexpr int kSlack = 1;  // rounding of fractional advances

// What one widget shows and what it needs.
struct Measure {
  // The text named in an issue; check() also compares it with the tool tip when the widget
  // declares elision.
  QString text;
  QSize need;      // the text's size with the widget's own padding, compared with `room`
  QSize room;      // the room the widget gives the text
  QRect textRect;  // where the text lies in the widget, for the check against the ancestors
  QString what;    // "text", "placeholder", ...
};

// Produces ClassName, or ClassName#objectName when the widget has a name, e.g. QLabel#title.
QString segment(const QWidget* w) {
  const QString cls = QString::fromLatin1(w->metaObject()->className());
  return w->objectName().isEmpty() ? cls : cls + u'#' + w->objectName();
}

// Prepends each ancestor so the leaf comes last, e.g. QWidget/QWidget/QLabel. It stops after root,
// or at the top-level widget when root is not an ancestor.
QString pathOf(const QWidget* w, const QWidget* root) {
  QStringList parts;
  for (const QWidget* p = w; p != nullptr; p = p->parentWidget()) {
    parts.prepend(segment(p));
    if (p == root) break;
  }
  return parts.join(u'/');
}

QString sizeText(const QSize& s) {
  return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Qt's own parts (spin box editors, calendar buttons) are the toolkit's business.
bool isInternal(const QWidget* w) {
  // walk() skips only this widget's own check; its children are still visited.
  return w->objectName().startsWith(u"qt_");
}

// AutoText is decided from the current text with Qt::mightBeRichText. Any other format, such as
// RichText or MarkdownText, counts as rich.
bool isRich(const QLabel* label) {
  switch (label->textFormat()) {
    case Qt::PlainText:
      return false;
    case Qt::AutoText:
      return Qt::mightBeRichText(label->text());
    default:
      return true;
  }
}

std::optional<Measure> measureLabel(const QLabel* label) {
  // Labels with no text, or showing a pixmap or movie, have nothing to measure. textRect starts as
  // the whole label, and only the plain-text path narrows it.
  if (label->text().isEmpty() || !label->pixmap().isNull() || label->movie() != nullptr) return {};
  Measure m{label->text(), {}, {}, label->rect(), QStringLiteral("text")};
  // Rich text is left to the label's own hints. When wrapped, the width is the longest unbreakable
  // run (minimumSizeHint) and the height is what the current width needs; otherwise sizeHint gives
  // both. The room is the whole label.
  if (isRich(label)) {
    if (label->wordWrap()) {
      m.need = {label->minimumSizeHint().width(), label->heightForWidth(label->width())};
    } else {
      m.need = label->sizeHint();
    }
    m.room = label->size();
    return m;
  }
  // The label's own plain-text layout: the contents rect less its margin and indent.
  const QFontMetrics fm = label->fontMetrics();
  QRect room =
      label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  int indent = label->indent();
  // A negative indent is automatic: with a frame it is half the advance of 'x' less the margin;
  // without a frame it stays negative and removes nothing.
  if (indent < 0 && label->frameWidth() > 0) indent = fm.horizontalAdvance(u'x') / 2 - label->margin();
  // The indent shortens only the width; the room keeps its left edge.
  if (indent > 0) room.setWidth(room.width() - indent);
  int flags = int(label->alignment()) | Qt::TextExpandTabs;
  if (label->wordWrap()) flags |= Qt::TextWordWrap;
  // Without wrapping, the layout box is effectively unbounded, so the bounding box is the text's
  // natural extent. With wrapping, lines break at the room's width (at least 1) and the height
  // grows. A single word wider than the room still overflows the width.
  const int layoutWidth = label->wordWrap() ? std::max(1, room.width()) : 100000;
  const QRect box = fm.boundingRect(QRect(0, 0, layoutWidth, 100000), flags, label->text());
  m.need = box.size();
  m.room = room.size();
  // Places the needed box inside the room by the label's alignment and direction, so the ancestor
  // check sees where the glyphs lie. E.g. a left-aligned 150-wide text in a label at x 40 spans
  // 40..189 in a parent only 100 wide.
  m.textRect = QStyle::alignedRect(label->layoutDirection(), label->alignment(), m.need, room);
  return m;
}

// The width the style wants for `contents` (padding, frame, indicator), without the minimum width some
// styles give every button: the padding is taken from a large contents size, where no minimum applies.
// The height is the contents' own: buttons are often given a fixed height that eats into their vertical
// padding, which cuts nothing.
QSize styledNeed(const QWidget* w, QStyle::ContentsType type, const QStyleOption& opt, QSize contents) {
  constexpr int kLarge = 1000;
  const QSize big = w->style()->sizeFromContents(type, &opt, contents + QSize(kLarge, 0), w);
  const QSize plain = w->style()->sizeFromContents(type, &opt, contents, w);
  // E.g. a style that adds 20 px of padding but enforces an 80 px minimum: contents 40 gives plain
  // 80 and big 1060, so the need is min(80, 1060 - 1000) = 60.
  return {std::min(plain.width(), big.width() - kLarge), contents.height()};
}

// Shared by push, check and radio buttons: initFrom supplies state, palette, font and direction,
// then text and icon are added.
QStyleOptionButton buttonOption(const QAbstractButton* b) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  return opt;
}

std::optional<Measure> measurePushButton(const QPushButton* b) {
  if (b->text().isEmpty()) return {};
  QStyleOptionButton opt = buttonOption(b);
  if (b->isFlat()) opt.features |= QStyleOptionButton::Flat;
  if (b->menu() != nullptr) opt.features |= QStyleOptionButton::HasMenu;
  if (b->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
  if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
  // Contents as a push button builds them: the icon plus a 4 px gap, then the text with mnemonic
  // handling. The flags set above let the style add its default-button and menu allowances.
  int w = 0;
  int h = 0;
  if (!b->icon().isNull()) {
    w += opt.iconSize.width() + 4;
    h = opt.iconSize.height();
  }
  const QSize text = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
  w += text.width();
  h = std::max(h, text.height());
  // The option's rect holds the contents before the menu indicator so the pixel metric is asked
  // for that size. The indicator then widens only the width.
  opt.rect.setSize({w, h});
  if (b->menu() != nullptr) w += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
  return Measure{b->text(), styledNeed(b, QStyle::CT_PushButton, opt, {w, h}), b->size(), b->rect(),
                 QStringLiteral("text")};
}

std::optional<Measure> measureToolButton(const QToolButton* b) {
  Qt::ToolButtonStyle style = b->toolButtonStyle();
  // FollowStyle is resolved through the style hint before deciding. Icon-only shows no text, and a
  // button with no icon is laid out as text only whatever its style.
  if (style == Qt::ToolButtonFollowStyle)
    style = Qt::ToolButtonStyle(b->style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, b));
  if (b->text().isEmpty() || style == Qt::ToolButtonIconOnly) return {};
  if (b->icon().isNull()) style = Qt::ToolButtonTextOnly;
  QStyleOptionToolButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  opt.toolButtonStyle = style;
  opt.subControls = QStyle::SC_ToolButton;
  if (b->popupMode() == QToolButton::MenuButtonPopup) opt.subControls |= QStyle::SC_ToolButtonMenu;
  if (b->menu() != nullptr || b->popupMode() == QToolButton::MenuButtonPopup)
    opt.features |= QStyleOptionToolButton::HasMenu;
  if (b->popupMode() == QToolButton::MenuButtonPopup) opt.features |= QStyleOptionToolButton::MenuButtonPopup;
  if (b->autoRaise()) opt.state |= QStyle::State_AutoRaise;
  const QFontMetrics fm = b->fontMetrics();
  int w = 0;
  int h = 0;
  if (style != Qt::ToolButtonTextOnly) {
    w = opt.iconSize.width();
    h = opt.iconSize.height();
  }
  QSize text = fm.size(Qt::TextShowMnemonic, b->text());
  // A space's advance is added on each side of the text.
  text.setWidth(text.width() + fm.horizontalAdvance(u' ') * 2);
  // Text under the icon: heights add with a 4 px gap and the width is the wider of the two. Beside
  // the icon: widths add with a gap and the height is the taller. Text only: the text alone.
  if (style == Qt::ToolButtonTextUnderIcon) {
    h += 4 + text.height();
    w = std::max(w, text.width());
  } else if (style == Qt::ToolButtonTextBesideIcon) {
    w += 4 + text.width();
    h = std::max(h, text.height());
  } else {
    w = text.width();
    h = text.height();
  }
  opt.rect.setSize({w, h});
  // Only MenuButtonPopup reserves the indicator's width here; HasMenu alone adds none.
  if (b->popupMode() == QToolButton::MenuButtonPopup)
    w += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
  return Measure{b->text(), styledNeed(b, QStyle::CT_ToolButton, opt, {w, h}), b->size(), b->rect(),
                 QStringLiteral("text")};
}

std::optional<Measure> measureCheck(const QAbstractButton* b, QStyle::ContentsType type) {
  if (b->text().isEmpty()) return {};
  const QStyleOptionButton opt = buttonOption(b);
  // The contents are the style's text rect for the mnemonic text, plus the icon and a gap.
  // CT_CheckBox or CT_RadioButton sizing in styledNeed adds the indicator and spacing.
  QSize contents =
      b->style()->itemTextRect(b->fontMetrics(), QRect(), Qt::TextShowMnemonic, false, b->text()).size();
  if (!b->icon().isNull()) {
    contents.rwidth() += opt.iconSize.width() + 4;
    contents.setHeight(std::max(contents.height(), opt.iconSize.height()));
  }
  return Measure{b->text(), styledNeed(b, type, opt, contents), b->size(), b->rect(), QStringLiteral("text")};
}

std::optional<Measure> measureCombo(const QComboBox* c) {
  // Editable combos are not measured here; an empty current text has nothing to measure.
  if (c->isEditable() || c->currentText().isEmpty()) return {};
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = false;
  opt.frame = c->hasFrame();
  opt.currentText = c->currentText();
  opt.currentIcon = c->itemIcon(c->currentIndex());
  opt.iconSize = c->iconSize();
  opt.subControls = QStyle::SC_All;
  // The room is the style's edit field, the part the current text is drawn in. The need is the
  // text advance plus any icon and a 4 px gap, with the font height as height.
  const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
  const QFontMetrics fm = c->fontMetrics();
  int w = fm.horizontalAdvance(c->currentText());
  if (!opt.currentIcon.isNull()) w += opt.iconSize.width() + 4;
  return Measure{c->currentText(), {w, fm.height()}, field.size(), field, QStringLiteral("current text")};
}

std::optional<Measure> measurePlaceholder(const QLineEdit* e) {
  // The placeholder shows only while the text is empty, so any typed text makes this check pass.
  if (!e->text().isEmpty() || e->placeholderText().isEmpty()) return {};
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.rect = e->rect();
  opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  // The room is the style's contents rect less the text margins, then 2 px on each side.
  QRect room =
      e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
  room.adjust(2, 0, -2, 0);  // the line edit's own horizontal margin
  // Action buttons (clear, show password) take their side of the field.
  for (const QToolButton* side : e->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    if (!side->isVisible()) continue;
    const QRect g = side->geometry();
    // A visible side button in the left half moves the room's left edge past it; one in the right
    // half pulls the right edge in front of it. Hidden buttons take no room.
    if (g.center().x() < room.center().x()) {
      room.setLeft(std::max(room.left(), g.right() + 1));
    } else {
      room.setRight(std::min(room.right(), g.left() - 1));
    }
  }
  const QFontMetrics fm = e->fontMetrics();
  return Measure{e->placeholderText(),
                 {fm.horizontalAdvance(e->placeholderText()), fm.height()},
                 room.size(),
                 room,
                 QStringLiteral("placeholder")};
}

// qobject_cast matches the first type listed, so a subclass is measured as its listed base.
// Unlisted types yield no measure, so they are neither checked nor counted for overlaps.
std::optional<Measure> measure(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return measureLabel(label);
  if (auto* b = qobject_cast<const QPushButton*>(w)) return measurePushButton(b);
  if (auto* b = qobject_cast<const QToolButton*>(w)) return measureToolButton(b);
  if (auto* b = qobject_cast<const QCheckBox*>(w)) return measureCheck(b, QStyle::CT_CheckBox);
  if (auto* b = qobject_cast<const QRadioButton*>(w)) return measureCheck(b, QStyle::CT_RadioButton);
  if (auto* c = qobject_cast<const QComboBox*>(w)) return measureCombo(c);
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return measurePlaceholder(e);
  return {};
}

bool declaresElision(const QWidget* w) {
  // Any value that converts to true marks deliberate elision.
  return w->property(kElidesTextProperty).toBool();
}

// The part of `rect` (in `w`'s coordinates) that its ancestors up to `root` cut off, as a description;
// empty when nothing is cut. Scrolling areas may hold more than they show in the directions they scroll.
QString clippedByAncestors(const QWidget* w, const QRect& rect, const QWidget* root) {
  QRect r = rect;
  const QWidget* child = w;
  // Translates the rect into each parent's coordinates in turn. It stops at a window, whose
  // position is not relative to its parent.
  for (const QWidget* p = w->parentWidget(); p != nullptr; child = p, p = p->parentWidget()) {
    r.translate(child->pos());
    if (child->isWindow()) break;
    bool scrollsX = false;
    bool scrollsY = false;
    // A parent scrolls when it is a scroll area's viewport: always vertically, and horizontally
    // unless that bar is always off.
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        area != nullptr && area->viewport() == p) {
      scrollsX = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
      scrollsY = true;  // the wheel scrolls even without a bar
    }
    const QRect bounds = p->rect();
    // A cut needs the rect to leave the parent by more than kSlack on an axis that the parent
    // cannot scroll.
    const bool cutX = !scrollsX && (r.left() < bounds.left() - kSlack || r.right() > bounds.right() + kSlack);
    const bool cutY = !scrollsY && (r.top() < bounds.top() - kSlack || r.bottom() > bounds.bottom() + kSlack);
    if (cutX || cutY) {
      return QStringLiteral("cut off by %1 (%2 at %3,%4 in a %5 area)")
          .arg(segment(p), sizeText(r.size()))
          .arg(r.x())
          .arg(r.y())
          .arg(sizeText(bounds.size()));
    }
    if (scrollsX || scrollsY) {
      // Inside a scrolling area only what it cannot scroll to matters further up.
      return {};
    }
    // Ancestors above root are not considered.
    if (p == root) break;
  }
  return {};
}

void check(const QWidget* w, const QWidget* root, QList<TextFitIssue>& issues) {
  const std::optional<Measure> m = measure(w);
  if (!m) return;
  // A text too big for its room gets one size issue and no clipping check. With the elision
  // property it passes only when the tool tip equals the full text. Only a text that fits its
  // widget is checked against the ancestors.
  const bool wide = m->need.width() > m->room.width() + kSlack;
  const bool tall = m->need.height() > m->room.height() + kSlack;
  if (wide || tall) {
    if (declaresElision(w)) {
      if (w->toolTip() != m->text) {
        issues.append(
            {pathOf(w, root), m->text,
             QStringLiteral("elided without its full text as tool tip (tool tip \"%1\")").arg(w->toolTip())});
      }
      return;
    }
    issues.append({pathOf(w, root), m->text,
                   QStringLiteral("%1 needs %2, has %3").arg(m->what, sizeText(m->need), sizeText(m->room))});
    return;
  }
  const QString cut = clippedByAncestors(w, m->textRect, root);
  if (!cut.isEmpty()) issues.append({pathOf(w, root), m->text, m->what + u' ' + cut});
}

// The cells of a table or list: the display text of every shown cell against the room the style gives
// it in its column (the item's text rectangle less the style's text margins), and against the width
// the cell's delegate asks for (a delegate that paints its own pill or icon knows what it needs).
void checkCells(const QAbstractItemView* view, const QWidget* root, QList<TextFitIssue>& issues) {
  const QAbstractItemModel* model = view->model();
  if (model == nullptr) return;
  const auto* table = qobject_cast<const QTableView*>(view);
  const QStyle* style = view->style();
  // The text margin per side is the focus frame margin plus one; it comes off both sides of the
  // style's text rectangle.
  const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  for (int row = 0; row < model->rowCount(); ++row) {
    // Hidden rows and columns are skipped only in table views. Only top-level model rows are
    // visited, since indexes are taken without a parent.
    if (table != nullptr && table->isRowHidden(row)) continue;
    for (int column = 0; column < model->columnCount(); ++column) {
      if (table != nullptr && table->isColumnHidden(column)) continue;
      const QModelIndex index = model->index(row, column);
      const QString text = index.data(Qt::DisplayRole).toString();
      const QRect cell = view->visualRect(index);
      // Cells with no display text, or whose visual rect has no width, are skipped.
      if (text.isEmpty() || cell.width() <= 0) continue;
      QStyleOptionViewItem opt;
      opt.initFrom(view);
      opt.rect = cell;
      opt.index = index;
      opt.widget = view;
      opt.text = text;
      opt.features = QStyleOptionViewItem::HasDisplay;
      const QVariant font = index.data(Qt::FontRole);
      opt.font = font.isValid() ? font.value<QFont>() : view->font();
      opt.fontMetrics = QFontMetrics(opt.font);
      opt.textElideMode = view->textElideMode();
      opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
      const int room =
          style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view).width() - 2 * textMargin;
      const int need = opt.fontMetrics.horizontalAdvance(text);
      int asked = 0;
      if (QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index))
        asked = delegate->sizeHint(opt, index).width();
      const QString where = QStringLiteral("%1[%2,%3]").arg(pathOf(view, root)).arg(row).arg(column);
      // Each cell is reported at most once, and the text comes first; the delegate's ask is judged
      // only when the text fits. E.g. text needing 90 in a 60 column gives "cell text needs",
      // while a fitting text whose delegate asks 400 more than a 200 column gives "cell asks for".
      if (need > room + kSlack) {
        issues.append({where, text,
                       QStringLiteral("cell text needs %1, has %2 in a column of %3")
                           .arg(need)
                           .arg(room)
                           .arg(cell.width())});
      } else if (asked > cell.width() + kSlack) {
        issues.append({where, text,
                       QStringLiteral("cell asks for %1, has a column of %2").arg(asked).arg(cell.width())});
      }
    }
  }
}

void checkOverlaps(const QWidget* parent, const QWidget* root, QList<TextFitIssue>& issues) {
  QList<const QWidget*> texts;
  for (const QObject* o : parent->children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    // Only direct child widgets take part: visible, not windows, not qt_*, and with a measure.
    if (w == nullptr || w->isWindow() || !w->isVisible() || isInternal(w)) continue;
    if (measure(w)) texts.append(w);
  }
  for (qsizetype i = 0; i < texts.size(); ++i) {
    for (qsizetype j = i + 1; j < texts.size(); ++j) {
      const QRect common = texts[i]->geometry().intersected(texts[j]->geometry());
      // Each pair is compared once by geometry and reported under the earlier child. E.g. labels
      // at y 0..29 and 20..49, both 120 wide, share 120x10.
      if (common.width() > kSlack && common.height() > kSlack) {
        issues.append({pathOf(texts[i], root), measure(texts[i])->text,
                       QStringLiteral("overlaps %1 (\"%2\") by %3")
                           .arg(pathOf(texts[j], root), measure(texts[j])->text, sizeText(common.size()))});
      }
    }
  }
}

void walk(const QWidget* w, const QWidget* root, QList<TextFitIssue>& issues) {
  // A hidden or empty widget ends the descent for its whole subtree. Windows other than root are
  // not entered.
  if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return;
  if (w != root && w->isWindow()) return;
  if (!isInternal(w)) check(w, root, issues);
  // Item views get their cells checked in place of their children, so editors and the viewport are
  // not measured.
  if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
    checkCells(view, root, issues);
    return;
  }
  checkOverlaps(w, root, issues);
  for (const QObject* o : w->children()) {
    if (auto* child = qobject_cast<const QWidget*>(o)) walk(child, root, issues);
  }
}

}  // namespace

QList<TextFitIssue> findTextFitIssues(QWidget* root) {
  QList<TextFitIssue> issues;
  if (root == nullptr) return issues;
  // Handles pending events first so that layouts and geometries are settled before anything is
  // measured. A null root yields no issues.
  QApplication::processEvents();
  walk(root, root, issues);
  return issues;
}

QString describe(const QList<TextFitIssue>& issues) {
  QStringList lines;
  for (const TextFitIssue& issue : issues)
    lines << QStringLiteral("  %1 \"%2\": %3").arg(issue.path, issue.text, issue.problem);
  return lines.join(u'\n');
}

}  // namespace kivo::test
