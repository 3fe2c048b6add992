// The dialogs of the supplier screens: a return of goods to a supplier, the payments of one purchase and a
// new payment towards a purchase. Each is shown through showDialog; the two that send requests stay open
// while their request runs and take their controller from the container.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/components/dialog_parts.h"
#include "core/lists/form_rules.h"
#include "core/network/crud_controller.h"
#include "core/state/provider.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kivo {

// Width of a dialog that would be `preferred` wide: the window's width less 64 on a phone-sized window.
int supplierDialogWidth(int preferred, const QWidget* anchor);

// One labelled control of a dialog with its error line; the error shows once the field was touched.
struct DialogField {
  QString name;
  QWidget* input = nullptr;
  QLabel* error = nullptr;
  bool touched = false;
};

// A dialog whose fields are checked by one rule (field name, value -> error): a field shows its error once
// it was left or changed by the user, every field once a save was tried.
class CheckedFieldsDialog : public AccountDialog {
  Q_OBJECT

 public:
  using FieldCheck = std::optional<QString> (*)(const QString& name, const FieldValue& value);

  // The error a field shows now, or nothing.
  std::optional<QString> shownError(const QString& name) const;
  // For the field watchers: a field left or changed by the user shows its error from now on.
  void markTouched(const QString& name);
  void refreshErrors();

 protected:
  CheckedFieldsDialog(FieldCheck check, QWidget* parent);
  // Adds the field to those checked and watches its input.
  void checkField(const DialogField& field);
  FieldValue valueOf(const QString& name) const;
  // Marks every field touched and shows the errors; true when none has one.
  bool touchAllAndValidate();
  void showErrors();

 private:
  FieldCheck check_;
  QList<DialogField> fields_;
};

// "مرتجع <supplier>": the product (any loaded product), quantity, unit price, reason and whether the part
// beyond the supplier's debt was received in cash. Saves through supplierReturnsProvider; accepted once
// the service recorded the return; a failure shows as a snack message and the dialog stays open.
class SupplierReturnDialog : public CheckedFieldsDialog {
  Q_OBJECT

 public:
  SupplierReturnDialog(ProviderContainer* container, Record supplier, const QList<FieldChoice>& products,
                       QWidget* parent);

  QComboBox* productField() const { return product_; }
  QLineEdit* quantityField() const { return quantity_; }
  QLineEdit* unitPriceField() const { return unitPrice_; }
  QPlainTextEdit* reasonField() const { return reason_; }
  QCheckBox* refundBox() const { return refund_; }
  QPushButton* saveButton() const { return save_; }

  // Saves as the button does.
  QCoro::Task<void> save();

 private:
  QPointer<ProviderContainer> container_;
  Record supplier_;
  QComboBox* product_;
  QLineEdit* quantity_;
  QLineEdit* unitPrice_;
  QPlainTextEdit* reason_;
  QCheckBox* refund_;
  QPushButton* save_;
};

// "دفعات <supplier>": the payments of one purchase (read by id), or "لا توجد دفعات مسجلة لهذه العملية".
class PurchasePaymentsDialog : public QDialog {
  Q_OBJECT

 public:
  PurchasePaymentsDialog(const QString& supplierName, const QList<Record>& payments, QWidget* parent);
  QTableWidget* table() const { return table_; }
  QLabel* emptyNote() const { return empty_; }

 private:
  QTableWidget* table_ = nullptr;
  QLabel* empty_ = nullptr;
};

// "إضافة دفعة للمورد": date, amount (with what is still owed under it), method and notes. Posts the payment
// through purchasesProvider without its reload; accepted when the service recorded it, rejected when it
// refused it (the reason stays as the provider's error).
class PurchasePaymentDialog : public CheckedFieldsDialog {
  Q_OBJECT

 public:
  PurchasePaymentDialog(ProviderContainer* container, Record purchase, QWidget* parent);

  QLineEdit* dateField() const { return date_; }
  QLineEdit* amountField() const { return amount_; }
  QComboBox* methodField() const { return method_; }
  QPlainTextEdit* notesField() const { return notes_; }
  QLabel* remainingNote() const { return remaining_; }
  QPushButton* saveButton() const { return save_; }

  QCoro::Task<void> save();

 private:
  QPointer<ProviderContainer> container_;
  Record purchase_;
  QLineEdit* date_;
  QLineEdit* amount_;
  QComboBox* method_;
  QPlainTextEdit* notes_;
  QLabel* remaining_;
  QPushButton* save_;
};

}  // namespace kivo
