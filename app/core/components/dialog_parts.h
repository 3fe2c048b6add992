// The common frame of the account dialogs: a title in the large title style, an explanatory text, room
// for the dialog's own controls, an error line in the error colour (hidden while empty) and a row of
// buttons at the end.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QString>

#include "core/lists/form_rules.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kivo {

// A dialog that cannot be dismissed (Escape, the window's close button) while its step runs.
class AccountDialog : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;
  bool isBusy() const { return busy_; }

 public Q_SLOTS:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void setBusyFlag(bool busy) { busy_ = busy; }

 private:
  bool busy_ = false;
};

struct DialogParts {
  QVBoxLayout* content = nullptr;  // the dialog's own controls go here, under the text
  QLabel* error = nullptr;
  QHBoxLayout* buttons = nullptr;
};

// Lays out `dialog` (modal, `width` wide) and returns where its controls go. The dialog takes the look
// of its parent page.
DialogParts buildDialogFrame(QDialog* dialog, const QString& title, const QString& text, int width);
// Shows `text` in the error line (hidden when empty).
void setDialogError(QLabel* error, const QString& text);
// A button of `kind` added to the row.
QPushButton* addDialogButton(const DialogParts& parts, const QString& label, bool filled);

// Fields that scroll while the dialog's title and buttons stay: a frameless scroll area, never sideways,
// holding `body`, whose `column` (no margins, `spacing` apart) the dialog fills. `place` then puts the body
// into the area on the dialog's own surface (not the window colour a scroll area paints) after a final
// stretch, and lets the area take the body's height up to `cap` (0: the caller sizes it). The caller adds
// `scroll` where it belongs.
struct ScrollingFields {
  QScrollArea* scroll = nullptr;
  QWidget* body = nullptr;
  QVBoxLayout* column = nullptr;

  void place(int cap) const;
};
ScrollingFields scrollingFields(QWidget* dialog, int spacing);

// One labelled input of a dialog's own form: the caption over the control and an error line under it
// (hidden while empty). The caption is the control's buddy and its accessible name; `box` owns both.
struct CaptionedInput {
  QWidget* box = nullptr;
  QLabel* error = nullptr;
};
CaptionedInput captionedInput(QWidget* owner, const QString& caption, QWidget* input);
// A drop-down of `choices` (caption shown, value as item data) on `current`, else on the first item.
QComboBox* choiceBox(const QList<FieldChoice>& choices, const QString& current, QWidget* owner);

// Shows `dialog` window-modal and completes with its result code once it is finished, or with
// QDialog::Rejected (posted to the event loop) if it is destroyed first.
QCoro::Task<int> showDialog(QDialog* dialog);

}  // namespace kivo
