/*
 * A process-wide map from route name to page factory. Adding a route again replaces its factory,
 * and find gives null for unregistered routes.
 */
#include "core/router/ui/screen_registry.h"

namespace kivo {

ScreenRegistry& ScreenRegistry::instance() {
  static ScreenRegistry registry;
  return registry;
}

void ScreenRegistry::add(RouteName route, ScreenFactory factory) { factories_[route] = std::move(factory); }

const ScreenFactory* ScreenRegistry::find(RouteName route) const {
  const auto it = factories_.find(route);
  return it == factories_.end() ? nullptr : &it->second;
}

}  // namespace kivo
