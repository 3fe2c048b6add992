/*
 * Builds the pieces for assigning technicians to a maintenance order: chips, a searchable
 * checklist dialog, a selector that follows the employee options provider, a dialog wrapping that
 * selector for one order, and the order card's section that shows and saves the assignment.
 * Control runs from the section's edit button to OrderEmployeesDialog, whose selector can open
 * EmployeeChoiceDialog. Chosen ids come back through each dialog's working() after an accept. The
 * section then sends the chosen and previous ids through OrderRequests, awaits the reload callback
 * and refreshes the employee providers. Every dialog is awaited through showDialog inside a
 * coroutine, and QPointer checks after each await cover widgets deleted in the meantime.
 */
#include "features/orders/ui/order_employees.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/dialog_parts.h"
#include "core/components/flow_layout.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/theme/app_theme.h"
#include "core/utils/responsive.h"
#include "features/orders/order_requests.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;
using OrderRules::EmployeeIds;

// Only a user who may change this path sees the section's edit button.
const QString kOrdersPath = u"/maintenance-orders"_s;

// A dialog `preferred` wide, narrowed to the window less 64 on a phone-sized window.
int dialogWidth(int preferred, const QWidget* anchor) {
  const QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) return preferred;
  const int width = window->width();
  // Narrowing applies only when the window counts as mobile. For example, preferred 480 in a
  // 360-wide window gives min(480, 296) = 296, while a 240-wide window gives 176, raised to the
  // floor of 200.
  return Responsive::isMobile(width) ? std::max(200, std::min(preferred, width - 64)) : preferred;
}

// The window's height times `share`, for dialogs that must leave the page visible around them.
int windowShare(const QWidget* anchor, double share) {
  const QWidget* window = anchor ? anchor->window() : nullptr;
  // Without a window, 720 is assumed. Share 0.6 of 720 gives 432; a 300-high window gives 180,
  // raised to the 240 floor.
  const int height = window ? window->height() : 720;
  return std::max(240, int(height * share));
}

// A failed read shows in the selector's failure line; the retry itself has nothing more to report.
QCoro::Task<void> reloadOptions(QPointer<StaffFollower> follower) {
  // The follower dies with its selector; a retry after that has nothing to reload.
  if (!follower) co_return;
  co_await follower->reload();
}

// A scroll area that shows its content whole up to `cap` high, then scrolls; its dialog takes the new
// height (a shown window keeps its size otherwise).
void fitScrollArea(QScrollArea* scroll, QWidget* content, int cap) {
  // Before the first layout the viewport may still be narrower than the area, so the larger width
  // is used.
  const int width = std::max(scroll->viewport()->width(), scroll->width());
  // Wrapping content such as flowed chips or word-wrapped rows gets its height for this width;
  // other content gets its size hint.
  const int wanted = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                                                               : content->sizeHint().height();
  // A negative wanted height counts as 0, then 2 is added and the result is clamped to the cap.
  // For example, wanted 300 with cap 262 gives 262, and the rest scrolls.
  scroll->setMinimumHeight(std::min(std::max(wanted, 0) + 2, cap));
  if (QWidget* window = scroll->window()) window->adjustSize();
}

// A scroll area on the dialog's own background.
QScrollArea* plainScrollArea(QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without this the viewport would paint its own fill over the dialog's colour.
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

// Room the dialog frame keeps for its title, the buttons and the margins.
constexpr int kDialogChrome = 170;

QProgressBar* thinBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A 0..0 range makes the bar an endless busy indicator with no percentage, kept to a 4-pixel
  // strip.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(4);
  return bar;
}

}  // namespace

// ---- OrderChip

OrderChip::OrderChip(const QString& text, bool withGlyph, bool removable, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  // The end margin drops to 6 only when the remove button ends the row.
  row->setContentsMargins(12, 5, removable ? 6 : 12, 5);
  row->setSpacing(6);
  if (withGlyph) row->addWidget(new AppGlyph(AppGlyphKind::wrench, 16, QColor(), this));
  label_ = new QLabel(text, this);
  setTextStyle(label_, TextStyle::BodyMedium);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  if (removable) {
    remove_ = new QToolButton(this);
    remove_->setAutoRaise(true);
    remove_->setFocusPolicy(Qt::StrongFocus);
    remove_->setIcon(lookIcon(this, AppGlyphKind::close, AppGlyph::Tone::Icon));
    remove_->setIconSize(QSize(14, 14));
    remove_->setFixedSize(26, 26);
    remove_->setToolTip(u"إزالة"_s);
    // The chip's text is joined to the accessible name so that each remove button can be told
    // apart.
    remove_->setAccessibleName(u"إزالة "_s + text);
    connect(remove_, &QToolButton::clicked, this, &OrderChip::removeRequested);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
  }
  // With a Maximum width the chip never grows past its hint, so the flow layout packs chips at
  // their natural width.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString OrderChip::text() const {
  return label_->text();
}

