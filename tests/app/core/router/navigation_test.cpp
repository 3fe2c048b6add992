// The shell's menus and selection rules, the direction of the shell transition, where system back leads,
// and where a route opened from a notification goes.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "core/auth/auth_state.h"
#include "core/router/navigation_menu.h"
#include "core/router/notification_routing.h"
#include "core/router/shell_slide_motion.h"

namespace {

using namespace kivo;
using namespace Qt::StringLiterals;

// The job defaults to an empty string, and that empty value is still written into the record, so
// an operator or car owner built here has a "job_role" key that holds an empty string.
AuthState signedIn(const QString& role, const QString& job = {}) {
  AuthState s;
  s.status = AuthStatus::authenticated;
  s.user = QJsonObject{{u"id"_s, 3}, {u"role"_s, role}, {u"job_role"_s, job}};
  return s;
}

// Keeping only the labels, in order, makes each comparison check both which items a user sees and
// their order.
QStringList labels(const QList<NavigationItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.label;
  return out;
}

// The manager is expected to see the whole workshop list, and the unknown job is compared with the
// technician's computed menu, not a literal, so that row follows any change to the technician's
// items.
TEST(NavigationMenu, EachJobSeesItsItemsInMenuOrder) {
  const struct {
    const char* who;
    AuthState auth;
    QStringList expected;
  } cases[] = {
      {"technician",
       signedIn(u"workshop_user"_s, u"فني"_s),
       {u"لوحة التحكم"_s, u"العملاء"_s, u"السيارات"_s, u"طلبات الصيانة"_s, u"الخدمات"_s, u"المخزن"_s,
        u"مساعدة الطريق"_s, u"الإعدادات"_s}},
      {"employee",
       signedIn(u"workshop_user"_s, u"موظف"_s),
       {u"لوحة التحكم"_s, u"العملاء"_s, u"السيارات"_s, u"طلبات الصيانة"_s, u"مساعدة الطريق"_s,
        u"الإعدادات"_s}},
      {"accountant",
       signedIn(u"workshop_user"_s, u"محاسب"_s),
       {u"لوحة التحكم"_s, u"العملاء"_s, u"السيارات"_s, u"طلبات الصيانة"_s, u"الموظفون والفنيون"_s,
        u"الخدمات"_s, u"المخزن"_s, u"الموردون"_s, u"المشتريات"_s, u"ديون الموردين"_s, u"المصاريف والموازنة"_s,
        u"الفواتير"_s, u"التقارير"_s, u"الإعدادات"_s}},
      {"manager", signedIn(u"workshop_user"_s, u"مدير"_s), labels(NavigationMenu::workshopItems())},
      // An unknown job is read as a technician's.
      {"unknown job", signedIn(u"workshop_user"_s, u"حارس"_s),
       labels(NavigationMenu::itemsFor(signedIn(u"workshop_user"_s, u"فني"_s)))},
      {"operator",
       signedIn(u"platform_admin"_s),
       {u"الرئيسية"_s, u"إدارة الورش"_s, u"إدارة المستخدمين"_s, u"الاشتراكات"_s, u"تقارير النظام"_s,
        u"رسائل الورش"_s, u"الإعدادات"_s}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labels(NavigationMenu::itemsFor(c.auth)), c.expected) << c.who;
  }
  // All 15 items belong to the manager; the technician's row above has 8, the employee's 6 and the
  // accountant's 14.
  EXPECT_EQ(NavigationMenu::workshopItems().size(), 15);
}

// An item is selected by the same path or by a deeper path under it, so "/customersx" does not
// count; "/dashboard" and "/platform" match only exactly, which keeps "/platform" from also
// lighting up under "/platform/users".
TEST(NavigationMenu, SelectionAndBackRules) {
  const struct {
    const char* current;
    const char* item;
    bool selected;
  } selection[] = {
      {"/customers/edit/5", "/customers", true},      {"/customers", "/customers", true},
      {"/customersx", "/customers", false},           {"/dashboard", "/dashboard", true},
      {"/dashboard/x", "/dashboard", false},          {"/platform/users", "/platform", false},
      {"/platform/users/2", "/platform/users", true},
  };
  for (const auto& c : selection) {
    EXPECT_EQ(NavigationMenu::isSelected(QString::fromLatin1(c.current), QString::fromLatin1(c.item)),
              c.selected)
        << c.current << " / " << c.item;
  }
  const auto workshop = NavigationMenu::workshopItems();
  // The sub-path and query are dropped before the lookup, so "/cars/12?tab=2" lands on the /cars
  // item at index 2; a path with no item gives -1.
  EXPECT_EQ(NavigationMenu::selectedIndex(workshop, u"/cars/12?tab=2"_s), 2);
  EXPECT_EQ(NavigationMenu::selectedIndex(workshop, u"/notifications"_s), -1);

  // The way home is chosen by the path alone: platform pages lead to /platform, and the other
  // paths here, /settings among them, lead to /dashboard.
  EXPECT_EQ(NavigationMenu::backHome(u"/cars"_s), u"/dashboard"_s);
  EXPECT_EQ(NavigationMenu::backHome(u"/platform/users"_s), u"/platform"_s);
  EXPECT_EQ(NavigationMenu::backHome(u"/settings"_s), u"/dashboard"_s);
}

// Only a plan object whose "name" is not blank gives a line, prefixed as shown.
TEST(NavigationMenu, PlanLineOnlyForANamedPlan) {
  EXPECT_EQ(NavigationMenu::planName(QJsonObject{{u"plan"_s, QJsonObject{{u"name"_s, u"ذهبية"_s}}}}),
            u"الخطة: ذهبية"_s);
  // A blank name, a plan without a name, a plan given as a bare string, and a null plan all give
  // an empty QString.
  for (const QJsonValue& plan : {QJsonValue(QJsonObject{{u"name"_s, u"  "_s}}), QJsonValue(QJsonObject{}),
                                 QJsonValue(u"ذهبية"_s), QJsonValue()}) {
    EXPECT_EQ(NavigationMenu::planName(QJsonObject{{u"plan"_s, plan}}), QString());
  }
}

// The motion remembers the last item across calls, so reset() starts the run fresh and the order
// of the steps below matters.
TEST(ShellSlideMotion, DirectionFollowsTheMenuOrder) {
  ShellSlideMotion::reset();
  const struct {
    const char* path;
    int sign;
  } steps[] = {
      {"/customers", 1},                           // first shell page of the run
      {"/dashboard", -1},                          // up the menu
      {"/cars/edit/3", 1},                         // down, to a page below an item
      {"/notifications", 1},                       // no item: +1, the remembered item stays "/cars"
      {"/customers/add", -1},                      // so this is still up from "/cars"
      {"/platform/reports", 1},                    // the operator's list: index 4 after the workshop index 1
      {"/platform", -1},        {"/settings", 1},  // the workshop list's last item
  };
  // Each sign compares the new item's index with the remembered one: "/customers" (1) to
  // "/dashboard" (0) gives -1, then "/cars/edit/3" (2) gives +1.
  for (const auto& s : steps)
    EXPECT_EQ(ShellSlideMotion::signFor(QString::fromLatin1(s.path)), s.sign) << s.path;
}

TEST(NotificationRouting, OnlyTheTwoRoutesAndOnlyForTheirUsers) {
  // Only exact paths count, so the trailing slash on "/notifications/" fails.
  EXPECT_TRUE(isNotificationRoute(u"/notifications"_s));
  EXPECT_TRUE(isNotificationRoute(u"/my-car"_s));
  EXPECT_FALSE(isNotificationRoute(u"/dashboard"_s));
  EXPECT_FALSE(isNotificationRoute(u"/notifications/"_s));

  // A default-constructed state stands for start-up here, before the session is known.
  AuthState starting;
  AuthState signedOut;
  signedOut.status = AuthStatus::unauthenticated;
  const AuthState staff = signedIn(u"workshop_user"_s, u"فني"_s);
  const AuthState admin = signedIn(u"platform_admin"_s);
  const AuthState owner = signedIn(u"customer"_s);
  // While the session is unknown, both routes are kept and nothing is opened. Signed out,
  // "/my-car" opens "/track" and both routes stay pending. Once signed in, a route is dropped
  // either way, and is opened only for the user it belongs to: staff for "/notifications", the car
  // owner for "/my-car".
  const struct {
    const char* who;
    AuthState auth;
    const char* route;
    const char* go;  // nullptr: nowhere
    bool keep;
  } cases[] = {
      {"starting", starting, "/notifications", nullptr, true},
      {"starting", starting, "/my-car", nullptr, true},
      {"signed out", signedOut, "/my-car", "/track", true},
      {"signed out", signedOut, "/notifications", nullptr, true},
      {"staff", staff, "/notifications", "/notifications", false},
      {"staff", staff, "/my-car", nullptr, false},
      {"operator", admin, "/notifications", nullptr, false},
      {"car owner", owner, "/my-car", "/my-car", false},
      {"car owner", owner, "/notifications", nullptr, false},
  };
  for (const auto& c : cases) {
    // A null "go" in the table must come back as std::nullopt, not as an empty string.
    const NotificationRouting r = resolveNotificationRoute(c.auth, QString::fromLatin1(c.route));
    EXPECT_EQ(r.go, c.go ? std::optional<QString>(QString::fromLatin1(c.go)) : std::nullopt)
        << c.who << c.route;
    EXPECT_EQ(r.keepPending, c.keep) << c.who << c.route;
  }
}

}  // namespace
