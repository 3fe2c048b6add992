/*
 * Implements the controller and its provider: the starting state is read synchronously from the
 * store, and setDark updates the state before it returns the store's write task.
 */
#include "core/theme/theme_mode_provider.h"

#include "core/storage/storage_provider.h"

namespace kivo {

ThemeModeController::ThemeModeController(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : StateHolder<bool>(store->boolean(preferenceKey()).value_or(false), parent), store_(std::move(store)) {}

QCoro::Task<bool> ThemeModeController::setDark(bool dark) {
  setState(dark);
  return store_->setBool(preferenceKey(), dark);
}

const Provider<ThemeModeController*> themeModeProvider{
    "themeModeProvider",
    [](Ref& ref) { return ref.adopt(new ThemeModeController(ref.watch(sharedPreferencesProvider))); }};

}  // namespace kivo
