// Money paid to the branch's employees. Every payment is one row of employee_payments with one expense
// (and through it one cashbox entry, out) and an audit trail; corrections and cancellations keep the
// payment and add to its trail.
//
// Contract:
// - Every function works inside the branch scope; an employee or payment of another branch is a 404.
//   An inactive employee may still be paid (money owed from before the stop).
// - Fields: amount (> 0, exact in `currency`: "12.5" pounds is refused, never rounded), currency
//   ("syp"/"usd"; the employee's salary currency when not given), payment_type ("salary", "advance",
//   "bonus", "other"; salary when not given), period_type ("none", "week", "fortnight", "month",
//   "custom"; none when not given), period_start and period_end (required real dates unless the period
//   is none, end not before start; stored null for none), payment_date (required), payment_method (at
//   most 80), notes (at most 4000). Refusals are 422 naming the field.
// - create(): one ledger transaction writes the payment (version 1), its expense (category by type,
//   dated with the payment, in its currency) with its cashbox entry, and the audit row "created".
//   request_key is unique per branch, whoever sends it: the same key with the same values for the same
//   employee gives back the first payment (replayed, nothing written), even after it was corrected or
//   cancelled; with other values or another employee it is a 409 REQUEST_KEY_REUSED. Parallel requests
//   with one key produce one payment.
// - correct(): version (required) and reason (at least 5 characters once trimmed) checked under the
//   employee's lock; the payment is rewritten in place (version + 1), its expense takes the new amount,
//   currency, category and date (its cashbox entry reversed and a new one posted), audit "updated" with
//   the figures before and after. cancel(): the same checks; payment "cancelled" (version + 1), its
//   expense cancelled (the cashbox entry reversed), audit "cancelled". A cancelled payment can be
//   neither corrected nor cancelled (409). Stale version: 409 STALE_DATA.
// - list(): filters from/to (dates), payment_type, month (1-12, needs year) and year; page from 1, 25 a
//   page, newest payment date first. totals_by_currency sums the ACTIVE matching payments per currency
//   (total, salary, advance, bonus), never across currencies; total counts every matching row.
// - Records: id, employee_id, payment_date, amount, currency, payment_type, period_type, period_start,
//   period_end (null for none), payment_method, notes, created_by_name, status, version, created_at,
//   updated_at. Audit entries, oldest first: action, actor_name, occurred_at, before_data (null for a
//   creation) and after_data ({amount, currency, payment_type, status}), reason.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::payroll {

// A member left empty was not sent.
struct PaymentInput {
  QJsonValue amount;
  std::optional<QString> currency;
  std::optional<QString> paymentType;
  std::optional<QString> periodType;
  std::optional<QString> periodStart;
  std::optional<QString> periodEnd;
  std::optional<QString> paymentDate;
  std::optional<QString> paymentMethod;
  std::optional<QString> notes;
};

struct ListQuery {
  QString from;
  QString to;
  QString paymentType;
  QString month;
  QString year;
  QString page;
};

struct Created {
  qint64 paymentId = 0;
  bool replayed = false;
};

QJsonObject list(db::Db& db, const TenantScope& scope, qint64 employeeId, const ListQuery& query);
QJsonObject record(db::Db& db, const TenantScope& scope, qint64 paymentId);
QJsonArray audit(db::Db& db, const TenantScope& scope, qint64 paymentId);
Created create(db::Db& db, const TenantScope& scope, qint64 employeeId, const PaymentInput& input,
               const QString& requestKey);
void correct(db::Db& db, const TenantScope& scope, qint64 paymentId, const PaymentInput& input,
             const QJsonValue& version, const QString& reason);
void cancel(db::Db& db, const TenantScope& scope, qint64 paymentId, const QJsonValue& version,
            const QString& reason);

}  // namespace kivo::service::payroll
