// Accounts: the platform operator and workshop staff, their passwords and the signed-in user record.
//
// Contract:
// - Passwords are hashed with Argon2id before they are stored and are never returned or logged.
//   Functions that hash do so before opening their write transaction (hashing is slow on purpose).
// - Usernames compare without case: among operators, and among the users of one workshop group.
// - Validation failures throw ApiError 422 naming the field; a taken username is 409.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/context.h"
#include "domain/sessions.h"

namespace kivo::service::accounts {

struct UserRow {
  qint64 id = 0;
  QString role;
  QString job;  // normalised; empty for the operator
  qint64 groupId = 0;
  qint64 branchId = 0;  // home branch of workshop staff
  QString name;
  QString username;
  QString email;
  QString passwordHash;
  bool active = false;
};

std::optional<UserRow> operatorByUsername(db::Db& db, const QString& username);
std::optional<UserRow> staffByUsername(db::Db& db, qint64 groupId, const QString& username);
std::optional<UserRow> byId(db::Db& db, qint64 id);

// True while no platform operator exists.
bool setupNeeded(db::Db& db);
// Creates the first platform operator (password of at least 10 characters); 409 once one exists, also
// when two set-ups race.
qint64 setupOperator(db::Db& db, const QString& name, const QString& username, const QString& password);

struct NewStaffUser {
  QString name;
  QString username;
  QString password;
  QString job;
  qint64 branchId = 0;
};
// Body keys used in 422 replies, so each endpoint's messages name its own fields.
struct FieldKeys {
  QString name = QStringLiteral("name");
  QString username = QStringLiteral("username");
  QString password = QStringLiteral("password");
};
qint64 createStaffUser(db::Db& db, qint64 groupId, const NewStaffUser& user, const FieldKeys& keys = {});

void recordSignIn(db::Db& db, qint64 userId);

// The user record of a staff or operator session (id, name, username, email, role, job_role,
// workshop_id, workshop_name, workshop_phone, workshop_email, currency, branches, plan, ...).
QJsonObject userRecord(db::Db& db, const Session& session);

struct ProfileChange {
  QString name;      // empty: keep
  QString email;     // empty: keep
  QString username;  // empty: keep
  QString password;  // empty: keep
  QString currency;  // empty: keep
};
// Applies PUT /me for the session's user under the account rules: the operator changes name, e-mail,
// username and password; a workshop manager changes the password and the workshop's currency; other
// staff change nothing (403). A password change replaces the session (Sessions::rotate) in the same
// transaction and returns the new token; otherwise the token is empty.
QString updateProfile(db::Db& db, const SecurityPolicy& policy, const Session& session,
                      const ProfileChange& change);

}  // namespace kivo::service::accounts
