// The workshop inbox against a scripted service: the read rule, who loads at all, refreshes that fail or
// overlap, the badge and its polling, the screen's states and marking a notice read.
#include "features/notifications/workshop_inbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/auth/auth_controller.h"
#include "core/components/branch_switcher.h"
#include "core/components/snack_message.h"
#include "features/notifications/ui/workshop_inbox_button.h"
#include "features/notifications/ui/workshop_notification_screen.h"
#include "scripted_server.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::await;
using test::ScriptedReply;
using test::spinUntil;

// Wraps `data` in the success envelope the client parses. The failing replies in these tests are
// written out by hand instead.
QByteArray envelope(const QJsonValue& data) {
  return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"message"_s, u""_s}, {u"data"_s, data}}).toJson();
}

// The ids are of two kinds, the number 9 and the string "10", so branch matching has to accept
// both. Only the first branch is flagged is_hq.
QJsonArray twoBranches() {
  return QJsonArray{QJsonObject{{u"id"_s, 9}, {u"name"_s, u"المركز"_s}, {u"is_hq"_s, true}},
                    QJsonObject{{u"id"_s, u"10"_s}, {u"name"_s, u"فرع الميدان"_s}}};
}

// The token ends in the workshop id ("tok-9", "tok-10"), which the branch test's handler reads to
// tell the branches apart.
QByteArray user(const QString& role, const QString& job = u"فني"_s, int workshop = 9,
                const QJsonArray& branches = {}) {
  return envelope(QJsonObject{{u"token"_s, u"tok-"_s + QString::number(workshop)},
                              {u"user"_s, QJsonObject{{u"id"_s, 4},
                                                      {u"name"_s, u"سامر"_s},
                                                      {u"role"_s, role},
                                                      {u"job_role"_s, job},
                                                      {u"workshop_id"_s, workshop},
                                                      {u"branches"_s, branches}}}});
}

// Four entries that yield three notices, because the last is a string and not an object. Entry 1
// (false) and the id-less entry (0) are unread. Entry 2 has is_read "1" and counts as read, so the
// unread count is 2.
const QJsonArray kNotices{
    QJsonObject{
        {u"id"_s, 1}, {u"title"_s, u"تحديث الخدمة"_s}, {u"message"_s, u"نص"_s}, {u"is_read"_s, false}},
    QJsonObject{{u"id"_s, 2},
                {u"title"_s, u""_s},
                {u"message"_s, u"قرأتها"_s},
                {u"is_read"_s, u"1"_s},
                {u"sender_name"_s, u"فريق الدعم"_s},
                {u"created_at"_s, u"2026-12-17T00:36:53Z"_s}},
    QJsonObject{{u"title"_s, u"بلا رقم"_s}, {u"message"_s, u"x"_s}, {u"is_read"_s, 0}},
    QJsonValue(u"not a notice"_s),
};

class Inbox : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareUi();
    ASSERT_TRUE(server_.start());
    route(u"workshop_user"_s, envelope(kNotices));
    client_.start(server_.baseUrl());
    // As the inbox button does: keeps the inbox (auto-disposed otherwise) while the test reads it.
    keep_ = client_.container().listen<WorkshopInbox*>(workshopNotificationsProvider,
                                                       [](WorkshopInbox* const&) {});
  }
  void TearDown() override { keep_.reset(); }

  // /login signs in with `role`; /notifications answers `notices`; anything else succeeds empty.
  void route(const QString& role, QByteArray notices) {
    loginReply_ = user(role);
    notices_ = std::move(notices);
    // The handler reads the members each time a request comes in. A test changes a reply by
    // assigning notices_, noticeStatus_, dismissStatus_ or holdNext_, with no need to route again.
    server_.setHandler([this](const test::RecordedRequest& r) {
      if (r.target.contains("/login")) return ScriptedReply::json(200, loginReply_);
      if (r.target.contains("/notifications?")) {
        // holdNext_ leaves the request unanswered until releaseHeld, which stages a reply that
        // comes late.
        return holdNext_ ? ScriptedReply::never() : ScriptedReply::json(noticeStatus_, notices_);
      }
      if (r.target.endsWith("/dismiss")) return ScriptedReply::json(dismissStatus_, envelope(QJsonValue()));
      return ScriptedReply::json(200, envelope(QJsonValue()));
    });
  }
  // An ASSERT inside a helper only returns from the helper; the calling test keeps running.
  void signIn() { ASSERT_TRUE(await(client_.container().read(authProvider)->login(u"u"_s, u"p"_s, u"w"_s))); }
  WorkshopInbox* inbox() { return client_.container().read(workshopNotificationsProvider); }
  // Counts inbox loads only. Dismissals ("/notifications/1/dismiss") have no '?' in their path, so
  // they are not counted.
  int noticeRequests() {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.target.contains("/notifications?") ? 1 : 0;
    return n;
  }

  test::ScriptedServer server_;
  test::ClientFixture client_;
  QByteArray loginReply_;
  QByteArray notices_;
  int noticeStatus_ = 200;
  int dismissStatus_ = 200;
  bool holdNext_ = false;
  ProviderSubscription keep_;
};

