/*
 * Reads the order assignments of a branch's employees: how many orders each of a set of employees
 * has, one employee's orders split by status, and one page of one employee's orders with search
 * and status filters. The counts and statistics share kAssigned, which joins each assignment to
 * its order within the same workshop and keeps only orders not deleted. orders() builds a wider
 * join that also reaches the customer and the car, counts the matches with the same clause and
 * parameters, then fetches the page and runs one extra query per row for its service names.
 */
#include "domain/employee_work.h"

#include <QJsonArray>
#include <QStringList>

#include "core/text.h"
#include "domain/employees.h"
#include "domain/orders.h"

namespace kivo::service::employee_work {
namespace {

// The assignments of the branch whose order stands.
const QString kAssigned = QStringLiteral(
    " FROM order_employees oe JOIN maintenance_orders o ON o.workshop_id = oe.workshop_id AND o.id = "
    "oe.order_id WHERE oe.workshop_id = ? AND o.deleted_at IS NULL");

// Empty text becomes JSON null; used for maintenance_type when an order has no services.
QJsonValue nullable(const QString& text) {
  return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace

std::unordered_map<qint64, qint64> ordersCount(db::Db& db, const TenantScope& scope,
                                               const std::vector<qint64>& employeeIds) {
  std::unordered_map<qint64, qint64> out;
  // An empty list returns an empty map at once, since "IN ()" would not be valid SQL.
  if (employeeIds.empty()) return out;
  QString marks;
  QVariantList params{scope.branchId()};
  for (const qint64 id : employeeIds) {
    // One placeholder per id, comma separated: ids {7, 9, 12} give "?, ?, ?" and parameters
    // branch, 7, 9, 12.
    marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
    params << id;
  }
  // Only employees with at least one counted order get an entry; callers treat a missing id as
  // zero.
  db.scan(QStringLiteral("SELECT oe.employee_id, COUNT(*)") + kAssigned +
              QStringLiteral(" AND oe.employee_id IN (") + marks +
              QStringLiteral(") GROUP BY oe.employee_id"),
          params, [&](const db::Cells& row) { out[row.integer(0)] = row.integer(1); });
  return out;
}

Statistics statistics(db::Db& db, const TenantScope& scope, qint64 employeeId) {
  Statistics s;
  db.scan(QStringLiteral("SELECT o.status, COUNT(*)") + kAssigned +
              QStringLiteral(" AND oe.employee_id = ? GROUP BY o.status"),
          {scope.branchId(), employeeId}, [&](const db::Cells& row) {
            const QString status = QString::fromUtf8(row.text(0));
            const qint64 n = row.integer(1);
            s.total += n;
            // Each status row lands in exactly one bucket, so total always equals the sum of the
            // three. Any status that is neither cancelled, delivered nor ready counts as in
            // progress.
            if (status == orders::kCancelled) {
              s.cancelled += n;
            } else if (status == orders::kDelivered || status == orders::kReady) {
              s.completed += n;
            } else {
              s.inProgress += n;
            }
          });
  return s;
}

QJsonObject orders(db::Db& db, const TenantScope& scope, qint64 employeeId, const OrdersQuery& query) {
  QString where = QStringLiteral(
      " FROM order_employees oe JOIN maintenance_orders o ON o.workshop_id = oe.workshop_id AND o.id = "
      "oe.order_id JOIN customers cu ON cu.workshop_id = o.workshop_id AND cu.id = o.customer_id JOIN cars "
      "ca ON "
      "ca.workshop_id = o.workshop_id AND ca.id = o.car_id WHERE oe.workshop_id = ? AND oe.employee_id = ? "
      "AND "
      "o.deleted_at IS NULL");
  QVariantList params{scope.branchId(), employeeId};
  // Lowercased here and compared with LOWER of each column, so the match ignores case; the same
  // pattern is bound three times, once per searched column.
  const QString search = query.search.trimmed().toLower();
  if (!search.isEmpty()) {
    where += QStringLiteral(
        " AND (LOWER(o.maintenance_code) LIKE ? ESCAPE '!' OR LOWER(cu.full_name) LIKE ? ESCAPE '!' OR "
        "LOWER(ca.plate_number) LIKE ? ESCAPE '!')");
    const QString pattern = text::containsPattern(search);
    params << pattern << pattern << pattern;
  }
  if (!query.status.trimmed().isEmpty()) {
    where += QStringLiteral(" AND o.status = ?");
    params << query.status.trimmed();
  }
  // Counted with the same filters before LIMIT and OFFSET, so total is the number of all matching
  // orders, not of this page.
  const auto total = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n") + where, params);
  // A page below 1 is read as page 1.
  const int page = query.page < 1 ? 1 : query.page;
  QJsonArray items;
  // Newest received first, ties broken by the higher id so paging is stable. The offset is (page −
  // 1) × kPageSize in 64 bits: page 3 skips two pages of rows.
  for (const auto& r :
       db.select(QStringLiteral("SELECT o.id, o.maintenance_code, cu.full_name, ca.plate_number, "
                                "o.receive_date, o.status") +
                     where + QStringLiteral(" ORDER BY o.receive_date DESC, o.id DESC LIMIT ? OFFSET ?"),
                 params + QVariantList{employees::kPageSize, qint64{page - 1} * employees::kPageSize})) {
    const qint64 id = r.integer(QStringLiteral("id"));
    QStringList services;
    // One query per listed order collects its service names in the order they were added.
    db.scan(QStringLiteral(
                "SELECT service_name FROM order_services WHERE workshop_id = ? AND order_id = ? ORDER BY "
                "id"),
            {scope.branchId(), id},
            [&](const db::Cells& row) { services << QString::fromUtf8(row.text(0)); });
    items.append(
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("maintenance_code"), r.text(QStringLiteral("maintenance_code"))},
                    {QStringLiteral("customer_name"), r.text(QStringLiteral("full_name"))},
                    {QStringLiteral("plate_number"), r.text(QStringLiteral("plate_number"))},
                    {QStringLiteral("receive_date"), r.text(QStringLiteral("receive_date"))},
                    {QStringLiteral("maintenance_type"), nullable(services.join(QStringLiteral("، ")))},
                    {QStringLiteral("status"), r.text(QStringLiteral("status"))}});
  }
  // COUNT(*) always yields a row, so the 0 fallback only covers a missing result.
  return {{QStringLiteral("items"), items},
          {QStringLiteral("total"), total ? total->integer(QStringLiteral("n")) : 0}};
}

}  // namespace kivo::service::employee_work
