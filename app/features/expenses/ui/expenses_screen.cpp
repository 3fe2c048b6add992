/*
 * Builds the expenses page: a form card and a cashbox card that share a row on wide screens and
 * stack on narrow ones, then a card with the list of expenses. Two CRUD controllers, followed
 * through the provider container, feed the page. Each controller's `changed` signal rebuilds its
 * card through expensesChanged or cashboxChanged, which pick the loading, empty or table view and,
 * for the cashbox, recreate the per-currency summary cards. Saving validates the fields, creates
 * the expense through the expenses controller, resets the form and reloads both lists. A deferred
 * first load clears firstLoadPending_ so that an empty list stops reading as loading.
 */
#include "features/expenses/ui/expenses_screen.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <stdexcept>

#include "core/components/app_glyph.h"
#include "core/components/flow_layout.h"
#include "core/components/form_field.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/components/stat_cards.h"
#include "core/components/state_views.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_currency.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"

namespace kivo {

namespace {

// The body text shared by both empty views, under their own titles.
const QString kNoMatches = QStringLiteral(u"لا توجد بيانات مطابقة حالياً.");

// Formats an amount in the currency passed in, not the active one, so each row and each summary
// card shows its own currency.
QString moneyIn(const QJsonValue& amount, const QString& currency) {
  return AppFormatters::money(amount, {currency, 2});
}

// The cell text of a plain field; every text column of both tables goes through it.
QString orDash(const QJsonValue& value) {
  return AppFormatters::text(value);
}

// A read-only table as tall as its rows: the page scrolls up and down, the table only sideways.
QTableWidget* makeTable(const QStringList& headers, QWidget* parent) {
  // Starts with zero rows; fillTable sets the row count on every rebuild.
  auto* table = new QTableWidget(0, int(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  // No vertical bar is needed because fillTable fixes the height to fit every row.
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setWordWrap(false);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Every column as wide as its texts, the last one too: a narrow window scrolls the table, never cuts it.
  table->horizontalHeader()->setStretchLastSection(false);
  return table;
}

// Sets the row count first, so a rebuild with fewer rows drops the extra ones, then places one new
// item per cell. Finally it fixes the table's height to header plus frame plus all rows.
void fillTable(QTableWidget* table, const QList<QStringList>& rows) {
  table->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < rows.at(r).size(); ++c) table->setItem(r, c, new QTableWidgetItem(rows.at(r).at(c)));
  }
  table->resizeRowsToContents();
  // The frame counts twice, for the top and the bottom. For example, a header of 30, a frame of 1
  // and three rows of 28 give 30 + 2 + 84 = 116, before the scroll bar is added.
  int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  // Room for the sideways scroll bar, which may come and go with the width.
  height += table->horizontalScrollBar()->sizeHint().height();
  table->setFixedHeight(height);
}

// Takes a QPointer by value so the null check still means something when the coroutine is started
// later; a controller that is already gone makes it finish at once.
QCoro::Task<void> fetchList(QPointer<CrudController> controller) {
  if (!controller) co_return;
  co_await controller->fetch();
}

}  // namespace

ExpensesScreen::ExpensesScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  frame_ = buildEntityPageFrame(this);
  QWidget* content = frame_.content;

  RefreshButton::Options refresh;
  refresh.hostOnMobile = true;
  // The button runs loadBoth with reportFailure true, so a failed fetch is thrown to the button
  // instead of only showing in the lists.
  refresh_ =
      new RefreshButton([this] { return loadBoth(expensesController_, cashboxController_, true); }, refresh);
  refresh_->setObjectName(QStringLiteral("refresh-expenses"));
  header_ = new PageHeader({QStringLiteral(u"المصاريف والموازنة"),
                            QStringLiteral(u"تسجيل المصاريف ومتابعة صندوق اليومية والحركة النقدية."),
                            {refresh_},
                            {}},
                           content);
  frame_.column->addWidget(header_);

  // Starts vertical; layoutCards switches the direction once widths are known.
  cardsRow_ = new QBoxLayout(QBoxLayout::TopToBottom);
  cardsRow_->setSpacing(kCardGap);

