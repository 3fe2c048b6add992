/*
 * Keeps a screen attached to whichever AuthController authProvider currently holds, calling
 * onChange when the provider hands out a new controller or the current one changes.
 */
#include "core/auth/auth_watch.h"

namespace kivo {

AuthWatch::AuthWatch(ProviderContainer* container, std::function<void()> onChange, QObject* parent)
    : QObject(parent), container_(container), onChange_(std::move(onChange)) {
  if (!container_) return;
  attach(container_->read(authProvider));
  subscription_ = container_->listen<AuthController*>(authProvider, [this](AuthController* const& auth) {
    attach(auth);
    if (onChange_) onChange_();
  });
}

AuthWatch::~AuthWatch() {
  QObject::disconnect(connection_);
}

void AuthWatch::attach(AuthController* auth) {
  // The old controller's connection is dropped first, so after a rebuild only the new controller
  // triggers onChange.
  QObject::disconnect(connection_);
  auth_ = auth;
  if (auth_) {
    connection_ = connect(auth_, &AuthController::changed, this, [this] {
      if (onChange_) onChange_();
    });
  }
}

AuthController* AuthWatch::auth() const {
  if (!container_) return nullptr;
  // If the held controller was destroyed, the QPointer is null and the provider is read again.
  return auth_ ? auth_.data() : container_->read(authProvider);
}

AuthState AuthWatch::state() const {
  AuthController* a = auth();
  return a ? a->state() : AuthState{};
}

}  // namespace kivo
