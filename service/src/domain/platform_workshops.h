// The operator's view of the workshops: the list with its filters, one workshop, its edits (details,
// access, archive, subscription dates and extension) and the platform overview.
//
// Contract:
// - Every function takes a PlatformScope: only an operator session (or trusted start-up code) reaches
//   here. A workshop here is a head office (a group); a branch id is answered like a missing workshop
//   (404), branches are the workshop manager's business.
// - Workshop records carry: id, name, slug, owner_name, phone, email, currency, access_status,
//   is_active (active and not archived), is_blocked, is_archived (booleans), users_count,
//   users_active, branches_count, subscription_id, plan_id, plan_code, plan_name,
//   subscription_status (stored), effective_subscription_status (from the dates, in the workshops'
//   calendar; "none" without a subscription), subscription_starts_at, subscription_ends_at (dates),
//   created_at (moment). The single record adds `branches`.
// - update() applies only the keys given, validates all of them before it writes anything (422 naming
//   the key) and runs inside the caller's write transaction. Closing a workshop (pending, blocked or
//   archived) ends its open sessions at once.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::platform {

struct WorkshopQuery {
  bool archived = false;
  QString q;       // matched, without case, in the name, owner, phone and code; empty: all
  QString status;  // access status "active", "pending" or "blocked"; empty: all (422 otherwise)
};

// Newest first.
QJsonArray listWorkshops(db::Db& db, const PlatformScope& scope, const WorkshopQuery& query);
// 404 when there is no such workshop.
QJsonObject workshop(db::Db& db, const PlatformScope& scope, qint64 workshopId);

// What PUT /workshops/{id} may change; a member left empty is not touched.
struct WorkshopChange {
  std::optional<QString> name;       // given blank: 422
  std::optional<QString> ownerName;  // given blank: cleared
  std::optional<QString> phone;
  std::optional<QString> email;
  std::optional<QString> accessStatus;  // "active", "pending", "blocked"
  // true blocks; false lifts a block (a blocked workshop becomes active) unless access_status says
  // otherwise. Contradicting access_status is a 422.
  std::optional<bool> blocked;
  std::optional<bool> archived;
  std::optional<QString> subscriptionStartsAt;  // YYYY-MM-DD; end must not precede start
  std::optional<QString> subscriptionEndsAt;
  // A new end date, later than the current one and not in the past. A subscription stored as
  // "expired" becomes "active" again; a cancelled one stays cancelled (see the subscriptions).
  std::optional<QString> extendUntil;
};

// Returns the workshop record after the change.
QJsonObject update(db::Db& db, const PlatformScope& scope, qint64 workshopId, const WorkshopChange& change);

// {stats: {workshops_total, workshops_active, workshops_pending, workshops_blocked,
// subscriptions_active, subscriptions_ending_soon}, recent_workshops: [records]}. Archived workshops
// are left out of every figure; workshops_total = active + pending + blocked. A subscription counts
// as active while its effective status is "active" or "trial", and as ending soon when, active, it
// ends within the next 30 days (today included).
QJsonObject overview(db::Db& db, const PlatformScope& scope);

}  // namespace kivo::service::platform
