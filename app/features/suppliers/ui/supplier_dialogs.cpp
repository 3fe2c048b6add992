/*
 * Builds the supplier dialogs on a shared base that ties each input to a field name and checks it
 * through one rule function. Inputs are registered with checkField, and edit and choice signals
 * mark them touched; only touched fields show their error, and a save first touches all of them.
 * The return and new-payment dialogs read their values by field name, pass them to the
 * SupplierRules body builders, and post through a controller taken from the container. They guard
 * against a second save and against being deleted while the request is awaited. The payments
 * dialog only shows a read-only table or an empty note.
 */
#include "features/suppliers/ui/supplier_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/components/snack_message.h"
#include "core/network/crud_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"
#include "features/suppliers/supplier_rules.h"

namespace kivo {

namespace {

constexpr int kReturnWidth = 480;
constexpr int kPaymentsWidth = 620;
constexpr int kPaymentWidth = 420;

// The label, then the control, then its error line (hidden while empty), stacked into `column`.
DialogField addField(QVBoxLayout* column, QWidget* owner, const QString& name, const QString& label,
                     QWidget* input) {
  // The object name is set to the field name, so the control can be found by that name.
  input->setObjectName(name);
  const CaptionedInput field = captionedInput(owner, label, input);
  column->addWidget(field.box);
  // Each field starts untouched, so a newly opened dialog shows no errors.
  return {name, input, field.error, false};
}

QLineEdit* amountEdit(QWidget* owner) {
  auto* edit = new QLineEdit(owner);
  installDecimalFilter(edit);
  edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Digits start at the reading start too, like the Arabic texts around them.
  edit->setAlignment(
      Qt::AlignAbsolute | Qt::AlignVCenter |
      (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  return edit;
}

QPlainTextEdit* threeLines(QWidget* owner) {
  auto* edit = new QPlainTextEdit(owner);
  // Tab moves to the next field instead of typing a tab character into the notes or reason.
  edit->setTabChangesFocus(true);
  // Three lines plus 24 px of padding; with a line spacing of 18 px, for example, the box is 78 px
  // high.
  edit->setFixedHeight(3 * edit->fontMetrics().lineSpacing() + 24);
  return edit;
}

FieldValue textValue(const QString& text) {
  // An empty input counts as no value, which is what the `required` check treats as missing.
  return text.isEmpty() ? FieldValue() : FieldValue(text);
}

FieldValue inputValue(const QWidget* input) {
  if (auto* edit = qobject_cast<const QLineEdit*>(input)) return textValue(edit->text());
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(input)) return textValue(plain->toPlainText());
  // A combo is read by its item data, not its caption. With no current item (index -1) the data is
  // empty, so the field reads as absent.
  if (auto* combo = qobject_cast<const QComboBox*>(input)) return textValue(combo->currentData().toString());
  // Other input types, such as a check box, have no value here.
  return std::nullopt;
}

}  // namespace

CheckedFieldsDialog::CheckedFieldsDialog(FieldCheck check, QWidget* parent)
    : AccountDialog(parent), check_(check) {}

void CheckedFieldsDialog::checkField(const DialogField& field) {
  fields_.append(field);
  const QString name = field.name;
  auto touch = [this, name] { markTouched(name); };
  // A line edit becomes touched when editing finishes. Each keystroke only re-runs the checks, so
  // an untouched field stays quiet while it is being typed into for the first time.
  if (auto* edit = qobject_cast<QLineEdit*>(field.input)) {
    connect(edit, &QLineEdit::editingFinished, this, touch);
    connect(edit, &QLineEdit::textChanged, this, [this] { refreshErrors(); });
  } else if (auto* combo = qobject_cast<QComboBox*>(field.input)) {
    // `activated` fires only on a user choice, so a combo set from code is not marked touched.
    // Plain-text edits get no watcher, so their errors appear only after a save attempt.
    connect(combo, &QComboBox::activated, this, touch);
  }
}

FieldValue CheckedFieldsDialog::valueOf(const QString& name) const {
  for (const DialogField& f : fields_) {
    // The first field with this name wins; an unknown name reads as absent.
    if (f.name == name) return inputValue(f.input);
  }
  return std::nullopt;
}

void CheckedFieldsDialog::markTouched(const QString& name) {
  for (DialogField& f : fields_) {
    // Every field with this name is marked, not just the first.
    if (f.name == name) f.touched = true;
  }
  showErrors();
}

void CheckedFieldsDialog::refreshErrors() {
  showErrors();
}

void CheckedFieldsDialog::showErrors() {
  for (DialogField& f : fields_) {
    // An untouched field shows no error even when its value would fail.
    const std::optional<QString> error = f.touched ? check_(f.name, inputValue(f.input)) : std::nullopt;
    f.error->setText(error.value_or(QString()));
    f.error->setVisible(error.has_value());
    // Besides the error line, the input itself is given its error look.
    setFieldError(f.input, error.has_value());
  }
}

std::optional<QString> CheckedFieldsDialog::shownError(const QString& name) const {
  for (const DialogField& f : fields_) {
    if (f.name == name) return f.touched ? check_(f.name, inputValue(f.input)) : std::nullopt;
  }
  return std::nullopt;
}

bool CheckedFieldsDialog::touchAllAndValidate() {
  // All fields are marked first, so a failed save shows every error at once, not just those
  // already touched.
  for (DialogField& f : fields_) f.touched = true;
  showErrors();
  // The result comes from running the checks again on the current values, not from the error
  // lines. With no fields registered it is true.
  return std::none_of(fields_.begin(), fields_.end(), [this](const DialogField& f) {
    return check_(f.name, inputValue(f.input)).has_value();
  });
}

int supplierDialogWidth(int preferred, const QWidget* anchor) {
  // With no anchor, or no window to measure, the preferred width is used unchanged.
  const QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) return preferred;
  const int width = window->width();
  // Example: on a window 360 px wide that Responsive treats as mobile, the width is 296. On a 240
  // px one it is max(200, 176) = 200.
  return Responsive::isMobile(width) ? std::max(200, width - 64) : preferred;
}

// ---- return

SupplierReturnDialog::SupplierReturnDialog(ProviderContainer* container, Record supplier,
                                           const QList<FieldChoice>& products, QWidget* parent)
    : CheckedFieldsDialog(&SupplierRules::returnFieldError, parent),
      container_(container),
      supplier_(std::move(supplier)) {
  const QString name = RawValue(supplier_.value(QStringLiteral("name"))).text();
  const DialogParts parts =
      buildDialogFrame(this, QStringLiteral(u"مرتجع ") + name, {}, supplierDialogWidth(kReturnWidth, parent));
  setObjectName(QStringLiteral("supplier-return-dialog"));

  // The fields scroll; the title and the buttons stay.
  const ScrollingFields fields = scrollingFields(this, 6);
  QScrollArea* scroll = fields.scroll;
  QWidget* body = fields.body;
  QVBoxLayout* column = fields.column;

  product_ = new QComboBox(body);
  for (const FieldChoice& c : products) product_->addItem(c.caption, c.value);
  // No product is preselected, so `product_id` fails its required check until the user picks one.
  product_->setCurrentIndex(-1);
  checkField(addField(column, body, QStringLiteral("product_id"), QStringLiteral(u"المنتج"), product_));
  quantity_ = amountEdit(body);
  checkField(addField(column, body, QStringLiteral("quantity"), QStringLiteral(u"الكمية"), quantity_));
  unitPrice_ = amountEdit(body);
  checkField(addField(column, body, QStringLiteral("unit_price"), QStringLiteral(u"سعر الوحدة"), unitPrice_));
  reason_ = threeLines(body);
  checkField(addField(column, body, QStringLiteral("reason"), QStringLiteral(u"سبب المرتجع"), reason_));

  refund_ = new QCheckBox(QStringLiteral(u"استلمت نقداً أي فرق يتجاوز دين المورد"), body);
  refund_->setObjectName(QStringLiteral("refund_received"));
  refund_->setChecked(false);
  column->addWidget(refund_);
  auto* refundLine = new QLabel(
      QStringLiteral(u"يُخصم المرتجع من الدين أولاً، ويُسجل الفرق في الصندوق عند تأكيد استلامه."), body);
  refundLine->setWordWrap(true);
  setTone(refundLine, TextTone::Muted);
  setTextStyle(refundLine, TextStyle::BodySmall);
  column->addWidget(refundLine);
  fields.place(480);
  parts.content->addWidget(scroll);

  QPushButton* cancel = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  save_ = addDialogButton(parts, QStringLiteral(u"حفظ"), true);
  // The task is not kept; save() guards itself against a second run with isBusy.
  connect(save_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = save();
    Q_UNUSED(task);
  });
}

