/*
 * Decides what a route opened from a notification leads to, given the sign-in status and the role.
 * The caller keeps the route pending while keepPending is true and asks again on the next status
 * change.
 */
#include "core/router/notification_routing.h"

#include "core/auth/auth_state.h"

namespace kivo {

bool isNotificationRoute(const QString& route) {
  return route == u"/notifications" || route == u"/my-car";
}

NotificationRouting resolveNotificationRoute(const AuthState& auth, const QString& route) {
  switch (auth.status) {
    case AuthStatus::unknown:
      return {std::nullopt, true};
    case AuthStatus::unauthenticated:
      // "/notifications" waits for a staff sign-in; "/my-car" opens the portal sign-in now.
      if (route == u"/my-car") return {QStringLiteral("/track"), true};
      return {std::nullopt, true};
    case AuthStatus::authenticated:
      break;
  }
  // A car owner follows only "/my-car"; a "/notifications" route is dropped without navigating.
  if (auth.isCustomer()) {
    return {route == u"/my-car" ? std::optional<QString>(route) : std::nullopt, false};
  }
  if (auth.isPlatformAdmin()) return {std::nullopt, false};
  return {route == u"/notifications" ? std::optional<QString>(route) : std::nullopt, false};
}

}  // namespace kivo
