/*
 * Defines the three supplier screens and registers their routes. The list page comes from
 * EntityListPage options and adds a per-row return action. Once a return is accepted, that action
 * reloads suppliers and then products. The form page switches between add and edit by whether the
 * context holds an id. The debts page follows the purchases controller, keeps only the purchases
 * that SupplierRules::debts accepts, and shows them as a table. Its rows carry buttons that open
 * the payments view or a new-payment dialog, and an accepted payment reloads the purchases.
 */
#include "features/suppliers/ui/suppliers_screens.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/components/async_state_view.h"
#include "core/components/entity_deadline.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/utils/app_formatters.h"
#include "features/suppliers/supplier_rules.h"
#include "features/suppliers/ui/supplier_dialogs.h"

namespace kivo {

// ---- list

EntityListPage::Options SuppliersScreen::listOptions(std::function<void(const Record&)> openReturn) {
  Options o;
  o.title = QStringLiteral(u"الموردون / أصحاب الجملة");
  o.subtitle = QStringLiteral(u"بيانات الموردين والمرتجعات والمدفوعات المرتبطة بالمشتريات.");
  o.provider = &suppliersProvider;
  o.columns = {
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("name"), QStringLiteral(u"المورد")},
      {QStringLiteral("phone"), QStringLiteral(u"الهاتف")},
      {QStringLiteral("unallocated_credit"), QStringLiteral(u"رصيد مرتجع سابق يحتاج مراجعة"),
       CellFormat::money()},
      {QStringLiteral("total_debt"), QStringLiteral(u"إجمالي الدين"), CellFormat::money()},
      {QStringLiteral("total_paid"), QStringLiteral(u"المدفوع"), CellFormat::money()},
      {QStringLiteral("remaining_balance"), QStringLiteral(u"المتبقي"), CellFormat::money()},
      {QStringLiteral("created_at"), QStringLiteral(u"تاريخ الإضافة"), CellFormat::dateTime()},
  };
  o.emptyTitle = QStringLiteral(u"لا يوجد موردون بعد");
  o.createRoute = QStringLiteral("/suppliers/add");
  o.createLabel = QStringLiteral(u"إضافة مورد");
  o.editRoute = [](const Record& r) {
    return QStringLiteral("/suppliers/edit/") + RawValue(r.value(QStringLiteral("id"))).text();
  };
  // The action keeps its own copy of the record, and does nothing when no return callback was
  // given.
  o.rowActions = [openReturn](const Record& r) {
    return QList<RowAction>{{QStringLiteral(u"مرتجع مورد"), AppGlyphKind::inventory, [openReturn, r] {
                               if (openReturn) openReturn(r);
                             }}};
  };
  o.searchKeys = {QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("address")};
  o.allowDelete = true;
  return o;
}

// The callback captures `this` but runs only when a row action is clicked, after the page is fully
// built.
SuppliersScreen::SuppliersScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions([this](const Record& r) { openReturnDialog(r); }), context, parent),
      context_(context) {
  // Deferred so the page is built first. Loading products here is what gives the return dialog its
  // product choices.
  QTimer::singleShot(0, this, [this] {
    if (!context_.container) return;
    CrudController* products = context_.container->read(productsProvider);
    if (!products) return;
    QCoro::Task<void> load = products->fetch();
    Q_UNUSED(load);
  });
}

void SuppliersScreen::openReturnDialog(const Record& supplier) {
  QCoro::Task<void> task = runReturn(QPointer<SuppliersScreen>(this), supplier);
  Q_UNUSED(task);
}

