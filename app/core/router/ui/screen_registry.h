// Which widget shows which route. Feature code registers a factory per route; the router view asks the
// registry for the page of the current location. Routes without a registered screen show only their
// page header until their screen exists.
//
// Contract: register at start-up (from the module entry, before the first page is built), on the UI
// thread. A factory builds a fresh page each time it is called; the router view owns (parents) it and
// deletes it when the user navigates away.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <map>

#include "core/router/route_table.h"

namespace kivo {

class ProviderContainer;
class PlatformServices;

// What a page may reach: the application's providers, the host's services, the route it shows and a
// way to move elsewhere (navigation replaces the page; the guard applies).
struct ScreenContext {
  ProviderContainer* container = nullptr;
  PlatformServices* platform = nullptr;
  QString location;  // the full path shown, e.g. "/cars/12"
  QString id;        // the ":id" segment, empty for routes without one
  std::function<void(const QString& location)> go;
};

using ScreenFactory = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;

class ScreenRegistry {
 public:
  static ScreenRegistry& instance();

  void add(RouteName route, ScreenFactory factory);
  // Null when the route has no screen yet.
  const ScreenFactory* find(RouteName route) const;

 private:
  std::map<RouteName, ScreenFactory> factories_;
};

}  // namespace kivo
