/*
 * Copies AuthState with selected changes and derives permissions from it: the role tests read the
 * user record's text fields, and job decisions go through JobAccess.
 */
#include "core/auth/auth_state.h"

#include "core/auth/job_access.h"
#include "core/utils/raw_value.h"

namespace kivo {

namespace {

// Without a user this gives empty text, so both role tests are false and jobRole normalizes to the
// technician job.
QString field(const std::optional<QJsonObject>& user, const QString& key) {
  return user ? RawValue(user->value(key)).text() : QString();
}

}  // namespace

AuthState AuthState::copyWith(const Changes& c) const {
  AuthState next = *this;
  if (c.status) next.status = *c.status;
  // A user can be set through copyWith but never cleared; signed-out states are built fresh
  // instead.
  if (c.user) next.user = c.user;
  if (c.error) next.error = c.error;
  if (c.isLoading) next.isLoading = *c.isLoading;
  // This is applied after a given error, so clearError wins when both are set.
  if (c.clearError) next.error.reset();
  if (c.clearSecurity) {
    next.challenge.reset();
    next.verification.reset();
  }
  return next;
}

bool AuthState::isPlatformAdmin() const {
  return field(user, QStringLiteral("role")) == QStringLiteral("platform_admin");
}

bool AuthState::isCustomer() const {
  return field(user, QStringLiteral("role")) == QStringLiteral("customer");
}

QString AuthState::jobRole() const {
  return JobAccess::normalize(field(user, QStringLiteral("job_role")));
}

bool AuthState::isWorkshopManager() const {
  // The operator is excluded even if its record carries a manager job.
  return !isPlatformAdmin() && JobAccess::isManager(jobRole());
}

bool AuthState::canViewFinancials() const {
  if (isPlatformAdmin()) return true;
  const QString job = jobRole();
  return job == JobAccess::manager() || job == JobAccess::accountant();
}

bool AuthState::canMutatePath(const QString& path) const {
  return isPlatformAdmin() || JobAccess::canMutate(jobRole(), path);
}

}  // namespace kivo
