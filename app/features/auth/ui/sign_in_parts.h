// Pieces shared by the sign-in pages and the account cards.
//
// SignInSwitch: the two-sided switch between the staff sign-in ("إدارة الورشة") and the car owner's
// ("متابعة سيارتي"). The selected side is white, raised and blue-bordered and does nothing; the other is
// flat and grey and emits otherChosen().
// brandRow: the brand mark beside "Kivo Auto" with a line under it.
#pragma once

#include <QPushButton>
#include <QWidget>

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

// The brand mark (`markSize` square) beside "Kivo Auto" in bold and `line` under it.
QWidget* brandRow(int markSize, const QString& line, QWidget* parent);

}  // namespace kivo