// Only boolean true and the string "1" count as read. The number 1, the string "true", null and a
// missing key do not.
TEST_F(Inbox, ReadRuleAndWhatCountsAsANotice) {
  const struct {
    QJsonValue isRead;
    bool read;
  } cases[] = {{true, true}, {u"1"_s, true},     {false, false},       {u"0"_s, false},
               {1, false},   {u"true"_s, false}, {QJsonValue(), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(notificationRead(QJsonObject{{u"is_read"_s, c.isRead}}), c.read)
        << c.isRead.toVariant().toString().toStdString();
  }
  EXPECT_FALSE(notificationRead(QJsonObject{}));
  // Non-object entries are dropped: 3 of the 4.
  EXPECT_EQ(WorkshopInbox::noticesOf(kNotices).size(), 3);
  // A value that is not an array yields no notices.
  EXPECT_TRUE(WorkshopInbox::noticesOf(QJsonObject{{u"id"_s, 1}}).isEmpty());
}

TEST_F(Inbox, OnlyWorkshopStaffLoadTheirNotices) {
  for (const QString& role : {u"platform_admin"_s, u"customer"_s}) {
    route(role, envelope(kNotices));
    signIn();
    EXPECT_FALSE(inbox()->isActive()) << role.toStdString();
    EXPECT_EQ(inbox()->state().items, QList<QJsonObject>());
    // An explicit refresh while inactive must send nothing either; the request count after the
    // loop covers both roles.
    await(inbox()->refresh());
    await(client_.container().read(authProvider)->logout());
  }
  EXPECT_EQ(noticeRequests(), 0);
  // Nobody signed in: nothing either.
  EXPECT_FALSE(inbox()->isActive());

  route(u"workshop_user"_s, envelope(kNotices));
  signIn();
  // Signing in as workshop staff starts the first load without any explicit refresh.
  ASSERT_TRUE(spinUntil([&] { return inbox()->state().items.has_value(); }));
  EXPECT_EQ(inbox()->state().items->size(), 3);
  EXPECT_EQ(inbox()->unreadCount(), 2);
  EXPECT_TRUE(server_.requests().last().target.endsWith("/notifications?history=1"));
}

TEST_F(Inbox, FailuresKeepWhatIsShownAndTheNewestRefreshWins) {
  noticeStatus_ = 500;
  notices_ = R"({"success":false,"message":"تعذر"})";
  signIn();
  // A first load that fails ends with no items and the server's message as the error. unreadCount
  // is nullopt, not 0, while nothing has loaded.
  ASSERT_TRUE(spinUntil([&] { return !inbox()->state().isLoading; }));
  EXPECT_FALSE(inbox()->state().items.has_value());
  EXPECT_EQ(inbox()->state().error, u"تعذر"_s);
  EXPECT_EQ(inbox()->unreadCount(), std::nullopt);

  noticeStatus_ = 200;
  notices_ = envelope(kNotices);
  await(inbox()->refresh());
  EXPECT_EQ(inbox()->unreadCount(), 2);
  EXPECT_EQ(inbox()->state().error, std::nullopt);

  // A failure once notices are shown leaves them in place.
  noticeStatus_ = 500;
  notices_ = R"({"success":false,"message":"تعذر"})";
  // After a success, a failed refresh keeps the items and leaves the error unset.
  await(inbox()->refresh());
  EXPECT_EQ(inbox()->unreadCount(), 2);
  EXPECT_EQ(inbox()->state().error, std::nullopt);

  // A refresh overtaken by a newer one is dropped when its reply comes late.
  holdNext_ = true;
  // Not awaited. The server holds this request unanswered.
  inbox()->refresh();
  // Waits until the request is really held, so the next refresh truly overtakes it.
  ASSERT_TRUE(spinUntil([&] { return server_.heldCount() == 1; }));
  holdNext_ = false;
  noticeStatus_ = 200;
  notices_ = envelope(QJsonArray{});
  await(inbox()->refresh());
  EXPECT_EQ(inbox()->unreadCount(), 0);
  // The stale reply would give 2 unread. The count staying at 0 shows it was dropped, and
  // isLoading staying false shows it did not reopen loading.
  server_.releaseHeld(ScriptedReply::json(200, envelope(kNotices)));
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_EQ(inbox()->unreadCount(), 0);
  EXPECT_FALSE(inbox()->state().isLoading);
}

TEST_F(Inbox, BadgeCountsUnreadAndPollsWhileShown) {
  signIn();
  std::vector<QString> went;
  auto button = std::make_unique<WorkshopInboxButton>(&client_.container(),
                                                      [&](const QString& to) { went.push_back(to); });
  button->show();
  ASSERT_TRUE(spinUntil([&] { return button->badgeCount() == 2; }));
  EXPECT_EQ(button->pollTimer()->interval(), 15000);
  EXPECT_TRUE(button->pollTimer()->isActive());

  // A poll reloads; all read hides the badge.
  notices_ = envelope(QJsonArray{QJsonObject{{u"id"_s, 1}, {u"is_read"_s, true}}});
  const int before = noticeRequests();
  button->pollTimer()->setInterval(20);  // the next tick now rather than in 15 s
  ASSERT_TRUE(spinUntil([&] { return button->badgeCount() == std::nullopt; }));
  EXPECT_GE(noticeRequests(), before + 1);
  // Stopped so later request counts are not disturbed by further ticks.
  button->pollTimer()->stop();

  // Pressing reloads and opens the screen.
  ASSERT_TRUE(
      spinUntil([&] { return !client_.container().read(workshopNotificationsProvider)->state().isLoading; }));
  // Taken once no load is running, so the one extra request expected next belongs to the click.
  const int afterPolls = noticeRequests();
  QTest::mouseClick(button.get(), Qt::LeftButton);
  EXPECT_EQ(went, std::vector<QString>{u"/notifications"_s});
  EXPECT_TRUE(spinUntil([&] { return noticeRequests() == afterPolls + 1; }));

  // Gone, it no longer keeps the inbox alive.
  keep_.reset();
  button.reset();
  // The spin gives disposal time to run before the container is checked.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(client_.container().contains(workshopNotificationsProvider));
}

TEST_F(Inbox, ScreenShowsEachNoticeAndMarksItRead) {
  signIn();
  ScreenContext context;
  context.container = &client_.container();
  std::vector<QString> went;
  context.go = [&](const QString& to) { went.push_back(to); };
  auto screen = std::make_unique<WorkshopNotificationScreen>(context);
  screen->resize(900, 700);
  screen->show();
  // Collects visible labels only, so hidden state views do not count.
  auto labels = [&] {
    QStringList texts;
    for (auto* l : screen->findChildren<QLabel*>()) {
      if (l->isVisibleTo(screen.get())) texts << l->text();
    }
    return texts;
  };
  // Mark-read buttons are found by their object name.
  auto markButtons = [&] { return screen->findChildren<QPushButton*>(u"kivoMarkRead"_s); };
  ASSERT_TRUE(spinUntil([&] { return labels().contains(u"تحديث الخدمة"_s); }));
  const QStringList shown = labels();
  EXPECT_TRUE(shown.contains(u"رسالة من إدارة المنصة"_s)) << "an untitled notice";
  EXPECT_TRUE(shown.contains(u"مقروءة"_s)) << "is_read \"1\" is read";
  EXPECT_TRUE(shown.contains(u"إدارة المنصة"_s)) << "no sender";
  // The service's UTC stamp on the workshop's clock (UTC+3), in the program's date form.
  EXPECT_TRUE(shown.contains(u"فريق الدعم • 17 ديسمبر 2026، 03:36"_s)) << shown.join(u" | "_s).toStdString();
  // Unread with an id: a button; unread without one: neither the button nor "read".
  ASSERT_EQ(markButtons().size(), 1);
  // The id is carried as the string "1" even though the JSON id is a number.
  EXPECT_EQ(markButtons().first()->property("kivoNoticeId").toString(), u"1"_s);
  // Only notice 2 shows the read caption. The id-less unread notice shows neither that caption nor
  // a button.
  EXPECT_EQ(shown.count(u"مقروءة"_s), 1);

  // A failed dismissal says so and the notice stays unread; a second press while it runs is ignored.
  dismissStatus_ = 500;
  holdNext_ = false;
  // Cleared so only this section's dismissals are counted.
  server_.clearRequests();
  screen->markRead(u"1"_s);
  // The second call comes while the first is still in flight and must not send a second request.
  screen->markRead(u"1"_s);
  // The id is marked in flight at once, before any reply arrives.
  EXPECT_TRUE(screen->inFlight().contains(u"1"_s));
  ASSERT_TRUE(spinUntil([&] { return screen->inFlight().isEmpty(); }));
  int dismissals = 0;
  for (const auto& r : server_.requests())
    dismissals += r.target.endsWith("/notifications/1/dismiss") ? 1 : 0;
  EXPECT_EQ(dismissals, 1);
  // The snack is looked up on the window, not on the screen.
  auto* snack = screen->window()->findChild<SnackMessage*>();
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->text(), u"تعذّر حفظ حالة القراءة. أعد المحاولة."_s);

  // Accepted: the inbox reloads and the notice shows as read.
  dismissStatus_ = 200;
  notices_ =
      envelope(QJsonArray{QJsonObject{{u"id"_s, 1}, {u"title"_s, u"تحديث الخدمة"_s}, {u"is_read"_s, true}}});
  // This time the dismissal goes through the button itself rather than markRead.
  QTest::mouseClick(markButtons().first(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return markButtons().isEmpty() && labels().contains(u"مقروءة"_s); }));

  // Empty, then failing with nothing shown.
  notices_ = envelope(QJsonArray{});
  // Reloads through the container, the way any other part of the app can.
  refreshWorkshopInbox(client_.container());
  ASSERT_TRUE(spinUntil([&] { return labels().contains(u"لا توجد رسائل للورشة حالياً."_s); }));

  // The back button has no object name, so it is found by its caption.
  QPushButton* back = nullptr;
  for (auto* b : screen->findChildren<QPushButton*>()) {
    if (b->text() == u"لوحة التحكم"_s) back = b;
  }
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(went, std::vector<QString>{u"/dashboard"_s});
}

