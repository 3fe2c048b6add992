/*
 * Shows the router's current location as a widget. On each navigation it builds a new page from
 * the screen registry, or a header-only placeholder. The page goes either into the AppShell or
 * into the stacked layout as a full-window page. The page or shell it replaces is scheduled for
 * deletion. RoutePage::setCurrent marks which page is the live one.
 */
#include "core/router/ui/router_view.h"

#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/app_shell.h"
#include "core/components/page_frame.h"
#include "core/components/page_header.h"
#include "core/components/route_page.h"
#include "core/router/app_router.h"
#include "core/router/navigation_menu.h"
#include "core/router/ui/screen_registry.h"
#include "core/utils/responsive.h"

namespace kivo {
namespace {

// A route whose screen is not there yet: its header alone.
class RoutePlaceholder : public QWidget {
 public:
  RoutePlaceholder(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RoutePlaceholder"));
    setProperty("kivoSurface", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    layout_ = new QVBoxLayout(this);
    layout_->addWidget(new PageHeader({title, {}, {}, {}}, this));
    layout_->addStretch(1);
  }

 protected:
  // The margins come from the top-level window's width, not this widget's own, and are recomputed
  // on every resize.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int pad = int(Responsive::pagePadding(window()->width()));
    layout_->setContentsMargins(pad, pad, pad, pad);
  }

 private:
  QVBoxLayout* layout_;
};

}  // namespace

RouterView::RouterView(ProviderContainer* container, PlatformServices* platform, AppRouter* router,
                       QWidget* parent)
    : QWidget(parent), container_(container), platform_(platform), router_(router) {
  setObjectName(QStringLiteral("RouterView"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  // show is also called once directly below. The router's current location is set before this
  // connection exists, so without that call the view would stay empty until the next navigation.
  connect(router, &AppRouter::navigated, this, &RouterView::show);
  show(router->location());
}

QString RouterView::placeholderTitle(const QString& location) {
  const QString path = routePath(location);
  const auto& items =
      path.startsWith(u"/platform") ? NavigationMenu::operatorItems() : NavigationMenu::workshopItems();
  for (const NavigationItem& item : items) {
    // The "/" check lets "/cars/12" take the "/cars" label but keeps "/carsX" from taking it. The
    // first item in menu order that matches wins.
    if (path == item.path || path.startsWith(item.path + u'/')) return item.label;
  }
  return QStringLiteral("Kivo Auto");
}

QWidget* RouterView::buildPage(const QString& location, QWidget* parent) {
  // The route comes from the router's current match, not from `location`, so both must belong to
  // the same navigation.
  const RouteMatch& match = router_->match();
  if (const ScreenFactory* factory = ScreenRegistry::instance().find(match.route->name)) {
    ScreenContext context;
    context.container = container_;
    context.platform = platform_;
    context.location = location;
    context.id = match.id;
    // Guarded, so a go call made after the router is gone does nothing.
    QPointer<AppRouter> router = router_;
    // Deferred to the event loop: going elsewhere deletes the page, which must not happen inside the
    // page's own handler that asked for it.
    context.go = [router](const QString& to) {
      if (router) QTimer::singleShot(0, router, [router, to] { router->go(to); });
    };
    if (QWidget* page = (*factory)(context, parent)) return page;
  }
  return new RoutePlaceholder(placeholderTitle(location), parent);
}

void RouterView::show(const QString& location) {
  if (!router_ || router_->match().route == nullptr) return;
  // This early return also skips unmarking page_ below, so the kept page stays the current one.
  if (router_->isRestarting() && fullPage_ && !router_->match().route->inShell &&
      location == fullPageLocation_)
    return;
  QWidget* previous = page_;
  // The outgoing page is unmarked before the new one is built and marked.
  if (previous) RoutePage::setCurrent(previous, false);

  if (router_->match().route->inShell) {
    const bool firstShellPage = !shell_;
    if (firstShellPage) {
      shell_ = new AppShell(container_, router_, this);
      stack_->addWidget(shell_);
    }
    QWidget* page = buildPage(location, shell_->pageFrame());
    page_ = page;
    // The first shell page appears without the slide, because no shell page precedes it.
    shell_->showPage(page, location, animated_ && !firstShellPage);
    stack_->setCurrentWidget(shell_);
    RoutePage::setCurrent(page, true);
    // Entering the shell drops the full-window page. deleteLater defers the deletion, so a page
    // that navigated from its own handler is not destroyed under it.
    if (fullPage_) {
      stack_->removeWidget(fullPage_);
      fullPage_->hide();
      fullPage_->deleteLater();
      fullPage_ = nullptr;
    }
    return;
  }

  QWidget* page = buildPage(location, this);
  page_ = page;
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
  RoutePage::setCurrent(page, true);
  // Moving to a full-window page drops the previous full page and the whole shell, so the next
  // shell page creates a new AppShell.
  for (QWidget* old : {fullPage_.data(), static_cast<QWidget*>(shell_.data())}) {
    if (old == nullptr) continue;
    stack_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  shell_ = nullptr;
  fullPage_ = page;
  fullPageLocation_ = location;
}

}  // namespace kivo
