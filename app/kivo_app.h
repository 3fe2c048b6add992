// KivoApp: the root view. It binds the router (one page at a time, through RouterView), the light and
// dark themes (the theme-mode state, shown by a ThemeSwitcher with its 200 ms cross-fade), and the
// Arabic, right-to-left frame around every page.
//
// System back (Qt's Back key, the platform's back shortcut, a mouse's back button) goes to the router,
// which follows the shell's back rules through the guard.
//
// Opened notifications: routes arriving from the platform push interface (none on the desktop) other
// than "/notifications" and "/my-car" are ignored; an accepted one becomes the pending route and is
// resolved after the next frame, and again whenever the sign-in status changes, by
// resolveNotificationRoute (notification_routing.h).
//
// The container must outlive the view (the module entry parents it to the view after construction, so
// it is deleted after every page).
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/auth/auth_status.h"
#include "core/router/app_router.h"
#include "core/state/provider.h"

namespace kivo {

class PlatformServices;
class RouterView;
class ThemeSwitcher;

class KivoApp : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString initialRoute READ initialRoute CONSTANT)

 public:
  KivoApp(ProviderContainer* container, PlatformServices* platform, QWidget* parent = nullptr);

  ProviderContainer* container() const { return container_; }
  AppRouter* router() const { return router_; }
  // The route the router starts on: "/manage" for the operator's launch, "/splash" otherwise.
  QString initialRoute() const;
  RouterView* routerView() const { return view_; }
  ThemeSwitcher* themeSwitcher() const { return theme_; }
  std::optional<QString> pendingRoute() const { return pending_; }

  // The system back action; true when the router handled it, false when it is passed on.
  bool systemBack();
  // A route opened from a notification.
  void openNotification(const QString& route);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void resolvePending();
  void authChanged();

  QPointer<ProviderContainer> container_;
  QPointer<AppRouter> router_;
  RouterView* view_;
  ThemeSwitcher* theme_;
  ProviderSubscription themeSubscription_;
  std::optional<QString> pending_;
  AuthStatus lastStatus_ = AuthStatus::unknown;
};

}  // namespace kivo
