// Pieces shared by the sign-in pages and the account cards.
//
// SignInSwitch: the two-sided switch between the staff sign-in ("إدارة الورشة") and the car owner's
// ("متابعة سيارتي"). The selected side is white, raised and blue-bordered and does nothing; the other is
// flat and grey and emits otherChosen().
// BusyButton: a button that, while busy, is disabled and shows a small spinner and a busy text.
// brandRow: the brand mark beside "Kivo Auto" with a line under it.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "core/router/ui/screen_registry.h"

class QTimer;
class QVBoxLayout;

namespace kivo {

class SignInSwitch : public QWidget {
  Q_OBJECT

 public:
  enum class Side { workshop, car };
  SignInSwitch(Side selected, QWidget* parent = nullptr);

  QPushButton* workshopSide() const { return workshop_; }
  QPushButton* carSide() const { return car_; }

 Q_SIGNALS:
  void otherChosen();

 private:
  QPushButton* workshop_;
  QPushButton* car_;
};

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

// Moves to `location` through the context's `go`, from the event loop: the router may delete the page that
// asks, which must not happen inside the page's own handler.
void navigate(const ScreenContext& context, const QString& location);

// Shows or hides `widget` like setVisible(), but leaves a widget that was never shown or hidden alone when
// it is to be shown: it appears with its parent anyway, and showing it explicitly would polish it and lay
// it out at once, at a size the page does not have yet.
void setShown(QWidget* widget, bool shown);

// The brand mark (`markSize` square) beside "Kivo Auto" in bold and `line` under it.
QWidget* brandRow(int markSize, const QString& line, QWidget* parent);

}  // namespace kivo
