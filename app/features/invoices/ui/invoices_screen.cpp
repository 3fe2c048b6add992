/*
 * Shows the invoice list on EntityListPage, with fixed columns, search keys and an unpaid-only
 * filter. Each row gets a PDF print action and, for users who may view financials, a discount
 * action. Printing fetches the full invoice by id, fills in workshop details from the signed-in
 * user and passes a PdfStudio document to PdfIo. The discount flow fetches the invoice, opens
 * InvoiceDiscountDialog, sends the accepted value through the customer-credit confirmation, then
 * refreshes invoices and customers. The flows run in static coroutines that recheck a QPointer to
 * the screen after every await.
 */
#include "features/invoices/ui/invoices_screen.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/auth/auth_controller.h"
#include "core/components/app_glyph.h"
#include "core/components/credit_confirmation.h"
#include "core/components/dialog_parts.h"
#include "core/components/page_kit.h"
#include "core/components/snack_message.h"
#include "core/network/crud_providers.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_studio.h"
#include "core/state/platform_services_provider.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"
#include "features/invoices/invoice_rules.h"

namespace kivo {

namespace {

constexpr int kDiscountWidth = 420;

// Gives nullopt when there is no container or no auth controller, so printing then uses only the
// invoice's own workshop fields.
std::optional<QJsonObject> signedInUser(ProviderContainer* container) {
  if (!container) return std::nullopt;
  AuthController* auth = container->read(authProvider);
  return auth ? auth->state().user : std::nullopt;
}

// No container or no auth controller means no discount action.
bool canViewFinancials(ProviderContainer* container) {
  if (!container) return false;
  AuthController* auth = container->read(authProvider);
  return auth && auth->state().canViewFinancials();
}

}  // namespace

// Static because it runs in the base-class initializer. The row actions it receives only capture
// the screen pointer; they do not use it until a row action is clicked.
EntityListPage::Options InvoicesScreen::listOptions(RowActionsOf rowActions) {
  // Wraps the date formatter so it fits CellFormat's optional result.
  const CellFormat date([](const QJsonValue& v) { return std::optional<QString>(AppFormatters::date(v)); });
  Options o;
  o.title = QStringLiteral(u"الفواتير");
  o.subtitle = QStringLiteral(u"فواتير العملاء مع كود الصيانة وبنود الخدمات والقطع.");
  o.provider = &invoicesProvider;
  o.columns = {
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("maintenance_code"), QStringLiteral(u"كود الصيانة")},
      {QStringLiteral("maintenance_codes"), QStringLiteral(u"أكواد الصيانة")},
      {QStringLiteral("customer_name"), QStringLiteral(u"العميل")},
      {QStringLiteral("plate_number"), QStringLiteral(u"السيارة")},
      {QStringLiteral("invoice_date"), QStringLiteral(u"التاريخ"), date},
      {QStringLiteral("gross_amount"), QStringLiteral(u"قبل الحسم"), CellFormat::money()},
      {QStringLiteral("discount_amount"), QStringLiteral(u"حسم"), CellFormat::money()},
      {QStringLiteral("total_amount"), QStringLiteral(u"الصافي"), CellFormat::money()},
      {QStringLiteral("paid_amount"), QStringLiteral(u"المدفوع"), CellFormat::money()},
      {QStringLiteral("remaining_amount"), QStringLiteral(u"المتبقي"), CellFormat::money()},
      {QStringLiteral("payment_method"), QStringLiteral(u"الدفع")},
      {QStringLiteral("payment_status"), QStringLiteral(u"حالة الدفع"), {}, true},
  };
  o.emptyTitle = QStringLiteral(u"لا توجد فواتير بعد");
  // Invoices are issued from their orders: no add, edit, details or delete here.
  o.rowActions = std::move(rowActions);
  o.searchKeys = {QStringLiteral("maintenance_code"), QStringLiteral("maintenance_codes"),
                  QStringLiteral("customer_name"), QStringLiteral("plate_number"),
                  QStringLiteral("payment_status")};
  o.filterLabel = QStringLiteral(u"غير المسددة فقط");
  o.filteredEmptyTitle = QStringLiteral(u"لا توجد فواتير غير مسددة تطابق البحث");
  // Used when the unpaid-only filter is on; see InvoiceRules::hasBalance.
  o.filter = &InvoiceRules::hasBalance;
  return o;
}

