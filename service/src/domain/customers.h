// The customer and car files of a branch: records, creation, changes and deletion.
//
// Contract:
// - Every function works inside the given branch scope only; a customer or car of another branch is
//   answered exactly like a missing one (ApiError 404, or 422 on `customer_id` when a body names it).
// - Phones are unique per branch, compared by text::phoneKey (digits only, Arabic-Indic digits as ASCII,
//   the prefix "00"/"+", the country code 963 and leading zeros dropped); plates are unique per branch,
//   compared by text::plateKey (no spaces, dashes, dots or slashes; ASCII digits; Latin letters
//   upper-cased). A duplicate is a 409 naming the field (data.field) and the record that holds it.
// - Validation failures are 422 naming the field in Arabic; nothing is written before all pass.
// - Records are written as JSON by json::Writer (lists of thousands of customers stay fast). Customer:
//   id, full_name, phone, address, email, currency (the workshop's), total_debt, total_paid,
//   remaining_balance, credit_balance (in that currency), currency_accounts (one per currency: currency,
//   total_debt, total_paid, remaining_balance, credit_balance; the workshop's currency first),
//   created_at, updated_at. Car: id, customer_id, customer_name, customer_phone, plate_number, brand,
//   model, manufacture_year (number), color, chassis_number, is_for_sale (0/1), currency,
//   remaining_balance, created_at, updated_at. Money figures come from domain/balances.* only.
// - Deleting refuses (409, nothing changed) a customer who still has cars and a car or customer that
//   money or maintenance rows point at (their foreign keys refuse the delete). Portal sessions of the
//   deleted customer or car and the customer's push registrations are removed with it: they cannot
//   be used without the record. Changing a car's owner ends the portal sessions opened for that car.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::customers {

// A member left empty is not given: create() treats it as blank, update() keeps the current value.
struct CustomerInput {
  std::optional<QString> fullName;
  std::optional<QString> phone;
  std::optional<QString> address;
  std::optional<QString> email;
};

struct CarInput {
  std::optional<qint64> customerId;
  std::optional<QString> plateNumber;
  std::optional<QString> brand;
  std::optional<QString> model;
  std::optional<QString> manufactureYear;
  std::optional<QString> color;
  std::optional<QString> chassisNumber;
  std::optional<bool> isForSale;  // create: not given means not offered
};

struct CarFilter {
  std::optional<qint64> customerId;  // only this customer's cars
  bool forSaleOnly = false;
};

// JSON array of the branch's customers, newest first.
std::string listJson(db::Db& db, const TenantScope& scope);
// JSON object of one customer; 404 when it is not in the branch.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 customerId);
qint64 create(db::Db& db, const TenantScope& scope, const CustomerInput& input);
void update(db::Db& db, const TenantScope& scope, qint64 customerId, const CustomerInput& input);
void remove(db::Db& db, const TenantScope& scope, qint64 customerId);

std::string carsJson(db::Db& db, const TenantScope& scope, const CarFilter& filter);
std::string carJson(db::Db& db, const TenantScope& scope, qint64 carId);
qint64 createCar(db::Db& db, const TenantScope& scope, const CarInput& input);
void updateCar(db::Db& db, const TenantScope& scope, qint64 carId, const CarInput& input);
void removeCar(db::Db& db, const TenantScope& scope, qint64 carId);

}  // namespace kivo::service::customers
