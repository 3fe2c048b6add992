// The settings screen for each kind of user, and what a workshop manager and the operator change from
// it: password, payment currency, customer portal options, branches, the operator's own details.
#include "features/settings/ui/settings_screen.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "../network/scripted_server.h"
#include "core/components/obscured_field.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/theme/theme_mode_provider.h"
#include "core/utils/app_formatters.h"
#include "features/auth/ui/security_settings.h"
#include "features/settings/ui/account_cards.h"
#include "features/settings/ui/appearance_settings.h"
#include "features/settings/ui/branches_card.h"
#include "features/settings/ui/portal_settings_card.h"
#include "features/settings/ui/toggle_switch.h"
#include "screen_fixture.h"

namespace kivo {
namespace {

using test::spinUntil;

// The manager's job name. It is used both to look up the seeded manager account and as the
// job_role of the scripted users at the end.
const QString kManager = QStringLiteral(u"مدير");

class SettingsScreenTest : public test::ScreenTest {
 protected:
  // Returns before creating the workshop when the base setup failed or skipped, so nothing is
  // seeded for a test that will not run.
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Every staff login below sends the slug omega given here.
    workshop_ = service_.createWorkshop(QStringLiteral("omega"));
  }

  // Signs in with the seeded account of the given job, so that job must exist among the workshop's
  // staff.
  void signInAs(const QString& job) {
    const auto& account = workshop_.staff.at(job);
    ASSERT_TRUE(test::await(auth()->login(account.username, account.password, QStringLiteral("omega"))));
  }

  SettingsScreen* open() {
    return show(new SettingsScreen(context(QStringLiteral("/settings"))), {1280, 900});
  }

  // Counts the requests sent to a method and route such as PUT /me. A count of 0 after a refused
  // form shows the check stopped the request before it left the client.
  int requests(const QString& methodAndRoute) { return requestsTo(methodAndRoute); }

