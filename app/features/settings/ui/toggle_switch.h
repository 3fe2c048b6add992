// ToggleSwitch: an on/off switch (a rounded track with a sliding thumb) in the theme's colours: the
// primary colour when on, the strongest surface container when off. Checkable; toggled() reports a change.
// Painted from the theme in force at paint time, so it follows a change of look without being told.
#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace kivo {

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {46, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  QVariantAnimation* slide_;
  double position_ = 0;  // 0 off .. 1 on
};

}  // namespace kivo
