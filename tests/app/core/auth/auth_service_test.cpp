// AuthController and CrudController against the real kivo-service, on each database engine: set-up,
// sign-in, the second factor, the browser check, throttling, restoring a stored session after a restart,
// sign-out, branch switching, the portal, and one resource driven through CrudController.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include "../network/client_fixture.h"
#include "async_wait.h"
#include "core/auth/auth_controller.h"
#include "core/network/crud_providers.h"
#include "core/utils/app_formatters.h"
#include "service_fixture.h"

namespace kivo {
namespace {

using test::await;
using test::ServiceFixture;

const QString kManager = QStringLiteral(u"مدير");

#define START_SERVICE(fixture) \
  KIVO_REQUIRE_ENGINE();       \
  ASSERT_TRUE((fixture).start()) << (fixture).error().toStdString()

class AuthServiceTest : public ::testing::Test {
 protected:
  explicit AuthServiceTest(test::ServiceProcess::Options options = {}) : service_(std::move(options)) {}

  // Runs before every test: the currency is reset because it is global AppFormatters state that
  // sign-in changes (see 78), and later checks compare it against "syp" after sign-out.
  void SetUp() override {
    AppFormatters::setActiveCurrency(QStringLiteral("syp"));
    // The service has to be running before the client starts, because url() reads the running
    // process's base address; START_SERVICE asserts, so a failed start ends the test with the
    // fixture's error text.
    START_SERVICE(service_);
    client_.start(url());
  }

  QString url() { return QString::fromStdString(service_.process().baseUrl()); }
  // Reads the controller from the client's container on each call, so after restart() it yields
  // the controller of the fresh providers.
  AuthController* auth() { return client_.container().read(authProvider); }
  // The client as after a restart of the program: same store on disk, fresh providers.
  AuthController* restart() {
    client_.restart(url());
    return auth();
  }
  // The client's own ApiClient, used where a test calls the service's routes directly and not
  // through AuthController (195, 219).
  std::shared_ptr<ApiClient> api() { return client_.api(); }

  ServiceFixture service_;
  test::ClientFixture client_;
};

TEST_F(AuthServiceTest, SetUpTheOperatorOnceAndSignIn) {
  const QString password = QStringLiteral("Kivo-setup-2024!");
  // The display name has spaces around it, yet set-up is expected to succeed and leave the
  // operator signed in with a stored token (62).
  ASSERT_TRUE(await(
      auth()->setupPlatformAdmin(QStringLiteral(u" مدير المنصة "), QStringLiteral("operator"), password)))
      << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  EXPECT_TRUE(auth()->state().isPlatformAdmin());
  EXPECT_TRUE(auth()->state().canViewFinancials());
  EXPECT_FALSE(client_.session()->token().value_or(QString()).isEmpty());

  // Set-up is refused once an operator exists, with the service's own message.
  AuthController* again = restart();
  EXPECT_FALSE(await(again->setupPlatformAdmin(QStringLiteral("x"), QStringLiteral("other"), password)));
  EXPECT_EQ(again->state().status, AuthStatus::unauthenticated);
  EXPECT_TRUE(test::hasArabic(again->state().error.value_or(QString())));
}

TEST_F(AuthServiceTest, StaffSessionSurvivesARestartUntilSignOut) {
  const auto w = service_.createWorkshop(QStringLiteral("alpha"), QStringLiteral("usd"));
  // Username and workshop slug carry surrounding spaces and sign-in must still succeed.
  ASSERT_TRUE(await(auth()->login(QStringLiteral(" boss "), w.manager().password, QStringLiteral(" alpha "))))
      << auth()->state().error.value_or(QString()).toStdString();
  const AuthState signedIn = auth()->state();
  EXPECT_EQ(signedIn.user->value(QStringLiteral("job_role")).toString(), kManager);
  EXPECT_TRUE(signedIn.isWorkshopManager());
  // Signing in adopts the workshop's currency, created as "usd" at 72, in place of the "syp" set
  // in SetUp.
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));
  const QString token = client_.session()->token().value_or(QString());
  ASSERT_FALSE(token.isEmpty());

