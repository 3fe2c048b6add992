// The payment editor (showEmployeePaymentEditor): records a payment to an employee or corrects one. A new
// payment carries an operation key made once when the editor opens and sent again by every retry from
// it, so a save repeated after a lost reply is recognised by the service instead of paying twice.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QPointer>
#include <optional>

#include "core/components/dialog_parts.h"
#include "core/network/crud_controller.h"
#include "core/state/provider.h"
#include "features/employees/payroll_rules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kivo {

class AuthWatch;
class BusyButton;
class StaffDateField;

class EmployeePaymentEditor : public AccountDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 720;

  // `employee`: its `id`, `name` and `salary_currency` are used; `payment` absent for a new payment.
  EmployeePaymentEditor(ProviderContainer* container, Record employee, std::optional<Record> payment,
                        QWidget* parent);

  bool isCorrection() const { return payment_.has_value(); }
  const QString& requestKey() const { return requestKey_; }
  // The values as they would be saved now.
  PayrollRules::PaymentValues values() const;
  // The error a field shows now ("amount", "date", "method", "start", "end", "reason"), empty for none.
  QString shownError(const QString& name) const;

  QLineEdit* amountField() const { return amount_; }
  QComboBox* currencyField() const { return currency_; }
  QComboBox* typeField() const { return type_; }
  StaffDateField* dateField() const { return date_; }
  QComboBox* periodField() const { return period_; }
  QLineEdit* methodField() const { return method_; }
  StaffDateField* startField() const { return start_; }
  StaffDateField* endField() const { return end_; }
  QLabel* periodNote() const { return periodNote_; }
  QPlainTextEdit* notesField() const { return notes_; }
  QPlainTextEdit* reasonField() const { return reason_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* closeButton() const { return close_; }
  QPushButton* confirmButton() const;
  bool isSaving() const { return isBusy(); }

  // Saves as the confirm button does.
  void save();

 private:
  static QCoro::Task<void> send(QPointer<EmployeePaymentEditor> self, QPointer<ProviderContainer> container,
                                QString path, bool correction, QJsonObject body);
  void periodChosen();
  void startEdited();
  void showPeriodFields();
  bool validate();
  // Shows the errors of the fields the editor checks itself; true when there is none.
  bool showErrors();
  void setSaving(bool saving);
  void updateConfirm();
  void closeByButton();

  QPointer<ProviderContainer> container_;
  Record employee_;
  std::optional<Record> payment_;
  const QString requestKey_;
  AuthWatch* auth_;
  bool checked_ = false;  // after a save was tried, every field shows its error as it changes
  QMap<QString, QLabel*> errors_;

  QLineEdit* amount_;
  QComboBox* currency_;
  QComboBox* type_;
  StaffDateField* date_;
  QComboBox* period_;
  QLineEdit* method_;
  StaffDateField* start_;
  StaffDateField* end_;
  QWidget* startBlock_;
  QWidget* endBlock_;
  QLabel* periodNote_;
  QPlainTextEdit* notes_;
  QPlainTextEdit* reason_ = nullptr;
  QLabel* error_;
  QPushButton* close_;
  BusyButton* confirm_;
};

// Opens the editor over `parent`; completes with true after a save, true also when it is closed while a
// failure is shown (the payment may have been recorded), else false.
QCoro::Task<bool> showEmployeePaymentEditor(ProviderContainer* container, Record employee,
                                            std::optional<Record> payment, QWidget* parent);

}  // namespace kivo
