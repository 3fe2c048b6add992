/*
 * Turns a user record into a GuardContext and applies the redirect rules to the path of a
 * location. The job is normalised once, when the context is built, so guardRedirect only compares
 * prepared text.
 */
#include "core/router/route_guard.h"

#include "core/auth/job_access.h"
#include "core/router/route_table.h"
#include "core/utils/raw_value.h"

namespace kivo {
namespace {

// Both overloads of from end here, so a JSON record and a variant record are read the same way.
GuardContext contextFrom(AuthStatus status, const RawValue& role, const RawValue& job) {
  return GuardContext{status, role.text(), JobAccess::normalize(job.text())};
}

bool isPublic(const QString& path) {
  return path == u"/login" || path == u"/manage" || path == u"/splash" || path == u"/track";
}

}  // namespace

GuardContext GuardContext::from(AuthStatus status, const QJsonObject& user) {
  return contextFrom(status, user.value(QStringLiteral("role")), user.value(QStringLiteral("job_role")));
}

GuardContext GuardContext::from(AuthStatus status, const QVariantMap& user) {
  return contextFrom(status, user.value(QStringLiteral("role")), user.value(QStringLiteral("job_role")));
}

std::optional<QString> guardRedirect(const GuardContext& context, const QString& location) {
  const QString path = routePath(location);
  switch (context.status) {
    case AuthStatus::unknown:
      if (path == u"/splash" || path == u"/manage") return std::nullopt;
      return QStringLiteral("/splash");
    case AuthStatus::unauthenticated:
      if (path == u"/my-car") return QStringLiteral("/track");
      if (!isPublic(path)) return QStringLiteral("/login");
      return std::nullopt;
    case AuthStatus::authenticated:
      break;
  }

  if (context.role == u"customer") {
    if (path == u"/my-car") return std::nullopt;
    return QStringLiteral("/my-car");
  }
  const bool admin = context.role == u"platform_admin";
  const QString home = admin ? QStringLiteral("/platform") : QStringLiteral("/dashboard");
  // This check comes before the operator branch, so any signed-in staff member or operator on a
  // public page is sent home. For example, an operator on "/login" goes to "/platform" and staff
  // on "/track" go to "/dashboard".
  if (path == u"/track" || path == u"/my-car" || isPublic(path)) return home;
  if (admin) {
    if (!path.startsWith(u"/platform") && path != u"/settings") return QStringLiteral("/platform");
    return std::nullopt;
  }
  // Staff never reach operator pages. "/notifications" skips the job check, so a job that
  // JobAccess::canOpen refuses for a path is sent to "/dashboard" from that path, but may still
  // open "/notifications".
  if (path.startsWith(u"/platform")) return QStringLiteral("/dashboard");
  if (path != u"/notifications" && !JobAccess::canOpen(context.jobRole, path))
    return QStringLiteral("/dashboard");
  return std::nullopt;
}

}  // namespace kivo
