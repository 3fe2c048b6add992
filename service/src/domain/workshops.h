// Workshops: groups (a head office and its branches), their access, branches and subscriptions.
//
// Contract:
// - bySlug/byId are the sign-in lookups (they answer for any workshop); everything a workshop user
//   asks for goes through the functions taking a TenantScope, which only ever see the scope's group.
// - create() makes a head office, its manager account and its one subscription in one transaction;
//   it validates every field (422 naming the POST /workshops key) and refuses a code already in use
//   (409). setAccess() changes access or the archive flag and, when the workshop closes, ends its
//   sessions.
#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::workshops {

struct WorkshopRow {
  qint64 id = 0;
  qint64 groupId = 0;
  bool isHq = false;
  QString name;
  QString slug;
  QString phone;
  QString email;
  QString currency;
  QString accessStatus;
  bool archived = false;
};

std::optional<WorkshopRow> bySlug(db::Db& db, const QString& slugKey);
std::optional<WorkshopRow> byId(db::Db& db, qint64 id);

// Why a workshop cannot be used now (Arabic), or nullopt when it can.
std::optional<QString> closedReason(const QString& groupAccess, bool groupArchived, bool branchArchived);
// For a branch row: looks at its group too.
std::optional<QString> closedReason(db::Db& db, const WorkshopRow& branch);

// "cancelled", "scheduled" (before the start), "expired" (after the end date), else the stored status;
// "none" when there is no subscription. Dates are "YYYY-MM-DD" in the workshop's calendar.
QString effectiveSubscriptionStatus(const QString& status, const QString& startDate, const QString& endDate,
                                    const QDate& today);
// Whether a workshop may change its data under this effective status (an expired or cancelled
// subscription leaves it read-only).
bool subscriptionAllowsChanges(const QString& effectiveStatus);

// One branch as a user-record entry: {id, name, workshop_name, slug, is_hq}.
QJsonObject branchEntry(qint64 id, const QString& name, const QString& slug, bool isHq);
// The group's branches as user-record entries ({id, name, workshop_name, slug, is_hq}), head office
// first; only open (not archived) branches.
QJsonArray branches(db::Db& db, const TenantScope& scope);
// A branch of the scope's group, or nullopt (also for another group's branch: same answer).
std::optional<WorkshopRow> branchInGroup(db::Db& db, const TenantScope& scope, qint64 branchId);

struct NewBranch {
  QString name;
  QString slug;
  QString phone;
};
// Creates a branch of the scope's group; returns its branch entry. 422/409 as for create().
QJsonObject createBranch(db::Db& db, const TenantScope& scope, const NewBranch& branch);

struct NewWorkshop {
  QString name;
  QString slug;
  QString ownerName;
  QString phone;
  QString email;
  QString currency = QStringLiteral("syp");
  QString accessStatus = QStringLiteral("active");
  std::optional<qint64> planId;  // default: the plan with code "professional"
  QString subscriptionStartsAt;  // YYYY-MM-DD
  QString subscriptionEndsAt;
  QString adminName;
  QString adminUsername;
  QString adminPassword;  // hashed here, never stored as given
};

struct CreatedWorkshop {
  qint64 workshopId = 0;
  qint64 managerId = 0;
  qint64 subscriptionId = 0;
};

CreatedWorkshop create(db::Db& db, const PlatformScope& scope, const NewWorkshop& workshop);

// accessStatus: "active", "pending" or "blocked".
void setAccess(db::Db& db, const PlatformScope& scope, qint64 workshopId, const QString& accessStatus,
               bool archived);
void setSubscriptionDates(db::Db& db, const PlatformScope& scope, qint64 workshopId, const QString& startDate,
                          const QString& endDate);

}  // namespace kivo::service::workshops