  // The expense form.
  QVBoxLayout* form = nullptr;
  formCard_ = entityTitledCard(QStringLiteral(u"مصروف جديد"), content, &form);
  using Kind = FormField::Kind;
  fields_ = {
      new FormField(QStringLiteral("expense_date"), QStringLiteral(u"التاريخ"), Kind::date, false, {},
                    formCard_),
      new FormField(QStringLiteral("category"), QStringLiteral(u"التصنيف"), Kind::text, true, {}, formCard_),
      new FormField(QStringLiteral("amount"), QStringLiteral(u"المبلغ"), Kind::decimal, true,
                    {AppValidators::positiveNumber}, formCard_),
      new FormField(QStringLiteral("payment_method"), QStringLiteral(u"طريقة الدفع"), Kind::text, false, {},
                    formCard_),
      new FormField(QStringLiteral("description"), QStringLiteral(u"الوصف"), Kind::multiline, false, {},
                    formCard_),
  };
  for (FormField* f : fields_) {
    form->addWidget(f);
    // Submitting from any field saves only while the save button is enabled, so Enter obeys the
    // same loading guard as the button.
    connect(f, &FormField::submitted, this, [this] {
      if (!save_->isEnabled()) return;
      QCoro::Task<void> task = saveExpense();
      Q_UNUSED(task);
    });
  }
  // Today's date is set only here; resetForm leaves the date empty.
  field(QStringLiteral("expense_date"))->setValue(AppFormatters::syriaToday());
  field(QStringLiteral("payment_method"))->setValue(ExpenseRules::defaultPaymentMethod());
  error_ = new QLabel(formCard_);
  error_->setWordWrap(true);
  setTone(error_, TextTone::Error);
  error_->hide();
  form->addWidget(error_);
  save_ = new QPushButton(QStringLiteral(u"حفظ المصروف"), formCard_);
  save_->setObjectName(QStringLiteral("save-expense"));
  setButtonKind(save_, ButtonKind::Filled);
  save_->setStyleSheet(QStringLiteral("text-align: center;"));
  save_->setIcon(AppGlyph::icon(AppGlyphKind::save, AppGlyph::Tone::OnPrimary));
  connect(save_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = saveExpense();
    Q_UNUSED(task);
  });
  form->addWidget(save_);
  form->addStretch(1);
  cardsRow_->addWidget(formCard_);

  // The cashbox.
  QVBoxLayout* cash = nullptr;
  cashboxCard_ = entityTitledCard(QStringLiteral(u"صندوق اليومية"), content, &cash);
  summaryHost_ = new QWidget(cashboxCard_);
  // Summary cards wrap onto new lines with 12 of spacing in both directions.
  summaryFlow_ = new FlowLayout(summaryHost_, 12, 12);
  summaryFlow_->setContentsMargins(0, 0, 0, 0);
  cash->addWidget(summaryHost_);
  cashboxLoading_ = new LoadingView(QStringLiteral(u"جاري التحميل..."), cashboxCard_);
  cashboxEmpty_ = new EmptyView(QStringLiteral(u"لا توجد حركة اليوم"), kNoMatches, nullptr, cashboxCard_);
  entries_ = makeTable({QStringLiteral(u"التاريخ"), QStringLiteral(u"النوع"), QStringLiteral(u"التصنيف"),
                        QStringLiteral(u"المبلغ")},
                       cashboxCard_);
  entries_->setObjectName(QStringLiteral("cashbox-entries"));
  // All three views sit in the card; showOne keeps exactly one of them visible.
  for (QWidget* w : {cashboxLoading_, static_cast<QWidget*>(cashboxEmpty_), static_cast<QWidget*>(entries_)})
    cash->addWidget(w);
  cash->addStretch(1);
  // Stretch 1 lets the cashbox take whatever the row leaves when the cards sit side by side.
  cardsRow_->addWidget(cashboxCard_, 1);
  frame_.column->addLayout(cardsRow_);

  // The expenses.
  expensesCard_ = new AppCard(content);
  auto* list = new QVBoxLayout(expensesCard_);
  list->setContentsMargins(18, 16, 18, 16);
  expensesLoading_ = new LoadingView(QStringLiteral(u"جاري التحميل..."), expensesCard_);
  expensesEmpty_ = new EmptyView(QStringLiteral(u"لا توجد مصاريف"), kNoMatches, nullptr, expensesCard_);
  expenses_ =
      makeTable({QStringLiteral(u"التاريخ"), QStringLiteral(u"التصنيف"), QStringLiteral(u"المبلغ"),
                 QStringLiteral(u"الدفع"), QStringLiteral(u"الوصف"), QStringLiteral(u"دفعة موظف مرتبطة")},
                expensesCard_);
  expenses_->setObjectName(QStringLiteral("expenses-table"));
  for (QWidget* w :
       {expensesLoading_, static_cast<QWidget*>(expensesEmpty_), static_cast<QWidget*>(expenses_)})
    list->addWidget(w);
  frame_.column->addWidget(expensesCard_);
  frame_.column->addStretch(1);

  // Without a container both controllers stay null: saving is disabled and, once the first-load
  // flag clears, both lists read as empty.
  if (context_.container) {
    // A replacing controller (another user or branch) loads what this page shows.
    const auto reload = [this](CrudController*) {
      QCoro::Task<void> task = loadBoth(expensesController_, cashboxController_, false);
      Q_UNUSED(task);
    };
    expensesSub_ = followCrudController(
        *context_.container, expensesProvider,
        [this](CrudController* c) {
          // The old connection is cut before the pointer is swapped, so a replaced controller's
          // signals no longer rebuild this page.
          disconnect(expensesConn_);
          expensesController_ = c;
          if (c) expensesConn_ = connect(c, &CrudController::changed, this, [this] { expensesChanged(); });
          // Redraws at once, so a null or freshly swapped controller is reflected without waiting
          // for a signal.
          expensesChanged();
        },
        reload);
    cashboxSub_ = followCrudController(
        *context_.container, cashboxProvider,
        [this](CrudController* c) {
          disconnect(cashboxConn_);
          cashboxController_ = c;
          if (c) cashboxConn_ = connect(c, &CrudController::changed, this, [this] { cashboxChanged(); });
          cashboxChanged();
        },
        reload);
  }
  // First render, before any fetch: firstLoadPending_ makes both empty lists show as loading.
  expensesChanged();
  cashboxChanged();
  // Defers the first load to the event loop, after the constructor has returned.
  QTimer::singleShot(0, this, [this] {
    QCoro::Task<void> task = load(false);
    Q_UNUSED(task);
    // The fetches have raised the loading flags by now: from here the lists speak for themselves.
    firstLoadPending_ = false;
    expensesChanged();
    cashboxChanged();
  });
}

