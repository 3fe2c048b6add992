// The application frame against the real service: where each kind of user lands, the shell's menus, the
// navigation surface at each width, system back, opened notifications, and that nothing of one session
// survives into the next.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/auth/auth_controller.h"
#include "core/components/app_shell.h"
#include "core/components/branch_switcher.h"
#include "core/components/page_frame.h"
#include "core/network/crud_providers.h"
#include "core/router/app_router.h"
#include "core/router/shell_slide_motion.h"
#include "core/router/ui/router_view.h"
#include "core/theme/theme_mode_provider.h"
#include "core/theme/theme_switcher.h"
#include "core/utils/raw_value.h"
#include "features/notifications/ui/workshop_inbox_button.h"
#include "features/notifications/ui/workshop_notification_screen.h"
#include "features/notifications/workshop_inbox.h"
#include "kivo_app.h"
#include "service_fixture.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::await;
using test::spinUntil;

// Keys into a seeded workshop's staff accounts; each must match a job the service fixture seeds,
// and the accountant's key also picks its special case in the menu test.
const QString kManager = u"مدير"_s;
const QString kAccountant = u"محاسب"_s;
const QString kTechnician = u"فني"_s;
const QString kEmployee = u"موظف"_s;

// Each test starts its own service and client, but builds the application only when it calls
// open(), so it can choose a window size or rebuild the app after restarting the client.
class Frame : public ::testing::Test {
 protected:
  // The service must be running before step 54 points the client at its base URL;
  // ShellSlideMotion::reset is a static call, so it clears whatever a previous test left in that
  // shared state.
  void SetUp() override {
    test::prepareUi();
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(service_.start()) << service_.error().toStdString();
    registerNotificationScreens();
    ShellSlideMotion::reset();
    client_.start(QString::fromStdString(service_.process().baseUrl()));
  }
  // The app is destroyed before deferred deletes are flushed, so widgets it scheduled for deletion
  // on its way out are gone before the next test starts.
  void TearDown() override {
    app_.reset();
    test::flushDeferredDeletes();
  }

  // The default 1280x720 falls in the side-bar range (1024 and wider in the width test); animation
  // is turned off so each route change shows its page at once.
  KivoApp* open(int width = 1280, int height = 720) {
    app_ = std::make_unique<KivoApp>(&client_.container(), nullptr);
    app_->routerView()->setAnimated(false);
    app_->resize(width, height);
    app_->show();
    return app_.get();
  }
  AuthController* auth() { return client_.container().read(authProvider); }
  AppRouter* router() { return app_->router(); }
  QString location() { return router()->location(); }
  AppShell* shell() { return app_->routerView()->shell(); }
  // qobject_cast yields null when the page frame has no inbox button; the operator test relies on
  // that.
  WorkshopInboxButton* inboxButton() {
    return qobject_cast<WorkshopInboxButton*>(shell()->pageFrame()->inboxButton());
  }

  // An ASSERT inside this void helper returns only from the helper, so the calling test keeps
  // running after a failed sign-in; the message carries the controller's error.
  void signIn(const test::SeededWorkshop& w, const QString& job) {
    const test::StaffAccount& a = w.staff.at(job);
    ASSERT_TRUE(await(auth()->login(a.username, a.password, w.slug)))
        << auth()->state().error.value_or(QString()).toStdString();
  }
  // setupOperator returns the operator's password; the operator signs in without a workshop slug.
  void signInOperator() {
    const QString password = service_.setupOperator();
    ASSERT_TRUE(await(auth()->login(u"operator"_s, password)))
        << auth()->state().error.value_or(QString()).toStdString();
  }
  // Lets the shell lay itself out for the current width.
  void settle() {
    // Flushing deferred deletes after the event pass removes navigation widgets replaced on a
    // resize, so findChild sees only the current ones.
    QCoreApplication::processEvents();
    test::flushDeferredDeletes();
  }

  test::ServiceFixture service_;
  test::ClientFixture client_;
  std::unique_ptr<KivoApp> app_;
};

