/*
 * Builds and runs the invoice-issue flow. The InvoiceIssue helpers compute the previewed total and
 * net, check the discount against the services total, and shape the POST body. The dialog uses
 * them for its labels and its submit check, and keeps the accepted values in values_.
 * issueOrderInvoice opens the dialog for the selected order and sends the body through the
 * invoices controller with the customer-credit confirmation. It then reloads the invoices list and
 * the order. After each await it rechecks the page and container pointers, so a closed page ends
 * the flow.
 */
#include "features/orders/ui/invoice_issue_dialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/components/credit_confirmation.h"
#include "core/components/form_field.h"
#include "core/components/snack_message.h"
#include "core/network/api_exception.h"
#include "core/network/crud_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/form_validators.h"
#include "core/utils/number_input.h"
#include "features/orders/ui/order_lines.h"

namespace kivo {

namespace InvoiceIssue {

namespace {

Decimal numberOr0(const QJsonValue& value) {
  // Missing or non-numeric values become zero instead of failing.
  return NumberInput::parseDecimal(value).value_or(Decimal());
}

}  // namespace

Decimal orderTotal(const Record& order) {
  // For example, services_total "100" with products_total missing gives 100.
  return numberOr0(order.value(QStringLiteral("services_total"))) +
         numberOr0(order.value(QStringLiteral("products_total")));
}

QString netText(const Record& order, const QString& discountText) {
  // A discount that does not parse previews as no discount, and a discount above the total
  // previews a negative net.
  const Decimal discount = NumberInput::parseDecimal(discountText).value_or(Decimal());
  const Decimal net = orderTotal(order) - discount;
  return QStringLiteral(u"الصافي بعد الحسم: ") + OrderLines::orderMoney(order, net.toString());
}

bool discountWithinLimit(const Record& order, const QString& discountText) {
  QString text = NumberInput::normalize(discountText);
  // An empty field means no discount, so it passes as 0.
  if (text.isEmpty()) text = QStringLiteral("0");
  const std::optional<Decimal> discount = Decimal::fromText(text);
  // Text that is still not a number is refused here, whereas the net preview treats it as 0.
  if (!discount) return false;
  const Decimal limit = numberOr0(order.value(QStringLiteral("services_total")));
  // The limit is the services total alone. With services 80 and products 200, discounts from 0 to
  // 80 pass, while 80.5 and -1 are refused.
  return !discount->isNegative() && *discount <= limit;
}

QJsonObject body(const QString& orderId, const Values& values) {
  bool numeric = false;
  // An all-digit id goes out as a JSON number ("42" becomes 42); any other id, such as "a1", goes
  // out as text.
  const qint64 id = orderId.toLongLong(&numeric);
  return QJsonObject{
      {QStringLiteral("order_id"), numeric ? QJsonValue(id) : QJsonValue(orderId)},
      {QStringLiteral("discount_amount"), values.discountAmount},
      {QStringLiteral("paid_amount"), values.paidAmount},
      {QStringLiteral("payment_method"), values.paymentMethod},
      {QStringLiteral("payment_notes"), values.paymentNotes},
  };
}

}  // namespace InvoiceIssue

namespace {

QLabel* smallNote(const QString& text, QWidget* parent) {
  // The muted, small, wrapped note used for the limit line and the balance hint.
  auto* note = new QLabel(text, parent);
  note->setWordWrap(true);
  setTone(note, TextTone::Muted);
  setTextStyle(note, TextStyle::BodySmall);
  return note;
}

}  // namespace

InvoiceIssueDialog::InvoiceIssueDialog(Record order, QWidget* parent)
    : AccountDialog(parent), order_(std::move(order)) {
  const DialogParts parts =
      buildDialogFrame(this, QStringLiteral(u"إصدار الفاتورة"), {}, orderDialogWidth(parent));
  setObjectName(QStringLiteral("invoice-issue-dialog"));

  // The fields scroll; the title and the buttons stay.
  const ScrollingFields fields = scrollingFields(this, 8);
  QScrollArea* scroll = fields.scroll;
  QWidget* body = fields.body;
  QVBoxLayout* column = fields.column;

  // The total from services plus products, in the order's money format.
  total_ = new QLabel(QStringLiteral(u"إجمالي الفاتورة: ") +
                          OrderLines::orderMoney(order_, InvoiceIssue::orderTotal(order_).toString()),
                      body);
  setTextStyle(total_, TextStyle::BodyLarge, true);
  total_->setWordWrap(true);
  column->addWidget(total_);

  // Both amount fields use the same non-negative number check.
  const QList<Validator> amount{AppValidators::nonNegativeNumber};
  discount_ = new FormField(QStringLiteral("discount_amount"), QStringLiteral(u"حسم"),
                            FormField::Kind::decimal, true, amount, body);
  // Starts at 0, so the first net preview equals the full total.
  discount_->setValue(QStringLiteral("0"));
  column->addWidget(discount_);
  // The note quotes services_total as sent; the same value is the ceiling that discountWithinLimit
  // enforces.
  limit_ = smallNote(QStringLiteral(u"حتى ") +
                         OrderLines::orderMoney(order_, order_.value(QStringLiteral("services_total"))),
                     body);
  column->addWidget(limit_);
  net_ = new QLabel(body);
  net_->setObjectName(QStringLiteral("net-after-discount"));
  setTextStyle(net_, TextStyle::BodyMedium, true);
  net_->setWordWrap(true);
  column->addWidget(net_);
  auto showNet = [this] {
    net_->setText(InvoiceIssue::netText(order_, discount_->value().value_or(QString())));
  };
  connect(discount_, &FormField::valueChanged, this, showNet);
  // Called once here so the net line is filled before the first edit; the connection above keeps
  // it in step with every edit.
  showNet();

  paid_ = new FormField(QStringLiteral("paid_amount"), QStringLiteral(u"مبلغ جديد استلمته الآن"),
                        FormField::Kind::decimal, true, amount, body);
  paid_->setValue(QStringLiteral("0"));
  column->addWidget(paid_);
  column->addWidget(smallNote(QStringLiteral(u"الرصيد السابق يُحتسب تلقائياً؛ لا تدخله مرة ثانية."), body));

  method_ = new FormField(QStringLiteral("payment_method"), QStringLiteral(u"طريقة الدفع"),
                          FormField::Kind::text, false, {}, body);
  method_->setValue(QStringLiteral(u"نقداً"));
  column->addWidget(method_);

  notes_ = new FormField(QStringLiteral("payment_notes"), QStringLiteral(u"ملاحظات الدفع"),
                         FormField::Kind::multiline, false, {}, body);
  // The notes input is held to a fixed height only when it is a plain text edit.
  if (auto* plain = qobject_cast<QPlainTextEdit*>(notes_->input()))
    plain->setFixedHeight(2 * plain->fontMetrics().lineSpacing() + 24);
  column->addWidget(notes_);
  fields.place(460);
  parts.content->addWidget(scroll);

  cancel_ = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  issue_ = addDialogButton(parts, QStringLiteral(u"إصدار"), true);
  connect(issue_, &QPushButton::clicked, this, [this] { submit(); });
}

void InvoiceIssueDialog::submit() {
  bool valid = true;
  // Every field is marked touched before it is checked, so all the errors show at once instead of
  // stopping at the first.
  for (FormField* f : {discount_, paid_, method_, notes_}) {
    f->setTouched(true);
    if (!f->isValid()) valid = false;
  }
  if (!valid) return;
  const QString discount = discount_->value().value_or(QString());
  // The limit check runs only after the fields are valid. A breach shows a message and keeps the
  // dialog open.
  if (!InvoiceIssue::discountWithinLimit(order_, discount)) {
    showSnackMessage(this, QStringLiteral(u"الحسم يجب أن يكون ضمن الحد المسموح"));
    return;
  }
  const QString normalized = NumberInput::normalize(discount);
  // The stored discount is normalised, with "0" for an empty field, so the body never sends an
  // empty discount.
  values_ = InvoiceIssue::Values{normalized.isEmpty() ? QStringLiteral("0") : normalized,
                                 NumberInput::normalize(paid_->value().value_or(QString())),
                                 method_->value().value_or(QString()), notes_->value().value_or(QString())};
  // values_ is set before accept(), so the caller can read it after the dialog closes.
  accept();
}

QCoro::Task<void> issueOrderInvoice(QPointer<QWidget> page, QPointer<ProviderContainer> container,
                                    QString orderId) {
  if (!page || !container) co_return;
  const QPointer<CrudController> orders = container->read(maintenanceOrdersProvider);
  // Nothing opens unless the orders controller has a selected order.
  if (!orders || !orders->state().selected) co_return;
  auto* dialog = new InvoiceIssueDialog(*orders->state().selected, page);
  // The dialog deletes itself on close; the shown pointer then becomes null, and the check after
  // the await catches that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QPointer<InvoiceIssueDialog> shown(dialog);
  const int result = co_await showDialog(dialog);
  // After the dialog, the page, the container and the dialog are all rechecked. Only an accepted
  // dialog with stored values goes on.
  if (!page || !container || !shown || result != QDialog::Accepted || !shown->values()) co_return;
  const QJsonObject body = InvoiceIssue::body(orderId, *shown->values());

  const QPointer<CrudController> invoices = container->read(invoicesProvider);
  if (!invoices) co_return;
  // The sender posts to /invoices through the invoices controller.
  const CreditSender send = creditSender(invoices, QByteArrayLiteral("POST"), QStringLiteral("/invoices"));
  QString failure;
  std::optional<QJsonObject> issued;
  try {
    issued = co_await submitWithCustomerCreditConfirmation(page, body, send);
  } catch (...) {
    // A failure becomes text: the current failure's message, or a generic fallback when it has
    // none.
    failure = currentFailureText();
    if (failure.isEmpty()) failure = QStringLiteral(u"تعذر إصدار الفاتورة");
  }
  if (!page || !container) co_return;
  if (!failure.isEmpty()) {
    showSnackMessage(page, failure);
    co_return;
  }
  // Backed out of the credit confirmation: nothing was issued and nothing is said.
  if (!issued) co_return;
  // The invoices list is fetched before the message is shown. The order is read again afterwards
  // so that its invoice state and locks update.
  if (invoices) co_await invoices->fetch();
  if (!page || !container) co_return;
  showSnackMessage(page,
                   QStringLiteral(u"تم إصدار الفاتورة (حالة الطلب لم تتغيّر — سجّل التسليم يدوياً عند الحاجة)"));
  // The orders controller is read from the container again rather than reused from before the
  // dialog.
  const QPointer<CrudController> reload = container->read(maintenanceOrdersProvider);
  if (reload) co_await reload->find(orderId);
}

}  // namespace kivo
