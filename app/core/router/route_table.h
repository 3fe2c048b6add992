// The route table: every screen's path, in matching order, and the matcher that turns a location into a
// route and its ":id".
//
// Routes outside the shell are full-window pages; the others are shown inside the navigation shell. A
// ":id" stands for one non-empty path segment (never "." or ".."), passed to the screen as written.
// Literal segments win over ":id" because their routes come first: "/cars/add" is the new-car form, not a
// car with the id "add". The query and fragment of a location play no part in matching.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <span>

namespace kivo {

enum class RouteName {
  // Outside the shell.
  splash,
  login,   // LoginScreen, workshop mode
  manage,  // LoginScreen, platform operator mode
  track,
  myCar,
  // Inside the shell.
  employees,
  employeeDetails,
  platformDashboard,
  platformWorkshops,
  platformWorkshopAdd,
  platformWorkshopEdit,
  platformUsers,
  platformSubscriptions,
  platformReports,
  platformBroadcast,
  notifications,
  dashboard,
  customers,
  customerAdd,
  customerEdit,
  cars,
  carAdd,
  carEdit,
  carDetails,
  services,
  serviceAdd,
  serviceEdit,
  maintenanceOrders,
  maintenanceOrderAdd,
  maintenanceOrderDetails,
  products,
  productAdd,
  productEdit,
  suppliers,
  supplierAdd,
  supplierEdit,
  purchases,
  purchaseAdd,
  supplierDebts,
  expenses,
  invoices,
  reports,
  roadside,
  settings,
};

struct RouteDef {
  RouteName name;
  QStringView pattern;  // "/cars/edit/:id"
  QStringView screen;   // the screen class that shows it, e.g. "CarFormScreen"
  bool inShell;
};

struct RouteMatch {
  const RouteDef* route = nullptr;
  QString id;  // the ":id" segment, empty for routes without one
};

// Every route in matching order: the five outside the shell, then the shell's.
std::span<const RouteDef> routeTable();

// The path of a location: everything before "?" or "#".
QString routePath(const QString& location);

// The first route whose pattern matches the location's path segment by segment; nullopt when none does.
std::optional<RouteMatch> matchRoute(const QString& location);

}  // namespace kivo
