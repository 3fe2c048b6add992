// Where a route opened from a notification leads. Only "/notifications" (workshop staff) and "/my-car"
// (car owners) are ever followed; the root view keeps the route pending until the sign-in state allows
// a decision, and asks again whenever the status changes.
#pragma once

#include <QString>
#include <optional>

namespace kivo {

struct AuthState;

// True for the two routes a notification may open.
bool isNotificationRoute(const QString& route);

struct NotificationRouting {
  std::optional<QString> go;  // where to navigate now, if anywhere
  bool keepPending = false;   // whether the route stays pending for the next status change
};

// The decision for a pending `route` in the sign-in state `auth`:
//   unknown status   nothing now, keep it;
//   signed out       "/my-car" goes to "/track"; both stay pending for the sign-in;
//   signed in        a car owner goes to "/my-car" only, staff to "/notifications" only, the operator
//                    nowhere; the route is dropped either way.
NotificationRouting resolveNotificationRoute(const AuthState& auth, const QString& route);

}  // namespace kivo
