// AuthController against a scripted server: every operation's request, state transitions and messages,
// including replies a correct service never sends, the active currency, the stale-reply guard of
// refreshWorkshopSession, and that a new identity leaves no data of the previous one in any provider.
#include "core/auth/auth_controller.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "../network/client_fixture.h"
#include "../network/scripted_server.h"
#include "async_wait.h"
#include "core/network/crud_providers.h"
#include "core/utils/app_formatters.h"

namespace kivo {
namespace {

using test::await;
using test::RecordedRequest;
using test::ScriptedReply;

QJsonObject obj(const QByteArray& json) {
  return QJsonDocument::fromJson(json).object();
}

ScriptedReply ok(const QByteArray& data) {
  return ScriptedReply::json(200, R"({"success":true,"data":)" + data + "}");
}

const QByteArray kStaff =
    R"({"id":4,"name":"سامر","role":"staff","job_role":"محاسب","workshop_id":1,"currency":"usd"})";
const QByteArray kOtherBranch =
    R"({"id":4,"name":"سامر","role":"staff","job_role":"محاسب","workshop_id":2,"currency":"syp"})";
const QByteArray kCustomer = R"({"id":9,"name":"ماجد","role":"customer","plate_number":"123"})";

class AuthControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppFormatters::setActiveCurrency(QStringLiteral("syp"));
    ASSERT_TRUE(server_.start());
    fixture_.start(server_.baseUrl());
    auth_ = fixture_.container().read(authProvider);
    QObject::connect(auth_, &AuthController::changed, [this] { states_.push_back(auth_->state()); });
  }

  // Replies by "METHOD /path" (after the entry point); anything else is a 404 with a message.
  void route(std::map<QByteArray, ScriptedReply> replies) {
    server_.setHandler([replies](const RecordedRequest& r) {
      auto it = replies.find(r.method + " " + r.target.mid(int(strlen("/api/index.php"))));
      if (it != replies.end()) return it->second;
      return ScriptedReply::json(404, R"({"success":false,"message":"غير موجود"})");
    });
  }

  QList<QByteArray> sent() const {
    QList<QByteArray> out;
    for (const auto& r : server_.requests())
      out.append(r.method + " " + r.target.mid(int(strlen("/api/index.php"))));
    return out;
  }
  QJsonObject bodyOf(int i) const { return obj(server_.requests().at(i).body); }

  std::shared_ptr<SessionStorage> session() { return fixture_.session(); }

  void signInAsStaff() {
    route({{"POST /login", ok(R"({"token":"tok-staff","user":)" + kStaff + "}")}});
    ASSERT_TRUE(await(auth_->login(QStringLiteral("samer"), QStringLiteral("pw"))));
    server_.clearRequests();
    states_.clear();
  }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
  AuthController* auth_ = nullptr;
  std::vector<AuthState> states_;
};

TEST_F(AuthControllerTest, StartsUnknown) {
  EXPECT_EQ(auth_->state(), AuthState{});
  EXPECT_EQ(auth_->state().status, AuthStatus::unknown);
}

TEST_F(AuthControllerTest, LoginSendsTheFormAndSignsIn) {
  await(session()->saveSession(QStringLiteral("old"), obj(kCustomer)));
  route({{"POST /login", ok(R"({"token":"tok-1","user":)" + kStaff + "}")}});
  EXPECT_TRUE(
      await(auth_->login(QStringLiteral("  samer "), QStringLiteral(" pw "), QStringLiteral(" main "))));

  ASSERT_EQ(sent(), QList<QByteArray>{"POST /login"});
  EXPECT_EQ(bodyOf(0), obj(R"({"username":"samer","password":" pw ","workshop_slug":"main"})"));
  EXPECT_FALSE(server_.requests().first().hasHeader("authorization"));  // sign-in never carries a token

  ASSERT_EQ(states_.size(), 2u);
  EXPECT_TRUE(states_[0].isLoading);
  AuthState expected;
  expected.status = AuthStatus::authenticated;
  expected.user = obj(kStaff);
  EXPECT_EQ(auth_->state(), expected);
  EXPECT_EQ(session()->token(), QStringLiteral("tok-1"));
  EXPECT_EQ(session()->user(), obj(kStaff));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));

  // Blank workshop code: not sent; a verification answer: sent.
  route({{"POST /login", ok(R"({"token":"tok-2","user":)" + kStaff + "}")}});
  await(auth_->login(QStringLiteral("samer"), QStringLiteral("pw"), QStringLiteral("  "),
                     obj(R"({"ticket":"t1","answer":"ok"})")));
  EXPECT_EQ(bodyOf(1),
            obj(R"({"username":"samer","password":"pw","verification":{"ticket":"t1","answer":"ok"}})"));
}