  test::SeededWorkshop workshop_;
};

TEST_F(SettingsScreenTest, EachKindOfUserSeesItsOwnCards) {
  struct Case {
    QString job;  // empty: the platform operator
    SettingsScreen::Kind kind;
    QString title;
    bool workshopCards;
  };
  // Only the manager case expects the workshop cards. An empty job stands for the platform
  // operator, who signs in without a workshop slug.
  const Case cases[] = {
      {kManager, SettingsScreen::Kind::manager, QStringLiteral(u"الإعدادات"), true},
      {QStringLiteral(u"محاسب"), SettingsScreen::Kind::staff, QStringLiteral(u"الإعدادات"), false},
      {QStringLiteral(u"فني"), SettingsScreen::Kind::staff, QStringLiteral(u"الإعدادات"), false},
      {QString(), SettingsScreen::Kind::platformOperator, QStringLiteral(u"حساب المدير"), false},
  };
  // The operator account is set up once, before the loop, and its password is kept for the
  // operator case.
  const QString operatorPassword = service_.setupOperator(QStringLiteral("operator"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    if (c.job.isEmpty()) {
      ASSERT_TRUE(test::await(auth()->login(QStringLiteral("operator"), operatorPassword)));
    } else {
      signInAs(c.job);
    }
    SettingsScreen* s = open();
    EXPECT_EQ(s->kind(), c.kind);
    ASSERT_NE(s->findChild<PageHeader*>(), nullptr);
    EXPECT_EQ(s->findChild<PageHeader*>()->title(), c.title);
    EXPECT_NE(s->appearance(), nullptr);
    EXPECT_NE(s->securityCard(), nullptr);
    EXPECT_EQ(s->portalCard() != nullptr, c.workshopCards);
    EXPECT_EQ(s->branchesCard() != nullptr, c.workshopCards);
    EXPECT_EQ(s->currencyCard() != nullptr, c.workshopCards);
    EXPECT_EQ(s->serverCard() != nullptr, c.workshopCards);
    // Staff get a notice instead of an account card. The manager and the operator get an account
    // card, and only the manager's card is the manager variant.
    EXPECT_EQ(s->staffNotice() != nullptr, c.kind == SettingsScreen::Kind::staff);
    EXPECT_EQ(s->accountCard() != nullptr, c.kind != SettingsScreen::Kind::staff);
    if (s->accountCard()) {
      EXPECT_EQ(s->accountCard()->variant() == AccountCard::Variant::manager,
                c.kind == SettingsScreen::Kind::manager);
    }
    // Every kind loads its security record from the service. On a timeout, the card's error text
    // is printed.
    ASSERT_TRUE(spinUntil([s] { return s->securityCard()->record().has_value(); }))
        << s->securityCard()->errorText().toStdString();
    // The screen is deleted and the user signed out, so the next case starts with nobody signed
    // in.
    delete s;
    test::await(auth()->logout());
  }
  // Opening the screen, whatever the kind, only reads the portal options and sends no change to
  // them.
  EXPECT_EQ(requests(QStringLiteral("PUT /portal-settings")), 0);
}

TEST_F(SettingsScreenTest, TheManagerChangesThePasswordOnlyWhenItIsLongEnough) {
  signInAs(kManager);
  SettingsScreen* s = open();
  AccountCard* account = s->accountCard();
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->lockedValue(QStringLiteral(u"اسم الورشة")), QStringLiteral(u"ورشة omega"));
  EXPECT_EQ(account->lockedValue(QStringLiteral(u"اسم الدخول")), workshop_.manager().username);
  EXPECT_EQ(account->lockedValue(QStringLiteral(u"البريد الإلكتروني")), QStringLiteral(u"غير محدد"));

  // Because this text is refused, the trailing spaces are not counted toward the minimum length.
  type(account->passwordField()->lineEdit(), QStringLiteral("1234567   "));  // seven characters and spaces
  click(account->saveButton());
  // The refusal happens on the client. The short-password message shows, and after a short wait
  // still no PUT /me has been sent.
  EXPECT_EQ(snackText(s), AccountCard::shortPasswordMessage());
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(requests(QStringLiteral("PUT /me")), 0);

  const QString fresh = QStringLiteral(" new-pass1");  // eight characters after a space, sent as typed
  type(account->passwordField()->lineEdit(), fresh);
  click(account->saveButton());
  ASSERT_TRUE(spinUntil([&] { return !account->isSaving() && requests(QStringLiteral("PUT /me")) == 1; }));
  ASSERT_TRUE(spinUntil([&] { return snackText(s) == QStringLiteral(u"تم تغيير كلمة المرور"); }));
  // A successful save empties the password field.
  EXPECT_TRUE(account->passwordField()->text().isEmpty());
  // Logging in directly with the leading space kept shows the password was stored exactly as
  // typed.
  EXPECT_EQ(service_.client()
                .post("/login", {{QStringLiteral("username"), workshop_.manager().username},
                                 {QStringLiteral("password"), fresh},
                                 {QStringLiteral("workshop_slug"), QStringLiteral("omega")}})
                .status,
            200);
}

TEST_F(SettingsScreenTest, ChoosingTheCurrencySavesItEvenWhenAlreadyChosen) {
  signInAs(kManager);
  SettingsScreen* s = open();
  CurrencyCard* currency = s->currencyCard();
  ASSERT_NE(currency, nullptr);
  // The syp button starts checked for a new workshop.
  EXPECT_TRUE(currency->sypButton()->isChecked());
  click(currency->usdButton());
  ASSERT_TRUE(spinUntil([&] { return !currency->isSaving() && requests(QStringLiteral("PUT /me")) == 1; }));
  ASSERT_TRUE(spinUntil([&] { return currency->usdButton()->isChecked(); }));
  // The saved currency reaches both the signed-in user in the auth state and the formatter's
  // active currency, so money shown elsewhere follows it.
  EXPECT_EQ(auth()->state().user->value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));
  EXPECT_EQ(snackText(s), QStringLiteral(u"تم اعتماد الدفع بـ دولار"));

  // Clicking the usd button while it is already checked still sends a second PUT /me, and the
  // choice stays on usd.
  click(currency->usdButton());
  ASSERT_TRUE(spinUntil([&] { return !currency->isSaving() && requests(QStringLiteral("PUT /me")) == 2; }));
  EXPECT_TRUE(currency->usdButton()->isChecked());
  EXPECT_FALSE(currency->sypButton()->isChecked());
}

TEST_F(SettingsScreenTest, PortalOptionsAreReadAndSaved) {
  signInAs(kManager);
  SettingsScreen* s = open();
  PortalSettingsCard* portal = s->portalCard();
  ASSERT_NE(portal, nullptr);
  // The card first reads the current options from the service; an empty message means that read
  // did not fail.
  ASSERT_TRUE(spinUntil([&] { return !portal->isLoading(); }));
  EXPECT_TRUE(portal->message().isEmpty()) << portal->message().toStdString();
  // A new workshop starts with customer_show_prices off and roadside_is_free on.
  EXPECT_FALSE(portal->pricesSwitch()->isChecked());
  EXPECT_TRUE(portal->roadsideFreeSwitch()->isChecked());

  // Both switches are flipped, and then one click on the save button stores them.
  click(portal->pricesSwitch());
  click(portal->roadsideFreeSwitch());
  click(portal->saveButton());
  ASSERT_TRUE(spinUntil([&] { return !portal->message().isEmpty(); }));
  EXPECT_EQ(portal->message(), PortalSettingsCard::savedMessage());
  // The stored options are read back through the service with the same session token, without
  // going through the card. show_mechanic_phone was not touched and stays false.
  const QString token = client_.session()->token().value_or(QString());
  const QJsonObject stored = service_.client().get("/portal-settings", token).data();
  EXPECT_EQ(stored.value(QStringLiteral("customer_show_prices")), QJsonValue(true));
  EXPECT_EQ(stored.value(QStringLiteral("roadside_is_free")), QJsonValue(false));
  EXPECT_EQ(stored.value(QStringLiteral("show_mechanic_phone")), QJsonValue(false));
}

