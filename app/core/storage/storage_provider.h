// Providers of the preferences store and the session storage.
//
// sharedPreferencesProvider has no value of its own: start-up opens the store and installs it as a root
// override (tests install one in a temporary folder). Reading it without that override throws
// std::logic_error.
#pragma once

#include <memory>

#include "core/state/provider.h"
#include "core/storage/preferences_store.h"
#include "core/storage/session_storage.h"

namespace kivo {

extern const Provider<std::shared_ptr<PreferencesStore>> sharedPreferencesProvider;
// SessionStorage over the store of sharedPreferencesProvider.
extern const Provider<std::shared_ptr<SessionStorage>> sessionStorageProvider;

}  // namespace kivo
