// The employee editor: adds an employee record ("إضافة موظف") or edits one ("تعديل الموظف"). A record only:
// it creates no sign-in account. Saves straight to the service (POST /employees, or PUT /employees/{id}
// with the record's version), then marks the staff data stale and closes with true; a refusal shows the
// service's message under the fields and the editor stays open. Only a workshop manager may save.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <optional>

#include "core/components/dialog_parts.h"
#include "features/employees/staff_rules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kivo {

class AuthWatch;
class BusyButton;
class ProviderContainer;
class StaffDateField;

class EmployeeEditor : public AccountDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 700;

  EmployeeEditor(ProviderContainer* container, std::optional<StaffRecord> employee, QWidget* parent);

  bool isEditing() const { return employee_.has_value(); }
  EmployeeDraft draft() const;
  // The error shown under a field now ("name", "salary", "start"), if any.
  std::optional<QString> shownError(const QString& field) const;
  // Checks and saves as the save button does.
  QCoro::Task<void> save();

  QLineEdit* nameField() const { return name_; }
  QLineEdit* phoneField() const { return phone_; }
  QLineEdit* specialtyField() const { return specialty_; }
  QToolButton* suggestionsButton() const { return suggestions_; }
  QMenu* suggestionsMenu() const { return menu_; }
  QComboBox* statusField() const { return status_; }
  QLineEdit* salaryField() const { return salary_; }
  QComboBox* currencyField() const { return currency_; }
  QComboBox* frequencyField() const { return frequency_; }
  StaffDateField* startField() const { return start_; }
  QPlainTextEdit* notesField() const { return notes_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* saveButton() const;

 private:
  void showFieldErrors();
  void updateSave();
  void setSaving(bool saving);

  QPointer<ProviderContainer> container_;
  std::optional<StaffRecord> employee_;
  AuthWatch* auth_ = nullptr;
  bool saving_ = false;
  bool showErrors_ = false;  // after a save was tried, every field shows its error
  QLineEdit* name_;
  QLabel* nameError_;
  bool nameTouched_ = false;
  QLineEdit* phone_;
  QLineEdit* specialty_;
  QToolButton* suggestions_;
  QMenu* menu_;
  QComboBox* status_;
  QLineEdit* salary_;
  QLabel* salaryError_;
  bool salaryTouched_ = false;
  QComboBox* currency_;
  QComboBox* frequency_;
  StaffDateField* start_;
  QPlainTextEdit* notes_;
  QLabel* error_;
  QPushButton* cancel_;
  BusyButton* save_;
};

// Opens the editor over `parent` (a new employee without `employee`); completes with true once saved.
QCoro::Task<bool> showEmployeeEditor(ProviderContainer* container, QWidget* parent,
                                     std::optional<StaffRecord> employee = std::nullopt);
// Shows an editor already made (a page that announces its dialogs makes it first); deletes it afterwards.
QCoro::Task<bool> showEmployeeEditor(EmployeeEditor* editor);

}  // namespace kivo
