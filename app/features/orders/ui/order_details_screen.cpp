/*
 * Shows one maintenance order and runs the actions on it. The screen follows the orders controller
 * from the container and reads the services and products catalogs. It redraws through showState
 * whenever any of them or the auth state changes. showState chooses between the order, loading,
 * error and not-found views, and showOrder fills the summary, notices, technicians and line cards.
 * Each action is a coroutine that takes a QPointer to the screen, rechecks it after each await,
 * and then reads the order again with find so the view updates through the controller's change
 * signal. statusRevision_ returns the status picker to the stored status after each status
 * attempt.
 */
#include "features/orders/ui/order_details_screen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/auth/auth_watch.h"
#include "core/components/async_state_view.h"
#include "core/components/flow_layout.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/network/crud_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"
#include "features/orders/ui/invoice_issue_dialog.h"
#include "features/orders/ui/order_employees.h"

namespace kivo {

namespace {

// The fixed width of an info pair on wider screens; resizeEvent replaces it on phones.
constexpr int kInfoWidth = 220;
// The fixed width of the status picker's box on wider screens; resizeEvent replaces it on phones.
constexpr int kStatusWidth = 260;
// The available width from which the line cards sit two per row.
constexpr int kTwoColumnsFrom = 980;
constexpr int kLinesSpacing = 16;

QString textOf(const QJsonValue& value) {
  return RawValue(value).text();
}

// A card with a glyph beside a bold title and a text under it.
QWidget* noticeCard(AppGlyphKind glyph, const QString& title, const QString& text, QWidget* parent,
                    QLabel** titleOut = nullptr, QLabel** textOut = nullptr) {
  auto* card = new AppCard(parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(18, 16, 18, 16);
  row->setSpacing(12);
  auto* icon = new AppGlyph(glyph, 28, {}, card);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  QLabel* heading = textLabel(title, TextStyle::TitleSmall, card, true);
  QLabel* body = textLabel(text, TextStyle::BodyMedium, card, false, TextTone::Muted);
  column->addWidget(heading);
  column->addWidget(body);
  row->addLayout(column, 1);
  // The optional out-pointers let a caller refill the title and text later, as the
  // delivery-exception card does.
  if (titleOut) *titleOut = heading;
  if (textOut) *textOut = body;
  return card;
}

}  // namespace

// ---- delivery confirmation

DeliveryConfirmDialog::DeliveryConfirmDialog(const OrderRules::DeliveryFigures& figures, const Record& order,
                                             QWidget* parent)
    : AccountDialog(parent), figures_(figures) {
  const DialogParts parts =
      buildDialogFrame(this, QStringLiteral(u"تأكيد تسليم السيارة"), {}, orderDialogWidth(parent));
  setObjectName(QStringLiteral("delivery-confirm-dialog"));
  const ScrollingFields fields = scrollingFields(this, 10);
  QScrollArea* scroll = fields.scroll;
  QWidget* body = fields.body;
  QVBoxLayout* column = fields.column;
  // Each line is kept in lines_, so lines() returns the dialog's texts in the order they were
  // added.
  auto addLine = [&](const QString& text, TextTone tone) {
    QLabel* line = textLabel(text, TextStyle::BodyMedium, body, false, tone);
    lines_.append(line);
    column->addWidget(line);
  };
  addLine(QStringLiteral(u"بعد التسليم يُقفل الطلب وخدماته وقطعه نهائياً."), TextTone::Normal);
  // The missing-invoice line is shown in the error tone; confirming is disabled then, because
  // canConfirm needs an invoice.
  if (!figures_.hasInvoice) addLine(QStringLiteral(u"يجب إصدار فاتورة قبل التسليم."), TextTone::Error);
  if (figures_.hasBalance) {
    addLine(QStringLiteral(u"المبلغ المتبقي: ") +
                OrderLines::orderMoney(order, figures_.remaining.toString()) +
                QStringLiteral(u". يحتاج التسليم إلى موافقة مدير الورشة."),
            TextTone::Normal);
  }
  // The reason field exists only for a manager facing a balance; in every other case confirm reads
  // empty text.
  if (figures_.asksReason()) {
    reasonField_ = new QPlainTextEdit(body);
    reasonField_->setObjectName(QStringLiteral("delivery_exception_reason"));
    reasonField_->setTabChangesFocus(true);
    reasonField_->setFixedHeight(3 * reasonField_->fontMetrics().lineSpacing() + 24);
    // At most 1000 characters: longer text is cut back as it is typed or pasted.
    connect(reasonField_, &QPlainTextEdit::textChanged, this, [this] {
      const QString text = reasonField_->toPlainText();
      if (text.size() <= OrderRules::kDeliveryReasonMaxLength) return;
      // Signals are blocked while the text is cut, so setPlainText does not run this handler
      // again.
      const QSignalBlocker block(reasonField_);
      reasonField_->setPlainText(text.left(OrderRules::kDeliveryReasonMaxLength));
      // The cursor is moved back to the end after the text is replaced.
      reasonField_->moveCursor(QTextCursor::End);
    });
    const CaptionedInput field =
        captionedInput(body, QStringLiteral(u"سبب استثناء التسليم مع مبلغ متبقٍ"), reasonField_);
    column->addWidget(field.box);
  }
  fields.place(420);
  parts.content->addWidget(scroll);

  cancel_ = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  confirm_ = addDialogButton(parts, QStringLiteral(u"تأكيد التسليم"), true);
  // The button is disabled when the figures forbid confirming; confirm() repeats the check for
  // calls that do not come from the button.
  confirm_->setEnabled(figures_.canConfirm);
  connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
}

QStringList DeliveryConfirmDialog::lines() const {
  QStringList out;
  for (const QLabel* l : lines_) out.append(l->text());
  return out;
}

void DeliveryConfirmDialog::confirm() {
  if (!figures_.canConfirm) return;
  const QString typed = reasonField_ ? reasonField_->toPlainText() : QString();
  // When a balance remains and the trimmed reason has fewer than five characters, the refusal is
  // shown and the dialog stays open.
  const OrderRules::DeliveryReason outcome = OrderRules::confirmDeliveryReason(figures_, typed);
  if (outcome.error) {
    showSnackMessage(this, *outcome.error);
    return;
  }
  // reason_ holds the trimmed text, or empty text when no balance remains; changeStatus reads it
  // after accept.
  reason_ = outcome.reason.value_or(QString());
  accept();
}

// ---- screen

MaintenanceOrderDetailsScreen::MaintenanceOrderDetailsScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), id_(context.id) {
  frame_ = buildEntityPageFrame(this);
  QWidget* content = frame_.content;
  QVBoxLayout* column = frame_.column;

  // The shell's refresh control runs this; the page draws no button of its own.
  RefreshButton::Options refresh;
  refresh.hidden = true;
  refresh.hostOnMobile = true;
  refresh.label = QStringLiteral(u"تحديث");
  // The refresh control runs reloadAll, which reads the order and both catalogs together.
  refresh_ = new RefreshButton([this] { return reloadAll(QPointer<MaintenanceOrderDetailsScreen>(this)); },
                               refresh, content);
  column->addWidget(refresh_);

  QPushButton* back = entityBackButton();
  connect(back, &QPushButton::clicked, this,
          [this] { navigate(context_, QStringLiteral("/maintenance-orders")); });
  // The invoice button starts hidden; showState shows and enables it from the order and the auth
  // state.
  issue_ = new QPushButton(QStringLiteral(u"إصدار فاتورة"));
  issue_->setObjectName(QStringLiteral("issue-invoice"));
  setButtonKind(issue_, ButtonKind::Filled);
  issue_->setIcon(lookIcon(this, AppGlyphKind::receipt, AppGlyph::Tone::OnPrimary));
  issue_->hide();
  connect(issue_, &QPushButton::clicked, this, [this] { openIssueDialog(); });
  column->addWidget(new PageHeader({QStringLiteral(u"تفاصيل طلب الصيانة"),
                                    QStringLiteral(u"إدارة الحالة والخدمات والقطع وإصدار الفاتورة."),
                                    {back, issue_},
                                    {}},
                                   content));

  state_ = new AsyncStateView(content);
  // Retry runs the same full reload as the refresh control.
  state_->setRetry([this] { return reloadAll(QPointer<MaintenanceOrderDetailsScreen>(this)); });
  // One content block: the state view shows or hides it whole, the notices inside keep their own state.
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(16);

  // Summary: the pairs and the status picker wrap in one row, the description under them.
  auto* summary = new QWidget;
  auto* summaryColumn = new QVBoxLayout(summary);
  summaryColumn->setContentsMargins(2, 2, 2, 2);
  summaryColumn->setSpacing(14);
  auto* infoBox = new QWidget(summary);
  infoRow_ = new FlowLayout(infoBox, 18, 14);
  infoRow_->setContentsMargins(0, 0, 0, 0);
  // Five captions, in the order showOrder fills their values; info_ keeps each caption and value
  // label as a pair.
  const char16_t* captions[] = {u"كود الصيانة", u"العميل", u"السيارة", u"الاستلام", u"التسليم"};
  for (const char16_t* caption : captions) {
    auto* pair = new QWidget(infoBox);
    auto* v = new QVBoxLayout(pair);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    QLabel* c = textLabel(QString::fromUtf16(caption), TextStyle::BodySmall, pair, true, TextTone::Muted);
    // Each value shows "-" until the order arrives.
    QLabel* value = textLabel(QStringLiteral("-"), TextStyle::BodyLarge, pair, true);
    alignToStart(value);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(c);
    v->addWidget(value);
    pair->setFixedWidth(kInfoWidth);
    infoRow_->addWidget(pair);
    info_.append(qMakePair(c, value));
  }
  statusBoxHolder_ = new QWidget(infoBox);
  auto* statusColumn = new QVBoxLayout(statusBoxHolder_);
  statusColumn->setContentsMargins(0, 0, 0, 0);
  statusColumn->setSpacing(4);
  status_ = new QComboBox(statusBoxHolder_);
  status_->setObjectName(QStringLiteral("status"));
  // Each item's data is its own label, so findData with the stored status in showOrder finds it.
  for (const QString& s : OrderRules::statuses()) status_->addItem(s, s);
  // activated fires only for user choices, so the programmatic re-selection in showOrder never
  // starts a change.
  connect(status_, &QComboBox::activated, this,
          [this](int index) { chooseStatus(status_->itemData(index).toString()); });
  const CaptionedInput statusField = captionedInput(statusBoxHolder_, QStringLiteral(u"الحالة"), status_);
  statusColumn->addWidget(statusField.box);
  statusBoxHolder_->setFixedWidth(kStatusWidth);
  infoRow_->addWidget(statusBoxHolder_);
  summaryColumn->addWidget(infoBox);
  summaryColumn->addWidget(textLabel(QStringLiteral(u"وصف المشكلة"), TextStyle::TitleSmall, summary, true));
  description_ = textLabel(QStringLiteral("-"), TextStyle::BodyMedium, summary);
  description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summaryColumn->addWidget(description_);
  auto* panel = new AppTintedPanel(summary, nullptr, 18);
  bodyColumn->addWidget(panel);

  // The section starts with an empty record until showOrder passes the real order and its lock.
  // Its reload callback reads the order and catalogs again and leaves any failure in the
  // controllers' state.
  employees_ = new OrderEmployeesSection(
      context_.container, Record(),
      [this] { return reloadQuietly(QPointer<MaintenanceOrderDetailsScreen>(this)); }, true);
  // The section's dialogOpened is passed on as the screen's own signal.
  connect(employees_, &OrderEmployeesSection::dialogOpened, this,
          &MaintenanceOrderDetailsScreen::dialogOpened);
  bodyColumn->addWidget(employees_);

  // The notice cards are created without a parent; adding them to bodyColumn reparents them, and
  // showOrder shows or hides each one.
  delivered_ = noticeCard(
      AppGlyphKind::shieldCheck, QStringLiteral(u"تم تسليم السيارة"),
      QStringLiteral(u"أُغلق الطلب نهائياً ولا يمكن تغيير حالته أو تعديل خدماته وقطعه وأكواد الصيانة."),
      nullptr);
  delivered_->setObjectName(QStringLiteral("delivered-notice"));
  bodyColumn->addWidget(delivered_);
  invoiced_ =
      noticeCard(AppGlyphKind::receipt, QStringLiteral(u"صدرت فاتورة لهذا الطلب"),
                 QStringLiteral(u"يمكنك إضافة خدمات ومنتجات وأكواد صيانة قبل التسليم. تُضاف تكلفة الخدمات "
                                u"والمنتجات إلى نفس الفاتورة."),
                 nullptr);
  invoiced_->setObjectName(QStringLiteral("invoiced-notice"));
  bodyColumn->addWidget(invoiced_);
  // The exception card's title and text change with each order, so their labels are kept for
  // showOrder.
  exception_ = noticeCard(AppGlyphKind::taskDone, {}, {}, nullptr, &exceptionTitle_, &exceptionText_);
  exception_->setObjectName(QStringLiteral("delivery-exception"));
  bodyColumn->addWidget(exception_);

  lines_ = new QWidget;
  linesGrid_ = new QGridLayout(lines_);
  linesGrid_->setContentsMargins(0, 0, 0, 0);
  linesGrid_->setHorizontalSpacing(kLinesSpacing);
  linesGrid_->setVerticalSpacing(kLinesSpacing);
  const OrderLines::Kind kinds[] = {OrderLines::Kind::services, OrderLines::Kind::products,
                                    OrderLines::Kind::codes};
  for (const OrderLines::Kind kind : kinds) {
    auto* card = new LineItemsCard(lines_);
    // Cards are stored by their Kind's value, so showOrder can turn each index back into its Kind;
    // this loop also sets the grid order.
    cards_[std::size_t(kind)] = card;
    connect(card, &LineItemsCard::addRequested, this, [this, kind] { openAddDialog(kind); });
    // The removal runs as a coroutine that holds the screen only through a QPointer.
    connect(card, &LineItemsCard::removeRequested, this, [this, kind](const QJsonValue& lineId) {
      QCoro::Task<void> task = removeLine(QPointer<MaintenanceOrderDetailsScreen>(this), kind, lineId);
      Q_UNUSED(task);
    });
  }
  bodyColumn->addWidget(lines_);
  state_->addContent(body);
  // Places the cards once now; each resize places them again.
  layoutLines();

  column->addWidget(state_);
  column->addStretch(1);

  // Without a container, the screen loads nothing and no controllers are bound.
  if (context_.container) {
    services_ = context_.container->read(servicesProvider);
    products_ = context_.container->read(productsProvider);
    for (const QPointer<CrudController>& catalog : {services_, products_}) {
      // A catalog change redraws the screen as well, because the refresh control is disabled while
      // either catalog is loading.
      if (catalog) connect(catalog, &CrudController::changed, this, [this] { showState(); });
    }
    auth_ = new AuthWatch(
        context_.container, [this] { showState(); }, this);
    // The first callback binds the controller; the second starts finding this screen's id on it.
    ordersSub_ = followCrudController(
        *context_.container, maintenanceOrdersProvider, [this](CrudController* c) { bindOrders(c); },
        [this](CrudController* c) {
          QCoro::Task<void> task = findOrder(c, id_);
          Q_UNUSED(task);
        });
  }
  // Drawn once before any load; while firstLoadPending_ is set, showState shows loading rather
  // than not-found.
  showState();
  // The first load is deferred to the event loop, so it starts after construction returns.
  QTimer::singleShot(0, this, [this] {
    QCoro::Task<void> task = firstLoad(QPointer<MaintenanceOrderDetailsScreen>(this));
    Q_UNUSED(task);
  });
}

void MaintenanceOrderDetailsScreen::bindOrders(CrudController* controller) {
  // The previous controller's connection is dropped first, so a replaced controller no longer
  // redraws this screen.
  disconnect(ordersConn_);
  orders_ = controller;
  if (controller) ordersConn_ = connect(controller, &CrudController::changed, this, [this] { showState(); });
  showState();
}

AuthState MaintenanceOrderDetailsScreen::authState() const {
  // Without an auth watch, a default AuthState is used for every permission check.
  return auth_ ? auth_->state() : AuthState{};
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::findOrder(QPointer<CrudController> orders, QString id) {
  if (!orders) co_return;
  co_await orders->find(id);
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::firstLoad(QPointer<MaintenanceOrderDetailsScreen> self) {
  if (!self) co_return;
  // Cleared before loading, so when the load ends without an order the error or not-found view can
  // show.
  self->firstLoadPending_ = false;
  co_await reloadQuietly(self);
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::reloadQuietly(QPointer<MaintenanceOrderDetailsScreen> self) {
  if (!self) co_return;
  // The controllers and the id are copied out before any await, because self may be gone
  // afterwards.
  const QPointer<CrudController> orders = self->orders_;
  const QString id = self->id_;
  // One after the other; failures stay in the controllers' state and show from there.
  if (orders) co_await orders->find(id);
  if (!self) co_return;
  const QPointer<CrudController> services = self->services_;
  // The catalogs use fetch here, while reloadAll uses refresh.
  if (services) co_await services->fetch();
  if (!self) co_return;
  const QPointer<CrudController> products = self->products_;
  if (products) co_await products->fetch();
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::reloadAll(QPointer<MaintenanceOrderDetailsScreen> self) {
  if (!self) co_return;
  self->firstLoadPending_ = false;
  const QPointer<CrudController> orders = self->orders_;
  const QPointer<CrudController> services = self->services_;
  const QPointer<CrudController> products = self->products_;
  const QString id = self->id_;
  // The three reads run together; the first failure is passed on once all have ended.
  std::exception_ptr failure;
  // All three tasks are created before any await, so the requests run at the same time; a missing
  // controller gets an empty task that is never awaited.
  QCoro::Task<std::optional<Record>> order =
      orders ? orders->find(id, true) : QCoro::Task<std::optional<Record>>();
  QCoro::Task<void> serviceList = services ? services->refresh() : QCoro::Task<void>();
  QCoro::Task<void> productList = products ? products->refresh() : QCoro::Task<void>();
  try {
    // Each await is caught separately, so a failed order read still lets the catalog reads finish
    // before the failure is raised.
    if (orders) co_await std::move(order);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (services) co_await std::move(serviceList);
  } catch (...) {
    // Only the first failure is kept; later ones are dropped.
    if (!failure) failure = std::current_exception();
  }
  try {
    if (products) co_await std::move(productList);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  // The first failure is raised to the caller, which is the refresh control or the retry action.
  if (failure) std::rethrow_exception(failure);
}

std::optional<Record> MaintenanceOrderDetailsScreen::order() const {
  // The selected record counts only when its id text equals this screen's id, so an empty record
  // or another order's record shows as not loaded.
  if (!orders_) return std::nullopt;
  const std::optional<Record>& selected = orders_->state().selected;
  if (!selected || selected->isEmpty() || textOf(selected->value(QStringLiteral("id"))) != id_)
    return std::nullopt;
  return selected;
}

void MaintenanceOrderDetailsScreen::showState() {
  const CrudState state = orders_ ? orders_->state() : CrudState{};
  // The refresh control is disabled while the order or either catalog is loading.
  const bool catalogLoading =
      (services_ && services_->state().isLoading) || (products_ && products_->state().isLoading);
  refresh_->setEnabled(!state.isLoading && !catalogLoading);
  const AuthState auth = authState();
  const std::optional<Record> current = order();
  setShown(issue_, OrderRules::showsIssueInvoice(current, auth));
  issue_->setEnabled(OrderRules::canIssueInvoice(current, auth));
  // A held order wins even during a reload, so a refresh keeps the content on screen instead of
  // switching to the loading view.
  if (current) {
    shown_ = Shown::order;
    showOrder(*current);
    state_->showContent();
  } else if (state.isLoading || firstLoadPending_) {
    shown_ = Shown::loading;
    state_->showLoading();
  } else if (state.error) {
    shown_ = Shown::error;
    state_->showError(*state.error);
  } else {
    shown_ = Shown::notFound;
    state_->showEmpty(QStringLiteral(u"لم يتم العثور على الطلب"),
                      QStringLiteral(u"لا توجد بيانات مطابقة حالياً."));
  }
}

void MaintenanceOrderDetailsScreen::showOrder(const Record& order) {
  const AuthState auth = authState();
  auto value = [&order](const char* key) { return order.value(QLatin1String(key)); };
  // The car caption joins brand, model and plate; for example, "Kia Rio - 123".
  const QString car = textOf(value("brand")) + QStringLiteral(" ") + textOf(value("model")) +
                      QStringLiteral(" - ") + textOf(value("plate_number"));
  const QStringList values{textOf(value("maintenance_code")), textOf(value("customer_name")), car,
                           AppFormatters::date(value("receive_date")),
                           AppFormatters::date(value("delivery_date"))};
  for (int i = 0; i < info_.size(); ++i) {
    const QString v = values.at(i).trimmed();
    // A blank value shows "-", while a non-blank one keeps its original spacing.
    info_.at(i).second->setText(v.isEmpty() ? QStringLiteral("-") : values.at(i));
  }

  // The picker is rebuilt from the stored status whenever its identity changes: a new status, or a raised
  // revision after a cancelled or refused choice.
  const QString stored = OrderRules::statusOf(order);
  // For example, stored قيد الفحص at revision 2 gives "status-قيد الفحص-2"; a change in either
  // part re-selects the stored status.
  const QString identity =
      QStringLiteral("status-") + stored + QStringLiteral("-") + QString::number(statusRevision_);
  if (identity != statusIdentity_) {
    statusIdentity_ = identity;
    // Signals are blocked while re-selecting, so the restore is not taken as a choice.
    const QSignalBlocker block(status_);
    status_->setCurrentIndex(status_->findData(stored));
  }
  // The picker is enabled unless the order is delivered or the user lacks the right to change
  // orders.
  status_->setEnabled(OrderRules::canChangeStatus(order, auth));

  const QString description = textOf(value("problem_description"));
  description_->setText(description.trimmed().isEmpty() ? QStringLiteral("-") : description);

  // The section gets the full lock, so an invoiced order's technicians are read-only.
  employees_->setOrder(order, OrderRules::orderLocked(order, auth));

  const bool delivered = OrderRules::orderDelivered(order);
  setShown(delivered_, delivered);
  // Once both apply, the invoiced notice gives way to the delivered one.
  setShown(invoiced_, !delivered && OrderRules::hasInvoice(order));

  const QJsonValue exception = value("delivery_exception");
  // The exception details need the financial-view right and an object value.
  const bool showsException = auth.canViewFinancials() && exception.isObject();
  setShown(exception_, showsException);
  if (showsException) {
    const QJsonObject e = exception.toObject();
    exceptionTitle_->setText(QStringLiteral(u"استثناء تسليم مع رصيد ") +
                             OrderLines::orderMoney(order, e.value(QStringLiteral("remaining_amount"))));
    exceptionText_->setText(QStringLiteral(u"المدير: ") +
                            textOf(e.value(QStringLiteral("approved_by_name"))) + QStringLiteral("\n") +
                            QStringLiteral(u"السبب: ") + textOf(e.value(QStringLiteral("reason"))));
  }

  // Each card's index is cast back to its Kind, which matches the order in which the cards were
  // created.
  for (std::size_t i = 0; i < cards_.size(); ++i)
    cards_.at(i)->setSpec(OrderLines::cardSpec(OrderLines::Kind(i), order, auth));
}

QStringList MaintenanceOrderDetailsScreen::infoTexts() const {
  QStringList out;
  for (const auto& [caption, value] : info_)
    out.append(caption->text() + QStringLiteral(": ") + value->text());
  return out;
}

void MaintenanceOrderDetailsScreen::raiseStatusRevision() {
  // Raising the revision changes the picker's identity, so the next showState returns it to the
  // stored status and undoes a cancelled or refused choice.
  ++statusRevision_;
  showState();
}

void MaintenanceOrderDetailsScreen::chooseStatus(const QString& status) {
  QCoro::Task<void> task = changeStatus(QPointer<MaintenanceOrderDetailsScreen>(this), status);
  Q_UNUSED(task);
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::changeStatus(QPointer<MaintenanceOrderDetailsScreen> self,
                                                              QString status) {
  if (!self) co_return;
  std::optional<QString> reason;
  // Only the delivered label asks for confirmation; a cancelled dialog sends nothing and restores
  // the picker.
  if (status == OrderRules::deliveredStatus()) {
    reason = co_await confirmDelivery(self);
    if (!self) co_return;
    if (!reason) {
      self->raiseStatusRevision();
      co_return;
    }
  }
  const QPointer<CrudController> orders = self->orders_;
  const QString id = self->id_;
  // Other statuses carry no reason. A confirmed delivery carries its reason, which is empty when
  // no balance remains.
  const QJsonObject body = OrderRules::statusBody(status, reason);
  const QString path = OrderRules::statusPath(id);
  bool ok = false;
  // Without an orders controller, ok stays false and the picker is restored without sending a
  // request.
  if (orders) ok = co_await orders->customPut(path, body);
  if (!self) co_return;
  if (ok) {
    // The order is read again before the message, so the new status shows by the time the message
    // appears.
    if (orders) co_await orders->find(id);
    if (!self) co_return;
    showSnackMessage(self, QStringLiteral(u"تم تحديث الحالة"), std::chrono::seconds(4));
  }
  // Runs on both success and failure, so after either outcome the picker returns to the stored
  // status.
  self->raiseStatusRevision();
}

QCoro::Task<std::optional<QString>> MaintenanceOrderDetailsScreen::confirmDelivery(
    QPointer<MaintenanceOrderDetailsScreen> self) {
  if (!self) co_return std::nullopt;
  // The figures are read fresh: the invoice may have been paid or issued elsewhere meanwhile.
  const QPointer<CrudController> orders = self->orders_;
  const QString id = self->id_;
  std::optional<Record> fresh;
  if (orders) fresh = co_await orders->find(id);
  if (!self) co_return std::nullopt;
  // If the fresh read gives nothing, the order already held is used. With neither, an empty record
  // gives figures with no invoice, so confirming stays disabled.
  if (!fresh) fresh = self->order();
  const Record order = fresh.value_or(Record());
  const OrderRules::DeliveryFigures figures = OrderRules::deliveryFigures(order, self->authState());
  auto* dialog = new DeliveryConfirmDialog(figures, order, self);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QPointer<DeliveryConfirmDialog> shown(dialog);
  // Announced before it is shown, so listeners get the dialog while it is open.
  Q_EMIT self->dialogOpened(dialog);
  const int result = co_await showDialog(dialog);
  // A cancelled dialog, or a closed screen or dialog, gives no reason, which changeStatus treats
  // as a cancellation.
  if (!self || !shown || result != QDialog::Accepted) co_return std::nullopt;
  co_return shown->reason();
}

void MaintenanceOrderDetailsScreen::openAddDialog(OrderLines::Kind kind) {
  QCoro::Task<void> task = addLine(QPointer<MaintenanceOrderDetailsScreen>(this), kind);
  Q_UNUSED(task);
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::addLine(QPointer<MaintenanceOrderDetailsScreen> self,
                                                         OrderLines::Kind kind) {
  if (!self || !self->context_.container) co_return;
  ProviderContainer* container = self->context_.container;
  LineDialog* dialog = nullptr;
  // Each kind builds its own add dialog for this order's id.
  switch (kind) {
    case OrderLines::Kind::services:
      dialog = buildAddServiceDialog(container, self->id_, self);
      break;
    case OrderLines::Kind::products:
      dialog = buildAddProductDialog(container, self->id_, self);
      break;
    case OrderLines::Kind::codes:
      dialog = buildAddCodeDialog(container, self->id_, self);
      break;
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Q_EMIT self->dialogOpened(dialog);
  const int result = co_await showDialog(dialog);
  // Only an accepted dialog triggers a reload.
  if (!self || result != QDialog::Accepted) co_return;
  const QPointer<CrudController> orders = self->orders_;
  const QString id = self->id_;
  // The order is read again so the new line appears.
  if (orders) co_await orders->find(id);
  if (!self || kind != OrderLines::Kind::products) co_return;
  // The stock moved.
  const QPointer<CrudController> products = self->products_;
  if (products) co_await products->fetch();
}

QCoro::Task<void> MaintenanceOrderDetailsScreen::removeLine(QPointer<MaintenanceOrderDetailsScreen> self,
                                                            OrderLines::Kind kind, QJsonValue lineId) {
  if (!self) co_return;
  const QPointer<CrudController> orders = self->orders_;
  const QPointer<CrudController> products = self->products_;
  const QString id = self->id_;
  const QString path = OrderLines::removePath(kind, lineId);
  // A refused removal changes nothing and says nothing.
  bool ok = false;
  if (orders) ok = co_await orders->customDelete(path);
  // A failed deletion returns before any reload.
  if (!self || !ok) co_return;
  // Service and code lines only need the order to be read again.
  if (kind != OrderLines::Kind::products) {
    if (orders) co_await orders->find(id);
    co_return;
  }
  // The order and the stock, read together.
  QCoro::Task<std::optional<Record>> order = orders ? orders->find(id) : QCoro::Task<std::optional<Record>>();
  QCoro::Task<void> stock = products ? products->fetch() : QCoro::Task<void>();
  // Both reads started before either await, so they run together.
  if (orders) co_await std::move(order);
  if (products) co_await std::move(stock);
}

void MaintenanceOrderDetailsScreen::openIssueDialog() {
  // Respects the button's enabled state, which showState sets from canIssueInvoice.
  if (!issue_->isEnabled()) return;
  // The flow shows its messages over this screen and stops once the screen is gone.
  QCoro::Task<void> task = issueOrderInvoice(QPointer<QWidget>(this), context_.container, id_);
  Q_UNUSED(task);
}

void MaintenanceOrderDetailsScreen::layoutLines() {
  // While the state view has no width yet, the screen's own width is used.
  const int available = state_->width() > 0 ? state_->width() : width();
  const bool two = available >= kTwoColumnsFrom;
  // The cards are regridded only when the column mode changes or not every card is in the grid
  // yet.
  if (two == twoColumns_ && linesGrid_->count() == int(cards_.size())) return;
  twoColumns_ = two;
  for (LineItemsCard* card : cards_) linesGrid_->removeWidget(card);
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const int index = int(i);
    // With two columns, cards 0 and 1 fill row 0 and card 2 sits at row 1, column 0; with one
    // column they stack in rows 0 to 2.
    const int row = two ? index / 2 : index;
    const int col = two ? index % 2 : 0;
    linesGrid_->addWidget(cards_.at(i), row, col, Qt::AlignTop);
  }
  linesGrid_->setColumnStretch(0, 1);
  // The second column stretches only in two-column mode.
  linesGrid_->setColumnStretch(1, two ? 1 : 0);
}

void MaintenanceOrderDetailsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyEntityPagePadding(frame_, this);
  // Whether the layout is mobile is judged by the window's width when there is a window.
  const bool mobile = Responsive::isMobile(window() ? window()->width() : width());
  // The panel's inner width on a phone: the page less its margins and the panel's own.
  const int inner = std::max(120, width() - 2 * frame_.column->contentsMargins().left() - 40);
  for (const auto& pair : info_) pair.first->parentWidget()->setFixedWidth(mobile ? inner : kInfoWidth);
  statusBoxHolder_->setFixedWidth(mobile ? inner : kStatusWidth);
  // Regridding waits a turn of the event loop, so layoutLines reads the state view's width after
  // the resize.
  QTimer::singleShot(0, this, [this] { layoutLines(); });
}

void registerOrderDetailsScreen() {
  // Registers the screen under its route, so a ScreenContext can build it.
  ScreenRegistry::instance().add(
      RouteName::maintenanceOrderDetails,
      [](const ScreenContext& c, QWidget* parent) { return new MaintenanceOrderDetailsScreen(c, parent); });
}

}  // namespace kivo