QCoro::Task<void> ExpensesScreen::load(bool reportFailure) {
  // Uses the controllers held at the time of the call.
  return loadBoth(expensesController_, cashboxController_, reportFailure);
}

// Static and taking QPointers, so it never touches the screen after a suspension: the screen may
// be destroyed while a fetch is awaited. The errors are checked only after both fetches end,
// expenses first, so when both fail only the expenses error is thrown.
QCoro::Task<void> ExpensesScreen::loadBoth(QPointer<CrudController> expenses,
                                           QPointer<CrudController> cashbox, bool reportFailure) {
  // Both requests run at once; each failure lands in its controller's error.
  QCoro::Task<void> expensesLoad = fetchList(expenses);
  QCoro::Task<void> cashboxLoad = fetchList(cashbox);
  co_await expensesLoad;
  co_await cashboxLoad;
  if (!reportFailure) co_return;
  for (const QPointer<CrudController>& c : {expenses, cashbox}) {
    if (c && c->state().error) throw std::runtime_error(c->state().error->toStdString());
  }
}

// Linear search by field name; an unknown name gives nullptr, and every call in this file passes
// one of the five names built in the constructor.
FormField* ExpensesScreen::field(const QString& name) const {
  for (FormField* f : fields_) {
    if (f->name() == name) return f;
  }
  return nullptr;
}