TEST_F(AuthControllerTest, LoginOutcomes) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<QString> error;
    std::optional<QString> challenge;
    const char* verification;  // JSON, or null
  };
  const QString incomplete = AuthController::incompleteReplyMessage();
  const QString invalidSession = AuthController::invalidSessionMessage();
  const QString invalidChallenge = AuthController::invalidChallengeMessage();
  const Case cases[] = {
      {"code needed", ok(R"({"mfa_required":true,"challenge":"ch-1"})"), std::nullopt, QStringLiteral("ch-1"),
       nullptr},
      {"code needed, empty challenge", ok(R"({"mfa_required":true,"challenge":""})"), invalidChallenge,
       std::nullopt, nullptr},
      {"code needed, blank challenge", ok(R"({"mfa_required":true,"challenge":"  "})"), invalidChallenge,
       std::nullopt, nullptr},
      {"code needed, numeric challenge", ok(R"({"mfa_required":true,"challenge":5})"), invalidChallenge,
       std::nullopt, nullptr},
      {"mfa_required not exactly true", ok(R"({"mfa_required":"true","token":"t","user":{"id":1}})"),
       std::nullopt, std::nullopt, nullptr},
      {"token is the text null", ok(R"({"token":"null","user":{"id":1}})"), invalidSession, std::nullopt,
       nullptr},
      {"no token", ok(R"({"user":{"id":1}})"), invalidSession, std::nullopt, nullptr},
      {"user not an object", ok(R"({"token":"t","user":[1]})"), invalidSession, std::nullopt, nullptr},
      {"data not an object", ok(R"([{"token":"t"}])"), incomplete, std::nullopt, nullptr},
      {"no data", ScriptedReply::json(200, R"({"success":true})"), incomplete, std::nullopt, nullptr},
      {"wrong password", ScriptedReply::json(401, R"({"success":false,"message":"بيانات الدخول غير صحيحة"})"),
       QStringLiteral(u"بيانات الدخول غير صحيحة"), std::nullopt, nullptr},
      {"browser check",
       ScriptedReply::json(
           428,
           R"({"success":false,"message":"تحقق من المتصفح","data":{"verification_required":true,"verification":{"url":"u","ticket":"t","poll_secret":"p"}}})"),
       std::nullopt, std::nullopt, R"({"url":"u","ticket":"t","poll_secret":"p"})"},
      {"428 without verification_required",
       ScriptedReply::json(428,
                           R"({"success":false,"message":"تحقق مطلوب","data":{"verification":{"url":"u"}}})"),
       QStringLiteral(u"تحقق مطلوب"), std::nullopt, nullptr},
      {"428 without a verification object",
       ScriptedReply::json(
           428, R"({"success":false,"message":"تحقق مطلوب","data":{"verification_required":true}})"),
       QStringLiteral(u"تحقق مطلوب"), std::nullopt, nullptr},
      {"throttled",
       {429, {{"Retry-After", "60"}}, "", false},
       QStringLiteral(u"محاولات كثيرة. انتظر قليلاً ثم أعد المحاولة."),
       std::nullopt,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth_->cancelSecurityLogin();
    server_.reply(c.reply);
    const bool signedIn = await(auth_->login(QStringLiteral("u"), QStringLiteral("p")));
    const AuthState& s = auth_->state();
    EXPECT_FALSE(s.isLoading);
    if (!c.error && !c.challenge && !c.verification) {
      EXPECT_TRUE(signedIn);
      EXPECT_EQ(s.status, AuthStatus::authenticated);
      continue;
    }
    EXPECT_FALSE(signedIn);
    EXPECT_EQ(s.status, AuthStatus::unauthenticated);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.challenge, c.challenge);
    EXPECT_EQ(s.verification, c.verification ? std::optional<QJsonObject>(obj(c.verification))
                                             : std::optional<QJsonObject>());
    EXPECT_EQ(s.user, std::nullopt);
  }
}