  // Reset first, so the check at 88 shows that restoreSession applied the workshop's currency
  // again and did not just leave the earlier value in place.
  AppFormatters::setActiveCurrency(QStringLiteral("syp"));
  AuthController* restarted = restart();
  // A fresh controller stays in the unknown state until restoreSession has asked the service.
  EXPECT_EQ(restarted->state().status, AuthStatus::unknown);
  await(restarted->restoreSession());
  EXPECT_EQ(restarted->state().status, AuthStatus::authenticated);
  EXPECT_EQ(restarted->state().user->value(QStringLiteral("id")), signedIn.user->value(QStringLiteral("id")));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));

  await(restarted->logout());
  EXPECT_EQ(restarted->state().status, AuthStatus::unauthenticated);
  EXPECT_FALSE(client_.session()->token().has_value());
  EXPECT_FALSE(client_.session()->user().has_value());
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));
  // Asks the service directly with the old token: a 401 shows that logout ended the session on the
  // service, not only in the local store.
  EXPECT_EQ(service_.client().get("/me", token).status, 401) << "the service must have ended the session";

  // After sign-out the store holds no session, so restoring after another restart ends
  // unauthenticated.
  AuthController* afterSignOut = restart();
  await(afterSignOut->restoreSession());
  EXPECT_EQ(afterSignOut->state().status, AuthStatus::unauthenticated);
}

TEST_F(AuthServiceTest, ARevokedStoredSessionIsClearedOnRestore) {
  const auto w = service_.createWorkshop(QStringLiteral("beta"));
  ASSERT_TRUE(await(auth()->login(QStringLiteral("boss"), w.manager().password, QStringLiteral("beta"))));
  const QString token = client_.session()->token().value_or(QString());
  // Ends the session on the service behind the client's back, leaving a token in the store that
  // the service no longer accepts.
  service_.client().post("/logout", {}, token);  // ended elsewhere

  AuthController* restarted = restart();
  await(restarted->restoreSession());
  EXPECT_EQ(restarted->state().status, AuthStatus::unauthenticated);
  // A stale stored session is dropped quietly: no error is set, and the token is removed from the
  // store.
  EXPECT_EQ(restarted->state().error, std::nullopt);
  EXPECT_FALSE(client_.session()->token().has_value());
}

TEST_F(AuthServiceTest, WrongPasswordsLeadToTheBrowserCheck) {
  const auto w = service_.createWorkshop(QStringLiteral("gamma"));
  // The service as launched by the base fixture lets three wrong passwords through with an
  // ordinary error and no verification; the fourth attempt at 124 relies on that count.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(await(
        auth()->login(QStringLiteral("boss"), QStringLiteral("wrong-password"), QStringLiteral("gamma"))));
    EXPECT_TRUE(test::hasArabic(auth()->state().error.value_or(QString())));
    EXPECT_EQ(auth()->state().verification, std::nullopt);
  }
  // Now even the right password needs the browser check first (428).
  EXPECT_FALSE(await(auth()->login(QStringLiteral("boss"), w.manager().password, QStringLiteral("gamma"))));
  const AuthState pending = auth()->state();
  ASSERT_TRUE(pending.verification.has_value()) << pending.error.value_or(QString()).toStdString();
  EXPECT_EQ(pending.status, AuthStatus::unauthenticated);
  EXPECT_EQ(pending.error, std::nullopt);
  // Kept in full because the retry at 143 must hand the same object back to login.
  const QJsonObject verification = *pending.verification;
  EXPECT_FALSE(verification.value(QStringLiteral("poll_secret")).toString().isEmpty());

  // The user confirms in the browser.
  const std::string page = QUrl(verification.value(QStringLiteral("url")).toString()).path().toStdString();
  const test::ApiReply shown = service_.client().raw("GET", page, "");
  // The confirmation page embeds a hex form_token; the POST must echo it back as a form-encoded
  // body for the service to accept the confirmation.
  static const QRegularExpression formToken(QStringLiteral("name=\"form_token\" value=\"([0-9a-f]+)\""));
  const auto match = formToken.match(QString::fromStdString(shown.body));
  ASSERT_TRUE(match.hasMatch()) << shown.body;
  const test::ApiReply confirmed =
      service_.client().raw("POST", page, "form_token=" + match.captured(1).toStdString(),
                            {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;

  // The retry passes the confirmed verification; on success the controller clears it from the
  // state.
  EXPECT_TRUE(await(
      auth()->login(QStringLiteral("boss"), w.manager().password, QStringLiteral("gamma"), verification)))
      << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth()->state().verification, std::nullopt);
}