// Maps each field's name to its current value, in the shape ExpenseRules::body reads.
FormValues ExpensesScreen::values() const {
  FormValues out;
  for (FormField* f : fields_) out.insert(f->name(), f->value());
  return out;
}

void ExpensesScreen::showOne(Shown shown, QWidget* loading, QWidget* empty, QWidget* table) {
  setShown(loading, shown == Shown::loading);
  setShown(empty, shown == Shown::empty);
  setShown(table, shown == Shown::table);
}

// Called by both change handlers, so the button stays disabled while either list is loading.
void ExpensesScreen::updateRefresh() {
  const bool busy = (expensesController_ && expensesController_->state().isLoading) ||
                    (cashboxController_ && cashboxController_->state().isLoading);
  refresh_->setEnabled(!busy);
}

void ExpensesScreen::expensesChanged() {
  // With no controller, a default state stands in: no items, no error, and saving is disabled.
  const CrudState state = expensesController_ ? expensesController_->state() : CrudState{};
  updateRefresh();
  save_->setEnabled(expensesController_ && !state.isLoading);
  // The controller's error is shown above the save button and hidden when the state has none.
  error_->setText(state.error.value_or(QString()));
  setShown(error_, state.error.has_value());

  if (state.items.isEmpty()) {
    // An empty list reads as loading while a fetch runs or before the first one starts, and as
    // empty after that. For example, a finished fetch with zero items (isLoading false, pending
    // false) gives Shown::empty.
    expensesShown_ = state.isLoading || firstLoadPending_ ? Shown::loading : Shown::empty;
  } else {
    expensesShown_ = Shown::table;
    // Read on each rebuild, so entries without their own currency follow the currency that is
    // active at that moment.
    const QString active = AppFormatters::activeCurrency();
    QList<QStringList> rows;
    for (const Record& e : state.items) {
      rows.append({AppFormatters::date(e.value(QStringLiteral("expense_date"))),
                   orDash(e.value(QStringLiteral("category"))),
                   moneyIn(e.value(QStringLiteral("amount")), ExpenseRules::currencyOf(e, active)),
                   orDash(e.value(QStringLiteral("payment_method"))),
                   orDash(e.value(QStringLiteral("description"))), ExpenseRules::linkedPaymentText(e)});
    }
    fillTable(expenses_, rows);
  }
  showOne(expensesShown_, expensesLoading_, expensesEmpty_, expenses_);
}

void ExpensesScreen::cashboxChanged() {
  // Every change recomputes the totals and throws away all summary cards before creating new ones.
  const CrudState state = cashboxController_ ? cashboxController_->state() : CrudState{};
  updateRefresh();
  const QString active = AppFormatters::activeCurrency();
  const QList<Record> entries = ExpenseRules::cashboxEntries(state);
  summary_ = ExpenseRules::cashboxSummary(entries, active);

  qDeleteAll(summaryCards_);
  summaryCards_.clear();
  for (const ExpenseRules::CashboxTotals& t : summary_) {
    const QString name = AppCurrency::label(t.currency);
    // Three cards per currency, so two currencies give six cards in the order their totals come.
    const std::pair<const char16_t*, Decimal> cards[] = {
        {u"داخل · ", t.in}, {u"خارج · ", t.out}, {u"الرصيد · ", t.balance()}};
    for (const auto& [title, amount] : cards) {
      auto* card =
          new AppSummaryCard({QString::fromUtf16(title) + name,
                              moneyIn(QJsonValue(amount.toString()), t.currency), std::nullopt, std::nullopt},
                             summaryHost_);
      summaryFlow_->addWidget(card);
      summaryCards_.append(card);
    }
  }
  // With no entries there are no totals, and the empty card row is hidden.
  setShown(summaryHost_, !summaryCards_.isEmpty());

  if (entries.isEmpty()) {
    cashboxShown_ = state.isLoading || firstLoadPending_ ? Shown::loading : Shown::empty;
  } else {
    cashboxShown_ = Shown::table;
    QList<QStringList> rows;
    for (const Record& e : entries) {
      rows.append({AppFormatters::date(e.value(QStringLiteral("entry_date"))),
                   ExpenseRules::directionLabel(e), orDash(e.value(QStringLiteral("category"))),
                   moneyIn(e.value(QStringLiteral("amount")), ExpenseRules::currencyOf(e, active))});
    }
    fillTable(entries_, rows);
  }
  showOne(cashboxShown_, cashboxLoading_, cashboxEmpty_, entries_);
  // The new summary cards have no width yet; layoutCards sizes them.
  layoutCards();
}

