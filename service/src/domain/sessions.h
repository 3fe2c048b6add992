// Sessions: issuing, resolving and revoking the tokens that sign requests.
//
// Contract:
// - A token is 32 random bytes in hex; only its SHA-256 is stored. Tokens are returned once, by issue*.
// - resolve() gives the session of a token, or nullopt when the token is unknown, revoked or expired,
//   or when its user may not be on its branch any more (another group; for anyone but a manager, a
//   branch other than the home branch).
//   When the session's workshop has been closed (pending, blocked, archived) or its user deactivated,
//   it throws ApiError 401 with the reason, so open sessions stop working at once.
// - Staff sessions of workshop users carry a TenantScope for their active branch; the operator's carry
//   a PlatformScope; portal sessions a PortalScope. Nothing else makes scopes from a request.
#pragma once

#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/context.h"
#include "domain/scope.h"

namespace kivo::service {

enum class SessionKind { Staff, Portal };

struct Session {
  qint64 id = 0;
  SessionKind kind = SessionKind::Staff;
  qint64 userId = 0;
  QString role;  // "platform_admin" or "workshop_staff"; empty for portal sessions
  QString job;   // normalised job word of workshop staff
  std::optional<TenantScope> tenant;
  std::optional<PlatformScope> platform;
  std::optional<PortalScope> portal;
  QString subscriptionStatus;  // effective status of the workshop's subscription (staff of a workshop)
  QString expiresAt;           // moment the session ends, as stored
};

struct IssuedSession {
  QString token;
  qint64 id = 0;
};

inline const QString kRoleOperator = QStringLiteral("platform_admin");
inline const QString kRoleStaff = QStringLiteral("workshop_staff");

class Sessions {
 public:
  // branchId: the active branch of a workshop user; nullopt for the operator.
  static IssuedSession issueStaff(db::Db& db, const SecurityPolicy& policy, qint64 userId,
                                  std::optional<qint64> branchId);
  static IssuedSession issuePortal(db::Db& db, const SecurityPolicy& policy, qint64 branchId,
                                   qint64 customerId, qint64 carId);
  static std::optional<Session> resolve(db::Db& db, const QString& token);
  // The same, by the token's stored hash (tokenHash(token)).
  static std::optional<Session> resolveHash(db::Db& db, const QString& tokenHash);
  // What is stored and looked up for a token; empty for a token that cannot be valid.
  static QString tokenHash(const QString& token);
  static void revoke(db::Db& db, qint64 sessionId);
  // After a password or second-factor change: a new token for the same branch replaces the current
  // one, and every other session of the user ends.
  static IssuedSession rotate(db::Db& db, const SecurityPolicy& policy, const Session& current);
  // Ends every other session of the user (after a password or second-factor change).
  static void revokeOthers(db::Db& db, qint64 userId, qint64 keepSessionId);
  // Ends every session of the user (its password changed or it was deactivated); call in the
  // transaction that makes the change, so no request sees the change with the old sessions.
  static void revokeUser(db::Db& db, qint64 userId);
  // Moves every open staff session of the user to its home branch (its job or home branch changed, so
  // another branch may no longer be its to use); call in the transaction that makes the change.
  static void moveHome(db::Db& db, qint64 userId);
  // Ends every staff and portal session of a workshop group (it was closed by the operator).
  static void revokeGroup(db::Db& db, qint64 groupId);
};

}  // namespace kivo::service
