// Customers and their cars: the minimal part that sign-in to the customer portal and demonstration
// data need. The customers resource adds the rest.
//
// Contract: every function works inside the given branch scope only; a customer of another branch is
// answered like a missing one (ApiError 404).
#pragma once

#include <QString>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::customers {

qint64 create(db::Db& db, const TenantScope& scope, const QString& fullName, const QString& phone);

struct NewCar {
  QString plateNumber;
  QString brand;
  QString model;
  QString year;
  QString color;
  QString vin;
};
qint64 createCar(db::Db& db, const TenantScope& scope, qint64 customerId, const NewCar& car);

}  // namespace kivo::service::customers
