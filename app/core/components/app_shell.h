// AppShell: the frame around every page reached after sign-in (workshop staff and the operator): the menu
// of the user's role and job, the branch switcher, sign-out, and the page frame with the current page.
//
// Layout by the window width (Responsive), the menu at the start (right) side:
//   desktop (> 1023)  the side bar, 256 wide; folded into the rail while sidebarCollapsedProvider is true
//   tablet (600-1023) the rail, 76 wide (no expand button)
//   mobile (<= 599)   an app bar "Kivo Auto" (menu button, compact branch switcher, the page's hosted
//                     refresh action) over the page frame, the menu in a drawer
// The menu surfaces are dark navy in both themes.
//
// Side bar: brand mark, "Kivo Auto", the user's name, the plan line, "الدور: " + job (not for the
// operator), the full branch switcher; the menu tiles; "تصغير القائمة" and "تسجيل الخروج". Rail: brand
// mark, glyph destinations (tooltip = label; the first is highlighted when none matches), "توسيع القائمة"
// on desktop only, "تسجيل الخروج". Drawer: brand header, "إدارة مركز الصيانة", the tiles (a tap closes
// the drawer, then navigates), "تسجيل الخروج".
//
// The shell reads the signed-in user whenever AuthState changes and rebuilds its menu when the user
// record or the width class changes; the page frame and the page survive a rebuild.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "core/components/refresh_button.h"
#include "core/router/app_router.h"
#include "core/state/provider.h"

class QHBoxLayout;

namespace kivo {

class PageFrame;

// Whether the desktop side bar is folded into the rail; in memory only, false at start.
extern const StateProvider<bool> sidebarCollapsedProvider;

class AppShell : public QWidget {
  Q_OBJECT

 public:
  enum class Layout { sidebar, rail, mobile };

  AppShell(ProviderContainer* container, AppRouter* router, QWidget* parent = nullptr);

  Layout layoutMode() const { return mode_; }
  PageFrame* pageFrame() const { return frame_; }
  // The navigation surface in place: side bar, rail, or (mobile) the app bar.
  QWidget* navigation() const { return nav_; }
  MobileRefreshHost* mobileHost() const { return host_; }

  // The labels of the menu the user sees now (the drawer's on mobile), in order.
  QStringList menuLabels() const;
  // The label of the selected tile, empty when none is.
  QString selectedLabel() const;

  // Shows `page` for `location` in the page frame (with the shell transition when `animate`).
  void showPage(QWidget* page, const QString& location, bool animate);

  void openDrawer();
  void closeDrawer();
  bool isDrawerOpen() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Layout layoutFor(int width) const;
  void authChanged();
  void rebuild();
  QWidget* buildSidebar();
  QWidget* buildRail(bool expandable);
  QWidget* buildAppBar();
  QWidget* buildDrawer();
  QWidget* buildTiles(QWidget* parent, bool closeDrawerFirst);
  void updateSelection();
  void navigate(const QString& path);
  void logout();

  QPointer<ProviderContainer> container_;
  QPointer<AppRouter> router_;
  ProviderSubscription collapsedSubscription_;
  QHBoxLayout* layout_;
  PageFrame* frame_;
  QPointer<QWidget> nav_;
  QPointer<MobileRefreshHost> host_;
  QPointer<QWidget> drawer_;
  Layout mode_ = Layout::sidebar;
  bool built_ = false;
  QString userKey_;
  QString location_;
};

}  // namespace kivo
