/*
 * Holds the shared page helpers. BusyButton stores its idle text and icon separately from what it
 * shows while busy, and a timer repaints it every 40 ms while busy. The free functions build a
 * card layout, navigate only when the context has a go callback, show widgets without forcing
 * early polish, and run a line edit's user edits through the decimal formatter. The formatter
 * compares each edit with the previous text and selection, which are kept in a shared value.
 */
#include "core/components/page_kit.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/circular_progress.h"
#include "core/components/page_parts.h"
#include "core/utils/number_input.h"

namespace kivo {

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), idleText_(text), ticker_(new QTimer(this)) {
  // 40 ms gives 25 repaints a second while busy; setBusy starts and stops the timer.
  ticker_->setInterval(40);
  connect(ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void BusyButton::setBusy(bool busy, const QString& busyText) {
  busy_ = busy;
  setEnabled(!busy);
  if (busy) {
    // An empty busyText keeps the idle text on the button; only the spinner icon is added.
    setText(busyText.isEmpty() ? idleText_ : busyText);
    setIcon(CircularProgress::icon());
    ticker_->start();
  } else {
    ticker_->stop();
    setText(idleText_);
    setIcon(idleIcon_);
  }
}

void BusyButton::setIdleText(const QString& text) {
  idleText_ = text;
  // While busy, the new idle text is only stored; setBusy(false) shows it. The same applies to
  // setIdleIcon.
  if (!busy_) setText(text);
}

void BusyButton::setIdleIcon(const QIcon& icon) {
  idleIcon_ = icon;
  if (!busy_) setIcon(icon);
}

QVBoxLayout* fillWithCard(QWidget* owner) {
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppCard(owner);
  outer->addWidget(card);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(22, 20, 22, 20);
  layout->setSpacing(12);
  return layout;
}

void navigate(const ScreenContext& context, const QString& location) {
  if (context.go) context.go(location);
}

void setShown(QWidget* widget, bool shown) {
  // WA_WState_ExplicitShowHide is set only after an explicit show or hide. Without it, a show
  // request does nothing and the widget appears with its parent.
  if (shown && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
  widget->setVisible(shown);
}

void installDecimalFilter(QLineEdit* edit) {
  // The previous state is shared by the three handlers through a shared pointer, which keeps it
  // alive as long as the connections hold copies.
  auto previous = std::make_shared<NumberInput::EditValue>();
  auto remember = [edit, previous] {
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end = edit->hasSelectedText() ? edit->selectionEnd() : edit->cursorPosition();
    *previous = {edit->text(), start, end};
  };
  QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit, remember);
  QObject::connect(edit, &QLineEdit::selectionChanged, edit, remember);
  // textEdited fires only for user edits, not for setText, so rewriting the text here does not run
  // the filter again.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, previous](const QString& text) {
    const NumberInput::EditValue edited{text, edit->cursorPosition(), edit->cursorPosition()};
    const NumberInput::EditValue result = NumberInput::decimalFormatter(*previous, edited);
    if (result.text != text) {
      const QSignalBlocker block(edit);
      edit->setText(result.text);
    }
    // An empty range puts back a caret; otherwise the formatter's selection is restored from its
    // start with its length.
    if (result.selectionStart == result.selectionEnd) {
      edit->setCursorPosition(result.selectionEnd);
    } else {
      edit->setSelection(result.selectionStart, result.selectionEnd - result.selectionStart);
    }
    *previous = result;
    // The blocked setText did not announce the filtered text.
    Q_EMIT edit->textChanged(edit->text());
  });
}

}  // namespace kivo