TEST_F(AuthServiceTest, SecondFactorCodes) {
  const auto w = service_.createWorkshop(QStringLiteral("delta"));
  const QString password = w.manager().password;
  // Gets a token through the fixture, so the client's session is not touched while MFA is
  // enrolled.
  const QString token = service_.signIn(w, kManager);
  const auto c = service_.client();
  // Enrolling returns a TOTP secret; enabling needs the password and a code for that secret at the
  // current time.
  const QString secret = c.post("/security/mfa/enroll", {{QStringLiteral("password"), password}}, token)
                             .data()
                             .value(QStringLiteral("secret"))
                             .toString();
  ASSERT_FALSE(secret.isEmpty());
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  ASSERT_EQ(
      c.post("/security/mfa/enable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), test::totpCode(secret, now)}},
             token)
          .status,
      200);

  // With MFA on, the password alone does not sign in: login returns false with a challenge, no
  // error, and no token stored yet.
  EXPECT_FALSE(await(auth()->login(QStringLiteral("boss"), password, QStringLiteral("delta"))));
  const std::optional<QString> challenge = auth()->state().challenge;
  ASSERT_TRUE(challenge.has_value()) << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_EQ(auth()->state().error, std::nullopt);
  EXPECT_FALSE(client_.session()->token().has_value());

  // A rejected code sets an Arabic error but keeps the same challenge, so the user can try again
  // without a new password step.
  EXPECT_FALSE(await(auth()->verifyMfa(*challenge, QStringLiteral("000000"))));
  EXPECT_TRUE(test::hasArabic(auth()->state().error.value_or(QString())));
  EXPECT_EQ(auth()->state().challenge, challenge);  // the code can be entered again

  // The code is built for 30 seconds after now, not for now itself; the test expects the service
  // to accept it and end the challenge.
  EXPECT_TRUE(await(auth()->verifyMfa(*challenge, test::totpCode(secret, now + 30))))
      << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth()->state().challenge, std::nullopt);
  EXPECT_FALSE(client_.session()->token().value_or(QString()).isEmpty());
}

class ThrottledAuthServiceTest : public AuthServiceTest {
 protected:
  // Launches the service with --verify-after-failures set to 0, passing the extra arguments
  // through the base fixture's constructor.
  ThrottledAuthServiceTest()
      : AuthServiceTest({.extraArgs = {QStringLiteral("--verify-after-failures"), QStringLiteral("0")}}) {}
};

