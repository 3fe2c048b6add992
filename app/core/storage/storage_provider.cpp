/*
 * sessionStorageProvider builds a new SessionStorage from ref.watch of the preferences provider.
 * Whatever store is installed as the override, start-up's or a test's, is the one it wraps.
 */
#include "core/storage/storage_provider.h"

namespace kivo {

const Provider<std::shared_ptr<PreferencesStore>> sharedPreferencesProvider{
    "sharedPreferencesProvider", [](Ref&) -> std::shared_ptr<PreferencesStore> {
      throw std::logic_error("sharedPreferencesProvider is installed by start-up as a root override");
    }};

const Provider<std::shared_ptr<SessionStorage>> sessionStorageProvider{
    "sessionStorageProvider",
    [](Ref& ref) { return std::make_shared<SessionStorage>(ref.watch(sharedPreferencesProvider)); }};

}  // namespace kivo
