// Push subscriptions of devices: workshop staff receive workshop notices, portal customers updates
// about their car.
//
// Contract: a subscription is a JSON object whose `endpoint` is an https address (at most 2048
// characters); anything else is a 422 on the `subscription` field. An endpoint belongs to the owner
// that registered it first (a staff user, or a portal customer): registering it again as that owner
// updates its keys and branch; registering it as anyone else is refused with 409, so one tenant's
// notices never reach another's device. `previousEndpoint`, when given, is dropped if it belongs to
// the same owner.
#pragma once

#include <QJsonObject>
#include <QString>

#include "db/database.h"
#include "domain/scope.h"
#include "domain/sessions.h"

namespace kivo::service::push {

void registerStaff(db::Db& db, const Session& session, const QJsonObject& subscription,
                   const QString& previousEndpoint);
void registerCustomer(db::Db& db, const PortalScope& scope, const QJsonObject& subscription,
                      const QString& previousEndpoint);

}  // namespace kivo::service::push