TEST_F(Frame, StartsOnTheSplashAndTheOperatorLaunchOnItsSignInPage) {
  open();
  EXPECT_EQ(location(), u"/splash"_s);
  EXPECT_EQ(app_->layoutDirection(), Qt::RightToLeft);
  // Deep links wait for the stored session to be examined.
  EXPECT_EQ(router()->go(u"/customers"_s), u"/splash"_s);
  EXPECT_EQ(shell(), nullptr);
  // The look follows the stored choice, and a change shows at once.
  EXPECT_EQ(app_->themeSwitcher()->mode(), ThemeMode::Light);
  await(client_.container().read(themeModeProvider)->setDark(true));
  EXPECT_EQ(app_->themeSwitcher()->mode(), ThemeMode::Dark);
  EXPECT_EQ(AppTheme::current().mode, ThemeMode::Dark);
  // The app is released before the client restarts, because it was built on the old client's
  // container.
  app_.reset();

  // The launch-argument override sends the app to /manage; the dark mode stored before the restart
  // should still apply.
  client_.start(QString::fromStdString(service_.process().baseUrl()),
                {launchArgumentsProvider.overrideWithValue({u"--manage"_s})});
  open();
  EXPECT_EQ(location(), u"/manage"_s);
  EXPECT_EQ(app_->initialRoute(), u"/manage"_s);
  EXPECT_EQ(app_->themeSwitcher()->mode(), ThemeMode::Dark) << "kept over a restart";
  // The theme is global, so it is set back to light here to keep later tests from starting dark.
  AppTheme::apply(AppTheme::light());
}

TEST_F(Frame, AManagerLandsOnTheDashboardInsideTheShellWithTheWholeMenu) {
  const auto w = service_.createWorkshop(u"alpha"_s);
  open();
  signIn(w, kManager);
  EXPECT_EQ(location(), u"/dashboard"_s);
  ASSERT_NE(shell(), nullptr);
  settle();
  EXPECT_EQ(shell()->layoutMode(), AppShell::Layout::sidebar);
  // A manager sees 15 entries; the width test expects the same count at every layout.
  EXPECT_EQ(shell()->menuLabels().size(), 15);
  EXPECT_EQ(shell()->selectedLabel(), u"لوحة التحكم"_s);
  // A shell route without its screen yet shows its header; the inbox screen is there.
  EXPECT_EQ(app_->routerView()->page()->objectName(), u"RoutePlaceholder"_s);
  // A nested edit path selects the menu entry of its top-level section.
  router()->go(u"/customers/edit/5"_s);
  EXPECT_EQ(shell()->selectedLabel(), u"العملاء"_s);
  router()->go(u"/notifications"_s);
  EXPECT_EQ(app_->routerView()->page()->objectName(), u"WorkshopNotificationScreen"_s);
  // The inbox route has no menu entry, so no label is selected.
  EXPECT_EQ(shell()->selectedLabel(), QString());
  EXPECT_NE(inboxButton(), nullptr);
}

