// The customer portal's sign-in: a branch code, a car plate and the owner's phone, compared in their
// normalised forms (digits of any script, plate without spaces or dashes, phone without country code).
//
// Contract: find() looks only inside the branch whose code is given; it never says which of the three
// facts did not match.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::portal {

struct Match {
  qint64 branchId = 0;
  qint64 customerId = 0;
  qint64 carId = 0;
};

std::optional<Match> find(db::Db& db, const QString& workshopCode, const QString& plate,
                          const QString& phone);

// The signed-in customer's record (role "customer").
QJsonObject customerRecord(db::Db& db, const PortalScope& scope);

}  // namespace kivo::service::portal