void OrderChip::paintEvent(QPaintEvent* event) {
  Q_UNUSED(event);
  const ColorRoles& c = lookOf(this).colors;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the 1-pixel pen inside the widget. The radius is half the height up
  // to 16: height 26 gives 12.75, height 40 gives 16.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = std::min(16.0, box.height() / 2);
  painter.setPen(QPen(c.outlineVariant, 1));
  painter.setBrush(c.surfaceContainerLow);
  painter.drawRoundedRect(box, radius, radius);
}

// ---- EmployeeChoiceDialog

EmployeeChoiceDialog::EmployeeChoiceDialog(QList<Record> employees, EmployeeIds selected, QWidget* parent)
    : QDialog(parent), working_(selected) {
  // The dialog is narrowed on a phone-sized window and may be at most 60 % of the window's height.
  const DialogParts parts =
      buildDialogFrame(this, u"اختيار الفنيين المسؤولين"_s, {}, dialogWidth(kWidth, parent));
  setObjectName(u"employee-choice-dialog"_s);
  setMaximumHeight(windowShare(parent, 0.6));

  search_ = new QLineEdit(this);
  search_->setPlaceholderText(u"ابحث بالاسم أو الاختصاص"_s);
  search_->setAccessibleName(u"ابحث بالاسم أو الاختصاص"_s);
  search_->addAction(lookIcon(this, AppGlyphKind::search, AppGlyph::Tone::Icon), QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  parts.content->addWidget(search_);

  scroll_ = plainScrollArea(this);
  auto* list = new QWidget(scroll_);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  for (const Record& employee : employees) {
    // A record without an id cannot enter the id set, so it gets no row.
    const std::optional<qint64> id = OrderRules::employeeId(employee);
    if (!id) continue;
    auto* row = new QWidget(list);
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(4, 4, 4, 4);
    rowColumn->setSpacing(0);
    auto* box = new QCheckBox(RawValue(employee.value(u"name"_s)).text(), row);
    box->setChecked(working_.contains(*id));
    // An inactive employee may leave the order but not join it.
    box->setEnabled(OrderRules::canToggle(employee, selected));
    auto* subtitle = new QLabel(OrderRules::rowSubtitle(employee), row);
    setTextStyle(subtitle, TextStyle::BodySmall);
    setTone(subtitle, TextTone::Muted);
    subtitle->setWordWrap(true);
    rowColumn->addWidget(box);
    // Under the name, past the box (a layout's spacing follows the reading direction).
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->addSpacing(26);
    subtitleRow->addWidget(subtitle, 1);
    rowColumn->addLayout(subtitleRow);
    column->addWidget(row);
    // The id is copied out of the optional so the lambda captures a plain value.
    const qint64 rowId = *id;
    connect(box, &QCheckBox::toggled, this, [this, rowId](bool on) { toggled(rowId, on); });
    // rows_ keeps the id, record, row widget and box that search, boxOf and shownIds rely on.
    rows_.append({rowId, employee, row, box});
  }
  // The message is shown whenever no row matches, which includes a list with no rows at all and an
  // empty query.
  noMatches_ = new QLabel(u"لا يوجد موظفون مطابقون. يمكن حفظ الطلب دون إسناد."_s, list);
  setTextStyle(noMatches_, TextStyle::BodyMedium);
  setTone(noMatches_, TextTone::Muted);
  noMatches_->setWordWrap(true);
  column->addWidget(noMatches_);
  column->addStretch(1);
  scroll_->setWidget(list);
  list->setAutoFillBackground(false);  // setWidget() turns it on: the rows sit on the dialog's own colour
  parts.content->addWidget(scroll_, 1);

  cancel_ = addDialogButton(parts, u"إلغاء"_s, false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // The confirm label depends on the working set and is renamed on every toggle.
  confirm_ = addDialogButton(parts, OrderRules::confirmChoiceLabel(working_), true);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
  // Runs once before any typing so the no-matches message is right from the start.
  applySearch();
  search_->setFocus();
  // Search field and rows within 60 % of the window; the list keeps that height while the search narrows.
  fitScrollArea(scroll_, list, windowShare(parent, 0.6) - kDialogChrome - search_->sizeHint().height());
}

// Linear scan; returns null for an id that got no row.
QCheckBox* EmployeeChoiceDialog::boxOf(qint64 id) const {
  for (const Row& r : rows_)
    if (r.id == id) return r.box;
  return nullptr;
}

// isHidden is used rather than isVisible so the answer holds before the dialog is shown.
QList<qint64> EmployeeChoiceDialog::shownIds() const {
  QList<qint64> out;
  for (const Row& r : rows_)
    if (!r.widget->isHidden()) out.append(r.id);
  return out;
}

void EmployeeChoiceDialog::applySearch() {
  const QString query = search_->text();
  bool any = false;
  for (const Row& r : rows_) {
    // Which fields match the query is decided by OrderRules::matchesSearch; this loop only hides
    // rows and counts matches.
    const bool match = OrderRules::matchesSearch(r.employee, query);
    r.widget->setHidden(!match);
    any = any || match;
  }
  noMatches_->setHidden(any);
}

void EmployeeChoiceDialog::toggled(qint64 id, bool on) {
  // withId and withoutId give a new set; the working set and the confirm label stay in step with
  // the boxes.
  working_ = on ? OrderRules::withId(working_, id) : OrderRules::withoutId(working_, id);
  confirm_->setText(OrderRules::confirmChoiceLabel(working_));
}

// ---- EmployeeSelector

EmployeeSelector::EmployeeSelector(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container), options_(new StaffFollower(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  // The thin busy bar stays visible only while the options are neither read nor failed.
  loading_ = thinBar(this);
  column->addWidget(loading_);

  failure_ = new QWidget(this);
  auto* failureRow = new QHBoxLayout(failure_);
  failureRow->setContentsMargins(0, 0, 0, 0);
  failureRow->setSpacing(10);
  failureRow->addWidget(new AppGlyph(AppGlyphKind::warning, 20, QColor(), failure_), 0, Qt::AlignTop);
  auto* failureTexts = new QVBoxLayout;
  failureTexts->setSpacing(2);
  failureTexts->addWidget(textLabel(u"تعذّر تحميل خيارات الفنيين"_s, TextStyle::BodyMedium, failure_, true));
  failureText_ = textLabel(QString(), TextStyle::BodySmall, failure_, false, TextTone::Muted);
  failureTexts->addWidget(failureText_);
  failureRow->addLayout(failureTexts, 1);
  RefreshButton::Options retry;
  retry.label = u"إعادة المحاولة"_s;
  const QPointer<StaffFollower> follower = options_;
  // The retry captures a guarded copy of the follower, not `this`.
  retry_ = new RefreshButton([follower] { return reloadOptions(follower); }, retry, failure_);
  failureRow->addWidget(retry_, 0, Qt::AlignTop);
  column->addWidget(failure_);

  auto* frame = new AppCard(this);
  // The card is kept as frame_ so that optionsChanged shows it only in the options state.
  frame_ = frame;
  auto* inside = new QVBoxLayout(frame);
  inside->setContentsMargins(16, 12, 16, 12);
  inside->setSpacing(10);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addWidget(new AppGlyph(AppGlyphKind::wrench, 18, QColor(), frame));
  titleRow->addWidget(textLabel(u"الفنيون المسؤولون عن الصيانة (اختياري)"_s, TextStyle::BodyMedium, frame,
                                true, TextTone::Muted),
                      1);
  inside->addLayout(titleRow);
  none_ = textLabel(u"لم يُحدّد فني بعد"_s, TextStyle::BodyMedium, frame, false, TextTone::Muted);
  inside->addWidget(none_);
  chipHost_ = new QWidget(frame);
  chipFlow_ = new FlowLayout(chipHost_, 8, 8);
  chipFlow_->setContentsMargins(0, 0, 0, 0);
  inside->addWidget(chipHost_);
  // The action calls openChoice, and runChoice returns without a dialog unless isReady() holds.
  choose_ = new IconAction(
      AppGlyphKind::people, u"اختيار الفنيين"_s, [this] { openChoice(); }, frame);
  auto* chooseRow = new QHBoxLayout;
  chooseRow->addWidget(choose_);
  chooseRow->addStretch(1);
  inside->addLayout(chooseRow);
  column->addWidget(frame_);

  // Connected before follow() so that the first change is not missed. The direct optionsChanged()
  // call below sets the initial state from whatever the follower already holds.
  connect(options_, &StaffFollower::changed, this, [this] { optionsChanged(); });
  options_->follow(container, employeeOptionsProvider);
  optionsChanged();
}

void EmployeeSelector::setSelectedIds(const EmployeeIds& ids) {
  // An equal set neither rebuilds the chips nor emits contentChanged.
  if (ids == selected_) return;
  selected_ = ids;
  rebuildChips();
}

void EmployeeSelector::setExtraOptions(const QList<Record>& extra) {
  // The extra records join the known list in the call below, but only if options data is present;
  // otherwise they wait for the data.
  extra_ = extra;
  optionsChanged();
}

QStringList EmployeeSelector::chipTexts() const {
  QStringList out;
  for (const OrderChip* chip : chips_) out.append(chip->text());
  return out;
}

void EmployeeSelector::optionsChanged() {
  const std::optional<QJsonValue> data = options_->data();
  const std::optional<QString> error = options_->error();
  // Data wins over an error, so options already read stay shown even when a later read fails.
  if (data) {
    shown_ = Shown::options;
    // The known list is the staff rows together with the extra records, merged by
    // OrderRules::knownEmployees.
    known_ = OrderRules::knownEmployees(staffRows(*data), extra_);
  } else if (error) {
    shown_ = Shown::failed;
    failureText_->setText(*error);
  } else {
    shown_ = Shown::loading;
  }
  loading_->setVisible(shown_ == Shown::loading);
  failure_->setVisible(shown_ == Shown::failed);
  frame_->setVisible(shown_ == Shown::options);
  // The chips are rebuilt on every options change so their names follow the newly known employees.
  rebuildChips();
  if (shown_ == Shown::options) {
    // Once this change is laid out, and only if the options are still there.
    QTimer::singleShot(0, this, [this] {
      // ready is what enables the save button of OrderEmployeesDialog.
      if (shown_ == Shown::options) Q_EMIT ready();
    });
  }
}

void EmployeeSelector::rebuildChips() {
  // Deletion is deferred, so each chip is first taken out of the flow and hidden so it neither
  // takes room nor paints until it goes.
  for (OrderChip* chip : chips_) {
    chipFlow_->removeWidget(chip);
    chip->hide();
    chip->deleteLater();
  }
  chips_.clear();
  for (const qint64 id : selected_) {
    // The chip's text comes from the known list, which is why the chips are rebuilt when options
    // arrive.
    auto* chip = new OrderChip(OrderRules::chipText(known_, id), false, true, chipHost_);
    connect(chip, &OrderChip::removeRequested, this, [this, id] {
      // The set shrinks at once and changed carries it right away, ahead of the deferred rebuild.
      selected_ = OrderRules::withoutId(selected_, id);
      // The chip that asked is deleted by the rebuild: leave it after its own signal.
      QTimer::singleShot(0, this, [this] { rebuildChips(); });
      Q_EMIT changed(selected_);
    });
    chipFlow_->addWidget(chip);
    chips_.append(chip);
  }
  none_->setVisible(selected_.isEmpty());
  chipHost_->setVisible(!selected_.isEmpty());
  // Emitted on every rebuild; OrderEmployeesDialog refits its scroll area on it.
  Q_EMIT contentChanged();
}

void EmployeeSelector::openChoice() {
  // The returned task is dropped and the coroutine runs on its own; its QPointer checks stand in
  // for ownership.
  QCoro::Task<void> task = runChoice(QPointer<EmployeeSelector>(this));
  Q_UNUSED(task);
}

QCoro::Task<void> EmployeeSelector::runChoice(QPointer<EmployeeSelector> self) {
  if (!self || !self->isReady()) co_return;
  // The dialog is parented to the selector and held by QPointer, since it can be destroyed with
  // its parent during the await.
  const QPointer<EmployeeChoiceDialog> dialog(new EmployeeChoiceDialog(self->known_, self->selected_, self));
  Q_EMIT self->dialogOpened(dialog);
  QDialog* shown = dialog;
  const int result = co_await showDialog(shown);
  // A dialog destroyed during the wait leaves no working set to read.
  if (!dialog) co_return;
  const EmployeeIds chosen = dialog->working();
  dialog->deleteLater();
  // A rejected dialog, or a selector gone meanwhile, leaves the selection unchanged.
  if (!self || result != QDialog::Accepted) co_return;
  self->selected_ = chosen;
  self->rebuildChips();
  Q_EMIT self->changed(chosen);
}

// ---- OrderEmployeesDialog

OrderEmployeesDialog::OrderEmployeesDialog(ProviderContainer* container, const Record& order, QWidget* parent)
    : QDialog(parent), working_(OrderRules::orderEmployeeIds(order)) {
  // The working set starts from the ids of the order's current employees.
  const DialogParts parts =
      buildDialogFrame(this, u"تعديل الفنيين المسؤولين"_s, {}, dialogWidth(kWidth, parent));
  setObjectName(u"order-employees-dialog"_s);
  scroll_ = plainScrollArea(this);
  selector_ = new EmployeeSelector(container, scroll_);
  // Assigned employees who are no longer offered still show by name.
  selector_->setExtraOptions(OrderRules::orderEmployees(order));
  // These chips take their names from the known list, which includes the order's own employees
  // only once options data is there.
  selector_->setSelectedIds(working_);
  scroll_->setWidget(selector_);
  selector_->setAutoFillBackground(false);
  parts.content->addWidget(scroll_);
  // The scroll area is refit after each content change and once after construction, each time on
  // the next event loop turn so that layout has run.
  connect(selector_, &EmployeeSelector::contentChanged, this, [this] {
    // After the change is laid out.
    QTimer::singleShot(0, this, [this] { fitSelector(); });
  });
  QTimer::singleShot(0, this, [this] { fitSelector(); });

  cancel_ = addDialogButton(parts, u"إلغاء"_s, false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  save_ = addDialogButton(parts, u"حفظ الإسناد"_s, true);
  // Save stays disabled until the selector reports ready, that is, until its options are read and
  // laid out.
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
  // Every change, from a chip's remove button or from the choice dialog, lands here; runEditor
  // reads it after an accept.
  connect(selector_, &EmployeeSelector::changed, this, [this](const EmployeeIds& ids) { working_ = ids; });
  connect(selector_, &EmployeeSelector::ready, save_, [this] { save_->setEnabled(true); });
}

void OrderEmployeesDialog::fitSelector() {
  // Unlike the choice dialog, no search field is subtracted: the cap is 60 % of the window less
  // the frame's room.
  fitScrollArea(scroll_, selector_, windowShare(parentWidget(), 0.6) - kDialogChrome);
}

// ---- OrderEmployeesSection

OrderEmployeesSection::OrderEmployeesSection(ProviderContainer* container, Record order, Reload reload,
                                             bool locked, QWidget* parent)
    : QWidget(parent),
      container_(container),
      auth_(new AuthWatch(
          container, [this] { refresh(); }, this)),
      order_(std::move(order)),
      reload_(std::move(reload)),
      locked_(locked) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppCard(this);
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(12);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addWidget(textLabel(u"الفنيون المسؤولون"_s, TextStyle::TitleMedium, card, true), 1);
  edit_ = new QPushButton(u"تعديل الإسناد"_s, card);
  setButtonKind(edit_, ButtonKind::Outlined);
  edit_->setIcon(lookIcon(this, AppGlyphKind::edit, AppGlyph::Tone::OutlinedText));
  connect(edit_, &QPushButton::clicked, this, [this] { openEditor(); });
  titleRow->addWidget(edit_, 0, Qt::AlignTop);
  column->addLayout(titleRow);

  chipHost_ = new QWidget(card);
  chipFlow_ = new FlowLayout(chipHost_, 8, 8);
  chipFlow_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chipHost_);
  none_ =
      textLabel(u"لم يُحدّد فني مسؤول عن هذا الطلب."_s, TextStyle::BodyMedium, card, false, TextTone::Muted);
  column->addWidget(none_);
  saving_ = thinBar(card);
  column->addWidget(saving_);
  error_ = textLabel(QString(), TextStyle::BodySmall, card, false, TextTone::Error);
  column->addWidget(error_);
  refresh();
}

void OrderEmployeesSection::setOrder(const Record& order, bool locked) {
  order_ = order;
  locked_ = locked;
  refresh();
}

QStringList OrderEmployeesSection::chipTexts() const {
  QStringList out;
  for (const OrderChip* chip : chips_) out.append(chip->text());
  return out;
}

void OrderEmployeesSection::refresh() {
  // Editing needs both the right to change the orders path and an unlocked order. During a save
  // the button stays visible but disabled.
  const bool mayEdit = auth_->state().canMutatePath(kOrdersPath) && !locked_;
  edit_->setVisible(mayEdit);
  edit_->setEnabled(!isSaving_);

  for (OrderChip* chip : chips_) {
    chipFlow_->removeWidget(chip);
    chip->hide();
    chip->deleteLater();
  }
  chips_.clear();
  // The chips always show order_'s employees, not the chosen set, so a saved change appears only
  // when setOrder replaces the order.
  const QList<Record> employees = OrderRules::orderEmployees(order_);
  for (const Record& e : employees) {
    auto* chip = new OrderChip(OrderRules::assignedChipText(e), true, false, chipHost_);
    chipFlow_->addWidget(chip);
    chips_.append(chip);
  }
  chipHost_->setVisible(!employees.isEmpty());
  none_->setVisible(employees.isEmpty());
  saving_->setVisible(isSaving_);
  // An empty message clears and hides the error line.
  error_->setText(errorMessage_);
  error_->setVisible(!errorMessage_.isEmpty());
}

void OrderEmployeesSection::openEditor() {
  // A second editor is refused while a save is still running.
  if (isSaving_) return;
  QCoro::Task<void> task = runEditor(QPointer<OrderEmployeesSection>(this));
  Q_UNUSED(task);
}

QCoro::Task<void> OrderEmployeesSection::runEditor(QPointer<OrderEmployeesSection> self) {
  if (!self || !self->container_) co_return;
  // The ids before the edit are captured before the dialog opens, and both sets go to
  // OrderRequests::assignEmployees.
  const EmployeeIds current = OrderRules::orderEmployeeIds(self->order_);
  const QPointer<OrderEmployeesDialog> dialog(new OrderEmployeesDialog(self->container_, self->order_, self));
  Q_EMIT self->dialogOpened(dialog);
  QDialog* shown = dialog;
  const int result = co_await showDialog(shown);
  if (!dialog) co_return;
  const EmployeeIds chosen = dialog->working();
  dialog->deleteLater();
  if (!self || result != QDialog::Accepted) co_return;

  // The saving state shows the busy bar, disables the edit button and clears the previous error.
  self->isSaving_ = true;
  self->errorMessage_.clear();
  self->refresh();
  // The container is copied into a QPointer because the section may be gone after the request or
  // the reload.
  const QPointer<ProviderContainer> container = self->container_;
  const QString orderId = RawValue(self->order_.value(u"id"_s)).text();
  const RequestOutcome outcome = co_await OrderRequests::assignEmployees(container, orderId, chosen, current);
  if (!self) co_return;
  // On failure the error is shown, saving ends and saveFinished(false) is emitted, with no reload.
  if (!outcome.ok) {
    self->errorMessage_ = outcome.error;
    self->isSaving_ = false;
    self->refresh();
    Q_EMIT self->saveFinished(false);
    co_return;
  }
  // The details screen may rebuild this card while it reloads the order: the snack goes to the window.
  const QPointer<QWidget> window = self->window();
  // The reload callable is copied locally so it stays alive even if the screen deletes this
  // section while reloading.
  const Reload reload = self->reload_;
  if (reload) {
    // The reload is awaited before the provider refresh and the snack message.
    co_await reload();
  }
  // The employees' own screens count this order's work: they read again when next shown.
  if (container) refreshEmployees(*container);
  if (window) showSnackMessage(window, u"تم تحديث الفنيين المسؤولين"_s);
  // If the reload replaced this section, the saving state is not reset and saveFinished(true) is
  // never emitted.
  if (!self) co_return;
  self->isSaving_ = false;
  self->refresh();
  Q_EMIT self->saveFinished(true);
}

}  // namespace kivo