TEST_F(Frame, EachJobGetsItsMenuAndIsKeptOutOfTheRest) {
  const auto w = service_.createWorkshop(u"beta"_s);
  const struct {
    QString job;
    QStringList menu;
    const char* refused;  // a route this job may not open
  } cases[] = {
      {kTechnician,
       {u"لوحة التحكم"_s, u"العملاء"_s, u"السيارات"_s, u"طلبات الصيانة"_s, u"الخدمات"_s, u"المخزن"_s,
        u"مساعدة الطريق"_s, u"الإعدادات"_s},
       "/invoices"},
      {kEmployee,
       {u"لوحة التحكم"_s, u"العملاء"_s, u"السيارات"_s, u"طلبات الصيانة"_s, u"مساعدة الطريق"_s,
        u"الإعدادات"_s},
       "/products"},
      {kAccountant, {}, "/roadside"},
  };
  open();
  for (const auto& c : cases) {
    signIn(w, c.job);
    ASSERT_EQ(location(), u"/dashboard"_s) << c.job.toStdString();
    settle();
    ASSERT_NE(shell(), nullptr);
    const QStringList menu = shell()->menuLabels();
    // The accountant's case lists no menu, so its labels are not compared; only the check at step
    // 171 applies to it.
    if (!c.menu.isEmpty()) {
      EXPECT_EQ(menu, c.menu) << c.job.toStdString();
    }
    // A refused route redirects to the dashboard, which go() reports as the location it reached.
    EXPECT_EQ(router()->go(QString::fromLatin1(c.refused)), u"/dashboard"_s) << c.job.toStdString();
    // Every job may read the inbox.
    EXPECT_EQ(router()->go(u"/notifications"_s), u"/notifications"_s);
    if (c.job == kAccountant) {
      EXPECT_FALSE(menu.contains(u"مساعدة الطريق"_s));
    }
    // Signing out returns the same app to the splash, so the next job signs in without building a
    // new app.
    await(auth()->logout());
    EXPECT_EQ(location(), u"/splash"_s);
  }
}

TEST_F(Frame, TheOperatorLandsOnThePlatformAndStaysThere) {
  open();
  signInOperator();
  EXPECT_EQ(location(), u"/platform"_s);
  settle();
  ASSERT_NE(shell(), nullptr);
  EXPECT_EQ(shell()->menuLabels().value(0), u"الرئيسية"_s);
  EXPECT_EQ(shell()->menuLabels().size(), 7);
  EXPECT_EQ(inboxButton(), nullptr) << "the operator has no workshop inbox";
  // The operator is redirected from the workshop dashboard back to /platform, but /settings is
  // open to it.
  EXPECT_EQ(router()->go(u"/dashboard"_s), u"/platform"_s);
  EXPECT_EQ(router()->go(u"/settings"_s), u"/settings"_s);
  // The operator's inbox provider never asks the service.
  WorkshopInbox* inbox = client_.container().read(workshopNotificationsProvider);
  EXPECT_FALSE(inbox->isActive());
  EXPECT_EQ(inbox->state().items, QList<QJsonObject>());
}

TEST_F(Frame, TheWidthChoosesSideBarRailOrDrawer) {
  const auto w = service_.createWorkshop(u"gamma"_s);
  open();
  signIn(w, kManager);
  const struct {
    int width;
    AppShell::Layout layout;
    const char* navigation;
    bool expandButton;
  } cases[] = {
      {1024, AppShell::Layout::sidebar, "kivoSidebar", false},
      {1023, AppShell::Layout::rail, "kivoRail", false},
      {600, AppShell::Layout::rail, "kivoRail", false},
      {599, AppShell::Layout::mobile, "kivoAppBar", false},
      {1440, AppShell::Layout::sidebar, "kivoSidebar", false},
  };
  // The 1023/1024 and 599/600 pairs sit on either side of each threshold; the last case, 1440,
  // puts the side bar back before step 222 measures its 256-pixel width. No case expects an expand
  // button, because only a rail folded by hand offers one (step 247).
  for (const auto& c : cases) {
    app_->resize(c.width, 720);
    settle();
    ASSERT_NE(shell(), nullptr);
    EXPECT_EQ(shell()->layoutMode(), c.layout) << c.width;
    ASSERT_NE(shell()->navigation(), nullptr);
    EXPECT_EQ(shell()->navigation()->objectName(), QString::fromLatin1(c.navigation)) << c.width;
    EXPECT_EQ(shell()->navigation()->findChild<QWidget*>(u"kivoExpandMenu"_s) != nullptr, c.expandButton)
        << c.width;
    EXPECT_EQ(shell()->menuLabels().size(), 15) << c.width;
  }
  EXPECT_EQ(shell()->navigation()->width(), 256);

  // The drawer opens from the app bar and a tile closes it before navigating.
  app_->resize(599, 800);
  settle();
  EXPECT_FALSE(shell()->isDrawerOpen());
  QTest::mouseClick(shell()->navigation()->findChild<QAbstractButton*>(u"kivoMenuButton"_s), Qt::LeftButton);
  EXPECT_TRUE(shell()->isDrawerOpen());
  for (auto* tile : shell()->findChildren<QAbstractButton*>()) {
    // Only a visible tile is clicked, since findChildren also returns tiles that are not shown.
    if (tile->property("kivoNavPath").toString() == u"/cars"_s && tile->isVisible()) {
      QTest::mouseClick(tile, Qt::LeftButton);
      break;
    }
  }
  EXPECT_EQ(location(), u"/cars"_s);
  EXPECT_FALSE(shell()->isDrawerOpen());

  // On a desktop the side bar folds into a rail that can be expanded again.
  app_->resize(1280, 720);
  settle();
  // Folding is not immediate, so the test waits for the layout mode to change before measuring the
  // 76-pixel rail.
  QTest::mouseClick(shell()->navigation()->findChild<QAbstractButton*>(u"kivoCollapseMenu"_s),
                    Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return shell()->layoutMode() == AppShell::Layout::rail; }));
  settle();
  EXPECT_EQ(shell()->navigation()->width(), 76);
  auto* expand = shell()->navigation()->findChild<QAbstractButton*>(u"kivoExpandMenu"_s);
  ASSERT_NE(expand, nullptr);
  QTest::mouseClick(expand, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return shell()->layoutMode() == AppShell::Layout::sidebar; }));
}