QCoro::Task<void> SupplierReturnDialog::save() {
  // A second click while a request is pending does nothing.
  if (isBusy()) co_return;
  // Nothing is sent when any field fails its check or the container is gone.
  if (!touchAllAndValidate() || !container_) co_return;
  const SupplierRules::ReturnValues values{
      valueOf(QStringLiteral("product_id")), valueOf(QStringLiteral("quantity")),
      valueOf(QStringLiteral("unit_price")), valueOf(QStringLiteral("reason")), refund_->isChecked()};
  const QJsonObject body = SupplierRules::returnBody(supplier_.value(QStringLiteral("id")), values);
  const QPointer<CrudController> returns = container_->read(supplierReturnsProvider);
  if (!returns) co_return;
  // The dialog can be closed and deleted while the request is awaited; the guarded pointer says
  // whether it still exists afterwards.
  const QPointer<SupplierReturnDialog> self(this);
  setBusyFlag(true);
  save_->setEnabled(false);
  const bool ok = co_await returns->create(body);
  if (!self) co_return;
  setBusyFlag(false);
  save_->setEnabled(true);
  if (ok) {
    accept();
    co_return;
  }
  // The controller is checked again because it can go away during the wait; its error, if any,
  // explains the failure.
  const std::optional<QString> error = returns ? returns->state().error : std::nullopt;
  // An empty or absent error falls back to the generic message, and the dialog stays open for
  // another try.
  showSnackMessage(this, error && !error->isEmpty() ? *error : QStringLiteral(u"تعذر تسجيل المرتجع"));
}

