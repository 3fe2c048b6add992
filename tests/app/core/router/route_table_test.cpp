/*
 * Checks that matchRoute turns a location into the table entry it names plus the text of its :id
 * segment, or into nothing. The first test runs fixed cases: literal segments that outrank an id,
 * queries and fragments that are ignored, and malformed paths. The second walks routeTable()
 * itself. Each pattern must be unique, must match back to its own entry by address, and must sit
 * inside the shell unless it is one of five full-screen routes. The third checks that the
 * AppRoutes builders produce the exact path text and that matchRoute resolves it to the intended
 * route.
 */
#include "core/router/route_table.h"

#include <gtest/gtest.h>

#include <QJsonValue>
#include <QSet>

#include "core/router/app_routes.h"

namespace {

using namespace kivo;
using namespace Qt::StringLiterals;

// An empty id means the route has no id segment. "/cars/edit" lacks the trailing id the edit route
// needs, so the word "edit" itself is taken as a car id.
TEST(RouteTable, MatchesLiteralSegmentsBeforeIds) {
  struct Case {
    QString location;
    std::optional<RouteName> route;  // nullopt: no route
    QString id;
  };
  const Case cases[] = {
      {u"/splash"_s, RouteName::splash, {}},
      {u"/manage"_s, RouteName::manage, {}},
      {u"/my-car"_s, RouteName::myCar, {}},
      {u"/cars"_s, RouteName::cars, {}},
      {u"/cars/add"_s, RouteName::carAdd, {}},
      {u"/cars/edit/17"_s, RouteName::carEdit, u"17"_s},
      {u"/cars/17"_s, RouteName::carDetails, u"17"_s},
      {u"/cars/edit"_s, RouteName::carDetails, u"edit"_s},  // only "/cars/edit/:id" is an edit route
      {u"/customers/add"_s, RouteName::customerAdd, {}},
      {u"/customers/edit/5"_s, RouteName::customerEdit, u"5"_s},
      {u"/customers/5"_s, std::nullopt, {}},  // customers have no details route
      {u"/employees/9"_s, RouteName::employeeDetails, u"9"_s},
      {u"/maintenance-orders/add"_s, RouteName::maintenanceOrderAdd, {}},
      {u"/maintenance-orders/31"_s, RouteName::maintenanceOrderDetails, u"31"_s},
      {u"/platform"_s, RouteName::platformDashboard, {}},
      {u"/platform/workshops/add"_s, RouteName::platformWorkshopAdd, {}},
      {u"/platform/workshops/4"_s, RouteName::platformWorkshopEdit, u"4"_s},
      {u"/platform/users"_s, RouteName::platformUsers, {}},
      {u"/purchases/add"_s, RouteName::purchaseAdd, {}},
      {u"/purchases/3"_s, std::nullopt, {}},
      {u"/supplier-debts"_s, RouteName::supplierDebts, {}},
      {u"/settings"_s, RouteName::settings, {}},
      // The query and fragment play no part.
      {u"/cars/8?tab=history"_s, RouteName::carDetails, u"8"_s},
      {u"/invoices?status=paid#top"_s, RouteName::invoices, {}},
      // Malformed paths match nothing.
      {u"/cars/"_s, std::nullopt, {}},
      {u"/cars//edit"_s, std::nullopt, {}},
      {u"/cars/.."_s, std::nullopt, {}},
      {u"/cars/edit/.."_s, std::nullopt, {}},
      {u"/cars/1/2"_s, std::nullopt, {}},
      {u"cars"_s, std::nullopt, {}},
      {u""_s, std::nullopt, {}},
      {u"/"_s, std::nullopt, {}},
      {u"/unknown"_s, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const std::optional<RouteMatch> m = matchRoute(c.location);
    // ASSERT leaves the whole test at the first location whose presence of a match differs, so the
    // cases after it go unchecked until that one passes.
    ASSERT_EQ(m.has_value(), c.route.has_value()) << c.location.toStdString();
    if (!m) continue;
    // route is a pointer into the table, so the name is read through it.
    EXPECT_EQ(m->route->name, *c.route) << c.location.toStdString();
    EXPECT_EQ(m->id, c.id) << c.location.toStdString();
  }
}

// Putting 42 in place of each :id and comparing the match to the entry's address also proves that
// no earlier pattern shadows a later one.
TEST(RouteTable, EveryRouteMatchesItsOwnPath) {
  QSet<QString> patterns;
  for (const RouteDef& route : routeTable()) {
    const QString pattern = route.pattern.toString();
    EXPECT_FALSE(patterns.contains(pattern)) << "duplicate " << pattern.toStdString();
    patterns.insert(pattern);
    QString path = pattern;
    path.replace(u":id"_s, u"42"_s);
    const std::optional<RouteMatch> m = matchRoute(path);
    ASSERT_TRUE(m.has_value()) << path.toStdString();
    EXPECT_EQ(m->route, &route) << path.toStdString();
    // Only these five patterns are full-screen; each other pattern must have inShell set.
    const bool outside = pattern == u"/splash" || pattern == u"/login" || pattern == u"/manage" ||
                         pattern == u"/track" || pattern == u"/my-car";
    EXPECT_EQ(route.inShell, !outside) << path.toStdString();
  }
  // This counts distinct patterns, so it must change whenever a route is added or removed.
  EXPECT_EQ(patterns.size(), 44);
  EXPECT_EQ(matchRoute(u"/login"_s)->route->screen, u"LoginScreen");
  // Both sign-in routes share one screen.
  EXPECT_EQ(matchRoute(u"/manage"_s)->route->screen, u"LoginScreen");
  EXPECT_EQ(matchRoute(u"/cars/add"_s)->route->screen, u"CarFormScreen");
}

TEST(AppRoutes, BuildersLeadToTheirRoutes) {
  struct Case {
    QString path;
    const char* expected;
    RouteName route;
  };
  const Case cases[] = {
      {AppRoutes::carDetailsPath(7), "/cars/7", RouteName::carDetails},
      {AppRoutes::carEditPath(u"7"_s), "/cars/edit/7", RouteName::carEdit},
      {AppRoutes::customerEditPath(QJsonValue(12)), "/customers/edit/12", RouteName::customerEdit},
      {AppRoutes::employeeDetailsPath(qint64(3)), "/employees/3", RouteName::employeeDetails},
      {AppRoutes::maintenanceOrderDetailsPath(QJsonValue(31.0)), "/maintenance-orders/31",
       RouteName::maintenanceOrderDetails},
      {AppRoutes::platformWorkshopEditPath(u"15"_s), "/platform/workshops/15",
       RouteName::platformWorkshopEdit},
  };
  for (const auto& c : cases) {
    // The exact text is checked before matching, so a builder that produces a different path which
    // still matches the route is caught.
    EXPECT_EQ(c.path, QString::fromLatin1(c.expected));
    const std::optional<RouteMatch> m = matchRoute(c.path);
    ASSERT_TRUE(m.has_value()) << c.expected;
    EXPECT_EQ(m->route->name, c.route) << c.expected;
  }
}

}  // namespace
