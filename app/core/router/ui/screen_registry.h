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
// way to move elsewhere (navigation replaces the page; the guard applies). `go` returns at once and moves
// from the event loop, so a page may call it from any of its handlers.
struct ScreenContext {
  ProviderContainer* container = nullptr;
  PlatformServices* platform = nullptr;
  QString location;  // the full path shown, e.g. "/cars/12"
  QString id;        // the ":id" segment, empty for routes without one
  std::function<void(const QString& location)> go;
};

using ScreenFactory = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;
// A widget the shell shows above every page (the workshop inbox button). The shell knows no feature: the
// feature that owns the widget registers its factory.
using ShellWidgetFactory = std::function<QWidget*(
    ProviderContainer* container, std::function<void(const QString& location)> go, QWidget* parent)>;

class ScreenRegistry {
 public:
  static ScreenRegistry& instance();

  void add(RouteName route, ScreenFactory factory);
  // Null when the route has no screen yet.
  const ScreenFactory* find(RouteName route) const;

  // The workshop inbox button; without one the shell shows none.
  void setInboxFactory(ShellWidgetFactory factory) { inboxFactory_ = std::move(factory); }
  const ShellWidgetFactory& inboxFactory() const { return inboxFactory_; }

 private:
  std::map<RouteName, ScreenFactory> factories_;
  ShellWidgetFactory inboxFactory_;
};

}  // namespace kivo
