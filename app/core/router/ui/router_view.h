// RouterView: shows the router's current location, one page at a time.
//
// Every navigation builds a fresh page from the ScreenRegistry; a route without a registered screen
// shows only its page header (RoutePlaceholder). Pages outside the shell fill the view; shell pages are
// put in the AppShell, which is created on the first shell page and kept while the user stays inside
// the shell. Replaced pages and shells are deleted once the event loop is back, so a page may navigate
// from its own handlers. When the router restarts (the sign-in context changed) and lands on the
// full-window page already shown, that page stays: it is the same page of the same location, and the
// splash that restored the session moves on by itself.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/components/app_shell.h"
#include "core/router/app_router.h"

class QStackedLayout;

namespace kivo {

class PlatformServices;
class ProviderContainer;

class RouterView : public QWidget {
  Q_OBJECT

 public:
  RouterView(ProviderContainer* container, PlatformServices* platform, AppRouter* router,
             QWidget* parent = nullptr);

  AppShell* shell() const { return shell_; }
  // The page of the current location.
  QWidget* page() const { return page_; }
  // Shell pages slide in unless switched off (screenshots and tests of layout want still pages).
  void setAnimated(bool animated) { animated_ = animated; }

  // The title a page header shows for a route without its own screen: the menu label of the route's
  // section, or "Kivo Auto".
  static QString placeholderTitle(const QString& location);

 private:
  void show(const QString& location);
  QWidget* buildPage(const QString& location, QWidget* parent);

  QPointer<ProviderContainer> container_;
  PlatformServices* platform_;
  QPointer<AppRouter> router_;
  QStackedLayout* stack_;
  QPointer<AppShell> shell_;
  QPointer<QWidget> page_;
  QPointer<QWidget> fullPage_;
  QString fullPageLocation_;
  bool animated_ = true;
};

}  // namespace kivo
