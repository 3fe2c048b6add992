/*
 * Holds the ordered route table and the matcher. A location is cut to its path and split into
 * segments, then compared with each pattern in table order. The first full match wins and yields
 * its ":id" segment. Because order decides, the literal routes must come before the ":id" routes
 * of the same depth.
 */
#include "core/router/route_table.h"

#include <QList>
#include <array>

namespace kivo {
namespace {

using enum RouteName;

// matchRoute returns the first match, so "/cars/add" must stay above "/cars/:id", and
// "/platform/workshops/add" above "/platform/workshops/:id". Otherwise "add" would be taken as an
// id. The five routes outside the shell come first.
constexpr std::array kRoutes{
    RouteDef{splash, u"/splash", u"SplashScreen", false},
    RouteDef{login, u"/login", u"LoginScreen", false},
    RouteDef{manage, u"/manage", u"LoginScreen", false},
    RouteDef{track, u"/track", u"PortalLoginScreen", false},
    RouteDef{myCar, u"/my-car", u"PortalHomeScreen", false},

    RouteDef{employees, u"/employees", u"EmployeesScreen", true},
    RouteDef{employeeDetails, u"/employees/:id", u"EmployeeDetailsScreen", true},
    RouteDef{platformDashboard, u"/platform", u"PlatformDashboardScreen", true},
    RouteDef{platformWorkshops, u"/platform/workshops", u"PlatformWorkshopsScreen", true},
    RouteDef{platformWorkshopAdd, u"/platform/workshops/add", u"PlatformWorkshopFormScreen", true},
    RouteDef{platformWorkshopEdit, u"/platform/workshops/:id", u"PlatformWorkshopEditScreen", true},
    RouteDef{platformUsers, u"/platform/users", u"PlatformUsersScreen", true},
    RouteDef{platformSubscriptions, u"/platform/subscriptions", u"PlatformSubscriptionsScreen", true},
    RouteDef{platformReports, u"/platform/reports", u"PlatformReportsScreen", true},
    RouteDef{platformBroadcast, u"/platform/broadcast", u"PlatformBroadcastScreen", true},
    RouteDef{notifications, u"/notifications", u"WorkshopNotificationScreen", true},
    RouteDef{dashboard, u"/dashboard", u"DashboardScreen", true},
    RouteDef{customers, u"/customers", u"CustomersScreen", true},
    RouteDef{customerAdd, u"/customers/add", u"CustomerFormScreen", true},
    RouteDef{customerEdit, u"/customers/edit/:id", u"CustomerFormScreen", true},
    RouteDef{cars, u"/cars", u"CarsScreen", true},
    RouteDef{carAdd, u"/cars/add", u"CarFormScreen", true},
    RouteDef{carEdit, u"/cars/edit/:id", u"CarFormScreen", true},
    RouteDef{carDetails, u"/cars/:id", u"CarDetailsScreen", true},
    RouteDef{services, u"/services", u"ServicesScreen", true},
    RouteDef{serviceAdd, u"/services/add", u"ServiceFormScreen", true},
    RouteDef{serviceEdit, u"/services/edit/:id", u"ServiceFormScreen", true},
    RouteDef{maintenanceOrders, u"/maintenance-orders", u"MaintenanceOrdersScreen", true},
    RouteDef{maintenanceOrderAdd, u"/maintenance-orders/add", u"MaintenanceOrderFormScreen", true},
    RouteDef{maintenanceOrderDetails, u"/maintenance-orders/:id", u"MaintenanceOrderDetailsScreen", true},
    RouteDef{products, u"/products", u"ProductsScreen", true},
    RouteDef{productAdd, u"/products/add", u"ProductFormScreen", true},
    RouteDef{productEdit, u"/products/edit/:id", u"ProductFormScreen", true},
    RouteDef{suppliers, u"/suppliers", u"SuppliersScreen", true},
    RouteDef{supplierAdd, u"/suppliers/add", u"SupplierFormScreen", true},
    RouteDef{supplierEdit, u"/suppliers/edit/:id", u"SupplierFormScreen", true},
    RouteDef{purchases, u"/purchases", u"PurchasesScreen", true},
    RouteDef{purchaseAdd, u"/purchases/add", u"PurchaseFormScreen", true},
    RouteDef{supplierDebts, u"/supplier-debts", u"SupplierDebtsScreen", true},
    RouteDef{expenses, u"/expenses", u"ExpensesScreen", true},
    RouteDef{invoices, u"/invoices", u"InvoicesScreen", true},
    RouteDef{reports, u"/reports", u"ReportsScreen", true},
    RouteDef{roadside, u"/roadside", u"RoadsideScreen", true},
    RouteDef{settings, u"/settings", u"SettingsScreen", true},
};

// Rejects empty segments, so "/cars/" (segments "cars" and "") matches nothing. Rejects dot
// segments, so an id can never read as a relative step.
bool isIdSegment(QStringView segment) {
  return !segment.isEmpty() && segment != u"." && segment != u"..";
}

}  // namespace

std::span<const RouteDef> routeTable() {
  return kRoutes;
}

// Cuts at whichever of "?" or "#" comes first; for example "/cars/12#top?x" gives "/cars/12".
// Without either, the whole location is returned.
QString routePath(const QString& location) {
  qsizetype end = location.size();
  for (const QChar stop : {QChar(u'?'), QChar(u'#')}) {
    const qsizetype at = location.indexOf(stop);
    if (at >= 0 && at < end) end = at;
  }
  return location.left(end);
}

std::optional<RouteMatch> matchRoute(const QString& location) {
  const QString path = routePath(location);
  // An empty location, or one not starting with "/", matches nothing.
  if (!path.startsWith(u'/')) return std::nullopt;
  // Splitting keeps empty parts, so "/" gives one empty segment and "//x" gives an empty first
  // segment. No pattern has an empty literal and ":id" refuses empty, so these never match.
  const QList<QStringView> segments = QStringView(path).mid(1).split(u'/');
  for (const RouteDef& route : kRoutes) {
    const QList<QStringView> pattern = route.pattern.mid(1).split(u'/');
    if (pattern.size() != segments.size()) continue;
    // The pointer refers into kRoutes, which has static storage, so it stays valid after the call.
    RouteMatch match{&route, QString()};
    bool matched = true;
    for (qsizetype i = 0; i < pattern.size() && matched; ++i) {
      // Example: "/cars/12" against "/cars/:id" compares "cars" literally and takes "12" as the
      // id.
      if (pattern[i] == u":id") {
        matched = isIdSegment(segments[i]);
        if (matched) match.id = segments[i].toString();
      } else {
        matched = pattern[i] == segments[i];
      }
    }
    if (matched) return match;
  }
  return std::nullopt;
}

}  // namespace kivo