TEST_F(Frame, TheRailOfAShortWindowScrollsToTheCurrentDestination) {
  const auto w = service_.createWorkshop(u"rail"_s);
  // At 900x700 the width gives the rail, and the height is too short to show every destination at
  // once.
  open(900, 700);
  signIn(w, kManager);
  settle();
  ASSERT_EQ(shell()->layoutMode(), AppShell::Layout::rail);
  auto* area = shell()->navigation()->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  // The rail holds more than it shows, and says so.
  ASSERT_GT(area->widget()->height(), area->viewport()->height());
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());

  // The check returns an AssertionResult, so a failure says whether the entry was missing, not
  // selected, or out of view, and at which y.
  auto checkedInView = [&](const QString& path) -> ::testing::AssertionResult {
    for (auto* b : area->widget()->findChildren<QAbstractButton*>()) {
      if (b->property("kivoNavPath").toString() != path) continue;
      if (!b->isChecked()) return ::testing::AssertionFailure() << "not selected";
      // The button's rectangle is mapped into viewport coordinates; the viewport must contain all
      // of it, not just part.
      const QRect shown(b->mapTo(area->viewport(), QPoint(0, 0)), b->size());
      if (!area->viewport()->rect().contains(shown))
        return ::testing::AssertionFailure() << "out of view at y " << shown.y();
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no destination";
  };
  // The destinations are visited in turn, including the dashboard between the others, so the rail
  // must scroll back up as well as down.
  for (const QString& path : {u"/settings"_s, u"/roadside"_s, u"/dashboard"_s, u"/invoices"_s}) {
    router()->go(path);
    settle();
    // The check is run once more after waiting, only to put its failure message in the report.
    EXPECT_TRUE(spinUntil([&] { return bool(checkedInView(path)); }))
        << path.toStdString() << ": " << checkedInView(path).message();
  }
}

TEST_F(Frame, SystemBackGoesHomeThroughTheGuard) {
  const auto w = service_.createWorkshop(u"delta"_s);
  open();
  signIn(w, kTechnician);
  router()->go(u"/cars/7"_s);
  // systemBack returns true when it handled the action by going home; on the home page it returns
  // false, leaving the action to the platform.
  EXPECT_TRUE(app_->systemBack());
  EXPECT_EQ(location(), u"/dashboard"_s);
  EXPECT_FALSE(app_->systemBack()) << "on home the back action is passed on";
  EXPECT_EQ(location(), u"/dashboard"_s);
  // The Back key does the same.
  router()->go(u"/customers"_s);
  QTest::keyClick(app_.get(), Qt::Key_Back);
  EXPECT_EQ(location(), u"/dashboard"_s);
  await(auth()->logout());

  signInOperator();
  router()->go(u"/platform/users"_s);
  EXPECT_TRUE(app_->systemBack());
  EXPECT_EQ(location(), u"/platform"_s);
  // From /settings home is the dashboard, which the guard does not let the operator open.
  router()->go(u"/settings"_s);
  // Home for /settings is the dashboard, which the guard turns into /platform for the operator, so
  // back still ends there.
  EXPECT_TRUE(app_->systemBack());
  EXPECT_EQ(location(), u"/platform"_s);
}