TEST_F(ThrottledAuthServiceTest, RepeatedFailuresAreThrottled) {
  const auto w = service_.createWorkshop(QStringLiteral("eps"));
  std::optional<QString> lastError;
  // Up to 12 raw sign-in posts, stopping at the first 429; an ApiException with any other status
  // is swallowed and the loop goes on.
  for (int i = 0; i < 12 && !lastError; ++i) {
    try {
      await(api()->post(QStringLiteral("/login"),
                        QJsonObject{{QStringLiteral("username"), QStringLiteral("boss")},
                                    {QStringLiteral("password"), QStringLiteral("nope-nope")},
                                    {QStringLiteral("workshop_slug"), QStringLiteral("eps")}}));
    } catch (const ApiException& e) {
      if (e.statusCode() == 429) {
        // A throttled reply must carry a positive retry_after in its data; its message is kept for
        // comparison at 211.
        EXPECT_GT(e.data().toObject().value(QStringLiteral("retry_after")).toInt(), 0);
        lastError = e.message();
      }
    }
  }
  ASSERT_TRUE(lastError.has_value()) << "never throttled";

  // Throttled even with the right password; the controller shows the service's message.
  EXPECT_FALSE(await(auth()->login(QStringLiteral("boss"), w.manager().password, QStringLiteral("eps"))));
  EXPECT_EQ(auth()->state().error, lastError);
  EXPECT_EQ(auth()->state().status, AuthStatus::unauthenticated);
  EXPECT_FALSE(auth()->state().isLoading);
}

TEST_F(AuthServiceTest, BranchSwitchReplacesTheSessionAndStartsTheDataAfresh) {
  const auto w = service_.createWorkshop(QStringLiteral("zeta"));
  ASSERT_TRUE(await(auth()->login(QStringLiteral("boss"), w.manager().password, QStringLiteral("zeta"))));
  // requireSessionPayload unwraps the create-branch reply into the new branch's object, whose id
  // is the switch target.
  const QJsonObject branch = AuthController::requireSessionPayload(await(api()->post(
      QStringLiteral("/branches"), QJsonObject{{QStringLiteral("name"), QStringLiteral(u"فرع الميدان")},
                                               {QStringLiteral("slug"), QStringLiteral("zeta-2")}})));
  const qint64 branchId = branch.value(QStringLiteral("id")).toInteger();
  ASSERT_GT(branchId, 0);
  const QString oldToken = client_.session()->token().value_or(QString());
  // The customers controller as it was before the switch; 234 expects a different object
  // afterwards, so the data providers were rebuilt.
  CrudController* before = client_.container().read(customersProvider);

  ASSERT_TRUE(await(auth()->switchBranch(branchId)))
      << auth()->state().error.value_or(QString()).toStdString();
  // The switch replaces the user with one scoped to the new branch, stores a new token and mirrors
  // that user into the session (232).
  EXPECT_EQ(auth()->state().user->value(QStringLiteral("workshop_id")).toInteger(), branchId);
  const QString newToken = client_.session()->token().value_or(QString());
  EXPECT_NE(newToken, oldToken);
  EXPECT_EQ(client_.session()->user(), auth()->state().user);
  // The token from before the switch no longer works on the service.
  EXPECT_EQ(service_.client().get("/me", oldToken).status, 401);
  EXPECT_NE(client_.container().read(customersProvider), before);

  // A branch of nobody's: refused, the signed-in branch stays.
  EXPECT_FALSE(await(auth()->switchBranch(999999)));
  EXPECT_TRUE(test::hasArabic(auth()->state().error.value_or(QString())));
  EXPECT_EQ(auth()->state().user->value(QStringLiteral("workshop_id")).toInteger(), branchId);
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
}

TEST_F(AuthServiceTest, CarOwnerSignsInToThePortalAndIsRestoredFromItsSession) {
  const auto w = service_.createWorkshop(QStringLiteral("eta"));
  // A customer of the workshop with a plate and a phone number; the portal signs in with the phone
  // and the plate.
  const auto car = service_.createCustomer(w, w.id, QStringLiteral("555777"), QStringLiteral("0944111222"));
  // Set on purpose, so 254 can show that portal sign-in leaves the currency unchanged.
  AppFormatters::setActiveCurrency(QStringLiteral("usd"));

  // The second argument is checked against the plate; "000000" is refused with an Arabic message.
  EXPECT_FALSE(await(auth()->portalLogin(car.phone, QStringLiteral("000000"), QStringLiteral("eta"))));
  EXPECT_TRUE(test::hasArabic(auth()->state().error.value_or(QString())));

  // Phone and slug carry extra spaces and sign-in must still succeed.
  ASSERT_TRUE(await(auth()->portalLogin(QStringLiteral(" ") + car.phone, car.plate, QStringLiteral(" eta "))))
      << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_TRUE(auth()->state().isCustomer());
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));  // the portal leaves it alone

  AuthController* restarted = restart();
  await(restarted->restoreSession());  // via /portal/session: /me refuses portal sessions
  EXPECT_EQ(restarted->state().status, AuthStatus::authenticated);
  EXPECT_TRUE(restarted->state().isCustomer());

  // Logging out of the portal session clears the stored token just as for staff.
  await(restarted->logout());
  EXPECT_EQ(restarted->state().status, AuthStatus::unauthenticated);
  EXPECT_FALSE(client_.session()->token().has_value());
}

