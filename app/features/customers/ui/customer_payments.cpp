/*
 * Builds the customer payment dialog, the payment history dialog and the coroutine flows that open
 * them from a list row. rowActions gives the row two actions: showPaymentDialog for a new payment,
 * and showPaymentHistory, which fetches the payments, keeps the customer's and opens the history.
 * The history closes by accept, either with a payment to edit, which chains into showPaymentDialog
 * as a correction, or with a deletion flag, which refetches the customers. Each flow rechecks its
 * list, container and dialog through QPointer after every co_await, because any of them may be
 * destroyed while it waits. After an accepted save both customers and payments are refetched.
 */
#include "features/customers/ui/customer_payments.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/components/app_glyph.h"
#include "core/components/credit_confirmation.h"
#include "core/components/form_field.h"
#include "core/components/list_table.h"
#include "core/components/page_kit.h"
#include "core/components/snack_message.h"
#include "core/network/crud_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"
#include "features/customers/customer_payment_rules.h"

namespace kivo {

namespace {

constexpr int kPaymentWidth = 420 + 2 * 24;  // the form 420 wide inside the frame's margins
constexpr int kHistoryWidth = 760;
constexpr int kHistoryTableHeight = 360;
constexpr int kPaymentFieldsHeight = 440;  // the fields scroll beyond this, so the dialog fits a 720 window

// The preferred width, or the window's less 64 on a phone-sized window.
int dialogWidth(int preferred, const QWidget* anchor) {
  const QWidget* window = anchor ? anchor->window() : nullptr;
  // Without an anchor or window, or on a desktop-sized window, the preferred width is used
  // unchanged.
  if (!window || !Responsive::isMobile(window->width())) return preferred;
  // For example, a 360-wide phone window with the payment width 468 gives min(468, 296) = 296; the
  // 200 floor keeps very narrow windows from shrinking the dialog further.
  return std::max(200, std::min(preferred, window->width() - 64));
}

QLabel* textLine(const QString& text, QWidget* owner, const QString& name) {
  // Word wrap lets long balance and note lines break inside the dialog's fixed width.
  auto* label = new QLabel(text, owner);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

// The button shows only an icon, so the caption serves as both tooltip and accessible name.
QToolButton* rowButton(const QString& caption, AppGlyphKind icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(AppGlyph::icon(icon));
  button->setToolTip(caption);
  button->setAccessibleName(caption);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Completes with true when the user confirms the deletion.
QCoro::Task<bool> askDeletePayment(QWidget* parent) {
  // A child of the history: it goes with it if the history is deleted while it is open.
  const QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("confirm-delete-payment"));
  box->setWindowTitle(QStringLiteral(u"حذف الدفعة؟"));
  box->setText(QStringLiteral(u"حذف الدفعة؟"));
  box->setInformativeText(QStringLiteral(
      u"سيُحذف مبلغها من الصندوق ويُعاد حساب رصيد العميل والفواتير. لا تستخدم الحذف لتسجيل إعادة مبلغ نقدي "
      u"للعميل."));
  box->addButton(QStringLiteral(u"إلغاء"), QMessageBox::RejectRole);
  QPushButton* yes = box->addButton(QStringLiteral(u"تأكيد الحذف"), QMessageBox::DestructiveRole);
  QMessageBox* shown = box.data();
  // The box may be deleted with its parent during the await. A null box afterwards means no
  // answer, which counts as a refusal.
  co_await showDialog(shown);
  if (!box) co_return false;
  // Only a click on the destructive button confirms; cancel or closing the box gives false.
  const bool confirmed = box->clickedButton() == yes;
  // The box is released through the event loop after its result has been read.
  box->deleteLater();
  co_return confirmed;
}

}  // namespace

// ---- the payment dialog

CustomerPaymentDialog::CustomerPaymentDialog(ProviderContainer* container, Record customer,
                                             std::optional<Record> payment, QWidget* anchor, QWidget* parent)
    : AccountDialog(parent),
      container_(container),
      customer_(std::move(customer)),
      payment_(std::move(payment)),
      anchor_(anchor) {
  setObjectName(QStringLiteral("customer-payment-dialog"));
  const bool correcting = payment_.has_value();
  // currency_ stays fixed for the dialog's life. It picks the balance account and labels the
  // amount, but it is never sent, because paymentBody carries no currency.
  currency_ = CustomerPaymentRules::currencyFor(customer_, payment_);
  const int width = dialogWidth(kPaymentWidth, anchor);
  const DialogParts parts =
      buildDialogFrame(this, CustomerPaymentRules::dialogTitle(customer_, correcting), {}, width);
  QVBoxLayout* column = parts.content;

  // The balances shown are those of the account in the payment's currency, or the customer
  // record's when no account matches.
  const QStringList balances =
      CustomerPaymentRules::balanceLines(CustomerPaymentRules::accountFor(customer_, currency_), currency_);
  remaining_ = textLine(balances.value(0), this, QStringLiteral("payment-remaining"));
  setTextStyle(remaining_, TextStyle::BodyLarge, true);
  column->addWidget(remaining_);
  credit_ = textLine(balances.value(1), this, QStringLiteral("payment-credit"));
  setTextStyle(credit_, TextStyle::BodyLarge);
  column->addWidget(credit_);

  // The fields scroll; the title, the balances and the buttons stay.
  const ScrollingFields scrolling = scrollingFields(this, 10);
  QScrollArea* scroll = scrolling.scroll;
  QWidget* body = scrolling.body;
  QVBoxLayout* fields = scrolling.column;
  scroll->setObjectName(QStringLiteral("payment-fields"));
  // As wide as the room beside the scroll bar, shown or not, so the texts wrap once and stay whole.
  body->setFixedWidth(width - 2 * 24 - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 6);
  const CustomerPaymentRules::PaymentValues start =
      CustomerPaymentRules::startValues(payment_, AppFormatters::syriaToday());
  date_ = new FormField(QStringLiteral("payment_date"), QStringLiteral(u"تاريخ الدفعة"),
                        FormField::Kind::date, false, {}, body);
  date_->setValue(start.paymentDate);
  fields->addWidget(date_);
  // The note about excess becoming credit applies only to new payments, so for a correction note_
  // is never created.
  if (!correcting) {
    note_ = textLine(CustomerPaymentRules::newPaymentNote(), body, QStringLiteral("payment-note"));
    setTone(note_, TextTone::Muted);
    setTextStyle(note_, TextStyle::BodySmall);
    fields->addWidget(note_);
  }

  amount_ = new FormField(QStringLiteral("amount"), QStringLiteral(u"المبلغ"), FormField::Kind::decimal, true,
                          {AppValidators::positiveNumber}, body);
  amount_->setValue(start.amount);
  // The payment's currency under the field, above its error line.
  currencyLine_ =
      textLine(CustomerPaymentRules::currencyLine(currency_), amount_, QStringLiteral("payment-currency"));
  setTone(currencyLine_, TextTone::Muted);
  setTextStyle(currencyLine_, TextStyle::BodySmall);
  static_cast<QVBoxLayout*>(amount_->layout())->insertWidget(2, currencyLine_);
  fields->addWidget(amount_);

  method_ = new FormField(QStringLiteral("payment_method"), QStringLiteral(u"طريقة الدفع"),
                          FormField::Kind::text, false, {}, body);
  method_->setValue(start.paymentMethod);
  fields->addWidget(method_);
  notes_ = new FormField(QStringLiteral("notes"), QStringLiteral(u"ملاحظات"), FormField::Kind::multiline,
                         false, {}, body);
  notes_->setValue(start.notes);
  fields->addWidget(notes_);
  scrolling.place(kPaymentFieldsHeight);
  column->addWidget(scroll, 1);

  cancel_ = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  cancel_->setObjectName(QStringLiteral("payment-cancel"));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  save_ = new BusyButton(QStringLiteral(u"حفظ"));
  save_->setObjectName(QStringLiteral("payment-save"));
  setButtonKind(save_, ButtonKind::Filled);
  // The save button never becomes the default; saving from the keyboard goes through the amount
  // field's submitted signal.
  save_->setAutoDefault(false);
  parts.buttons->addWidget(save_);
  // The task is started and dropped, and the coroutine runs on its own; save returns at once when
  // it is already busy, so repeated clicks or Enter do not send twice.
  const auto runSave = [this] {
    QCoro::Task<void> task = save();
    Q_UNUSED(task);
  };
  connect(save_, &QPushButton::clicked, this, runSave);
  connect(amount_, &FormField::submitted, this, runSave);
}

void CustomerPaymentDialog::setSaving(bool saving) {
  setBusyFlag(saving);
  save_->setBusy(saving, QStringLiteral(u"جارٍ الحفظ…"));
  cancel_->setEnabled(!saving);
}

QCoro::Task<void> CustomerPaymentDialog::save() {
  if (isBusy()) co_return;
  // Marking every field touched shows its errors even when the user never edited it.
  for (FormField* f : {date_, amount_, method_, notes_}) f->setTouched(true);
  // Only the amount blocks a save. Without a container nothing can be sent, so the dialog stays
  // open.
  if (!amount_->isValid() || !container_) co_return;
  const CustomerPaymentRules::PaymentValues values{date_->value(), amount_->value(), method_->value(),
                                                   notes_->value()};
  const QJsonObject body = CustomerPaymentRules::paymentBody(customer_, values);
  // PUT to the payment's own path corrects it; POST to the base path records a new one.
  const QByteArray method = payment_ ? QByteArrayLiteral("PUT") : QByteArrayLiteral("POST");
  const CreditSender send = creditSender(container_->read(customerPaymentsProvider), method,
                                         CustomerPaymentRules::paymentPath(payment_));
  // The dialog may be closed and deleted while the request is awaited, so self is checked before
  // any member is used afterwards.
  const QPointer<CustomerPaymentDialog> self(this);
  const QPointer<QWidget> context(this);
  const bool isDiscount = false;
  setSaving(true);
  std::optional<QJsonObject> saved;
  std::optional<QString> failure;
  try {
    // An exception becomes the failure text. A result with neither a saved body nor a failure
    // leaves the dialog open with no message.
    saved = co_await submitWithCustomerCreditConfirmation(context, body, send, isDiscount);
  } catch (...) {
    failure = currentFailureText();
  }
  if (!self) co_return;
  setSaving(false);
  if (failure) {
    // The message goes to the anchor while it exists, otherwise to the dialog, which stays open
    // for another try.
    showSnackMessage(anchor_ ? anchor_.data() : this, *failure);
  } else if (saved) {
    // Accepting lets showPaymentDialog refetch and report the save.
    accept();
  }
}

// ---- the history

CustomerPaymentHistoryDialog::CustomerPaymentHistoryDialog(ProviderContainer* container, Record customer,
                                                           QList<Record> payments, QWidget* anchor,
                                                           QWidget* parent)
    : AccountDialog(parent), container_(container), payments_(std::move(payments)), anchor_(anchor) {
  setObjectName(QStringLiteral("customer-payment-history"));
  const DialogParts parts = buildDialogFrame(
      this, QStringLiteral(u"دفعات ") + RawValue(customer.value(QStringLiteral("full_name"))).text(), {},
      dialogWidth(kHistoryWidth, anchor));
  QVBoxLayout* column = parts.content;
  // One bold line for each currency account, or a single line for the customer record itself.
  for (const Record& account : CustomerPaymentRules::accountsOf(customer)) {
    QLabel* line =
        textLine(CustomerPaymentRules::accountLine(account), this, QStringLiteral("history-account"));
    setTextStyle(line, TextStyle::BodyLarge, true);
    accountLines_.append(line);
    column->addWidget(line);
  }
  allocationNote_ =
      textLine(QStringLiteral(u"التخصيص أدناه يعرض الوضع الحالي لكل دفعة؛ لا ينشئ قبضاً إضافياً."), this,
               QStringLiteral("history-note"));
  setTone(allocationNote_, TextTone::Muted);
  setTextStyle(allocationNote_, TextStyle::BodySmall);
  column->addWidget(allocationNote_);

  // With no payments the table is never built, so table_ stays null and editButton and
  // deleteButton return null.
  if (payments_.isEmpty()) {
    empty_ =
        textLine(QStringLiteral(u"لا توجد دفعات مسجلة لهذا العميل"), this, QStringLiteral("history-empty"));
    setTone(empty_, TextTone::Muted);
    column->addWidget(empty_);
  } else {
    const QStringList headers{QStringLiteral(u"التاريخ"),        QStringLiteral(u"توزيع الدفعة على الفواتير"),
                              QStringLiteral(u"المبلغ المقبوض"), QStringLiteral(u"المتبقي كرَصيد"),
                              QStringLiteral(u"ملاحظات"),        QStringLiteral(u"إجراءات")};
    // One row for each payment in the order paymentsOf kept, with the five text cells followed by
    // the actions column.
    table_ = new QTableWidget(int(payments_.size()), int(headers.size()), this);
    table_->setObjectName(QStringLiteral("history-table"));
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < payments_.size(); ++row) {
      const QStringList cells = CustomerPaymentRules::historyCells(payments_.at(row));
      for (int col = 0; col < cells.size(); ++col)
        table_->setItem(row, col, new QTableWidgetItem(cells.at(col)));
      auto* actions = new QWidget(table_);
      auto* line = new QHBoxLayout(actions);
      line->setContentsMargins(4, 0, 4, 0);
      line->setSpacing(2);
      QToolButton* edit = rowButton(QStringLiteral(u"تعديل"), AppGlyphKind::edit, actions);
      edit->setObjectName(QStringLiteral("history-edit"));
      // Each row captures its own index. payments_ is set only in the constructor, so the index
      // stays valid while the dialog lives.
      connect(edit, &QToolButton::clicked, this, [this, row] { editPayment(row); });
      QToolButton* remove = rowButton(QStringLiteral(u"حذف"), AppGlyphKind::trash, actions);
      remove->setObjectName(QStringLiteral("history-delete"));
      connect(remove, &QToolButton::clicked, this, [this, row] {
        QCoro::Task<void> task = deletePayment(row);
        Q_UNUSED(task);
      });
      line->addWidget(edit);
      line->addWidget(remove);
      table_->setCellWidget(row, int(headers.size()) - 1, actions);
    }
    table_->resizeColumnsToContents();
    table_->resizeRowsToContents();
    // This is the table's full height without scrolling: header, frame on both sides, every row
    // and room for the horizontal scroll bar. It is capped at 360, so long histories scroll inside
    // the table.
    const int rows = table_->horizontalHeader()->height() + 2 * table_->frameWidth() +
                     table_->verticalHeader()->length() + table_->horizontalScrollBar()->sizeHint().height();
    table_->setFixedHeight(std::min(rows, kHistoryTableHeight));
    column->addWidget(table_);
  }
  close_ = addDialogButton(parts, QStringLiteral(u"إغلاق"), true);
  close_->setObjectName(QStringLiteral("history-close"));
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

QToolButton* CustomerPaymentHistoryDialog::editButton(int row) const {
  // The button is found by object name in the row's actions cell; an out-of-range row or a missing
  // table gives null.
  QWidget* cell = table_ ? table_->cellWidget(row, table_->columnCount() - 1) : nullptr;
  return cell ? cell->findChild<QToolButton*>(QStringLiteral("history-edit")) : nullptr;
}

QToolButton* CustomerPaymentHistoryDialog::deleteButton(int row) const {
  QWidget* cell = table_ ? table_->cellWidget(row, table_->columnCount() - 1) : nullptr;
  return cell ? cell->findChild<QToolButton*>(QStringLiteral("history-delete")) : nullptr;
}

// The history only records the choice and closes; showPaymentHistory reads paymentToEdit
// afterwards and opens the correction dialog.
void CustomerPaymentHistoryDialog::editPayment(int row) {
  if (isBusy() || row < 0 || row >= payments_.size()) return;
  edit_ = payments_.at(row);
  accept();
}

QCoro::Task<void> CustomerPaymentHistoryDialog::deletePayment(int row) {
  // Ignored while another deletion is running, or for an index outside the list.
  if (isBusy() || row < 0 || row >= payments_.size()) co_return;
  const QPointer<CustomerPaymentHistoryDialog> self(this);
  // The id is read before awaiting, while the row is known to be in range.
  const RawValue id(payments_.at(row).value(QStringLiteral("id")));
  QWidget* owner = this;
  const bool confirmed = co_await askDeletePayment(owner);
  // The dialog may be gone once the confirmation box closes. A refusal or a missing container ends
  // here with nothing sent.
  if (!self || !confirmed || !container_) co_return;
  const QPointer<CrudController> payments = container_->read(customerPaymentsProvider);
  if (!payments) co_return;
  setBusyFlag(true);
  const bool removed = co_await payments->remove(id);
  if (!self) co_return;
  setBusyFlag(false);
  if (removed) {
    deleted_ = true;
    // Accepting with deleted_ set lets showPaymentHistory refetch the customers so their balances
    // update.
    accept();
    co_return;
  }
  // The controller is checked again because it may have been destroyed during the await. Its error
  // text is preferred, and the generic message covers a missing or empty error.
  const std::optional<QString> error = payments ? payments->state().error : std::nullopt;
  showSnackMessage(anchor_ ? anchor_.data() : this,
                   error && !error->isEmpty() ? *error : QStringLiteral(u"تعذر حذف الدفعة"));
}

// ---- the flows

namespace CustomerPayments {

QList<RowAction> rowActions(QWidget* list, ProviderContainer* container, const Record& customer,
                            DialogOpened opened) {
  // Captured as QPointers, so an action fired after the list or container is gone ends at the
  // flow's first check.
  const QPointer<QWidget> page(list);
  const QPointer<ProviderContainer> owner(container);
  return {{QStringLiteral(u"إضافة دفعة"), AppGlyphKind::payments,
           [page, owner, customer, opened] {
             QCoro::Task<void> task = showPaymentDialog(page, owner, customer, std::nullopt, opened);
             Q_UNUSED(task);
           }},
          {QStringLiteral(u"سجل الدفعات"), AppGlyphKind::receipt, [page, owner, customer, opened] {
             QCoro::Task<void> task = showPaymentHistory(page, owner, customer, opened);
             Q_UNUSED(task);
           }}};
}

QCoro::Task<void> showPaymentDialog(QPointer<QWidget> list, QPointer<ProviderContainer> container,
                                    Record customer, std::optional<Record> payment, DialogOpened opened) {
  if (!list || !container) co_return;
  // The list is both anchor and parent, so the dialog goes with the list if the list is destroyed
  // first.
  auto* dialog = new CustomerPaymentDialog(container, customer, payment, list, list);
  const QPointer<CustomerPaymentDialog> guard(dialog);
  // The caller receives the dialog before it shows, so it can reach the dialog while it is open.
  if (opened) opened(dialog);
  const int result = co_await showDialog(dialog);
  // Released from the event loop, once its closing has run its course.
  if (guard) guard->deleteLater();
  // Only an accepted save refreshes; cancelling or closing ends here.
  if (!list || !container || result != QDialog::Accepted) co_return;
  const QPointer<CrudController> customers = container->read(customersProvider);
  if (customers) {
    // Customers are refetched first so their balances reflect the service's allocation, then the
    // payments; list and container are checked again after each await.
    co_await customers->fetch();
  }
  if (!list || !container) co_return;
  const QPointer<CrudController> payments = container->read(customerPaymentsProvider);
  if (payments) {
    co_await payments->fetch();
  }
  if (!list) co_return;
  // A correction and a new payment get different messages, chosen by whether a payment was passed
  // in.
  showSnackMessage(list, CustomerPaymentRules::savedMessage(payment.has_value()));
}

QCoro::Task<void> showPaymentHistory(QPointer<QWidget> list, QPointer<ProviderContainer> container,
                                     Record customer, DialogOpened opened) {
  if (!list || !container) co_return;
  const QPointer<CrudController> payments = container->read(customerPaymentsProvider);
  if (!payments) co_return;
  // A failed read keeps the payments read before (perhaps none); the history opens with them.
  co_await payments->fetch();
  if (!list || !container || !payments) co_return;
  // Keeps only this customer's payments, matched by id text, from whatever the controller now
  // holds.
  const QList<Record> mine = CustomerPaymentRules::paymentsOf(customer, payments->state().items);
  auto* dialog = new CustomerPaymentHistoryDialog(container, customer, mine, list, list);
  const QPointer<CustomerPaymentHistoryDialog> guard(dialog);
  if (opened) opened(dialog);
  co_await showDialog(dialog);
  std::optional<Record> edit;
  bool deleted = false;
  if (guard) {
    edit = guard->paymentToEdit();
    deleted = guard->deletedOne();
    guard->deleteLater();
  }
  if (!list || !container) co_return;
  // An edit chains into the correction dialog, whose own flow refetches after a save, so this flow
  // just waits for it.
  if (edit) {
    co_await showPaymentDialog(list, container, customer, edit, opened);
    co_return;
  }
  // Nothing changed unless a payment was deleted. After a deletion only the customers are
  // refetched here, so their balances update.
  if (!deleted) co_return;
  const QPointer<CrudController> customers = container->read(customersProvider);
  if (customers) {
    co_await customers->fetch();
  }
}

}  // namespace CustomerPayments

}  // namespace kivo