TEST_F(Inbox, ScreenOffersARetryWhenTheFirstLoadFails) {
  noticeStatus_ = 500;
  notices_ = R"({"success":false,"message":"تعذر"})";
  signIn();
  ScreenContext context;
  context.container = &client_.container();
  auto screen = std::make_unique<WorkshopNotificationScreen>(context);
  screen->show();
  // The retry button is looked for among the visible ones only, since it is expected to show once
  // the first load has failed and there is nothing to display.
  QPushButton* retry = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (auto* b : screen->findChildren<QPushButton*>()) {
      if (b->text() == u"إعادة المحاولة"_s && b->isVisibleTo(screen.get())) retry = b;
    }
    return retry != nullptr;
  }));
  noticeStatus_ = 200;
  notices_ = envelope(kNotices);
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_TRUE(spinUntil([&] { return inbox()->unreadCount() == 2; }));
}

TEST_F(Inbox, ABranchSwitchShowsTheNewBranchsNotices) {
  // A manager at workshop 9 who may switch to branch 10.
  loginReply_ = user(u"workshop_user"_s, u"مدير"_s, 9, twoBranches());
  const QByteArray secondBranch =
      envelope(QJsonArray{QJsonObject{{u"id"_s, 70}, {u"title"_s, u"للفرع"_s}, {u"is_read"_s, false}}});
  // The inbox of whichever branch the token belongs to.
  server_.setHandler([&](const test::RecordedRequest& r) {
    // Requests made after the switch carry tok-10, and those are answered with the second branch's
    // notices.
    const bool second = r.header("authorization").contains("tok-10");
    if (r.target.contains("/login")) return ScriptedReply::json(200, loginReply_);
    if (r.target.contains("/branches/switch")) {
      // The switch reply is a fresh login at workshop 10, which carries the token tok-10.
      return ScriptedReply::json(200, user(u"workshop_user"_s, u"مدير"_s, 10, twoBranches()));
    }
    if (r.target.contains("/notifications?"))
      return ScriptedReply::json(200, second ? secondBranch : notices_);
    return ScriptedReply::json(200, envelope(QJsonValue()));
  });
  signIn();
  auto button = std::make_unique<WorkshopInboxButton>(&client_.container(), [](const QString&) {});
  ASSERT_TRUE(spinUntil([&] { return button->badgeCount() == 2; }));

  // The flag picks the form: false gives the drop-down, true gives the compact tool button.
  BranchSwitcher full(&client_.container(), false);
  BranchSwitcher compact(&client_.container(), true);
  ASSERT_NE(full.comboBox(), nullptr);
  ASSERT_NE(compact.toolButton(), nullptr);
  // In the full form the head-office branch carries a suffix; the compact form shows the bare
  // name.
  EXPECT_EQ(full.comboBox()->itemText(0), u"المركز (رئيسي)"_s);
  EXPECT_EQ(full.comboBox()->currentIndex(), 0);
  EXPECT_EQ(compact.toolButton()->text(), u"المركز"_s);
  EXPECT_EQ(compact.toolButton()->toolTip(), u"تبديل الفرع"_s);
  // A name longer than the drop-down is shortened there and then is its tooltip.
  full.resize(400, 60);
  full.show();
  QApplication::processEvents();
  EXPECT_EQ(full.comboBox()->toolTip(), u"تبديل الفرع"_s);
  full.resize(90, 60);
  QApplication::processEvents();
  // At a width of 90 the name no longer fits, so the full text becomes the tooltip.
  EXPECT_EQ(full.comboBox()->toolTip(), u"المركز (رئيسي)"_s);
  full.hide();

  // Picking the active branch does nothing.
  server_.clearRequests();
  // Branch 9 is already active, so nothing is sent and no switch begins.
  full.pick(9);
  EXPECT_FALSE(full.isSwitching());
  test::spinFor(std::chrono::milliseconds(30));
  EXPECT_TRUE(server_.requests().isEmpty());

  full.pick(10);
  EXPECT_TRUE(full.isSwitching());
  // The drop-down stays disabled while the request runs.
  EXPECT_FALSE(full.comboBox()->isEnabled());
  full.pick(9);  // ignored while switching
  ASSERT_TRUE(spinUntil([&] { return !full.isSwitching(); }));
  int switches = 0;
  for (const auto& r : server_.requests()) switches += r.target.contains("/branches/switch") ? 1 : 0;
  EXPECT_EQ(switches, 1);
  // The active workshop now comes from the switch reply.
  EXPECT_EQ(client_.container().read(authProvider)->state().user->value(u"workshop_id"_s).toInt(), 10);
  // The second branch has a single unread notice.
  EXPECT_TRUE(spinUntil([&] { return button->badgeCount() == 1; })) << "the new branch's notices";
}

