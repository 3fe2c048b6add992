#include "domain/employee_work.h"

#include <QJsonArray>

namespace kivo::service::employee_work {

// Maintenance orders arrive later: these read the order assignments (per branch, by employee) once
// that table exists; until then nobody has any work.

std::unordered_map<qint64, qint64> ordersCount(db::Db&, const TenantScope&, const std::vector<qint64>&) {
  return {};
}

Statistics statistics(db::Db&, const TenantScope&, qint64) {
  return {};
}

QJsonObject orders(db::Db&, const TenantScope&, qint64, const OrdersQuery&) {
  return {{QStringLiteral("items"), QJsonArray()}, {QStringLiteral("total"), 0}};
}

}  // namespace kivo::service::employee_work
