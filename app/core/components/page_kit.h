// Small pieces every page uses.
//
// BusyButton: a button that, while busy, is disabled and shows a small spinner and a busy text.
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QString>

#include "core/router/ui/screen_registry.h"

class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace kivo {

class BusyButton : public QPushButton {
  Q_OBJECT

 public:
  BusyButton(const QString& text, QWidget* parent = nullptr);

  bool isBusy() const { return busy_; }
  // Busy: disabled, spinner and `busyText`; idle: enabled again with the idle text and icon.
  void setBusy(bool busy, const QString& busyText = {});
  void setIdleText(const QString& text);
  void setIdleIcon(const QIcon& icon);

 private:
  QString idleText_;
  QIcon idleIcon_;
  QTimer* ticker_;
  bool busy_ = false;
};

// Fills `owner` with one card (AppCard, the usual inner margins) and returns the card's layout; the card
// is the layout's parent widget.
QVBoxLayout* fillWithCard(QWidget* owner);

// Moves to `location` through the context's `go` (which defers itself), when the context has one.
void navigate(const ScreenContext& context, const QString& location);

// Shows or hides `widget` like setVisible(), but leaves a widget that was never shown or hidden alone when
// it is to be shown: it appears with its parent anyway, and showing it explicitly would polish it and lay
// it out at once, at a size the page does not have yet.
void setShown(QWidget* widget, bool shown);

// Applies the decimal input filter (NumberInput::decimalFormatter) to every edit of `edit`: the normalised
// text, or the previous text and selection when the edit is rejected. Every amount field uses it.
void installDecimalFilter(QLineEdit* edit);

}  // namespace kivo