TEST_F(SettingsScreenTest, ABranchIsCreatedListedAndOpened) {
  signInAs(kManager);
  SettingsScreen* s = open();
  BranchesCard* branches = s->branchesCard();
  ASSERT_NE(branches, nullptr);
  // At first the current branch is the user's own workshop id, and that branch has no open button.
  const QString home = auth()->state().user->value(QStringLiteral("workshop_id")).toVariant().toString();
  EXPECT_EQ(branches->currentBranchId(), home);
  EXPECT_EQ(branches->openButton(home), nullptr);
  const int before = branches->branchCount();

  // Both names are needed.
  click(branches->addButton());
  EXPECT_EQ(branches->nameField()->messageText(), QStringLiteral(u"هذا الحقل مطلوب"));
  EXPECT_EQ(requests(QStringLiteral("POST /branches")), 0);

  type(branches->nameField()->lineEdit(), QStringLiteral("Midan"));
  type(branches->slugField()->lineEdit(), QStringLiteral("omega-midan"));
  click(branches->addButton());
  // Success is seen as one more branch together with the creating flag dropped. On a timeout, the
  // snack text is printed.
  ASSERT_TRUE(spinUntil([&] { return branches->branchCount() == before + 1 && !branches->isCreating(); }))
      << snackText(s).toStdString();
  EXPECT_EQ(snackText(s), QStringLiteral(u"تم إنشاء الفرع"));
  EXPECT_TRUE(branches->nameField()->text().isEmpty());
  EXPECT_TRUE(branches->slugField()->text().isEmpty());

  QString added;
  // The new branch's id is found, matched by slug, in the branches list of the user held by the
  // auth state. So creating a branch also refreshes that user.
  for (const QJsonValue& b : auth()->state().user->value(QStringLiteral("branches")).toArray()) {
    if (b.toObject().value(QStringLiteral("slug")).toString() == QStringLiteral("omega-midan")) {
      added = b.toObject().value(QStringLiteral("id")).toVariant().toString();
    }
  }
  ASSERT_FALSE(added.isEmpty());
  QPushButton* openButton = branches->openButton(added);
  ASSERT_NE(openButton, nullptr);
  click(openButton);
  // Opening the branch makes it current. Afterwards the home branch, no longer current, gets an
  // open button of its own.
  ASSERT_TRUE(spinUntil([&] { return branches->currentBranchId() == added && !branches->isSwitching(); }));
  EXPECT_EQ(snackText(s), QStringLiteral(u"تم التبديل إلى الفرع"));
  EXPECT_NE(branches->openButton(home), nullptr);
}

TEST_F(SettingsScreenTest, TheOperatorSavesANewAddressAndKeepsThePassword) {
  const QString password = service_.setupOperator(QStringLiteral("operator"));
  ASSERT_TRUE(test::await(auth()->login(QStringLiteral("operator"), password)));
  SettingsScreen* s = open();
  AccountCard* account = s->accountCard();
  ASSERT_NE(account, nullptr);
  // The operator's account card has editable name and email fields.
  ASSERT_NE(account->emailField(), nullptr);
  EXPECT_FALSE(account->nameField()->text().isEmpty());

  // A name is required.
  const QString name = account->nameField()->text();
  // Clearing the name and saving shows the required message and sends no PUT /me.
  account->nameField()->clear();
  click(account->saveButton());
  EXPECT_EQ(account->nameField()->messageText(), QStringLiteral(u"هذا الحقل مطلوب"));
  EXPECT_EQ(requests(QStringLiteral("PUT /me")), 0);

  // The original name is typed back, so only the email changes in this save.
  type(account->nameField()->lineEdit(), name);
  type(account->emailField()->lineEdit(), QStringLiteral("ops@kivo.example"));
  click(account->saveButton());
  ASSERT_TRUE(spinUntil([&] { return !account->isSaving() && requests(QStringLiteral("PUT /me")) == 1; }));
  ASSERT_TRUE(spinUntil([&] { return snackText(s) == QStringLiteral(u"تم حفظ الحساب"); }));
  EXPECT_EQ(auth()->state().user->value(QStringLiteral("email")).toString(),
            QStringLiteral("ops@kivo.example"));
  // Logging in with the old password still works, so saving the details leaves the password
  // unchanged.
  EXPECT_EQ(service_.client()
                .post("/login", {{QStringLiteral("username"), QStringLiteral("operator")},
                                 {QStringLiteral("password"), password}})
                .status,
            200);
}

