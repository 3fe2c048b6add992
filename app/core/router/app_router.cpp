/*
 * Holds the current location and its route match, and passes every requested location through
 * guardRedirect using a GuardContext taken from the AuthController's state. The constructor
 * connects to the controller's changed signal and then navigates to the initial route at once.
 * When the context changes, the router goes to the initial route again with restarting_ set while
 * that navigation runs.
 */
#include "core/router/app_router.h"

#include "core/auth/auth_controller.h"
#include "core/router/navigation_menu.h"
#include "core/router/platform_entry.h"

namespace kivo {
namespace {

GuardContext contextOf(const AuthController* auth) {
  // With no controller the default GuardContext is used; a state without a user gives an empty
  // user object.
  if (auth == nullptr) return GuardContext{};
  const AuthState& s = auth->state();
  return GuardContext::from(s.status, s.user.value_or(QJsonObject()));
}

}  // namespace

AppRouter::AppRouter(QString initialRoute, AuthController* auth, QObject* parent)
    : QObject(parent), initialRoute_(std::move(initialRoute)), auth_(auth), context_(contextOf(auth)) {
  if (auth != nullptr) connect(auth, &AuthController::changed, this, &AppRouter::authChanged);
  go(initialRoute_);
}

std::optional<QString> AppRouter::settle(const QString& location) const {
  // The guard's targets are fixed pages that it lets stay; the bound only protects against a rule
  // change that would make two targets send to each other.
  QString at = location;
  // Follows up to eight redirects; a chain still redirecting after that gives nullopt, and go()
  // then keeps the current location.
  for (int hop = 0; hop < 8; ++hop) {
    const std::optional<QString> next = guardRedirect(context_, at);
    if (!next) return at;
    at = *next;
  }
  return std::nullopt;
}

QString AppRouter::go(const QString& location) {
  const std::optional<QString> target = settle(location);
  // A refused target keeps location_ and match_ as they were and emits nothing.
  if (!target) return location_;
  const std::optional<RouteMatch> match = matchRoute(*target);
  if (!match) return location_;
  location_ = *target;
  match_ = *match;
  Q_EMIT navigated(location_);
  return location_;
}

bool AppRouter::back() {
  if (match_.route == nullptr || !match_.route->inShell) return false;
  const QString home = NavigationMenu::backHome(location_);
  // Compares the location's path as routePath gives it, so being on the home path passes back on.
  if (routePath(location_) == home) return false;
  go(home);
  return true;
}

void AppRouter::authChanged() {
  const GuardContext now = contextOf(auth_);
  // An equal context, such as a state change that leaves status, role and job alone, keeps the
  // current page.
  if (now == context_) return;
  context_ = now;
  // go() emits navigated synchronously, so the flag is set exactly while the restart's signal is
  // delivered.
  restarting_ = true;
  go(initialRoute_);
  restarting_ = false;
}

const Provider<QStringList> launchArgumentsProvider{"launchArgumentsProvider",
                                                    [](Ref&) { return QStringList(); }};

// The first route is chosen from the launch arguments, and ref adopts the router it builds.
const Provider<AppRouter*> routerProvider{"routerProvider", [](Ref& ref) {
                                            const QString first =
                                                initialRouteFor(ref.watch(launchArgumentsProvider));
                                            return ref.adopt(new AppRouter(first, ref.watch(authProvider)));
                                          }};

}  // namespace kivo
