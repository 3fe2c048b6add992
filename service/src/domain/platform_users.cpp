/*
 * Serves the operator's reads and edits of workshop staff accounts, shaping every returned row
 * through one shared SELECT that joins the home branch and group names. createUser checks the
 * branch and the job, hands creation to accounts, then rereads the new row. updateUser validates
 * every changed field, hashes any new password and checks the username within the group before its
 * transaction opens. Inside the transaction it writes the row and ends or moves sessions, then
 * returns the row as stored.
 */
#include "domain/platform_users.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/json.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/accounts.h"
#include "domain/job_access.h"
#include "domain/rules.h"
#include "domain/sessions.h"
#include "domain/workshops.h"

namespace kivo::service::platform {
namespace {

// The trailing space lets callers append "AND ..." or "ORDER BY ..." directly. The role filter
// means no row outside workshop_staff is ever read, so such accounts look missing.
const QString kUserSelect = QStringLiteral(
    "SELECT u.id, u.name, u.username, u.email, u.job_role, u.is_active, u.last_login_at, u.created_at, "
    "u.workshop_id, u.group_id, b.name AS workshop_name, g.name AS group_name "
    "FROM users u LEFT JOIN workshops b ON b.id = u.workshop_id LEFT JOIN workshops g ON g.id = u.group_id "
    "WHERE u.role = 'workshop_staff' ");

ApiError userNotFound() {
  return ApiError(404, QStringLiteral("المستخدم غير موجود."));
}

QJsonObject toRecord(const db::Row& r) {
  // The null flag covers both SQL null and empty text, so a blank email or an unset last login is
  // not returned as an empty string.
  const auto nullable = [&r](const QString& column) {
    return json::textOrNull(r.text(column), r.isNull(column) || r.text(column).isEmpty());
  };
  return QJsonObject{
      {QStringLiteral("id"), r.integer(QStringLiteral("id"))},
      {QStringLiteral("name"), r.text(QStringLiteral("name"))},
      {QStringLiteral("username"), r.text(QStringLiteral("username"))},
      {QStringLiteral("email"), nullable(QStringLiteral("email"))},
      {QStringLiteral("job_role"), jobs::normalize(r.text(QStringLiteral("job_role")))},
      {QStringLiteral("is_active"), r.flag(QStringLiteral("is_active"))},
      {QStringLiteral("last_login_at"), nullable(QStringLiteral("last_login_at"))},
      {QStringLiteral("workshop_id"), r.integer(QStringLiteral("workshop_id"))},
      {QStringLiteral("workshop_name"), nullable(QStringLiteral("workshop_name"))},
      {QStringLiteral("group_id"), r.integer(QStringLiteral("group_id"))},
      {QStringLiteral("group_name"), nullable(QStringLiteral("group_name"))},
      {QStringLiteral("created_at"), r.text(QStringLiteral("created_at"))},
  };
}

QJsonObject userRecord(db::Db& db, qint64 userId) {
  const auto row = db.selectOne(kUserSelect + QStringLiteral("AND u.id = ?"), {userId});
  if (!row) throw userNotFound();
  return toRecord(*row);
}

ApiError usernameTaken() {
  return ApiError(409, QStringLiteral("اسم الدخول مستخدم في هذه الورشة. اختر اسماً آخر."),
                  QJsonObject{{QStringLiteral("field"), QStringLiteral("username")}});
}

// A blank job is refused as required and an unknown one as invalid, both as 422 on job_role; the
// accepted job is returned trimmed.
QString checkedJob(const QString& job) {
  if (job.trimmed().isEmpty())
    throw ApiError::invalidField(QStringLiteral("job_role"), messages::required(QStringLiteral("الدور")));
  if (!jobs::isKnownJob(job))
    throw ApiError::invalidField(QStringLiteral("job_role"), messages::invalid(QStringLiteral("الدور")));
  return job.trimmed();
}

}  // namespace

QJsonArray listUsers(db::Db& db, const PlatformScope&) {
  QJsonArray out;
  for (const auto& r : db.select(kUserSelect + QStringLiteral("ORDER BY u.group_id, u.id")))
    out.append(toRecord(r));
  return out;
}

QJsonObject createUser(db::Db& db, const PlatformScope&, qint64 workshopId, const NewUser& user) {
  const auto branch = workshops::byId(db, workshopId);
  if (!branch) throw ApiError(404, QStringLiteral("الورشة غير موجودة."));
  // Called only to validate; the trimmed job is passed on separately below.
  checkedJob(user.job);
  const qint64 id = accounts::createStaffUser(
      db, branch->groupId, {user.name, user.username, user.password, user.job.trimmed(), branch->id});
  return userRecord(db, id);
}

QJsonObject updateUser(db::Db& db, const PlatformScope&, qint64 userId, const UserChange& change) {
  const auto user = accounts::byId(db, userId);
  // A missing account and a non-staff account give the same 404.
  if (!user || user->role != kRoleStaff) throw userNotFound();

  // Everything is checked, and the password hashed, before the write transaction opens.
  const QString name =
      change.name ? rules::name(QStringLiteral("name"), QStringLiteral("الاسم"), *change.name) : user->name;
  const QString username = change.username ? rules::username(QStringLiteral("username"),
                                                             QStringLiteral("اسم الدخول"), *change.username)
                                           : user->username;
  const QString job = change.job ? checkedJob(*change.job) : user->job;
  // Fields that were not sent keep their stored values, so the UPDATE below can rewrite every
  // column at once.
  const bool active = change.active.value_or(user->active);
  QString passwordHash;
  if (change.password) {
    rules::password(QStringLiteral("password"), QStringLiteral("كلمة المرور"), *change.password,
                    rules::kStaffPasswordMin);
    passwordHash = crypto::hashPassword(*change.password);
    // An empty hash is treated as a hashing failure and answered 503 before anything is written.
    if (passwordHash.isEmpty()) throw ApiError(503, messages::serverBusy());
  }
  // The clash check uses the username key within the user's group and excludes the user itself, so
  // resending one's own name is accepted.
  const QString key = text::usernameKey(username);
  const auto taken = [&] {
    return db
        .selectOne(
            QStringLiteral("SELECT id FROM users WHERE login_scope = ? AND username_key = ? AND id <> ?"),
            {user->groupId, key, userId})
        .has_value();
  };
  if (taken()) throw usernameTaken();

  try {
    db.transact([&] {
      const QString now = clock::nowMoment();
      db.exec(QStringLiteral(
                  "UPDATE users SET name = ?, username = ?, username_key = ?, job_role = ?, is_active = ?, "
                  "updated_at = ? WHERE id = ?"),
              {name, username, key, job, active ? 1 : 0, now, userId});
      // An empty hash here means no new password was sent.
      if (!passwordHash.isEmpty()) {
        db.exec(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"), {passwordHash, userId});
      }
      // Whoever held the old password, or the account itself once stopped, is signed out everywhere.
      // A new job keeps the sessions, on the home branch: a manager's session on another branch must
      // not outlive the job that allowed it.
      if (!passwordHash.isEmpty() || !active) {
        Sessions::revokeUser(db, userId);
      } else if (jobs::normalize(job) != user->job) {
        Sessions::moveHome(db, userId);
      }
    });
  } catch (const db::DbError& e) {
    // A unique violation means another write took the name after the pre-check, so it gets the
    // same 409. Other database errors pass up unchanged.
    if (e.kind() == db::ErrorKind::Unique) throw usernameTaken();
    throw;
  }
  // The row is reread after the commit, so the joined workshop and group names match what was
  // stored.
  return userRecord(db, userId);
}

}  // namespace kivo::service::platform