QCoro::Task<void> SuppliersScreen::runReturn(QPointer<SuppliersScreen> self, Record supplier) {
  if (!self || !self->context_.container) co_return;
  const QPointer<ProviderContainer> container = self->context_.container;
  // Products are read as they are loaded at this moment; if none are loaded yet, the dialog opens
  // with no choices.
  CrudController* products = container->read(productsProvider);
  const QList<FieldChoice> choices =
      SupplierRules::productChoices(products ? products->state().items : QList<Record>{});
  // The dialog is parented to the screen and deletes itself on close, so nothing else frees it.
  auto* dialog = new SupplierReturnDialog(container, supplier, choices, self);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Q_EMIT self->dialogOpened(dialog);
  const int result = co_await showDialog(dialog);
  // Anything but an accepted dialog, or a screen or container gone during the wait, ends here with
  // no reload.
  if (!self || !container || result != QDialog::Accepted) co_return;
  // Balances and stock both changed on the service's side.
  const QPointer<CrudController> suppliers = container->read(suppliersProvider);
  if (suppliers) {
    // The two reloads run one after the other, and each wait is followed by a check that the
    // screen is still there.
    co_await suppliers->fetch();
  }
  if (!self || !container) co_return;
  const QPointer<CrudController> stock = container->read(productsProvider);
  if (stock) {
    co_await stock->fetch();
  }
  if (!self) co_return;
  showSnackMessage(self, QStringLiteral(u"تم تسجيل مرتجع المورد"));
}

// ---- editor

EntityFormPage::Options SupplierFormScreen::formOptions(const ScreenContext& context) {
  // A non-empty id means edit mode; that id also becomes the record the form loads.
  const bool editing = !context.id.isEmpty();
  Options o;
  o.title = editing ? QStringLiteral(u"تعديل مورد") : QStringLiteral(u"إضافة مورد");
  o.subtitle = QStringLiteral(u"بيانات الموردين المستخدمة في المشتريات والديون والمرتجعات.");
  o.provider = &suppliersProvider;
  o.backRoute = QStringLiteral("/suppliers");
  if (editing) o.recordId = context.id;
  o.fields = {
      {QStringLiteral("name"), QStringLiteral(u"اسم المورد"), FieldType::text, true, 3},
      {QStringLiteral("phone"), QStringLiteral(u"الهاتف"), FieldType::phone, true},
      {QStringLiteral("address"), QStringLiteral(u"العنوان")},
  };
  return o;
}

SupplierFormScreen::SupplierFormScreen(const ScreenContext& context, QWidget* parent)
    : EntityFormPage(formOptions(context), context, parent) {}

// ---- debts