TEST_F(AuthControllerTest, ANewLoginDropsThePreviousChallengeAndError) {
  route({{"POST /login", ok(R"({"mfa_required":true,"challenge":"ch-1"})")}});
  await(auth_->login(QStringLiteral("u"), QStringLiteral("p")));
  ASSERT_EQ(auth_->state().challenge, QStringLiteral("ch-1"));
  route({{"POST /login", ScriptedReply::never()}});
  auto pending = auth_->login(QStringLiteral("u"), QStringLiteral("p"));
  EXPECT_TRUE(auth_->state().isLoading);
  EXPECT_EQ(auth_->state().challenge, std::nullopt);
  EXPECT_EQ(auth_->state().error, std::nullopt);
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 1; }));
  server_.dropHeld();
  EXPECT_FALSE(await(std::move(pending)));
}

TEST_F(AuthControllerTest, MultiFactorCodes) {
  route({{"POST /login", ok(R"({"mfa_required":true,"challenge":"ch-1"})")},
         {"POST /login/mfa", ScriptedReply::json(401, R"({"success":false,"message":"الرمز غير صحيح"})")}});
  await(auth_->login(QStringLiteral("u"), QStringLiteral("p")));
  EXPECT_FALSE(await(auth_->verifyMfa(QStringLiteral("ch-1"), QStringLiteral("000000"))));
  EXPECT_EQ(auth_->state().error, QStringLiteral(u"الرمز غير صحيح"));
  EXPECT_EQ(auth_->state().challenge, QStringLiteral("ch-1"));  // the code can be entered again
  EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
  EXPECT_FALSE(auth_->state().isLoading);

  route({{"POST /login/mfa", ok(R"({"token":"tok-m","user":)" + kStaff + "}")}});
  EXPECT_TRUE(await(auth_->verifyMfa(QStringLiteral("ch-1"), QStringLiteral("123456"))));
  EXPECT_EQ(bodyOf(int(server_.requests().size()) - 1), obj(R"({"challenge":"ch-1","code":"123456"})"));
  EXPECT_EQ(auth_->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth_->state().challenge, std::nullopt);
  EXPECT_EQ(session()->token(), QStringLiteral("tok-m"));

  auth_->cancelSecurityLogin();
  AuthState plain;
  plain.status = AuthStatus::unauthenticated;
  EXPECT_EQ(auth_->state(), plain);
}

