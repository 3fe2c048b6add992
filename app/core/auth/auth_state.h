// AuthState: who is signed in and how far a sign-in has come. Immutable; AuthController replaces it whole.
//
// The user record is kept exactly as the service sent it. The derived tests read it:
//   isPlatformAdmin   role (text form) is "platform_admin"
//   isCustomer        role (text form) is "customer"
//   jobRole           JobAccess::normalize of job_role: always one of the four job words
//   isWorkshopManager not the operator, and the job is "مدير"
//   canViewFinancials the operator, or the job is "مدير" or "محاسب"
//   canMutatePath     the operator always; otherwise JobAccess::canMutate(jobRole, path)
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/auth/auth_status.h"

namespace kivo {

struct AuthState {
  AuthStatus status = AuthStatus::unknown;
  std::optional<QJsonObject> user;
  std::optional<QString> error;  // the last failure's text, shown on the sign-in screens
  bool isLoading = false;        // a sign-in, set-up or code check is running
  // The multi-factor challenge issued by /login, while a code is awaited.
  std::optional<QString> challenge;
  // The browser-verification request ({"url", "ticket", "poll_secret"}) of a 428 reply, while pending.
  std::optional<QJsonObject> verification;

  // Fields not given keep their values; clearError nulls the error (over a given one); clearSecurity
  // nulls the challenge and the verification.
  struct Changes {
    std::optional<AuthStatus> status = std::nullopt;
    std::optional<QJsonObject> user = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<bool> isLoading = std::nullopt;
    bool clearError = false;
    bool clearSecurity = false;
  };
  AuthState copyWith(const Changes& c) const;

  bool isPlatformAdmin() const;
  bool isCustomer() const;
  QString jobRole() const;
  bool isWorkshopManager() const;
  bool canViewFinancials() const;
  bool canMutatePath(const QString& path) const;

  friend bool operator==(const AuthState&, const AuthState&) = default;
};

}  // namespace kivo
