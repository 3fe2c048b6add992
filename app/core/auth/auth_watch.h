// AuthWatch: what a screen needs to follow the signed-in state. It listens to authProvider (the
// controller is replaced when the provider is rebuilt) and to the current controller's `changed`, and
// calls `onChange` after either; it lets go of both when destroyed (it is a child of the screen).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/auth/auth_controller.h"
#include "core/state/provider.h"

namespace kivo {

class AuthWatch : public QObject {
  Q_OBJECT

 public:
  AuthWatch(ProviderContainer* container, std::function<void()> onChange, QObject* parent);
  ~AuthWatch() override;

  // The current controller (null once the container is gone).
  AuthController* auth() const;
  // Its state; a fresh signed-out-unknown state when there is no controller.
  AuthState state() const;
  ProviderContainer* container() const { return container_; }

 private:
  void attach(AuthController* auth);

  QPointer<ProviderContainer> container_;
  std::function<void()> onChange_;
  ProviderSubscription subscription_;
  QPointer<AuthController> auth_;
  QMetaObject::Connection connection_;
};

}  // namespace kivo
