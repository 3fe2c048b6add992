// The branch's expenses: money spent, each paid out of the cashbox.
//
// Contract:
// - create() writes the expense and its cashbox entry (out, the expense's category and date, source
//   the expense) in one ledger transaction: either both exist or neither. The date is the workshop's
//   calendar date sent as "YYYY-MM-DD" (422 naming expense_date otherwise); blank means today at UTC+3.
//   The amount is above zero and in the workshop's currency.
// - cancel() marks an active expense cancelled and reverses its cashbox entry in the same transaction
//   (payroll cancels the expense of an employee payment this way); cancelling one already cancelled is
//   a 409. An expense of another branch is a 404.
// - update() (for payroll's corrections) writes new values over an active expense, reverses its
//   standing cashbox entry and posts one of the new amount, currency, category and date, in the same
//   transaction. A cancelled expense is a 409.
// - The expense of an employee payment (employeePaymentId) is in the payment's currency; every other
//   expense is in the workshop's.
// - An active expense has exactly one cashbox entry of its amount that is not reversed; a cancelled one
//   has none (ledger invariants).
// - Records (json::Writer): id, expense_date, category, amount, currency, payment_method, description,
//   status ("active" / "cancelled"), created_at, and employee_payment_id, employee_name,
//   employee_payment_status ("active" / "cancelled"; null unless an employee payment created the
//   expense). Lists are newest
//   first (by date, then by when they were recorded).
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::expenses {

struct ExpenseInput {
  QString expenseDate;  // as sent; blank: today
  std::optional<QString> category;
  std::optional<Money> amount;
  std::optional<QString> paymentMethod;
  std::optional<QString> description;
  std::optional<qint64> employeePaymentId;  // the employee payment that creates this expense
};

std::string listJson(db::Db& db, const TenantScope& scope);
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 expenseId);
qint64 create(db::Db& db, const TenantScope& scope, const ExpenseInput& input);
void update(db::Db& db, const TenantScope& scope, qint64 expenseId, const ExpenseInput& input);
void cancel(db::Db& db, const TenantScope& scope, qint64 expenseId);

}  // namespace kivo::service::expenses
