// AuthStatus: where the sign-in stands. Shared by the sign-in controller's state and the route guard, which
// must not depend on the controller itself.
#pragma once

namespace kivo {

enum class AuthStatus {
  unknown,  // the stored session has not been examined yet (start-up)
  authenticated,
  unauthenticated,
};

}  // namespace kivo
