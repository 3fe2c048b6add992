/*
 * Builds the common parts of the account dialogs and shows them. buildDialogFrame lays out a modal
 * dialog and returns the content column, the error label and the button row, which addDialogButton
 * and setDialogError then fill. captionedInput, choiceBox and scrollingFields make controls for
 * that content column, and a ScrollingFields needs place once its column is filled. showDialog
 * opens a dialog window-modal and turns its finish, or its destruction, into an awaited result
 * code. AccountDialog refuses to reject or close while its busy flag is set.
 */
#include "core/components/dialog_parts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/components/page_look.h"
#include "core/state/completion.h"
#include "core/theme/app_theme.h"

namespace kivo {

void AccountDialog::reject() {
  // Escape and any button wired to reject both end here, so while busy the call is dropped and the
  // dialog stays open.
  if (busy_) return;  // the step must finish first
  QDialog::reject();
}

void AccountDialog::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // An ignored close event keeps the window open when its close button is pressed during the
    // step.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

DialogParts buildDialogFrame(QDialog* dialog, const QString& title, const QString& text, int width) {
  dialog->setModal(true);
  dialog->setWindowTitle(title);
  dialog->setLayoutDirection(Qt::RightToLeft);
  dialog->setFixedWidth(width);
  inheritLook(dialog);

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(12);

  auto* heading = new QLabel(title, dialog);
  setTextStyle(heading, TextStyle::TitleLarge);
  heading->setWordWrap(true);
  layout->addWidget(heading);

  // With an empty text no body label is made, and the content column follows the heading directly.
  if (!text.isEmpty()) {
    auto* body = new QLabel(text, dialog);
    setTextStyle(body, TextStyle::BodyMedium);
    setTone(body, TextTone::Muted);
    body->setWordWrap(true);
    layout->addWidget(body);
  }

  DialogParts parts;
  // This layout is made without a parent; addLayout below puts it under the dialog's layout.
  parts.content = new QVBoxLayout;
  parts.content->setSpacing(10);
  layout->addLayout(parts.content);

  parts.error = new QLabel(dialog);
  setTextStyle(parts.error, TextStyle::BodySmall);
  setTone(parts.error, TextTone::Error);
  parts.error->setWordWrap(true);
  parts.error->setTextInteractionFlags(Qt::TextSelectableByMouse);
  parts.error->hide();
  layout->addWidget(parts.error);

  parts.buttons = new QHBoxLayout;
  parts.buttons->setSpacing(8);
  // The leading stretch pushes the buttons to the end of the row, which is the left side in
  // right-to-left.
  parts.buttons->addStretch(1);
  layout->addSpacing(4);
  layout->addLayout(parts.buttons);
  return parts;
}

void setDialogError(QLabel* error, const QString& text) {
  error->setText(text);
  // An empty text also hides the label, so no blank line is left above the buttons.
  error->setVisible(!text.isEmpty());
}

CaptionedInput captionedInput(QWidget* owner, const QString& caption, QWidget* input) {
  auto* box = new QWidget(owner);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(caption, box);
  setTextStyle(label, TextStyle::LabelLarge, true);
  label->setWordWrap(true);
  label->setBuddy(input);
  input->setAccessibleName(caption);
  column->addWidget(label);
  // The input is moved into the box whatever its parent was, so the box owns the caption, the
  // input and the error line.
  input->setParent(box);
  column->addWidget(input);
  auto* error = new QLabel(box);
  setTone(error, TextTone::Error);
  setTextStyle(error, TextStyle::BodySmall);
  error->setWordWrap(true);
  error->hide();
  column->addWidget(error);
  return {box, error};
}

QComboBox* choiceBox(const QList<FieldChoice>& choices, const QString& current, QWidget* owner) {
  auto* box = new QComboBox(owner);
  for (const FieldChoice& c : choices) box->addItem(c.caption, c.value);
  // findData gives -1 when `current` is not among the values, and max turns that into 0. For
  // example, a current value of "x" missing from the choices selects the first item.
  box->setCurrentIndex(std::max(box->findData(current), 0));
  return box;
}

QPushButton* addDialogButton(const DialogParts& parts, const QString& label, bool filled) {
  // This button has no parent yet; adding it to the row, whose layout sits in the dialog, places
  // it in the dialog.
  auto* button = new QPushButton(label);
  setButtonKind(button, filled ? ButtonKind::Filled : ButtonKind::Text);
  // Without autoDefault, a button does not become the default just by taking focus, so Enter in a
  // field does not press it.
  button->setAutoDefault(false);
  parts.buttons->addWidget(button);
  return button;
}

QCoro::Task<int> showDialog(QDialog* dialog) {
  auto done = Completion<int>::create();
  // This connection uses the dialog as its context, so it goes away with the dialog; the destroyed
  // handler below covers that case.
  QObject::connect(dialog, &QDialog::finished, dialog, [done](int result) { done->complete(result); });
  // A dialog deleted with its page never finishes; the waiter resumes from the event loop, once the page
  // is gone, so it finds its QPointers cleared.
  QObject::connect(dialog, &QObject::destroyed, qApp, [done] {
    QMetaObject::invokeMethod(
        qApp, [done] { done->complete(QDialog::Rejected); }, Qt::QueuedConnection);
  });
  dialog->setWindowModality(Qt::WindowModal);
  dialog->adjustSize();
  // open returns at once, unlike exec. The coroutine suspends on the completion instead, and
  // window modality blocks only the parent window.
  dialog->open();
  co_return co_await *done;
}

ScrollingFields scrollingFields(QWidget* dialog, int spacing) {
  ScrollingFields f;
  f.scroll = new QScrollArea(dialog);
  f.scroll->setFrameShape(QFrame::NoFrame);
  f.scroll->setWidgetResizable(true);
  f.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  f.body = new QWidget(f.scroll);
  f.column = new QVBoxLayout(f.body);
  f.column->setContentsMargins(0, 0, 0, 0);
  f.column->setSpacing(spacing);
  return f;
}

void ScrollingFields::place(int cap) const {
  // The final stretch keeps the fields at the top when the area is taller than they are.
  column->addStretch(1);
  scroll->setWidget(body);
  // QScrollArea::setWidget makes the body paint the window colour; the dialog's surface shows instead.
  body->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // For example, a body hint of 500 with a cap of 300 gives a minimum height of 300, and a hint of
  // 200 gives 200.
  if (cap > 0) scroll->setMinimumHeight(std::min(body->sizeHint().height(), cap));
}

}  // namespace kivo