TEST_F(SettingsScreenTest, TheNightModeSwitchFollowsTheChosenLook) {
  signInAs(QStringLiteral(u"موظف"));
  SettingsScreen* s = open();
  // The switch and the theme controller are checked against each other in both directions.
  ToggleSwitch* dark = s->appearance()->darkSwitch();
  ThemeModeController* mode = container().read(themeModeProvider);
  EXPECT_FALSE(dark->isChecked());
  // Clicking the switch turns the shared controller dark.
  click(dark);
  EXPECT_TRUE(mode->isDark());
  // Setting the controller back to light through its own call unchecks the switch.
  test::await(mode->setDark(false));
  EXPECT_FALSE(dark->isChecked());
}

// The branch list's re-read of the user against a scripted service, so its answer can be held back while
// the session changes.
TEST(BranchesRefresh, AnAnswerForAnEndedSessionIsNeitherStoredNorShown) {
  // This test runs without the screen fixture, so the UI environment is prepared by hand.
  test::prepareUi();
  // Builds a staff user with the manager job in workshop 1. Only the id differs, so the two users
  // below can be told apart.
  const auto userOf = [](int id) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("role"), QStringLiteral("staff")},
                       {QStringLiteral("job_role"), kManager},
                       {QStringLiteral("workshop_id"), 1}};
  };
  const QJsonObject first = userOf(7);
  const QJsonObject other = userOf(8);
  struct Case {
    const char* name;
    std::optional<QJsonObject> meanwhile;  // who signs in while /me is on its way; nobody: a sign-out
  };
  for (const Case& c : {Case{"sign-out", std::nullopt}, Case{"another user", other}}) {
    SCOPED_TRACE(c.name);
    test::ScriptedServer server;
    ASSERT_TRUE(server.start());
    // Every request whose target ends in /me is held with no answer until released, which keeps
    // reloadUser in flight. Other requests get the default reply.
    server.setHandler([](const test::RecordedRequest& r) {
      return r.target.endsWith("/me") ? test::ScriptedReply::never() : test::ScriptedReply{};
    });
    test::ClientFixture client;
    ProviderContainer& container = client.start(server.baseUrl());
    AuthController* auth = container.read(authProvider);
    // The session starts as user 7 with token tok-a.
    test::await(auth->acceptSecuritySession(
        QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-a")}, {QStringLiteral("user"), first}}));

    bool done = false;
    // The coroutine is started and kept in refresh. It sets done only after reloadUser has
    // resumed, so the test can wait for the late answer to be handled.
    auto refresh = [](AuthController* controller, bool* finished) -> QCoro::Task<void> {
      co_await controller->reloadUser();
      *finished = true;
    }(auth, &done);
    // Waiting until the /me request is held makes sure the session changes while the reload is in
    // flight, not before it is sent.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    if (c.meanwhile) {
      test::await(auth->acceptSecuritySession(QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-b")},
                                                          {QStringLiteral("user"), *c.meanwhile}}));
    } else {
      test::await(auth->logout());
    }

    // The answer is the first user with a changed name, so storing it would show up as a different
    // user value in the checks below.
    QJsonObject answer = first;
    answer.insert(QStringLiteral("name"), QStringLiteral("fresh"));
    server.releaseHeld(test::ScriptedReply::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), answer}})
                 .toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The extra spin lets anything queued after the reload finishes run before the session is
    // inspected.
    test::spinFor(std::chrono::milliseconds(20));
    // Both the session and the auth state must hold whoever is signed in now, or nobody after a
    // sign-out, so the answer meant for user 7 was dropped. The token must be tok-b or none.
    EXPECT_EQ(client.session()->user(), c.meanwhile);
    EXPECT_EQ(auth->state().user, c.meanwhile);
    EXPECT_EQ(client.session()->token(),
              c.meanwhile ? std::optional<QString>(QStringLiteral("tok-b")) : std::nullopt);
  }
}

}  // namespace
}  // namespace kivo