QStringList ExpensesScreen::summaryTexts() const {
  QStringList out;
  // Reads the titles and values back from the cards themselves, in the order they were added.
  for (AppSummaryCard* c : summaryCards_) out.append(c->title() + QStringLiteral(": ") + c->value());
  return out;
}

void ExpensesScreen::resetForm() {
  for (FormField* f : fields_) {
    f->setValue(std::nullopt);
    // Clearing the touched flag keeps validation messages off the blank form.
    f->setTouched(false);
  }
  // The date is left empty too: the next expense may be of another day.
  field(QStringLiteral("payment_method"))->setValue(ExpenseRules::defaultPaymentMethod());
}

QCoro::Task<void> ExpensesScreen::saveExpense() {
  // Marking every field as touched makes invalid ones show their messages before the early return.
  for (FormField* f : fields_) f->setTouched(true);
  if (!std::all_of(fields_.begin(), fields_.end(), [](FormField* f) { return f->isValid(); })) co_return;
  if (!expensesController_) co_return;
  const QJsonObject body = ExpenseRules::body(values());
  // The screen and the controller are held as QPointers because create suspends; the screen is
  // checked before resetForm touches its members.
  QPointer<ExpensesScreen> self(this);
  QPointer<CrudController> expenses = expensesController_;
  const bool saved = co_await expenses->create(body);
  // On a failed create the form keeps what was typed.
  if (!self || !saved) co_return;
  resetForm();
  QPointer<CrudController> cashbox = cashboxController_;
  // Reload failures after a save only show in the lists, not as a thrown error.
  const bool report = false;
  co_await loadBoth(expenses, cashbox, report);
}

void ExpensesScreen::layoutCards() {
  const double windowWidth = window() ? window()->width() : width();
  const QMargins margins = frame_.column->contentsMargins();
  // The width inside the column's margins. For example, content 1200 with margins of 24 leaves
  // 1152, which is at least 980, so the cards sit side by side.
  const int available = frame_.content->width() - margins.left() - margins.right();
  sideBySide_ = available >= kSideBySideFrom;
  cardsRow_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // Side by side the cashbox takes the rest of the row; one above the other both take the full width.
  if (sideBySide_) {
    formCard_->setFixedWidth(kFormCardWidth);
  } else {
    formCard_->setMinimumWidth(0);
    formCard_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  // Continuing the example, 1152 − 420 − 16 = 716 for the cashbox, and inner = 716 − 36 = 680.
  // Summary cards are then min(160, 680) = 160 wide, or the full 680 on a phone. inner never goes
  // below 120.
  const int cashboxWidth = sideBySide_ ? available - kFormCardWidth - kCardGap : available;
  const int inner = std::max(120, cashboxWidth - 36);
  // The phone check uses the window's width, not the width left inside the column.
  const bool phone = Responsive::isMobile(windowWidth);
  for (AppSummaryCard* c : summaryCards_)
    c->setFixedWidth(phone ? inner : std::min(kSummaryCardWidth, inner));
  summaryHost_->updateGeometry();
}

void ExpensesScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The padding is applied first because layoutCards measures the content inside it.
  applyEntityPagePadding(frame_, this);
  // Deferred so that layoutCards reads the content width after the layouts have handled this
  // resize.
  QTimer::singleShot(0, this, [this] { layoutCards(); });
}

void registerExpenseScreens() {
  ScreenRegistry::instance().add(RouteName::expenses, [](const ScreenContext& c, QWidget* parent) {
    return new ExpensesScreen(c, parent);
  });
}

}  // namespace kivo