InvoicesScreen::InvoicesScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions(rowActions(this, context)), context, parent), context_(context) {}

EntityListPage::RowActionsOf InvoicesScreen::rowActions(InvoicesScreen* page, const ScreenContext& context) {
  ProviderContainer* container = context.container;
  // The returned function builds a row's actions each time it is called, so the financials
  // permission is read anew every time, not once.
  return [page, container](const Record& row) {
    QList<RowAction> out;
    // The screen pointer is guarded so an action clicked after the page is gone does nothing.
    const QPointer<InvoicesScreen> self(page);
    out.append({QStringLiteral(u"طباعة PDF"), AppGlyphKind::print, [self, row] {
                  if (!self) return;
                  QCoro::Task<bool> task = self->printInvoice(row);
                  Q_UNUSED(task);
                }});
    if (canViewFinancials(container)) {
      out.append({QStringLiteral(u"حسم"), AppGlyphKind::banknote, [self, row] {
                    if (!self) return;
                    QCoro::Task<void> task = self->changeDiscount(row);
                    Q_UNUSED(task);
                  }});
    }
    return out;
  };
}

QCoro::Task<bool> InvoicesScreen::printInvoice(const Record& row) {
  // Hands a guarded pointer to the static coroutine so it never relies on `this` after a
  // suspension.
  return runPrint(QPointer<InvoicesScreen>(this), row);
}

QCoro::Task<void> InvoicesScreen::changeDiscount(const Record& row) {
  return runDiscount(QPointer<InvoicesScreen>(this), row);
}

// Takes the row by value so it outlives the caller across the awaits.
QCoro::Task<bool> InvoicesScreen::runPrint(QPointer<InvoicesScreen> self, Record row) {
  if (!self || !self->context_.container) co_return false;
  const QPointer<ProviderContainer> container = self->context_.container;
  Record invoice = row;
  const RawValue id(row.value(QStringLiteral("id")));
  // Without an id, the row is printed as listed with no fetch.
  if (!id.isNull() && !id.text().isEmpty()) {
    // The list rows may lack the lines; an invoice the service no longer returns prints as listed.
    const QPointer<CrudController> invoices = container->read(invoicesProvider);
    if (invoices) {
      const std::optional<Record> found = co_await invoices->find(id);
      // Both the screen and the container may be gone after the fetch; either ends the print with
      // false.
      if (!self || !container) co_return false;
      // A fetch that finds nothing, or finds an empty record, keeps the listed row.
      if (found && !found->isEmpty()) invoice = *found;
    }
  }
  const Record data = InvoiceRules::printData(invoice, signedInUser(container));
  PlatformServices* platform =
      self->context_.platform ? self->context_.platform : container->read(platformServicesProvider);
  if (!platform) co_return false;
  const PdfDocument document = PdfStudio::invoiceDocument(data);
  const QString name = InvoiceRules::printName(data);
  // The result is whatever PdfIo::open reports.
  co_return co_await PdfIo::open(*platform, document, name);
}