TEST_F(Frame, AnOpenedNotificationWaitsForTheSignIn) {
  const auto w = service_.createWorkshop(u"eps"_s);
  open();
  // A route other than the two notification routes is dropped and never stored as pending.
  app_->openNotification(u"/reports"_s);
  EXPECT_EQ(app_->pendingRoute(), std::nullopt) << "only the two notification routes are followed";

  // While the stored session is being examined the route waits; staff see it once signed in.
  app_->openNotification(u"/notifications"_s);
  // The short spin gives the app time to start examining the stored session, so the route is still
  // pending at step 318.
  test::spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(app_->pendingRoute(), u"/notifications"_s);
  signIn(w, kEmployee);
  ASSERT_TRUE(spinUntil([&] { return location() == u"/notifications"_s; }));
  EXPECT_EQ(app_->pendingRoute(), std::nullopt);

  // The operator is never sent there.
  await(auth()->logout());
  app_->openNotification(u"/notifications"_s);
  signInOperator();
  // The 50 ms spin gives any pending navigation time to run; the operator stays on /platform and
  // the pending route is cleared anyway.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(location(), u"/platform"_s);
  EXPECT_EQ(app_->pendingRoute(), std::nullopt);

  // A car owner's route opened while signed out leads to the portal sign-in.
  await(auth()->logout());
  // Signed out, the car owner's route leads to /track, and the route is kept pending for after
  // that sign-in.
  app_->openNotification(u"/my-car"_s);
  ASSERT_TRUE(spinUntil([&] { return location() == u"/track"_s; }));
  EXPECT_EQ(app_->pendingRoute(), u"/my-car"_s);
}

TEST_F(Frame, ABranchSwitchCountsTheNewBranchsNotices) {
  const auto w = service_.createWorkshop(u"theta"_s);
  // The operator's token is used through the raw service client because platform notices are
  // posted by the operator, not by the manager signed into the app.
  const QString op = service_.signIn(u"operator"_s, service_.setupOperator());
  const auto c = service_.client();
  open();
  signIn(w, kManager);
  // The branch is created through the app's own client, which carries the manager's session.
  const QJsonObject branch = AuthController::requireSessionPayload(await(client_.api()->post(
      u"/branches"_s, QJsonObject{{u"name"_s, u"فرع المزة"_s}, {u"slug"_s, u"theta-2"_s}})));
  const qint64 branchId = branch.value(u"id"_s).toInteger();
  ASSERT_GT(branchId, 0);
  // Both notices go to the first workshop's id, so the head office and the new branch each start
  // with two unread notices.
  for (const QString& title : {u"تحديث الأسعار"_s, u"صيانة الخادم"_s}) {
    const QJsonObject notice{
        {u"title"_s, title}, {u"message"_s, u"نص"_s}, {u"workshop_ids"_s, QJsonArray{w.id}}};
    ASSERT_EQ(c.post("/platform/notifications", notice, op).status, 200);
  }
  // The branch list is read again, so the side bar offers the new branch.
  await(auth()->refreshWorkshopSession());
  settle();
  WorkshopInboxButton* before = inboxButton();
  ASSERT_NE(before, nullptr);
  // The inbox is refreshed by hand, and the badge is awaited because the fetch is asynchronous.
  refreshWorkshopInbox(client_.container());
  ASSERT_TRUE(spinUntil([&] { return inboxButton()->badgeCount() == 2; }));

  // The head office reads one of them; the other branch keeps both unread.
  WorkshopInbox* inbox = client_.container().read(workshopNotificationsProvider);
  // Dismissing one notice affects only the branch signed in now; after the switch, step 375
  // expects the new branch to still show 2.
  const QString first = RawValue(inbox->state().items->first().value(u"id"_s)).text();
  ASSERT_TRUE(await(inbox->dismiss(first)));
  refreshWorkshopInbox(client_.container());
  ASSERT_TRUE(spinUntil([&] { return inboxButton()->badgeCount() == 1; }));

  auto* switcher = shell()->navigation()->findChild<BranchSwitcher*>(u"kivoBranchSwitcher"_s);
  ASSERT_NE(switcher, nullptr);
  ASSERT_EQ(switcher->branches().size(), 2);
  // Picking the branch changes the session, which the test detects through the user's workshop_id.
  switcher->pick(branchId);
  ASSERT_TRUE(
      spinUntil([&] { return auth()->state().user->value(u"workshop_id"_s).toInteger() == branchId; }));
  settle();
  EXPECT_TRUE(spinUntil([&] { return inboxButton()->badgeCount() == 2; }))
      << "the new branch's own unread notices";
  EXPECT_EQ(location(), u"/dashboard"_s);
}

