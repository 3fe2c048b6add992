// FormField: one labelled input of a page's own form (forms that are not EntityFormPage configurations):
// the label (" *" when required), the control, and under it the shared Arabic message of the first
// failing validator once the field is touched.
//
// A field holds a text or nothing (an emptied text holds nothing). `valueChanged` is emitted for the
// user's edits only; setValue() changes the value without it. A decimal field passes every edit through
// the decimal input filter, so what it holds is already normalised.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "core/lists/form_rules.h"
#include "core/utils/form_validators.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace kivo {

class FormField : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { text, decimal, date, choice, multiline };

  // `validators` run after the required check (when `required`). The control's object name is `name`.
  FormField(const QString& name, const QString& label, Kind kind, bool required,
            QList<Validator> validators = {}, QWidget* parent = nullptr);

  QString name() const { return name_; }
  Kind kind() const { return kind_; }
  FieldValue value() const { return value_; }
  void setValue(const FieldValue& value);
  // A choice field's items: value and caption (the current value stays when an item has it).
  void setChoices(const QList<FieldChoice>& items);
  void setHint(const QString& hint);
  bool isRequired() const { return required_; }
  void setRequired(bool required);

  ValidationResult error() const;
  bool isValid() const { return !error().has_value(); }
  bool isTouched() const { return touched_; }
  // Touched fields show their error; an untouched one shows none.
  void setTouched(bool touched);
  std::optional<QString> shownError() const;

  QWidget* input() const { return input_; }

 Q_SIGNALS:
  void valueChanged(const FieldValue& value);
  // Enter in a one-line field.
  void submitted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void userEdited(const FieldValue& value);
  void showValue();
  void showError();
  void updateLabel();

  QString name_;
  QString labelText_;
  Kind kind_;
  bool required_;
  QList<Validator> validators_;
  FieldValue value_;
  bool touched_ = false;
  QLabel* label_;
  QWidget* input_ = nullptr;
  QLabel* error_;
};

}  // namespace kivo