namespace {

// The order matches the header labels and the cells list in fillTable; columnCount is the number
// of columns, 7.
enum DebtColumn { payments, id, supplier, total, paid, remaining, pay, columnCount };

// The button shows only an icon, so the caption goes into the tooltip and the accessible name.
QToolButton* rowButton(const QString& caption, AppGlyphKind icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(AppGlyph::icon(icon));
  button->setToolTip(caption);
  button->setAccessibleName(caption);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

SupplierDebtsScreen::SupplierDebtsScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  frame_ = buildEntityPageFrame(this);
  QWidget* content = frame_.content;

  RefreshButton::Options refresh;
  refresh.hostOnMobile = true;
  // The controller is read when the button is pressed, so it follows a controller swapped in
  // later.
  refresh_ = new RefreshButton([this] { return refreshOf(controller_); }, refresh, content);
  frame_.column->addWidget(new PageHeader({QStringLiteral(u"ديون الموردين"),
                                           QStringLiteral(u"متابعة المبالغ المتبقية ودفعها للموردين فقط."),
                                           {refresh_},
                                           {}},
                                          content));

  state_ = new AsyncStateView(content);
  state_->setRetry([this] { return refreshOf(controller_); });
  auto* card = new AppCard(state_);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(12, 12, 12, 12);
  table_ = new QTableWidget(0, columnCount, card);
  table_->setObjectName(QStringLiteral("supplier-debts-table"));
  table_->setHorizontalHeaderLabels({QStringLiteral(u"الدفعات"), QStringLiteral("#"),
                                     QStringLiteral(u"المورد"), QStringLiteral(u"الإجمالي"),
                                     QStringLiteral(u"المدفوع"), QStringLiteral(u"المتبقي"),
                                     QStringLiteral(u"دفع")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // No vertical scroll bar: fillTable fixes the table's height to all of its rows, and the page
  // scrolls instead.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  cardColumn->addWidget(table_);
  state_->addContent(card);
  frame_.column->addWidget(state_);
  frame_.column->addStretch(1);

  // A currency change reformats the money cells of the rows already shown.
  connect(AppFormatters::activeCurrencyNotifier(), &ActiveCurrencyNotifier::activeCurrencyChanged, this,
          [this] { fillTable(); });

  if (context_.container) {
    providerSub_ = followCrudController(
        *context_.container, purchasesProvider,
        [this](CrudController* controller) {
          // The old connection is dropped first, so a controller that was replaced no longer
          // drives this screen.
          disconnect(stateConn_);
          controller_ = controller;
          if (controller)
            stateConn_ = connect(controller, &CrudController::changed, this, [this] { showState(); });
          showState();
        },
        [](CrudController* controller) {
          QCoro::Task<void> task = controller->fetch();
          Q_UNUSED(task);
        });
  }
  // Runs even without a container, so the page never stays blank; a default state then goes
  // through the same branches.
  showState();
  // Deferred until after construction; it only fetches when a controller was found by then.
  QTimer::singleShot(0, this, [this] {
    if (!controller_) return;
    // A failure shows through the controller's error.
    QCoro::Task<void> task = controller_->fetch();
    Q_UNUSED(task);
  });
}

QCoro::Task<void> SupplierDebtsScreen::refreshOf(QPointer<CrudController> controller) {
  if (!controller) co_return;
  co_await controller->refresh();
}

void SupplierDebtsScreen::showState() {
  const CrudState state = controller_ ? controller_->state() : CrudState{};
  refresh_->setEnabled(!state.isLoading);
  // The debts are recomputed on every change, since any purchase can gain or lose a remaining
  // amount.
  debts_ = SupplierRules::debts(state.items);
  // Loading and error take over only while nothing is loaded, so rows already shown stay during a
  // reload or after a failed one.
  if (state.items.isEmpty() && state.isLoading) {
    shown_ = Shown::loading;
    state_->showLoading();
  } else if (state.items.isEmpty() && state.error) {
    shown_ = Shown::error;
    state_->showError(*state.error);
  } else if (debts_.isEmpty()) {
    shown_ = Shown::empty;
    state_->showEmpty(QStringLiteral(u"لا توجد ديون على الموردين"),
                      QStringLiteral(u"لا توجد بيانات مطابقة حالياً."));
  } else {
    shown_ = Shown::table;
    // The table is rebuilt only when the debt list really changed. A change that just toggles
    // loading keeps the current rows and buttons.
    if (debts_ != filled_) fillTable();
    state_->showContent();
  }
}

void SupplierDebtsScreen::fillTable() {
  // The list is recorded first, so showState can tell later whether a rebuild is needed.
  filled_ = debts_;
  table_->setRowCount(int(debts_.size()));
  for (int row = 0; row < debts_.size(); ++row) {
    const Record& debt = debts_.at(row);
    const QString supplierName = AppFormatters::text(debt.value(QStringLiteral("supplier_name")));
    const QStringList cells{{},
                            AppFormatters::text(debt.value(QStringLiteral("id"))),
                            supplierName,
                            AppFormatters::money(debt.value(QStringLiteral("total_amount"))),
                            AppFormatters::money(debt.value(QStringLiteral("paid_amount"))),
                            AppFormatters::money(debt.value(QStringLiteral("remaining_amount"))),
                            {}};
    // Only the text columns, id through remaining, get items. The first and last cells are empty
    // strings that keep the indexes in line with the enum, and those two columns hold buttons.
    for (int col = id; col <= remaining; ++col)
      table_->setItem(row, col, new QTableWidgetItem(cells.at(col)));
    // The dialogs start after the click: their reads refill this table, buttons included.
    QToolButton* details = rowButton(QStringLiteral(u"تفاصيل الدفعات"), AppGlyphKind::receipt, table_);
    // The debt is captured by value, so the button acts on its own row's record even after the
    // list is recomputed.
    connect(details, &QToolButton::clicked, this, [this, debt] {
      QTimer::singleShot(0, this, [this, debt] {
        QCoro::Task<void> task = runPayments(QPointer<SupplierDebtsScreen>(this), debt);
        Q_UNUSED(task);
      });
    });
    table_->setCellWidget(row, payments, details);
    QToolButton* add = rowButton(QStringLiteral(u"إضافة دفعة"), AppGlyphKind::payments, table_);
    connect(add, &QToolButton::clicked, this, [this, debt] {
      QTimer::singleShot(0, this, [this, debt] {
        QCoro::Task<void> task = runPayment(QPointer<SupplierDebtsScreen>(this), debt);
        Q_UNUSED(task);
      });
    });
    table_->setCellWidget(row, pay, add);
  }
  table_->resizeColumnsToContents();
  table_->resizeRowsToContents();
  // The card grows with its rows; only the sideways scroll stays inside the table.
  const int height = table_->horizontalHeader()->sizeHint().height() + table_->verticalHeader()->length() +
                     2 * table_->frameWidth() + table_->horizontalScrollBar()->sizeHint().height();
  table_->setFixedHeight(height);
}

void SupplierDebtsScreen::openPayments(int row) {
  // An out-of-range row, including any row when there are no debts, does nothing.
  if (row < 0 || row >= debts_.size()) return;
  QCoro::Task<void> task = runPayments(QPointer<SupplierDebtsScreen>(this), debts_.at(row));
  Q_UNUSED(task);
}

void SupplierDebtsScreen::openPayment(int row) {
  if (row < 0 || row >= debts_.size()) return;
  QCoro::Task<void> task = runPayment(QPointer<SupplierDebtsScreen>(this), debts_.at(row));
  Q_UNUSED(task);
}

QCoro::Task<void> SupplierDebtsScreen::runPayments(QPointer<SupplierDebtsScreen> self, Record debt) {
  if (!self || !self->controller_) co_return;
  const QPointer<CrudController> purchases = self->controller_;
  const RawValue id(debt.value(QStringLiteral("id")));
  std::optional<Record> purchase;
  try {
    // The purchase is read again by id, with a time limit; the debt row itself is not used for the
    // payments list.
    QCoro::Task<std::optional<Record>> find = purchases->find(id);
    purchase = co_await withTimeLimit(std::move(find), kFindLimit);
  } catch (...) {
    co_return;  // out of time: no dialog
  }
  if (!self) co_return;
  const QString name = AppFormatters::text(debt.value(QStringLiteral("supplier_name")));
  // A purchase that was not found gives no payments, so the dialog shows its empty note.
  auto* dialog = new PurchasePaymentsDialog(name, SupplierRules::paymentsOf(purchase), self);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Q_EMIT self->dialogOpened(dialog);
  co_await showDialog(dialog);
}

QCoro::Task<void> SupplierDebtsScreen::runPayment(QPointer<SupplierDebtsScreen> self, Record debt) {
  if (!self || !self->context_.container) co_return;
  // The debt row is the purchase record, so its id and remaining amount feed the dialog.
  auto* dialog = new PurchasePaymentDialog(self->context_.container, debt, self);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Q_EMIT self->dialogOpened(dialog);
  const int result = co_await showDialog(dialog);
  // A rejected or cancelled payment ends here with no reload and no message.
  if (!self || result != QDialog::Accepted) co_return;
  const QPointer<CrudController> purchases = self->controller_;
  if (purchases) {
    // The reload brings new paid and remaining amounts; showState then refills the table if the
    // debts changed.
    co_await purchases->fetch();
  }
  if (!self) co_return;
  showSnackMessage(self, QStringLiteral(u"تم تسجيل الدفعة"));
}

void SupplierDebtsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The page padding depends on the width, so it is applied again on every resize.
  applyEntityPagePadding(frame_, this);
}

void registerSupplierScreens() {
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::suppliers,
               [](const ScreenContext& c, QWidget* parent) { return new SuppliersScreen(c, parent); });
  const ScreenFactory form = [](const ScreenContext& c, QWidget* parent) {
    return new SupplierFormScreen(c, parent);
  };
  // Add and edit share one factory; the form chooses its mode from whether the context holds an
  // id.
  registry.add(RouteName::supplierAdd, form);
  registry.add(RouteName::supplierEdit, form);
  registry.add(RouteName::supplierDebts,
               [](const ScreenContext& c, QWidget* parent) { return new SupplierDebtsScreen(c, parent); });
}

}  // namespace kivo
