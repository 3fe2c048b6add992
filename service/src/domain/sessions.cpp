/*
 * Stores sessions as rows keyed by the SHA-256 hex of a random token, and turns a token back into
 * a Session by joining its row to the user, the branch, the branch's group and that group's
 * subscription. Issuing goes through insertSession, which hands back the plain token once.
 * Resolving checks workshop closure first, then revocation and expiry, and builds a portal,
 * operator or tenant session. Each revoke helper and moveHome is one UPDATE over open sessions;
 * rotate issues and revokes inside one transaction.
 */
#include "domain/sessions.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "domain/job_access.h"
#include "domain/workshops.h"

namespace kivo::service {
namespace {

// Expiry is fixed at creation as now plus policy.sessionLifetimeSeconds: a lifetime of 3600 puts
// expires_at one hour after created_at. Only the hash is written; the plain token lives only in
// the returned value.
IssuedSession insertSession(db::Db& db, const SecurityPolicy& policy, const QString& kind,
                            const QVariant& userId, const QVariant& customerId, const QVariant& carId,
                            const QVariant& branchId) {
  IssuedSession issued;
  issued.token = crypto::randomHex(32);
  const qint64 now = clock::nowSeconds();
  issued.id = db.insert(
      QStringLiteral("INSERT INTO sessions (token_hash, kind, user_id, customer_id, car_id, workshop_id, "
                     "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
      {crypto::sha256Hex(issued.token), kind, userId, customerId, carId, branchId, clock::moment(now),
       clock::moment(now + policy.sessionLifetimeSeconds)});
  return issued;
}

// A typed but null QVariant, bound for the ids that a session kind does not have.
QVariant nullId() {
  return QVariant(QMetaType::fromType<qlonglong>());
}

}  // namespace

IssuedSession Sessions::issueStaff(db::Db& db, const SecurityPolicy& policy, qint64 userId,
                                   std::optional<qint64> branchId) {
  // The operator passes no branch, so workshop_id stays null; resolveHash grants a PlatformScope
  // only to the operator role and drops any other user whose session has no branch.
  return insertSession(db, policy, QStringLiteral("staff"), userId, nullId(), nullId(),
                       branchId ? QVariant(*branchId) : nullId());
}

IssuedSession Sessions::issuePortal(db::Db& db, const SecurityPolicy& policy, qint64 branchId,
                                    qint64 customerId, qint64 carId) {
  return insertSession(db, policy, QStringLiteral("portal"), nullId(), customerId, carId, branchId);
}

// An empty or over-long token gives an empty hash, which resolveHash treats as unknown without
// querying.
QString Sessions::tokenHash(const QString& token) {
  if (token.isEmpty() || token.size() > 200) return {};
  return crypto::sha256Hex(token);
}

std::optional<Session> Sessions::resolve(db::Db& db, const QString& token) {
  return resolveHash(db, tokenHash(token));
}

std::optional<Session> Sessions::resolveHash(db::Db& db, const QString& tokenHash) {
  if (tokenHash.isEmpty()) return std::nullopt;
  const auto row = db.selectOne(
      QStringLiteral(
          "SELECT s.id, s.kind, s.user_id, s.customer_id, s.car_id, s.workshop_id, s.expires_at, "
          "s.revoked_at, "
          "u.role, u.job_role, u.is_active, u.workshop_id AS home_branch_id, u.group_id AS user_group_id, "
          "b.group_id, b.is_archived AS branch_archived, "
          "g.access_status, g.is_archived AS group_archived, "
          "sub.status AS sub_status, sub.start_date, sub.end_date "
          "FROM sessions s "
          "LEFT JOIN users u ON u.id = s.user_id "
          "LEFT JOIN workshops b ON b.id = s.workshop_id "
          "LEFT JOIN workshops g ON g.id = b.group_id "
          "LEFT JOIN subscriptions sub ON sub.workshop_id = g.id "
          "WHERE s.token_hash = ?"),
      {tokenHash});
  if (!row) return std::nullopt;
  // Closure is checked before revoked_at: closing a group also revokes its sessions (revokeGroup),
  // and checking revocation first would return a bare nullopt without the reason.
  const bool hasBranch = !row->isNull(QStringLiteral("workshop_id"));
  // A closed workshop says why, even when closing it already revoked the session.
  if (hasBranch) {
    if (auto reason = workshops::closedReason(row->text(QStringLiteral("access_status")),
                                              row->flag(QStringLiteral("group_archived")),
                                              row->flag(QStringLiteral("branch_archived")))) {
      throw ApiError(401, *reason);
    }
  }
  if (!row->isNull(QStringLiteral("revoked_at"))) return std::nullopt;
  // expires_at and nowMoment() are compared as text, so both must use the same sortable moment
  // format.
  if (row->text(QStringLiteral("expires_at")) <= clock::nowMoment()) return std::nullopt;

  Session s;
  s.id = row->integer(QStringLiteral("id"));
  s.expiresAt = row->text(QStringLiteral("expires_at"));
  const bool portal = row->text(QStringLiteral("kind")) == QLatin1String("portal");
  // Portal sessions skip every user check; their scope comes straight from the row's branch,
  // customer and car.
  if (portal) {
    s.kind = SessionKind::Portal;
    s.portal =
        PortalScope(row->integer(QStringLiteral("workshop_id")), row->integer(QStringLiteral("customer_id")),
                    row->integer(QStringLiteral("car_id")));
    return s;
  }
  if (row->isNull(QStringLiteral("user_id"))) return std::nullopt;
  // A deactivated user throws 401 with a reason instead of returning nullopt.
  if (!row->flag(QStringLiteral("is_active"))) {
    throw ApiError(401, QStringLiteral("تم إيقاف هذا الحساب. تواصل مع مدير الورشة."));
  }
  s.kind = SessionKind::Staff;
  s.userId = row->integer(QStringLiteral("user_id"));
  s.role = row->text(QStringLiteral("role"));
  // The operator needs no branch; its PlatformScope carries its own user id.
  if (s.role == kRoleOperator) {
    s.platform = PlatformScope(s.userId);
    return s;
  }
  if (!hasBranch) return std::nullopt;
  s.job = jobs::normalize(row->text(QStringLiteral("job_role")));
  // The account as it is now decides where the session may be: its own group always, and for anyone
  // but a manager its home branch only (a job or home branch may have changed since the sign-in).
  const qint64 branchId = row->integer(QStringLiteral("workshop_id"));
  // The account decides, as it is now: a user moved to group 7 whose session still points at a
  // branch of group 5 resolves to nullopt.
  if (row->integer(QStringLiteral("user_group_id")) != row->integer(QStringLiteral("group_id"))) {
    return std::nullopt;
  }
  if (!jobs::isManager(s.job) && row->integer(QStringLiteral("home_branch_id")) != branchId) {
    return std::nullopt;
  }
  s.tenant = TenantScope(row->integer(QStringLiteral("group_id")), branchId, s.userId, s.job);
  // Worked out on every resolve from the stored status and dates against today's workshop date, so
  // it follows the calendar without any write.
  s.subscriptionStatus = workshops::effectiveSubscriptionStatus(
      row->text(QStringLiteral("sub_status")), row->text(QStringLiteral("start_date")),
      row->text(QStringLiteral("end_date")), clock::workshopToday());
  return s;
}

void Sessions::revoke(db::Db& db, qint64 sessionId) {
  db.exec(QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL"),
          {clock::nowMoment(), sessionId});
}

IssuedSession Sessions::rotate(db::Db& db, const SecurityPolicy& policy, const Session& current) {
  IssuedSession issued;
  db.transact([&] {
    // The new session keeps the current branch; an operator session has no tenant, so the new one
    // gets no branch.
    issued = issueStaff(db, policy, current.userId,
                        current.tenant ? std::optional<qint64>(current.tenant->branchId()) : std::nullopt);
    // Keeps only the new id, so the current session ends along with the others.
    revokeOthers(db, current.userId, issued.id);
  });
  return issued;
}

void Sessions::revokeOthers(db::Db& db, qint64 userId, qint64 keepSessionId) {
  db.exec(QStringLiteral(
              "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND id <> ? AND revoked_at IS NULL"),
          {clock::nowMoment(), userId, keepSessionId});
}

void Sessions::revokeUser(db::Db& db, qint64 userId) {
  db.exec(QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL"),
          {clock::nowMoment(), userId});
}

void Sessions::moveHome(db::Db& db, qint64 userId) {
  // Points each open staff session at the branch now stored on the user row; portal sessions are
  // untouched.
  db.exec(QStringLiteral("UPDATE sessions SET workshop_id = (SELECT workshop_id FROM users WHERE id = ?) "
                         "WHERE user_id = ? AND kind = 'staff' AND revoked_at IS NULL"),
          {userId, userId});
}

void Sessions::revokeGroup(db::Db& db, qint64 groupId) {
  // Selects by workshop_id alone, so open portal sessions of the group's branches end as well as
  // staff ones.
  db.exec(QStringLiteral("UPDATE sessions SET revoked_at = ? WHERE revoked_at IS NULL AND workshop_id IN "
                         "(SELECT id FROM workshops WHERE group_id = ?)"),
          {clock::nowMoment(), groupId});
}

}  // namespace kivo::service
