// AppRouter: the one current location of the program and every move between locations.
//
// Every navigation goes through the route guard (route_guard.h) with the sign-in context of the moment;
// redirects are followed until the guard lets the location stay. Navigation replaces the location; pages
// are never stacked. A location that matches no route is refused (the location stays as it was).
//
// Whenever the guard context (status, role, job) changes, the router starts again at its first route
// ("/manage" for the operator's launch, "/splash" otherwise) and the guard moves the user on: this is how
// a sign-in reaches the home page and a sign-out the sign-in pages. isRestarting() is true while the
// `navigated` of such a restart is being delivered.
//
// System back (back()): inside the shell, home is "/platform" under "/platform" and "/dashboard"
// elsewhere. On home, or outside the shell, it is passed on (returns false); anywhere else the router
// goes home (through the guard) and returns true.
//
// routerProvider watches authProvider and launchArgumentsProvider and lives for the whole run.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

#include "core/router/route_guard.h"
#include "core/router/route_table.h"
#include "core/state/provider.h"

namespace kivo {

class AuthController;

class AppRouter : public QObject {
  Q_OBJECT

 public:
  // Starts at once at `initialRoute` (guarded). `auth` may be null (nobody: status unknown).
  AppRouter(QString initialRoute, AuthController* auth, QObject* parent = nullptr);

  QString initialRoute() const { return initialRoute_; }
  QString location() const { return location_; }
  // The route of the current location (always set once started).
  const RouteMatch& match() const { return match_; }
  const GuardContext& context() const { return context_; }
  // True while `navigated` is emitted for a restart after the guard context changed (see above).
  bool isRestarting() const { return restarting_; }

  // Moves to `location` after the guard; returns the location reached. `navigated` is emitted even when
  // the location is the one shown, so revisiting a path builds a fresh page.
  QString go(const QString& location);
  // System back; see above.
  bool back();

 Q_SIGNALS:
  void navigated(const QString& location);

 private:
  void authChanged();
  std::optional<QString> settle(const QString& location) const;

  QString initialRoute_;
  QPointer<AuthController> auth_;
  GuardContext context_;
  QString location_;
  RouteMatch match_;
  bool restarting_ = false;
};

// The program's command-line arguments (without the program name); start-up overrides it.
extern const Provider<QStringList> launchArgumentsProvider;
extern const Provider<AppRouter*> routerProvider;

}  // namespace kivo