TEST_F(AuthControllerTest, SetupCreatesTheOperatorThenSignsIn) {
  route({{"POST /setup", ok(R"({"id":1})")},
         {"POST /login", ok(R"({"token":"tok-op","user":{"id":1,"role":"platform_admin"}})")}});
  EXPECT_TRUE(await(auth_->setupPlatformAdmin(QStringLiteral(" المشغل "), QStringLiteral(" root "),
                                              QStringLiteral("pw 1"))));
  EXPECT_EQ(sent(), (QList<QByteArray>{"POST /setup", "POST /login"}));
  EXPECT_EQ(bodyOf(0), obj(R"({"name":"المشغل","username":"root","password":"pw 1"})"));
  EXPECT_EQ(bodyOf(1), obj(R"({"username":"root","password":"pw 1"})"));
  EXPECT_TRUE(auth_->state().isPlatformAdmin());

  route({{"POST /setup", ScriptedReply::json(409, R"({"success":false,"message":"تم الإعداد سابقاً"})")}});
  EXPECT_FALSE(
      await(auth_->setupPlatformAdmin(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"))));
  EXPECT_EQ(auth_->state().error, QStringLiteral(u"تم الإعداد سابقاً"));
  EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
  EXPECT_FALSE(auth_->state().isLoading);
}

TEST_F(AuthControllerTest, PortalSignInLeavesTheCurrencyAlone) {
  AppFormatters::setActiveCurrency(QStringLiteral("usd"));
  route({{"POST /portal/login", ok(R"({"token":"tok-c","user":)" + kCustomer + "}")}});
  EXPECT_TRUE(
      await(auth_->portalLogin(QStringLiteral(" 0944 "), QStringLiteral(" 123 "), QStringLiteral(" w1 "))));
  EXPECT_EQ(bodyOf(0), obj(R"({"workshop_code":"w1","plate_number":"123","phone":"0944"})"));
  EXPECT_TRUE(auth_->state().isCustomer());
  EXPECT_EQ(session()->token(), QStringLiteral("tok-c"));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));

  route({{"POST /portal/login", ok(R"({"token":"","user":)" + kCustomer + "}")}});
  EXPECT_FALSE(await(auth_->portalLogin(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"))));
  EXPECT_EQ(auth_->state().error, AuthController::missingPortalTokenMessage());
  EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
}

TEST_F(AuthControllerTest, RestoreWithoutAWholeStoredSessionSignsOutWithoutARequestAndClearsIt) {
  AppFormatters::setActiveCurrency(QStringLiteral("usd"));
  struct Case {
    const char* token;  // null: absent
    const char* user;   // raw stored text, null: absent
  };
  const Case cases[] = {
      {nullptr, nullptr}, {"t", nullptr}, {nullptr, "{\"id\":1}"}, {"", "{\"id\":1}"}, {"t", "[]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.token ? c.token : "(none)") << " / "
                                    << (c.user ? c.user : "(none)"));
    await(session()->clearSession());
    if (c.token) await(fixture_.store()->setString(SessionStorage::tokenKey(), QString::fromUtf8(c.token)));
    if (c.user) await(fixture_.store()->setString(SessionStorage::userKey(), QString::fromUtf8(c.user)));
    await(auth_->restoreSession());
    EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
    EXPECT_EQ(auth_->state().error, std::nullopt);
    // What is left of the session is of no use: nothing of it stays stored.
    EXPECT_EQ(fixture_.store()->string(SessionStorage::tokenKey()), std::nullopt);
    EXPECT_EQ(fixture_.store()->string(SessionStorage::userKey()), std::nullopt);
  }
  EXPECT_TRUE(server_.requests().isEmpty());
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));
}

TEST_F(AuthControllerTest, RestoreAsksTheServiceWhoIsSignedIn) {
  // Staff: /me, the fresh record replaces the stored one, the token stays.
  await(session()->saveSession(QStringLiteral("tok-s"), obj(kOtherBranch)));
  route({{"GET /me", ok(kStaff)}});
  await(auth_->restoreSession());
  EXPECT_EQ(sent(), QList<QByteArray>{"GET /me"});
  EXPECT_EQ(server_.requests().first().header("authorization"), "Bearer tok-s");
  EXPECT_EQ(auth_->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth_->state().user, obj(kStaff));
  EXPECT_EQ(session()->user(), obj(kStaff));
  EXPECT_EQ(session()->token(), QStringLiteral("tok-s"));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("usd"));

  // A car owner: /portal/session, never /me.
  server_.clearRequests();
  await(session()->saveSession(QStringLiteral("tok-c"), obj(kCustomer)));
  route({{"GET /portal/session", ok(kCustomer)}});
  await(auth_->restoreSession());
  EXPECT_EQ(sent(), QList<QByteArray>{"GET /portal/session"});
  EXPECT_TRUE(auth_->state().isCustomer());
}

TEST_F(AuthControllerTest, AFailedRestoreClearsTheStoredSession) {
  const std::pair<const char*, ScriptedReply> cases[] = {
      {"rejected", ScriptedReply::json(401, R"({"success":false,"message":"انتهت الجلسة"})")},
      {"incomplete reply", ok("[]")},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    await(session()->saveSession(QStringLiteral("tok"), obj(kStaff)));  // a workshop in dollars
    server_.reply(reply);
    await(auth_->restoreSession());
    EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));
    EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
    EXPECT_EQ(auth_->state().error, std::nullopt);
    EXPECT_FALSE(session()->token().has_value());
    EXPECT_FALSE(session()->user().has_value());
  }
}

TEST(AuthControllerOffline, RestoreWhileTheServiceIsUnreachableSignsOut) {
  test::ClientFixture offline;
  offline.start(QStringLiteral("http://127.0.0.1:9/api/index.php"));
  await(offline.session()->saveSession(QStringLiteral("tok"), obj(kStaff)));
  AuthController* auth = offline.container().read(authProvider);
  await(auth->restoreSession());
  EXPECT_EQ(auth->state().status, AuthStatus::unauthenticated);
  EXPECT_EQ(auth->state().error, std::nullopt);
  EXPECT_FALSE(offline.session()->token().has_value());
}

