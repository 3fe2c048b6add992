/*
 * Builds one labelled form input whose control depends on the kind: a combo box, a plain text
 * editor, or a line edit set up for decimals or dates. It also tracks the field's value, touched
 * state and error. User edits go through userEdited, which stores the value, refreshes the error
 * and emits valueChanged. setValue writes the control with its signals blocked, so no valueChanged
 * fires. Errors appear only once the field is touched, and every change of value, touched state or
 * required flag re-evaluates the message.
 */
#include "core/components/form_field.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <memory>

#include "core/components/page_kit.h"
#include "core/theme/app_theme.h"
#include "core/utils/number_input.h"

namespace kivo {

FormField::FormField(const QString& name, const QString& label, Kind kind, bool required,
                     QList<Validator> validators, QWidget* parent)
    : QWidget(parent),
      name_(name),
      labelText_(label),
      kind_(kind),
      required_(required),
      validators_(std::move(validators)) {
  // The wrapper is named "field-" plus the name and the control takes the plain name, so each can
  // be found separately.
  setObjectName(QStringLiteral("field-") + name);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  label_ = new QLabel(this);
  setTextStyle(label_, TextStyle::LabelLarge, true);
  updateLabel();
  column->addWidget(label_);

  switch (kind) {
    case Kind::choice: {
      auto* combo = new QComboBox(this);
      // activated fires only on a user's choice, not on setCurrentIndex. An item with empty data
      // stores no value.
      connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        const QString v = combo->itemData(index).toString();
        userEdited(v.isEmpty() ? FieldValue() : FieldValue(v));
        setTouched(true);
      });
      input_ = combo;
      break;
    }
    case Kind::multiline: {
      auto* edit = new QPlainTextEdit(this);
      // Tab moves focus instead of inserting a tab character.
      edit->setTabChangesFocus(true);
      // Three text lines plus 24 px of frame and padding. For example, a line spacing of 20 gives
      // 84.
      edit->setFixedHeight(3 * edit->fontMetrics().lineSpacing() + 24);
      connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
        const QString t = edit->toPlainText();
        userEdited(t.isEmpty() ? FieldValue() : FieldValue(t));
      });
      // QPlainTextEdit has no editingFinished, so losing focus is caught in eventFilter to mark
      // the field touched.
      edit->installEventFilter(this);
      input_ = edit;
      break;
    }
    default: {
      auto* edit = new QLineEdit(this);
      // Numbers and dates start at the reading start too, like the Arabic texts.
      edit->setAlignment(
          Qt::AlignAbsolute | Qt::AlignVCenter |
          (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
      if (kind == Kind::decimal) {
        installDecimalFilter(edit);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      } else if (kind == Kind::date) {
        edit->setInputMethodHints(Qt::ImhDate);
        edit->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
      }
      // The field's current text, not the signal's: the decimal filter may have replaced it since.
      connect(edit, &QLineEdit::textChanged, this, [this, edit] {
        const QString t = edit->text();
        const FieldValue v = t.isEmpty() ? FieldValue() : FieldValue(t);
        // Only a text that changes the held value counts as an edit, so repeated or equivalent
        // signals emit nothing.
        if (v != value_) userEdited(v);
      });
      connect(edit, &QLineEdit::editingFinished, this, [this] { setTouched(true); });
      connect(edit, &QLineEdit::returnPressed, this, &FormField::submitted);
      input_ = edit;
    }
  }
  input_->setObjectName(name);
  input_->setAccessibleName(label);
  column->addWidget(input_);
  error_ = new QLabel(this);
  setTone(error_, TextTone::Error);
  setTextStyle(error_, TextStyle::BodySmall);
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);
}

void FormField::userEdited(const FieldValue& value) {
  value_ = value;
  showError();
  Q_EMIT valueChanged(value_);
}

bool FormField::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; the base result lets it continue to the control.
  if (watched == input_ && event->type() == QEvent::FocusOut) setTouched(true);
  return QWidget::eventFilter(watched, event);
}

void FormField::setValue(const FieldValue& value) {
  value_ = value;
  showValue();
  showError();
}

void FormField::showValue() {
  const QString text = value_.value_or(QString());
  if (auto* edit = qobject_cast<QLineEdit*>(input_)) {
    // Signals are blocked so a programmatic write does not look like a user edit. Equal text is
    // skipped so the cursor is not moved.
    const QSignalBlocker block(edit);
    if (edit->text() != text) edit->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(input_)) {
    const QSignalBlocker block(plain);
    if (plain->toPlainText() != text) plain->setPlainText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(input_)) {
    const QSignalBlocker block(combo);
    // No value, or a value absent from the items, gives index -1 (findData returns -1), so nothing
    // is selected.
    combo->setCurrentIndex(value_ ? combo->findData(*value_) : -1);
  }
}

void FormField::setChoices(const QList<FieldChoice>& items) {
  auto* combo = qobject_cast<QComboBox*>(input_);
  if (!combo) return;
  {
    const QSignalBlocker block(combo);
    // The combo is refilled under a blocker so clearing does not report a change. The current
    // value is kept among the items.
    combo->clear();
    for (const FieldChoice& item : FormRules::choicesWithCurrent(items, value_))
      combo->addItem(FormRules::captionOf(item), item.value);
  }
  // clear() dropped the selection, so the held value is selected again.
  showValue();
}

void FormField::setHint(const QString& hint) {
  if (auto* edit = qobject_cast<QLineEdit*>(input_)) {
    edit->setPlaceholderText(hint);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(input_)) {
    plain->setPlaceholderText(hint);
  } else if (auto* combo = qobject_cast<QComboBox*>(input_)) {
    combo->setPlaceholderText(hint);
  }
}

void FormField::setRequired(bool required) {
  required_ = required;
  updateLabel();
  showError();
}

void FormField::updateLabel() {
  label_->setText(labelText_ + (required_ ? QStringLiteral(" *") : QString()));
}

ValidationResult FormField::error() const {
  QList<Validator> all;
  // The required check goes first, ahead of the field's own validators.
  if (required_) all.append(AppValidators::required);
  all.append(validators_);
  // An empty field is validated as an invalid QVariant.
  return AppValidators::validate(value_ ? QVariant(*value_) : QVariant(), all);
}

void FormField::setTouched(bool touched) {
  touched_ = touched;
  showError();
}

std::optional<QString> FormField::shownError() const {
  // An untouched field shows nothing, even when it is invalid.
  if (!touched_) return std::nullopt;
  const ValidationResult e = error();
  if (!e) return std::nullopt;
  return AppValidators::message(*e);
}

void FormField::showError() {
  const std::optional<QString> message = shownError();
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
  // The control's error styling follows the same state as the message's visibility.
  setFieldError(input_, message.has_value());
}

}  // namespace kivo
