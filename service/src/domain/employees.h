// The staff files of a branch: a record per employee or technician (no sign-in account), listed 25
// a page with filters, created and changed by the manager.
//
// Contract:
// - Every function works inside the branch scope; an employee of another branch is answered exactly
//   like a missing one (404).
// - Fields: name (required, at most 160 characters), phone (at most 40), specialty (at most 120),
//   status ("active", "probation", "inactive"; "active" when not given), base_salary (null or an exact
//   amount >= 0 in salary_currency: "12.5" pounds is refused, never rounded), salary_currency ("syp"
//   or "usd"; the workshop's when not given), salary_frequency ("week", "fortnight", "month" or
//   empty), start_date ("YYYY-MM-DD", a real date, optional), notes (at most 4000, several lines).
//   Refusals are 422 naming the field in Arabic.
// - update() applies the keys sent (the status switch sends only status and version; the editor every
//   key). `version` is required and compared under the employee's lock: another value is 409
//   STALE_DATA and nothing changes. Every change adds one to the version. Changing salary_currency
//   while a base salary is kept needs base_salary in the same request (an amount never changes
//   currency silently).
// - Records: id, name, phone, specialty, status, base_salary (text or null), salary_currency,
//   salary_frequency (or null), start_date (or null), notes, version, created_at, updated_at; list rows
//   also orders_count. Empty optional texts are null.
// - list(): filters search (name or phone containing it, case-insensitive; % and _ are plain
//   characters), status, specialty (exact); page from 1, 25 a page, anything that is not a whole number
//   of 1 or more reads as 1. counts (per status) and specialties (distinct, sorted) cover the whole
//   branch, whatever the filters; total counts the rows that match.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::employees {

constexpr int kPageSize = 25;
// A page number as a query sends it: a whole number from 1; anything else is the first page.
int pageNumber(const QString& text);

// A member left empty was not sent.
struct EmployeeInput {
  std::optional<QString> name;
  std::optional<QString> phone;
  std::optional<QString> specialty;
  std::optional<QString> status;
  std::optional<QJsonValue> baseSalary;  // as sent: read in the salary currency
  std::optional<QString> salaryCurrency;
  std::optional<QString> salaryFrequency;
  std::optional<QString> startDate;
  std::optional<QString> notes;
  QJsonValue version;  // update(): required
};

struct ListQuery {
  QString search;
  QString status;
  QString specialty;
  QString page;
};

QJsonObject list(db::Db& db, const TenantScope& scope, const ListQuery& query);
QJsonObject record(db::Db& db, const TenantScope& scope, qint64 employeeId);
// {employee, statistics {total, in_progress, completed, cancelled}}
QJsonObject details(db::Db& db, const TenantScope& scope, qint64 employeeId);
qint64 create(db::Db& db, const TenantScope& scope, const EmployeeInput& input);
void update(db::Db& db, const TenantScope& scope, qint64 employeeId, const EmployeeInput& input);
// Every employee of the branch for the order screens: {id, name, specialty, status}, active ones
// first (then probation, then inactive), by name.
QJsonArray options(db::Db& db, const TenantScope& scope);

struct Employee {
  qint64 id = 0;
  QString name;
  Currency salaryCurrency = Currency::Syp;
};
// The employee when it is one of the branch's; nullopt otherwise.
std::optional<Employee> find(db::Db& db, const TenantScope& scope, qint64 employeeId);

// 404 with the staff files' message.
ApiError missing();

}  // namespace kivo::service::employees