TEST_F(AuthControllerTest, LogoutTellsTheServiceAndClearsEverything) {
  signInAsStaff();
  route({{"POST /logout", ScriptedReply::json(500, R"({"success":false,"message":"x"})")}});  // ignored
  await(auth_->logout());
  EXPECT_EQ(sent(), QList<QByteArray>{"POST /logout"});
  EXPECT_EQ(server_.requests().first().body, "{}");
  EXPECT_EQ(server_.requests().first().header("x-auth-token"), "tok-staff");
  AuthState out;
  out.status = AuthStatus::unauthenticated;
  EXPECT_EQ(auth_->state(), out);
  EXPECT_FALSE(session()->token().has_value());
  EXPECT_FALSE(session()->user().has_value());
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));

  // A car owner signs out without calling /logout.
  route({{"POST /portal/login", ok(R"({"token":"tok-c","user":)" + kCustomer + "}")}});
  await(auth_->portalLogin(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")));
  server_.clearRequests();
  await(auth_->logout());
  EXPECT_TRUE(server_.requests().isEmpty());
  EXPECT_FALSE(session()->token().has_value());
  EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
}

TEST_F(AuthControllerTest, SwitchBranch) {
  signInAsStaff();
  route({{"POST /branches/switch", ok(R"({"token":"tok-b2","user":)" + kOtherBranch + "}")}});
  EXPECT_TRUE(await(auth_->switchBranch(2)));
  EXPECT_EQ(server_.requests().first().body, R"({"workshop_id":2})");
  EXPECT_EQ(auth_->state().user, obj(kOtherBranch));
  EXPECT_EQ(session()->token(), QStringLiteral("tok-b2"));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));
  for (const AuthState& s : states_) EXPECT_FALSE(s.isLoading);  // no loading flag

  // Without a token in the reply the stored one stays.
  route({{"POST /branches/switch", ok(R"({"token":null,"user":)" + kStaff + "}")}});
  EXPECT_TRUE(await(auth_->switchBranch(1)));
  EXPECT_EQ(session()->token(), QStringLiteral("tok-b2"));
  EXPECT_EQ(session()->user(), obj(kStaff));

  route({{"POST /branches/switch", ScriptedReply::json(403, R"({"success":false,"message":"غير مسموح"})")}});
  EXPECT_FALSE(await(auth_->switchBranch(3)));
  EXPECT_EQ(auth_->state().error, QStringLiteral(u"غير مسموح"));
  EXPECT_EQ(auth_->state().status, AuthStatus::authenticated);
  EXPECT_EQ(auth_->state().user, obj(kStaff));
}

TEST_F(AuthControllerTest, UpdateProfile) {
  signInAsStaff();
  struct Case {
    ProfileUpdate changes;
    const char* body;
  };
  const Case cases[] = {
      {{QStringLiteral(" ن "), QStringLiteral(" a@b.c "), QStringLiteral(" u2 "), QStringLiteral(" p w "),
        QStringLiteral(u"دولار")},
       R"({"name":"ن","email":"a@b.c","username":"u2","password":" p w ","currency":"usd"})"},
      {{QString(), QString(), QStringLiteral("  "), QStringLiteral("   "), QStringLiteral("SYP")},
       R"({"name":"","email":"","currency":"syp"})"},
      {{QString(), QString(), QString(), QStringLiteral("secret"), QString()},
       R"({"name":"","email":"","password":"secret"})"},
  };
  route({{"PUT /me", ok(kStaff)}});
  for (const Case& c : cases) {
    server_.clearRequests();
    EXPECT_TRUE(await(auth_->updateProfile(c.changes)));
    EXPECT_EQ(bodyOf(0), obj(c.body)) << c.body;
  }
  EXPECT_EQ(session()->token(), QStringLiteral("tok-staff"));

  // A new token in the reply is stored, and the record is kept without it.
  QJsonObject withToken = obj(kOtherBranch);
  withToken.insert(QStringLiteral("token"), QStringLiteral("tok-new"));
  route({{"PUT /me", ok(QJsonDocument(withToken).toJson(QJsonDocument::Compact))}});
  EXPECT_TRUE(await(auth_->updateProfile({})));
  EXPECT_EQ(session()->token(), QStringLiteral("tok-new"));
  EXPECT_EQ(session()->user(), obj(kOtherBranch));
  EXPECT_EQ(auth_->state().user, obj(kOtherBranch));
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));

  route({{"PUT /me", ScriptedReply::json(422, R"({"success":false,"message":"البريد مستخدم"})")}});
  EXPECT_FALSE(await(auth_->updateProfile({})));
  EXPECT_EQ(auth_->state().error, QStringLiteral(u"البريد مستخدم"));
  EXPECT_EQ(auth_->state().status, AuthStatus::authenticated);
}