TEST_F(Inbox, TheSwitcherShowsOnlyForAManagerWithBranches) {
  const struct {
    const char* who;
    QByteArray login;
    bool shown;
  } cases[] = {
      {"manager, two branches", user(u"workshop_user"_s, u"مدير"_s, 9, twoBranches()), true},
      {"manager, one branch",
       user(u"workshop_user"_s, u"مدير"_s, 9, QJsonArray{twoBranches().at(0).toObject()}), false},
      {"accountant, two branches", user(u"workshop_user"_s, u"محاسب"_s, 9, twoBranches()), false},
  };
  for (const auto& c : cases) {
    loginReply_ = c.login;
    signIn();
    for (const bool compactForm : {false, true}) {
      QWidget holder;
      // Parented to `holder`, so each switcher is destroyed with it at the end of the iteration.
      // Visibility is checked only after the holder is shown.
      auto* switcher = new BranchSwitcher(&client_.container(), compactForm, &holder);
      holder.show();
      EXPECT_EQ(switcher->isVisible(), c.shown) << c.who;
      EXPECT_EQ(switcher->branches().isEmpty(), !c.shown) << c.who;
    }
    // Logging out between cases makes the next sign-in start fresh.
    await(client_.container().read(authProvider)->logout());
  }
  // Labels: the active branch's name, else the workshop's, else "الفرع".
  EXPECT_EQ(
      BranchSwitcher::activeLabel(QJsonObject{{u"workshop_id"_s, u"10"_s}, {u"branches"_s, twoBranches()}}),
      u"فرع الميدان"_s);
  // Workshop 11 has no branch list, so the workshop's name is used.
  EXPECT_EQ(BranchSwitcher::activeLabel(QJsonObject{{u"workshop_id"_s, 11}, {u"workshop_name"_s, u"ورشة"_s}}),
            u"ورشة"_s);
  EXPECT_EQ(BranchSwitcher::activeLabel(QJsonObject{}), u"الفرع"_s);
}

}  // namespace
}  // namespace kivo
