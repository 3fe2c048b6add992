// The route guard: where a navigation is sent by sign-in status, role and job.
//
// It runs on every navigation with the values captured when the router was built; the router is rebuilt
// (and starts again at its first route) whenever one of them changes, so compare contexts with ==.
// Rules, first that applies:
//   unknown status        stay on /splash or /manage, everything else -> /splash
//   signed out            /my-car -> /track; a non-public path -> /login (public: /login /manage /splash
//   /track) car owner             anything but /my-car -> /my-car staff and operator    /track, /my-car or
//   another public path -> home (/platform or /dashboard);
//                         the operator stays under /platform or on /settings, else -> /platform;
//                         staff are kept out of /platform and of what their job may not open -> /dashboard
//                         (/notifications is open to every job).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "core/auth/auth_status.h"

namespace kivo {

struct GuardContext {
  AuthStatus status = AuthStatus::unknown;
  QString role;     // user.role as text
  QString jobRole;  // the normalised job (JobAccess::normalize of user.job_role)

  // role and job_role read from a signed-in user record (an empty record for nobody).
  static GuardContext from(AuthStatus status, const QJsonObject& user);
  static GuardContext from(AuthStatus status, const QVariantMap& user);

  friend bool operator==(const GuardContext&, const GuardContext&) = default;
};

// The location to move to, or nullopt to stay. The query of `location` is ignored.
std::optional<QString> guardRedirect(const GuardContext& context, const QString& location);

}  // namespace kivo