TEST_F(AuthServiceTest, CrudControllerDrivesAResourceOfTheService) {
  // The operator's workshops are the resource the service offers today.
  const QString password = service_.setupOperator(QStringLiteral("operator"));
  ASSERT_TRUE(await(auth()->login(QStringLiteral("operator"), password)));
  // Built directly rather than read from a provider, so it works on the /workshops route with the
  // signed-in client's ApiClient.
  CrudController workshops(api(), QStringLiteral("/workshops"));

  await(workshops.fetch());
  EXPECT_EQ(workshops.state().error, std::nullopt);
  const qsizetype before = workshops.state().items.size();

  // Both dates come from the current UTC time moved three hours forward, then cut to the ISO date;
  // the end of the subscription lies 60 days after its start.
  const QString today = QDateTime::currentDateTimeUtc().addSecs(3 * 3600).date().toString(Qt::ISODate);
  const QString later =
      QDateTime::currentDateTimeUtc().addSecs(3 * 3600).date().addDays(60).toString(Qt::ISODate);
  const QJsonObject body{{QStringLiteral("name"), QStringLiteral(u"ورشة النور")},
                         {QStringLiteral("slug"), QStringLiteral("noor")},
                         {QStringLiteral("owner_name"), QStringLiteral(u"سامي")},
                         {QStringLiteral("phone"), QStringLiteral("0944123456")},
                         {QStringLiteral("subscription_starts_at"), today},
                         {QStringLiteral("subscription_ends_at"), later},
                         {QStringLiteral("admin_name"), QStringLiteral(u"مدير النور")},
                         {QStringLiteral("admin_username"), QStringLiteral("boss")},
                         {QStringLiteral("admin_password"), QStringLiteral("noor-manager-pass")}};
  ASSERT_TRUE(await(workshops.create(body))) << workshops.state().error.value_or(QString()).toStdString();
  // create resolves before the list has been fetched again, so the test waits until the item count
  // has grown by one and loading has ended.
  ASSERT_TRUE(test::spinUntil(
      [&] { return workshops.state().items.size() == before + 1 && !workshops.state().isLoading; }));
  // After create the new record is the selected one; its id drives find below.
  const QJsonValue id = workshops.state().selected.value_or(Record()).value(QStringLiteral("id"));
  ASSERT_FALSE(id.isUndefined());

  const std::optional<Record> found = await(workshops.find(id));
  ASSERT_TRUE(found.has_value()) << workshops.state().error.value_or(QString()).toStdString();
  EXPECT_EQ(found->value(QStringLiteral("slug")).toString(), QStringLiteral("noor"));

  // A second workshop under the same code: the service refuses, the list stays.
  EXPECT_FALSE(await(workshops.create(body)));
  EXPECT_TRUE(test::hasArabic(workshops.state().error.value_or(QString())));
  EXPECT_EQ(workshops.state().items.size(), before + 1);

  // An unknown id makes find resolve to no record and set an Arabic error.
  EXPECT_EQ(await(workshops.find(987654)), std::nullopt);
  EXPECT_TRUE(test::hasArabic(workshops.state().error.value_or(QString())));
}

}  // namespace
}  // namespace kivo
