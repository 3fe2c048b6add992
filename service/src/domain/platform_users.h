// The operator's view of workshop staff accounts: the list over every workshop, a new account in a
// workshop, and an account's edit.
//
// Contract:
// - Every function takes a PlatformScope. Only workshop staff accounts are reached; an operator
//   account is answered like a missing one (404).
// - User records carry: id, name, username, email, job_role, is_active (boolean), last_login_at,
//   workshop_id (the home branch), workshop_name (its name), group_id, group_name, created_at.
//   Passwords are never returned.
// - Passwords are hashed (Argon2id) before any write transaction opens; the callers' routes therefore
//   manage their own transactions. A new password, or deactivating the account, ends every open
//   session of the user in the same transaction; a new job moves them to the home branch.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::platform {

// Grouped by workshop, then in the order the accounts were made.
QJsonArray listUsers(db::Db& db, const PlatformScope& scope);

struct NewUser {
  QString name;
  QString username;
  QString password;  // as typed; at least 8 characters once trimmed
  QString job;       // one of the four job words
};
// Adds an account to a workshop or branch (its home branch); 404 when the workshop does not exist,
// 409 when the sign-in name is taken in the workshop group.
QJsonObject createUser(db::Db& db, const PlatformScope& scope, qint64 workshopId, const NewUser& user);

// What PUT /workshops/users/{id} may change; a member left empty is not touched.
struct UserChange {
  std::optional<QString> name;      // given blank: 422
  std::optional<QString> username;  // unique in the workshop group (409)
  std::optional<QString> job;
  std::optional<bool> active;
  std::optional<QString> password;  // as typed
};
QJsonObject updateUser(db::Db& db, const PlatformScope& scope, qint64 userId, const UserChange& change);

}  // namespace kivo::service::platform
