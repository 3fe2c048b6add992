// The maintenance work of the branch's employees: how many orders each one is assigned, the order
// statistics of one employee and the page of their orders. The one place that reads the order
// assignments for the staff files.
//
// Contract: every function works inside the branch scope and counts the employee's standing (not
// deleted) maintenance orders. Statistics split them by status with nothing counted twice:
// in_progress is waiting, inspection, repair or waiting for a part; completed is ready for delivery
// or delivered (the file's "completed and ready"); cancelled; total is all three. The work list is
// newest received first, 25 a page; search looks for the text (case-insensitive, % and _ literal) in
// the order code, the customer's name or the plate; status keeps one status text. Work row: id,
// maintenance_code, customer_name, plate_number, receive_date, maintenance_type (the order's service
// names joined by "، ", null without services), status.
#pragma once

#include <QJsonObject>
#include <QString>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::employee_work {

struct Statistics {
  qint64 total = 0;
  qint64 inProgress = 0;
  qint64 completed = 0;  // completed and ready for delivery
  qint64 cancelled = 0;
};

struct OrdersQuery {
  QString search;  // order code, customer name or plate
  QString status;  // an order status text; empty: all
  int page = 1;
};

// Per employee id of `employeeIds`: the number of orders assigned (missing ids have none).
std::unordered_map<qint64, qint64> ordersCount(db::Db& db, const TenantScope& scope,
                                               const std::vector<qint64>& employeeIds);
Statistics statistics(db::Db& db, const TenantScope& scope, qint64 employeeId);
// {items: [work rows], total}
QJsonObject orders(db::Db& db, const TenantScope& scope, qint64 employeeId, const OrdersQuery& query);

}  // namespace kivo::service::employee_work