QCoro::Task<void> InvoicesScreen::runDiscount(QPointer<InvoicesScreen> self, Record row) {
  if (!self || !self->context_.container) co_return;
  const QPointer<ProviderContainer> container = self->context_.container;
  QPointer<CrudController> invoices = container->read(invoicesProvider);
  if (!invoices) co_return;
  const RawValue id(row.value(QStringLiteral("id")));
  // The dialog opens only for an invoice fetched anew, so its start text and limit come from the
  // invoice's current values.
  const std::optional<Record> found = co_await invoices->find(id);
  if (!self || !container || !found || found->isEmpty()) co_return;
  const Record invoice = *found;

  // The screen is both the anchor and the parent, so the dialog goes with the screen; guard
  // detects that case after the await.
  auto* dialog = new InvoiceDiscountDialog(invoice, self, self);
  const QPointer<InvoiceDiscountDialog> guard(dialog);
  Q_EMIT self->dialogOpened(dialog);
  const int answer = co_await showDialog(dialog);
  std::optional<QString> value;
  if (guard) {
    // The accepted text is read before deleteLater schedules the dialog's deletion.
    value = guard->accepted();
    guard->deleteLater();
  }
  // Continues only when the dialog was accepted and holds a value.
  if (!self || !container || answer != QDialog::Accepted || !value) co_return;

  // The controller is read again, since the provider may have replaced it while the dialog was
  // open.
  invoices = container->read(invoicesProvider);
  if (!invoices) co_return;
  const QJsonObject body = InvoiceRules::discountBody(*value, invoice);
  const CreditSender send = creditSender(invoices, "POST", InvoiceRules::discountPath(id));
  const QPointer<QWidget> context(self.data());
  const bool isDiscount = true;
  std::optional<QJsonObject> saved;
  try {
    // Any exception ends the flow with a snack message showing the current failure text; nothing
    // is refreshed.
    saved = co_await submitWithCustomerCreditConfirmation(context, body, send, isDiscount);
  } catch (...) {
    if (self) showSnackMessage(self, currentFailureText());
    co_return;
  }
  // No saved result means no refresh.
  if (!self || !container || !saved) co_return;

  // The invoice's figures and the customer's balance both changed on the service's side.
  try {
    if (invoices) {
      co_await invoices->refresh();
    }
  } catch (...) {
    if (self) showSnackMessage(self, currentFailureText());
    co_return;
  }
  if (!self || !container) co_return;
  const QPointer<CrudController> customers = container->read(customersProvider);
  if (customers) {
    // Customers are fetched only after the invoice refresh has succeeded.
    co_await customers->fetch();
  }
}

// ---- the discount dialog

InvoiceDiscountDialog::InvoiceDiscountDialog(const Record& invoice, QWidget* anchor, QWidget* parent)
    : QDialog(parent), invoice_(invoice), anchor_(anchor) {
  setObjectName(QStringLiteral("invoice-discount-dialog"));
  const QWidget* window = parent ? parent->window() : nullptr;
  // On a mobile window the dialog is the window's width minus 64, but at least 200: a 360 window
  // gives 296 and a 220 window gives 200. Otherwise it is 420 wide.
  const int width =
      window && Responsive::isMobile(window->width()) ? std::max(200, window->width() - 64) : kDiscountWidth;
  const DialogParts parts = buildDialogFrame(this, QStringLiteral(u"حسم"), {}, width);

  // Starts at the invoice's current discount; selectAll below makes typing replace it.
  amount_ = new QLineEdit(InvoiceRules::discountStartText(invoice_), this);
  amount_->setObjectName(QStringLiteral("discount_amount"));
  installDecimalFilter(amount_);
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Digits start at the reading start too, like the Arabic texts around them.
  amount_->setAlignment(
      Qt::AlignAbsolute | Qt::AlignVCenter |
      (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
  const CaptionedInput field = captionedInput(this, QStringLiteral(u"حسم"), amount_);
  parts.content->addWidget(field.box);
  limit_ = new QLabel(InvoiceRules::discountLimitLine(invoice_), this);
  limit_->setObjectName(QStringLiteral("discount-limit"));
  setTone(limit_, TextTone::Muted);
  setTextStyle(limit_, TextStyle::BodySmall);
  parts.content->addWidget(limit_);

  cancel_ = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  cancel_->setObjectName(QStringLiteral("discount-cancel"));
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  save_ = addDialogButton(parts, QStringLiteral(u"حفظ"), true);
  save_->setObjectName(QStringLiteral("discount-save"));
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  // Enter in the field runs the same check as the save button.
  connect(amount_, &QLineEdit::returnPressed, this, [this] { save(); });

  amount_->selectAll();
  amount_->setFocus();
}

// A rejected value leaves the dialog open and shows the message on the anchor screen when it still
// exists. An accepted one is stored, then accept() ends showDialog with QDialog::Accepted.
void InvoiceDiscountDialog::save() {
  const std::optional<QString> value = InvoiceRules::acceptedDiscount(amount_->text(), invoice_);
  if (!value) {
    showSnackMessage(anchor_ ? anchor_.data() : this, InvoiceRules::discountOutOfRange());
    return;
  }
  accepted_ = value;
  accept();
}

void registerInvoiceScreens() {
  // Each navigation to the invoices route builds a new screen from its context.
  ScreenRegistry::instance().add(RouteName::invoices, [](const ScreenContext& c, QWidget* parent) {
    return new InvoicesScreen(c, parent);
  });
}

}  // namespace kivo
