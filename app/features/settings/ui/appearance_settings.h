// AppearanceSettings: a card with one switch, "الوضع الليلي" ("يُحفظ المظهر على هذا الجهاز"), on while the
// chosen look is dark. Toggling it asks ThemeModeController::setDark; the switch follows the controller,
// so a change made elsewhere shows here too.
#pragma once

#include <QWidget>

#include "core/state/provider.h"

namespace kivo {

class ThemeModeController;
class ToggleSwitch;

class AppearanceSettings : public QWidget {
  Q_OBJECT

 public:
  explicit AppearanceSettings(ProviderContainer* container, QWidget* parent = nullptr);

  ToggleSwitch* darkSwitch() const { return switch_; }

 private:
  void attach(ThemeModeController* mode);
  void sync(ThemeModeController* mode);

  ProviderContainer* container_;
  ToggleSwitch* switch_;
  ProviderSubscription subscription_;
  QMetaObject::Connection connection_;
};

}  // namespace kivo
