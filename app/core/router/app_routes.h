// Path builders for detail and edit routes. The id is put in as its text form, so record ids may be
// passed as they came from the service (number or text).
#pragma once

#include <QString>

#include "core/utils/raw_value.h"

namespace kivo::AppRoutes {

inline QString carDetailsPath(const RawValue& id) {
  return QStringLiteral("/cars/") + id.text();
}
inline QString carEditPath(const RawValue& id) {
  return QStringLiteral("/cars/edit/") + id.text();
}
inline QString customerEditPath(const RawValue& id) {
  return QStringLiteral("/customers/edit/") + id.text();
}
inline QString employeeDetailsPath(const RawValue& id) {
  return QStringLiteral("/employees/") + id.text();
}
inline QString maintenanceOrderDetailsPath(const RawValue& id) {
  return QStringLiteral("/maintenance-orders/") + id.text();
}
inline QString platformWorkshopEditPath(const RawValue& id) {
  return QStringLiteral("/platform/workshops/") + id.text();
}

}  // namespace kivo::AppRoutes