// ---- payments of a purchase

PurchasePaymentsDialog::PurchasePaymentsDialog(const QString& supplierName, const QList<Record>& payments,
                                               QWidget* parent)
    : QDialog(parent) {
  const DialogParts parts = buildDialogFrame(this, QStringLiteral(u"دفعات ") + supplierName, {},
                                             supplierDialogWidth(kPaymentsWidth, parent));
  setObjectName(QStringLiteral("purchase-payments-dialog"));
  // With no payments only the note is built, so table() stays null; otherwise emptyNote() stays
  // null.
  if (payments.isEmpty()) {
    empty_ = new QLabel(QStringLiteral(u"لا توجد دفعات مسجلة لهذه العملية"), this);
    empty_->setWordWrap(true);
    setTone(empty_, TextTone::Muted);
    parts.content->addWidget(empty_);
  } else {
    table_ = new QTableWidget(int(payments.size()), 4, this);
    table_->setHorizontalHeaderLabels({QStringLiteral(u"التاريخ"), QStringLiteral(u"المبلغ"),
                                       QStringLiteral(u"الطريقة"), QStringLiteral(u"ملاحظات")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < payments.size(); ++row) {
      const Record& p = payments.at(row);
      const QStringList cells{AppFormatters::date(p.value(QStringLiteral("payment_date"))),
                              AppFormatters::money(p.value(QStringLiteral("amount"))),
                              AppFormatters::text(p.value(QStringLiteral("payment_method"))),
                              AppFormatters::text(p.value(QStringLiteral("notes")))};
      for (int col = 0; col < cells.size(); ++col)
        table_->setItem(row, col, new QTableWidgetItem(cells.at(col)));
    }
    table_->resizeRowsToContents();
    // The height fits the header, the frame, every row and a sideways scroll bar. Example: a 30 px
    // header, 1 px frame, five 30 px rows and a 12 px bar give 30 + 2 + 150 + 12 = 194.
    const int rows = table_->horizontalHeader()->height() + 2 * table_->frameWidth() +
                     table_->verticalHeader()->length() + table_->horizontalScrollBar()->sizeHint().height();
    // Capped at 360 px, so a long list scrolls inside the table.
    table_->setFixedHeight(std::min(rows, 360));
    parts.content->addWidget(table_);
  }
  QPushButton* close = addDialogButton(parts, QStringLiteral(u"إغلاق"), true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- a new payment

PurchasePaymentDialog::PurchasePaymentDialog(ProviderContainer* container, Record purchase, QWidget* parent)
    : CheckedFieldsDialog(&SupplierRules::paymentFieldError, parent),
      container_(container),
      purchase_(std::move(purchase)) {
  const DialogParts parts = buildDialogFrame(this, QStringLiteral(u"إضافة دفعة للمورد"), {},
                                             supplierDialogWidth(kPaymentWidth, parent));
  setObjectName(QStringLiteral("purchase-payment-dialog"));
  // The starting values come from SupplierRules: today's date in AppFormatters::syriaToday's form
  // and the cash method.
  const SupplierRules::PaymentValues start = SupplierRules::newPayment(AppFormatters::syriaToday());
  QWidget* owner = this;
  QVBoxLayout* column = parts.content;
  column->setSpacing(6);

  date_ = new QLineEdit(start.paymentDate.value_or(QString()), owner);
  // `payment_date` has no check in paymentFieldError, so any text, even empty, passes validation.
  date_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
  date_->setInputMethodHints(Qt::ImhDate);
  checkField(addField(column, owner, QStringLiteral("payment_date"), QStringLiteral(u"تاريخ الدفعة"), date_));

  amount_ = amountEdit(owner);
  const DialogField amountField =
      addField(column, owner, QStringLiteral("amount"), QStringLiteral(u"المبلغ"), amount_);
  checkField(amountField);
  // Shows what the purchase record still owes, formatted as money.
  remaining_ = new QLabel(QStringLiteral(u"المتبقي: ") +
                              AppFormatters::money(purchase_.value(QStringLiteral("remaining_amount"))),
                          owner);
  setTone(remaining_, TextTone::Muted);
  setTextStyle(remaining_, TextStyle::BodySmall);
  // Under the amount, above its error line.
  column->insertWidget(column->indexOf(amountField.error), remaining_);

  method_ = new QComboBox(owner);
  for (const QString& m : SupplierRules::paymentMethods()) method_->addItem(m, m);
  // The default method is selected by its data. If it were not in the list, findData would give -1
  // and the combo would show nothing.
  method_->setCurrentIndex(method_->findData(start.paymentMethod.value_or(QString())));
  checkField(
      addField(column, owner, QStringLiteral("payment_method"), QStringLiteral(u"طريقة الدفع"), method_));

  notes_ = threeLines(owner);
  checkField(addField(column, owner, QStringLiteral("notes"), QStringLiteral(u"ملاحظات"), notes_));

  QPushButton* cancel = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  save_ = addDialogButton(parts, QStringLiteral(u"حفظ"), true);
  connect(save_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = save();
    Q_UNUSED(task);
  });
}

QCoro::Task<void> PurchasePaymentDialog::save() {
  if (isBusy()) co_return;
  if (!touchAllAndValidate() || !container_) co_return;
  const SupplierRules::PaymentValues values{
      valueOf(QStringLiteral("payment_date")), valueOf(QStringLiteral("amount")),
      valueOf(QStringLiteral("payment_method")), valueOf(QStringLiteral("notes"))};
  const QJsonObject body = SupplierRules::paymentBody(values);
  const QString path = SupplierRules::paymentsPath(purchase_.value(QStringLiteral("id")));
  const QPointer<CrudController> purchases = container_->read(purchasesProvider);
  if (!purchases) co_return;
  const QPointer<PurchasePaymentDialog> self(this);
  setBusyFlag(true);
  save_->setEnabled(false);
  // The payment goes to the purchase's own sub-path, not to the purchases collection.
  const bool ok = co_await purchases->customPost(path, body);
  if (!self) co_return;
  setBusyFlag(false);
  save_->setEnabled(true);
  if (ok) {
    accept();
  } else {
    // A refused payment closes the dialog as rejected with no message here; the provider keeps the
    // reason in its error.
    reject();
  }
}

}  // namespace kivo
