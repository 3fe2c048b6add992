// ThemeModeController: the light or dark look the user chose, kept on this machine under the boolean
// preference `kivo_dark_mode`. Its state is whether the look is dark (the widget side maps it to its
// ThemeMode). Plain state, no widgets.
//
// Initial state: dark when `kivo_dark_mode` holds true; light when it holds false, is absent or is not a
// boolean. setDark changes the state at once, then writes the preference and completes when the write is
// done (true when it reached the disk). A failed write does not undo the change on screen.
//
// themeModeProvider reads the store of sharedPreferencesProvider and lives for the whole run.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/state/provider.h"
#include "core/state/state_holder.h"
#include "core/storage/preferences_store.h"

namespace kivo {

class ThemeModeController : public StateHolder<bool> {
  Q_OBJECT

 public:
  static QString preferenceKey() { return QStringLiteral("kivo_dark_mode"); }

  explicit ThemeModeController(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

  bool isDark() const { return state(); }
  QCoro::Task<bool> setDark(bool dark);

 private:
  std::shared_ptr<PreferencesStore> store_;
};

extern const Provider<ThemeModeController*> themeModeProvider;

}  // namespace kivo