TEST_F(AuthControllerTest, RefreshAppliesAFreshRecordOnlyIfNothingChangedMeanwhile) {
  signInAsStaff();
  QJsonObject renamed = obj(kStaff);
  renamed.insert(QStringLiteral("workshop_name"), QStringLiteral(u"الفرع الجديد"));
  route({{"GET /me", ok(QJsonDocument(renamed).toJson(QJsonDocument::Compact))}});
  await(auth_->refreshWorkshopSession());
  EXPECT_EQ(auth_->state().user, renamed);
  EXPECT_EQ(session()->user(), obj(kStaff));  // replaceUser does not write the stored session

  // The reply arrives after a branch switch: the new branch's user stays.
  route({{"GET /me", ScriptedReply::never()},
         {"POST /branches/switch", ok(R"({"token":"tok-b2","user":)" + kOtherBranch + "}")}});
  auto refresh = auth_->refreshWorkshopSession();
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 1; }));
  ASSERT_TRUE(await(auth_->switchBranch(2)));
  server_.releaseHeld(ok(kStaff));
  await(std::move(refresh));
  EXPECT_EQ(auth_->state().user, obj(kOtherBranch));

  // ... or after a sign-out.
  route({{"GET /me", ScriptedReply::never()}, {"POST /logout", ok("null")}});
  refresh = auth_->refreshWorkshopSession();
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 1; }));
  await(auth_->logout());
  server_.releaseHeld(ok(kStaff));
  await(std::move(refresh));
  EXPECT_EQ(auth_->state().status, AuthStatus::unauthenticated);
  EXPECT_EQ(auth_->state().user, std::nullopt);
}

TEST_F(AuthControllerTest, RefreshIsOnlyForSignedInStaffAndPassesFailuresOn) {
  await(auth_->refreshWorkshopSession());  // not signed in
  route({{"POST /login", ok(R"({"token":"t","user":{"id":1,"role":"platform_admin"}})")}});
  await(auth_->login(QStringLiteral("op"), QStringLiteral("pw")));
  server_.clearRequests();
  await(auth_->refreshWorkshopSession());  // the operator
  EXPECT_TRUE(server_.requests().isEmpty());

  signInAsStaff();
  route({{"GET /me", ScriptedReply::json(500, R"({"success":false,"message":"عطل"})")}});
  EXPECT_THROW(await(auth_->refreshWorkshopSession()), ApiException);
  EXPECT_EQ(auth_->state().user, obj(kStaff));
}

TEST_F(AuthControllerTest, ReplaceUserSetsTheCurrencyButNotTheStoredSession) {
  signInAsStaff();
  auth_->replaceUser(obj(kOtherBranch));
  EXPECT_EQ(auth_->state().user, obj(kOtherBranch));
  EXPECT_EQ(auth_->state().status, AuthStatus::authenticated);
  EXPECT_EQ(AppFormatters::activeCurrency(), QStringLiteral("syp"));
  EXPECT_EQ(session()->user(), obj(kStaff));
}