TEST_F(Frame, SignOutThenAnotherWorkshopShowsNothingOfTheFirst) {
  const auto first = service_.createWorkshop(u"zeta"_s);
  const auto second = service_.createWorkshop(u"eta"_s);
  const QString op = service_.signIn(u"operator"_s, service_.setupOperator());
  const QJsonObject notice{
      {u"title"_s, u"للورشة الأولى"_s}, {u"message"_s, u"نص"_s}, {u"workshop_ids"_s, QJsonArray{first.id}}};
  ASSERT_EQ(service_.client().post("/platform/notifications", notice, op).status, 200);
  open();
  signIn(first, kManager);
  // QPointer becomes null if the controller is deleted, so the checks at steps 402 and 403 accept
  // either deletion or disposal.
  QPointer<CrudController> firstCustomers = client_.container().read(customersProvider);
  const QString firstName = auth()->state().user->value(u"name"_s).toString();
  settle();
  WorkshopInboxButton* firstButton = inboxButton();
  ASSERT_NE(firstButton, nullptr);
  ASSERT_TRUE(spinUntil([&] { return inboxButton()->badgeCount() == 1; }));
  QPointer<WorkshopInbox> firstInbox = client_.container().read(workshopNotificationsProvider);

  await(auth()->logout());
  // Signing out removes the shell entirely, and a new one is built for the second workshop.
  EXPECT_EQ(shell(), nullptr);
  signIn(second, kManager);
  settle();
  ASSERT_NE(shell(), nullptr);
  EXPECT_TRUE(firstCustomers.isNull() || firstCustomers->isDisposed());
  EXPECT_TRUE(firstInbox.isNull() || firstInbox->isDisposed());
  WorkshopInboxButton* button = inboxButton();
  ASSERT_NE(button, nullptr);
  WorkshopInbox* inbox = client_.container().read(workshopNotificationsProvider);
  // The second workshop gets a new inbox object rather than the first one reused.
  EXPECT_NE(inbox, firstInbox.data());
  ASSERT_TRUE(spinUntil([&] { return inbox->state().items.has_value(); }));
  EXPECT_TRUE(inbox->state().items->isEmpty()) << "the second workshop has no notices";
  // An empty inbox shows no badge at all (nullopt), not a zero count.
  EXPECT_EQ(button->badgeCount(), std::nullopt);
  // Every label in the new navigation is compared with the first user's name, so a side bar left
  // over from the first session would fail here.
  for (auto* label : shell()->navigation()->findChildren<QLabel*>()) {
    EXPECT_NE(label->text(), firstName) << "the first workshop's user is still named in the side bar";
  }
}

}  // namespace
}  // namespace kivo
