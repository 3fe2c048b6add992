/*
 * Reads and writes user accounts: platform operators, who sign in under login scope 0, and staff,
 * who sign in under their group's id. Every lookup shares one column list and the toUser mapping.
 * setupOperator stores the first operator together with the platform_state singleton row, while
 * createStaffUser checks for a username clash first and also turns a unique-key violation into the
 * same 409. userRecord builds the signed-in user's record from one query, and updateProfile
 * validates a change, then writes it in one transaction, rotating the session when the password
 * changes.
 */
#include "domain/accounts.h"

#include <QJsonArray>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "core/messages.h"
#include "core/money.h"
#include "core/text.h"
#include "domain/job_access.h"
#include "domain/rules.h"
#include "domain/workshops.h"

namespace kivo::service::accounts {
namespace {

// The trailing space lets callers append their WHERE clause directly; toUser reads exactly these
// column names.
const QString kUserColumns = QStringLiteral(
    "SELECT id, role, job_role, group_id, workshop_id, name, username, email, password_hash, is_active FROM "
    "users ");

// An operator's job is always empty whatever job_role holds; a staff member's job goes through
// jobs::normalize.
UserRow toUser(const db::Row& r) {
  UserRow u;
  u.id = r.integer(QStringLiteral("id"));
  u.role = r.text(QStringLiteral("role"));
  u.job = u.role == kRoleOperator ? QString() : jobs::normalize(r.text(QStringLiteral("job_role")));
  u.groupId = r.integer(QStringLiteral("group_id"));
  u.branchId = r.integer(QStringLiteral("workshop_id"));
  u.name = r.text(QStringLiteral("name"));
  u.username = r.text(QStringLiteral("username"));
  u.email = r.text(QStringLiteral("email"));
  u.passwordHash = r.text(QStringLiteral("password_hash"));
  u.active = r.flag(QStringLiteral("is_active"));
  return u;
}

// An empty hash from crypto::hashPassword becomes a 503, so no account is ever stored with an
// empty password hash.
QString hashOrFail(const QString& password) {
  QString hash = crypto::hashPassword(password);
  if (hash.isEmpty()) throw ApiError(503, messages::serverBusy());
  return hash;
}

// Empty text maps to JSON null, so a missing email or phone reaches the client as null rather than
// "".
QJsonValue nullable(const QString& value) {
  return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

}  // namespace

// Matching is on text::usernameKey, so any two spellings with the same key find the same operator.
std::optional<UserRow> operatorByUsername(db::Db& db, const QString& username) {
  auto row =
      db.selectOne(kUserColumns + QStringLiteral("WHERE login_scope = 0 AND username_key = ? AND role = ?"),
                   {text::usernameKey(username), kRoleOperator});
  if (!row) return std::nullopt;
  return toUser(*row);
}

// Staff usernames are unique only within a login_scope, which createStaffUser sets to the group
// id, so the same username can exist in another group.
std::optional<UserRow> staffByUsername(db::Db& db, qint64 groupId, const QString& username) {
  auto row =
      db.selectOne(kUserColumns + QStringLiteral("WHERE login_scope = ? AND username_key = ? AND role = ?"),
                   {groupId, text::usernameKey(username), kRoleStaff});
  if (!row) return std::nullopt;
  return toUser(*row);
}

std::optional<UserRow> byId(db::Db& db, qint64 id) {
  auto row = db.selectOne(kUserColumns + QStringLiteral("WHERE id = ?"), {id});
  if (!row) return std::nullopt;
  return toUser(*row);
}

// Setup stays needed until row 1 of platform_state exists; only setupOperator inserts it.
bool setupNeeded(db::Db& db) {
  return !db.selectOne(QStringLiteral("SELECT id FROM platform_state WHERE id = 1"));
}

qint64 setupOperator(db::Db& db, const QString& name, const QString& username, const QString& password) {
  const QString cleanName = rules::name(QStringLiteral("name"), QStringLiteral("اسم مدير المنصة"), name);
  const QString cleanUsername =
      rules::username(QStringLiteral("username"), QStringLiteral("اسم المستخدم"), username);
  rules::password(QStringLiteral("password"), QStringLiteral("كلمة المرور"), password,
                  rules::kOperatorPasswordMin);
  // The same error serves the early check and a unique violation from a concurrent set-up inside
  // the transaction.
  const ApiError alreadyDone(409, QStringLiteral("تم إعداد حساب مدير المنصة مسبقاً. سجّل الدخول بحسابك."));
  // Checking here skips the password hashing when setup is already done; the transaction still
  // guards the race.
  if (!setupNeeded(db)) throw alreadyDone;
  const QString hash = hashOrFail(password);
  qint64 id = 0;
  try {
    // The state row and the user commit together, so if the user insert fails the state row rolls
    // back and setup stays needed.
    db.transact([&] {
      const QString now = clock::nowMoment();
      // The singleton row makes a second, concurrent set-up fail on its primary key.
      db.exec(QStringLiteral("INSERT INTO platform_state (id, setup_at) VALUES (1, ?)"), {now});
      id = db.insert(
          QStringLiteral("INSERT INTO users (role, login_scope, name, username, username_key, password_hash, "
                         "created_at, updated_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?)"),
          {kRoleOperator, cleanName, cleanUsername, text::usernameKey(cleanUsername), hash, now, now});
    });
  } catch (const db::DbError& e) {
    // A unique violation, whether from the platform_state primary key or the users table, is
    // reported as setup already done; other database errors propagate unchanged.
    if (e.kind() == db::ErrorKind::Unique) throw alreadyDone;
    throw;
  }
  return id;
}

// `keys` supplies the field names used in error details, so callers report errors against their
// own form fields.
qint64 createStaffUser(db::Db& db, qint64 groupId, const NewStaffUser& user, const FieldKeys& keys) {
  const QString cleanName = rules::name(keys.name, QStringLiteral("الاسم"), user.name);
  const QString cleanUsername = rules::username(keys.username, QStringLiteral("اسم الدخول"), user.username);
  rules::password(keys.password, QStringLiteral("كلمة المرور"), user.password, rules::kStaffPasswordMin);
  if (!jobs::isKnownJob(user.job))
    throw ApiError::invalidField(QStringLiteral("job_role"), messages::invalid(QStringLiteral("الدور")));
  const ApiError taken(409, QStringLiteral("اسم الدخول مستخدم في هذه الورشة. اختر اسماً آخر."),
                       QJsonObject{{QStringLiteral("field"), keys.username}});
  // This pre-check answers a plain clash before the cost of hashing; the catch below covers
  // another insert that lands between this check and the commit.
  if (staffByUsername(db, groupId, cleanUsername)) throw taken;
  const QString hash = hashOrFail(user.password);
  qint64 id = 0;
  try {
    db.transact([&] {
      const QString now = clock::nowMoment();
      // login_scope is written as the group id, which is the scope staffByUsername searches.
      id = db.insert(
          QStringLiteral(
              "INSERT INTO users (role, job_role, group_id, workshop_id, login_scope, name, username, "
              "username_key, password_hash, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          {kRoleStaff, jobs::normalize(user.job), groupId, user.branchId, groupId, cleanName, cleanUsername,
           text::usernameKey(cleanUsername), hash, now, now});
    });
  } catch (const db::DbError& e) {
    if (e.kind() == db::ErrorKind::Unique) throw taken;
    throw;
  }
  return id;
}

// Not wrapped in a transaction; an unknown id simply updates no rows.
void recordSignIn(db::Db& db, qint64 userId) {
  db.exec(QStringLiteral("UPDATE users SET last_login_at = ? WHERE id = ?"), {clock::nowMoment(), userId});
}

QJsonObject userRecord(db::Db& db, const Session& session) {
  // Operators have no tenant, so they get the same keys filled with nulls, "usd" and an empty
  // branch list.
  if (!session.tenant) {
    const auto user = byId(db, session.userId);
    if (!user) throw ApiError(401, messages::notSignedIn());
    return QJsonObject{{QStringLiteral("id"), user->id},
                       {QStringLiteral("name"), user->name},
                       {QStringLiteral("username"), user->username},
                       {QStringLiteral("email"), nullable(user->email)},
                       {QStringLiteral("role"), user->role},
                       {QStringLiteral("job_role"), QJsonValue::Null},
                       {QStringLiteral("workshop_id"), QJsonValue::Null},
                       {QStringLiteral("workshop_name"), QJsonValue::Null},
                       {QStringLiteral("workshop_phone"), QJsonValue::Null},
                       {QStringLiteral("workshop_email"), QJsonValue::Null},
                       {QStringLiteral("currency"), QStringLiteral("usd")},
                       {QStringLiteral("branches"), QJsonArray()},
                       {QStringLiteral("plan"), QJsonValue::Null}};
  }
  // One statement for the user, the active branch, the group's currency and its plan, and for a
  // manager the group's open branches, one row each (/me is the most frequent request of all).
  const TenantScope& scope = *session.tenant;
  // The flag is bound into the `? = 1` join condition; for non-managers it is 0, the join to o
  // matches nothing and the query returns one row with null other_* columns.
  const bool manager = jobs::isManager(scope.job());
  const auto rows = db.select(
      QStringLiteral(
          "SELECT u.id, u.name, u.username, u.email, u.role, b.name AS branch_name, b.slug, b.is_hq, "
          "b.phone, b.email AS branch_email, g.currency, p.id AS plan_id, p.code AS plan_code, "
          "p.name AS plan_name, s.end_date, o.id AS other_id, o.name AS other_name, o.slug AS other_slug, "
          "o.is_hq AS other_is_hq "
          "FROM users u JOIN workshops b ON b.id = ? AND b.group_id = ? "
          "JOIN workshops g ON g.id = b.group_id "
          "LEFT JOIN subscriptions s ON s.workshop_id = g.id LEFT JOIN plans p ON p.id = s.plan_id "
          "LEFT JOIN workshops o ON o.group_id = g.id AND o.is_archived = 0 AND ? = 1 "
          "WHERE u.id = ? AND u.group_id = ? ORDER BY o.is_hq DESC, o.id"),
      {scope.branchId(), scope.groupId(), manager ? 1 : 0, session.userId, scope.groupId()});
  // No row means the user, the branch or the group no longer match the session, for example a
  // branch outside the session's group, so the session is treated as signed out.
  if (rows.empty()) throw ApiError(401, messages::notSignedIn());
  // Every row repeats the user, branch, group and plan columns, so the first row supplies them;
  // only the other_* columns differ between rows.
  const db::Row* row = &rows.front();
  QJsonObject record{
      {QStringLiteral("id"), row->integer(QStringLiteral("id"))},
      {QStringLiteral("name"), row->text(QStringLiteral("name"))},
      {QStringLiteral("username"), row->text(QStringLiteral("username"))},
      {QStringLiteral("email"), nullable(row->text(QStringLiteral("email")))},
      {QStringLiteral("role"), row->text(QStringLiteral("role"))},
      {QStringLiteral("job_role"), scope.job()},
      {QStringLiteral("workshop_id"), scope.branchId()},
      {QStringLiteral("workshop_name"), row->text(QStringLiteral("branch_name"))},
      {QStringLiteral("workshop_phone"), nullable(row->text(QStringLiteral("phone")))},
      {QStringLiteral("workshop_email"), nullable(row->text(QStringLiteral("branch_email")))},
      {QStringLiteral("currency"), row->text(QStringLiteral("currency"))},
      {QStringLiteral("subscription_status"), session.subscriptionStatus},
      {QStringLiteral("subscription_ends_at"), nullable(row->text(QStringLiteral("end_date")))},
  };
  // Managers see every open branch of the group (they switch between them); other staff their own.
  QJsonArray branches;
  if (manager) {
    for (const db::Row& r : rows) {
      // A null other_id comes from the left join finding no open branch for the group.
      if (r.isNull(QStringLiteral("other_id"))) continue;
      branches.append(workshops::branchEntry(
          r.integer(QStringLiteral("other_id")), r.text(QStringLiteral("other_name")),
          r.text(QStringLiteral("other_slug")), r.flag(QStringLiteral("other_is_hq"))));
    }
  } else {
    // A non-manager's single entry is built from the active branch columns of the first row.
    branches.append(workshops::branchEntry(scope.branchId(), row->text(QStringLiteral("branch_name")),
                                           row->text(QStringLiteral("slug")),
                                           row->flag(QStringLiteral("is_hq"))));
  }
  record.insert(QStringLiteral("branches"), branches);
  // plan_id is null when the group has no subscription or the subscription names no plan.
  if (row->isNull(QStringLiteral("plan_id"))) {
    record.insert(QStringLiteral("plan"), QJsonValue::Null);
  } else {
    record.insert(QStringLiteral("plan"),
                  QJsonObject{{QStringLiteral("id"), row->integer(QStringLiteral("plan_id"))},
                              {QStringLiteral("code"), row->text(QStringLiteral("plan_code"))},
                              {QStringLiteral("name"), row->text(QStringLiteral("plan_name"))}});
  }
  return record;
}

// Returns the new session token when the password changed, otherwise an empty string.
QString updateProfile(db::Db& db, const SecurityPolicy& policy, const Session& session,
                      const ProfileChange& change) {
  const auto user = byId(db, session.userId);
  if (!user) throw ApiError(401, messages::notSignedIn());
  const bool isOperator = session.platform.has_value();
  const bool isManager = session.tenant && jobs::isManager(session.tenant->job());
  if (!isOperator && !isManager) {
    throw ApiError(403, QStringLiteral("حسابك لا يغيّر بياناته ولا كلمة المرور. يطلب ذلك من مدير الورشة."));
  }

  // Blank fields in the change keep the stored values, so a caller sends only what it changes.
  QString name = user->name;
  QString email = user->email;
  QString username = user->username;
  if (!change.name.trimmed().isEmpty())
    name = rules::name(QStringLiteral("name"), QStringLiteral("الاسم"), change.name);
  if (!change.email.trimmed().isEmpty()) {
    // A nullopt from rules::email becomes an empty string, which the update writes as NULL.
    email = rules::email(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني"), change.email)
                .value_or(QString());
  }
  if (!change.username.trimmed().isEmpty()) {
    username = rules::username(QStringLiteral("username"), QStringLiteral("اسم الدخول"), change.username);
  }
  // Only real differences are refused: a manager resending the current name, email and username
  // passes, for example a form that submits every field.
  if (isManager && (name != user->name || email != user->email || username != user->username)) {
    throw ApiError(403, QStringLiteral("اسم الحساب واسم الدخول والبريد يحددها مدير المنصة."));
  }
  std::optional<QString> currency;
  if (!change.currency.trimmed().isEmpty()) {
    // Currency belongs to managers only, so an operator sending a currency gets 403 as well.
    if (!isManager) throw ApiError(403, messages::managerOnly());
    const auto c = currencyFromCode(change.currency);
    if (!c)
      throw ApiError::invalidField(QStringLiteral("currency"),
                                   messages::invalid(QStringLiteral("عملة الدفع")));
    currency = currencyCode(*c);
  }
  QString passwordHash;
  // The password is not trimmed; its minimum length depends on whether the caller is an operator
  // or staff.
  if (!change.password.isEmpty()) {
    rules::password(QStringLiteral("password"), QStringLiteral("كلمة المرور"), change.password,
                    isOperator ? rules::kOperatorPasswordMin : rules::kStaffPasswordMin);
    passwordHash = hashOrFail(change.password);
  }
  // The lookup runs only when the key changes, since an unchanged key would find the operator's
  // own row; a unique error raised later by the update is not mapped here and propagates.
  if (isOperator && text::usernameKey(username) != text::usernameKey(user->username) &&
      operatorByUsername(db, username)) {
    throw ApiError(409, QStringLiteral("اسم الدخول مستخدم. اختر اسماً آخر."),
                   QJsonObject{{QStringLiteral("field"), QStringLiteral("username")}});
  }

  QString newToken;
  // The profile, the password and the session rotation commit or roll back together, so a new hash
  // is never stored without the new token.
  db.transact([&] {
    const QString now = clock::nowMoment();
    db.exec(QStringLiteral("UPDATE users SET name = ?, email = ?, username = ?, username_key = ?, updated_at "
                           "= ? WHERE id = ?"),
            {name, email.isEmpty() ? QVariant() : QVariant(email), username, text::usernameKey(username), now,
             user->id});
    if (!passwordHash.isEmpty()) {
      db.exec(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"), {passwordHash, user->id});
      // Rotation happens only with a new password and issues the token this method returns.
      newToken = Sessions::rotate(db, policy, session).token;
    }
    // A currency is set only when the caller is a manager, so session.tenant is present here.
    if (currency) {
      // The currency belongs to the group (its head office); it decides new documents only.
      db.exec(QStringLiteral("UPDATE workshops SET currency = ?, updated_at = ? WHERE id = ?"),
              {*currency, now, session.tenant->groupId()});
    }
  });
  return newToken;
}

}  // namespace kivo::service::accounts