TEST_F(AuthControllerTest, ANewIdentityLeavesNoDataOfThePreviousOne) {
  signInAsStaff();
  route({{"GET /customers", ok(R"([{"id":1,"name":"عميل سامر"}])")}, {"POST /logout", ok("null")}});
  CrudController* customers = fixture_.container().read(customersProvider);
  await(customers->fetch());
  ASSERT_EQ(customers->state().items.size(), 1);
  const auto oldAlive = customers->aliveToken();

  await(auth_->logout());
  CrudController* afterLogout = fixture_.container().read(customersProvider);
  EXPECT_TRUE(afterLogout->state().items.isEmpty());
  EXPECT_FALSE(oldAlive);

  // Someone else signs in on the same machine: still nothing of the first user anywhere.
  route({{"POST /login",
          ok(R"({"token":"tok-2","user":{"id":77,"role":"staff","job_role":"مدير","workshop_id":5}})")}});
  ASSERT_TRUE(await(auth_->login(QStringLiteral("other"), QStringLiteral("pw"))));
  CrudController* second = fixture_.container().read(customersProvider);
  EXPECT_NE(second, afterLogout);
  EXPECT_TRUE(second->state().items.isEmpty());
  EXPECT_EQ(session()->user().value().value(QStringLiteral("id")).toInt(), 77);

  // A refresh of the same user in the same workshop keeps the providers.
  auth_->replaceUser(auth_->state().user.value());
  EXPECT_EQ(fixture_.container().read(customersProvider), second);
}

TEST(AuthStateDerived, RolesJobsAndRights) {
  struct Case {
    const char* user;  // JSON, or null for no user
    bool admin, customer;
    const char16_t* job;
    bool manager, financials, mutateCustomers, mutateEmployees;
  };
  const Case cases[] = {
      {nullptr, false, false, u"فني", false, false, false, false},
      {R"({"role":"platform_admin"})", true, false, u"فني", false, true, true, true},
      {R"({"role":"platform_admin","job_role":"مدير"})", true, false, u"مدير", false, true, true, true},
      {R"({"role":"customer"})", false, true, u"فني", false, false, false, false},
      {R"({"role":"staff","job_role":"مدير"})", false, false, u"مدير", true, true, true, true},
      {R"({"role":"staff","job_role":" محاسب "})", false, false, u"محاسب", false, true, true, false},
      {R"({"role":"staff","job_role":"فني"})", false, false, u"فني", false, false, false, false},
      {R"({"role":"staff","job_role":"موظف"})", false, false, u"موظف", false, false, true, false},
      {R"({"role":"staff","job_role":"boss"})", false, false, u"فني", false, false, false, false},
      {R"({"role":"staff","job_role":null})", false, false, u"فني", false, false, false, false},
      {R"({"role":"Platform_Admin"})", false, false, u"فني", false, false, false, false},
      {R"({"role":1,"job_role":5})", false, false, u"فني", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user : "no user");
    AuthState s;
    s.status = AuthStatus::authenticated;
    if (c.user) s.user = obj(c.user);
    EXPECT_EQ(s.isPlatformAdmin(), c.admin);
    EXPECT_EQ(s.isCustomer(), c.customer);
    EXPECT_EQ(s.jobRole(), QString::fromUtf16(c.job));
    EXPECT_EQ(s.isWorkshopManager(), c.manager);
    EXPECT_EQ(s.canViewFinancials(), c.financials);
    EXPECT_EQ(s.canMutatePath(QStringLiteral("/customers/3")), c.mutateCustomers);
    EXPECT_EQ(s.canMutatePath(QStringLiteral("/employees")), c.mutateEmployees);
  }
}

TEST(AuthStateDerived, CopyWith) {
  AuthState s;
  s.status = AuthStatus::unauthenticated;
  s.error = QStringLiteral("e");
  s.challenge = QStringLiteral("c");
  s.verification = QJsonObject{{QStringLiteral("ticket"), QStringLiteral("t")}};
  const AuthState same = s.copyWith({});
  EXPECT_EQ(same, s);
  const AuthState cleared =
      s.copyWith({.error = QStringLiteral("new"), .isLoading = true, .clearError = true});
  EXPECT_EQ(cleared.error, std::nullopt);  // clearError wins over a given error
  EXPECT_TRUE(cleared.isLoading);
  EXPECT_EQ(cleared.challenge, QStringLiteral("c"));
  const AuthState secure = s.copyWith({.clearSecurity = true});
  EXPECT_EQ(secure.challenge, std::nullopt);
  EXPECT_EQ(secure.verification, std::nullopt);
  EXPECT_EQ(secure.error, QStringLiteral("e"));
}

}  // namespace
}  // namespace kivo
