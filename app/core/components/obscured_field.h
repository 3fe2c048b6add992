// Labelled text fields of forms, and ObscuredField, the password field used across the program.
//
// TextFormField: a label over a one-line text field and, under it, one line that shows the validation
// message (error colour) while the field is touched and invalid, else the hint (secondary colour) when
// there is one. A field becomes touched when it loses focus after an edit, or when markTouched() is
// called (forms mark every field on submit); once touched it re-validates on every change.
// Validators and messages are those of AppValidators (form_validators.h). Autocorrection and suggestions
// are off (input-method hints), as sign-in and account fields want.
//
// ObscuredField: a TextFormField whose text starts hidden (shown as "•"), with a lock glyph before it and,
// after it, a button that shows or hides the text (tooltip "عرض كلمة المرور" while hidden, "إخفاء كلمة
// المرور" while shown; the eye glyph changes with it).
#pragma once

#include <QList>
#include <QWidget>

#include "core/utils/form_validators.h"

class QAction;
class QLabel;
class QLineEdit;

namespace kivo {

class TextFormField : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString label = {};
    QString placeholder = {};  // shown inside the empty field
    QString hint = {};         // the line under the field when no message is due; may be empty
    QList<Validator> validators = {};
    bool leftToRight = false;  // codes, user names and addresses read left to right
  };

  explicit TextFormField(Options options, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  // Shows `icon` inside the field at the start of the page's reading direction, also in a field whose
  // text reads left to right.
  void setLeadingIcon(const QIcon& icon);
  QString text() const;
  void setText(const QString& text);
  void clear();
  QString label() const { return options_.label; }

  // The first validation error of the current text, or nothing.
  ValidationResult error() const;
  bool isValid() const { return !error().has_value(); }
  bool isTouched() const { return touched_; }
  // Marks the field touched and shows its message when invalid.
  void markTouched();
  // Back to untouched, with no message shown (after a form is reset).
  void resetTouched();
  // The text under the field now: the message when touched and invalid, else the hint (may be empty).
  QString messageText() const;

 Q_SIGNALS:
  void textChanged(const QString& text);
  // Enter pressed in the field.
  void submitted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshMessage();

  Options options_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* message_;
  bool touched_ = false;
  bool edited_ = false;
};

class ObscuredField : public TextFormField {
  Q_OBJECT

 public:
  static QString showTooltip() { return QStringLiteral(u"عرض كلمة المرور"); }
  static QString hideTooltip() { return QStringLiteral(u"إخفاء كلمة المرور"); }

  explicit ObscuredField(Options options, QWidget* parent = nullptr);

  bool isObscured() const;
  void setObscured(bool obscured);
  // The show/hide button (an action of the line edit).
  QAction* toggleAction() const { return toggle_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshGlyphs();

  QAction* lock_ = nullptr;
  QAction* toggle_ = nullptr;
};

}  // namespace kivo
