// Issuing an order's invoice: the dialog (total, a discount on the services with the net it leaves, the
// money received now, the method and notes), then POST /invoices with the customer-credit confirmation,
// the invoices list read again, the message, and the order read again. The service computes every figure;
// the dialog only previews the net and keeps the discount within the services total.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QPointer>
#include <optional>

#include "core/components/dialog_parts.h"
#include "core/network/crud_controller.h"
#include "core/state/provider.h"
#include "core/utils/decimal.h"

class QLabel;
class QPushButton;

namespace kivo {

class FormField;

namespace InvoiceIssue {

// services_total + products_total, each read as a number (0 when missing or not one).
Decimal orderTotal(const Record& order);
// "الصافي بعد الحسم: " + the total less the discount as typed (0 for a text that is not a number).
QString netText(const Record& order, const QString& discountText);
// The discount (normalised, "0" when empty) is a number from 0 to the services total (0 when that is not
// a number). It applies to the services only, whatever the products add.
bool discountWithinLimit(const Record& order, const QString& discountText);

struct Values {
  QString discountAmount;  // normalised
  QString paidAmount;      // normalised
  QString paymentMethod;
  QString paymentNotes;
};
// The body of POST /invoices: order_id (a number when the id is one), then the values.
QJsonObject body(const QString& orderId, const Values& values);

}  // namespace InvoiceIssue

class InvoiceIssueDialog : public AccountDialog {
  Q_OBJECT

 public:
  InvoiceIssueDialog(Record order, QWidget* parent);

  FormField* discountField() const { return discount_; }
  FormField* paidField() const { return paid_; }
  FormField* methodField() const { return method_; }
  FormField* notesField() const { return notes_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* limitNote() const { return limit_; }
  QLabel* netLabel() const { return net_; }
  QPushButton* issueButton() const { return issue_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Set once "إصدار" closed the dialog.
  const std::optional<InvoiceIssue::Values>& values() const { return values_; }

  // As "إصدار" does.
  void submit();

 private:
  Record order_;
  FormField* discount_;
  FormField* paid_;
  FormField* method_;
  FormField* notes_;
  QLabel* total_;
  QLabel* limit_;
  QLabel* net_;
  QPushButton* issue_;
  QPushButton* cancel_;
  std::optional<InvoiceIssue::Values> values_;
};

// The whole flow from the header's "إصدار فاتورة", for the order selected in maintenanceOrdersProvider
// (the route's `orderId`). Messages show over `page`; nothing happens once it is gone.
QCoro::Task<void> issueOrderInvoice(QPointer<QWidget> page, QPointer<ProviderContainer> container,
                                    QString orderId);

}  // namespace kivo
