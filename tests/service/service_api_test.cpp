// The workshop service over HTTP, on each database engine: envelope and statuses, set-up, sign-in,
// sessions, branches, job rules, workshop access, the second factor, browser verification,
// throttling, the customer portal, push binding, and secrets never kept in the clear.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <liboath/oath.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QUrl>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "core/crypto.h"
#include "domain/job_access.h"
#include "domain/scope.h"
#include "domain/workshops.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
namespace jobs = kivo::service::jobs;

// Runs the workshop service as a separate process and checks its HTTP replies, its log and the
// rows it leaves in the database, with one fresh ServiceFixture per test. Above the tests sit the
// job names as the service reports them, START_SERVICE, expectFailure for the shape of every
// refusal, and credentials for login bodies. Tests set state either through the API or by calling
// the domain functions on f.db() directly. Every token, password and code a test sees is added to
// f.secrets(), which expectNoSecretInClear later searches for. The last group covers secrets at
// rest, a stop that arrives during a half-received request, and demonstration seeding.
const QString kManager = QStringLiteral("مدير");
const QString kAccountant = QStringLiteral("محاسب");
const QString kTechnician = QStringLiteral("فني");
const QString kEmployee = QStringLiteral("موظف");

// The macro expands to plain statements, so it works only inside a test body. The engine check
// runs first, and then ASSERT_TRUE returns from the test with the fixture's error if the service
// fails to start.
#define START_SERVICE(fixture) \
  KIVO_REQUIRE_ENGINE();       \
  ASSERT_TRUE((fixture).start()) << (fixture).error().toStdString()

// A failure reply: the envelope with success false and an Arabic message, nothing of a library.
void expectFailure(const ApiReply& r, int status) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_FALSE(r.success()) << r.body;
  // The envelope keeps its data key even when the call fails.
  EXPECT_TRUE(r.envelope.contains(QStringLiteral("data"))) << r.body;
  EXPECT_TRUE(kivo::test::hasArabic(r.message())) << r.body;
  // Four or more Latin letters in a row count as leaked library or English text, while shorter
  // runs pass. The pattern is static, so it is compiled once.
  static const QRegularExpression latinWords(QStringLiteral("[A-Za-z]{4,}"));
  EXPECT_FALSE(latinWords.match(r.message()).hasMatch()) << r.body;
}

// Returns whole seconds since the epoch, the unit passed to kivo::test::totpCode in these tests.
qint64 nowSeconds() {
  return QDateTime::currentSecsSinceEpoch();
}

QJsonObject credentials(const QString& username, const QString& password, const QString& slug = {}) {
  QJsonObject o{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
  // An empty slug leaves workshop_slug out of the body. Without a code only the operator can sign
  // in, as the sign-in tests show.
  if (!slug.isEmpty()) o.insert(QStringLiteral("workshop_slug"), slug);
  return o;
}

// ---------------------------------------------------------------------------------------------

TEST(Envelope, EveryRefusalHasItsStatusAndAnArabicMessage) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("alpha"));
  // The technician's token drives the case where a job is refused.
  const QString tech = f.signIn(w, kTechnician);
  ASSERT_FALSE(tech.isEmpty());
  const auto c = f.client();

  struct Case {
    const char* what;
    ApiReply reply;
    int status;
  };
  // Two mebibytes of x, large enough for the service to answer 413.
  const std::string oversized(2 * 1024 * 1024, 'x');
  // Every request runs while the array is built, so each reply is already in hand when the loop
  // checks it. c.raw takes the full path and extra headers, while get and post take the route that
  // follows /api/index.php.
  const Case cases[] = {
      {"unknown route", c.get("/no-such-route"), 404},
      {"outside the entry point", c.raw("GET", "/index.html", ""), 404},
      {"entry point alone", c.raw("GET", "/api/index.php", ""), 404},
      {"wrong method", c.get("/login"), 405},
      {"body is an array", c.raw("POST", "/api/index.php/login", "[1,2]"), 400},
      {"body is not JSON", c.raw("POST", "/api/index.php/login", "username=a"), 400},
      {"missing field", c.post("/login", {{QStringLiteral("password"), QStringLiteral("x")}}), 422},
      {"field of the wrong kind",
       c.post("/login", {{QStringLiteral("username"), QJsonArray{1}},
                         {QStringLiteral("password"), QStringLiteral("x")}}),
       422},
      {"not signed in", c.get("/me"), 401},
      {"unknown token", c.get("/me", QStringLiteral("0123456789abcdef")), 401},
      {"job refuses", c.post("/branches", {{QStringLiteral("name"), QStringLiteral("x")}}, tech), 403},
      {"oversized body", c.raw("POST", "/api/index.php/login", oversized), 413},
      {"chunked body", c.raw("POST", "/api/index.php/login", "{}", {{"Transfer-Encoding", "chunked"}}), 411},
  };
  // SCOPED_TRACE labels each case, so a wrong status names the request that caused it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectFailure(k.reply, k.status);
  }
  // cases[3] is the wrong-method reply and cases[6] the missing-field one, so reordering the array
  // would aim these checks at other replies. The 405 names POST as the only method allowed on
  // /login.
  EXPECT_EQ(cases[3].reply.header("Allow"), "POST");
  EXPECT_EQ(cases[6].reply.data().value(QStringLiteral("field")).toString(), QStringLiteral("username"));
  EXPECT_TRUE(cases[6].reply.message().contains(QStringLiteral("اسم المستخدم")));

  // The token is read from either header.
  EXPECT_EQ(c.raw("GET", "/api/index.php/me", "", {{"X-Auth-Token", tech.toStdString()}}).status, 200);
  // The usual client call reads /me with the same token, and the success envelope also carries a
  // message key.
  const ApiReply ok = c.get("/me", tech);
  EXPECT_TRUE(ok.success());
  EXPECT_TRUE(ok.envelope.contains(QStringLiteral("message")));

  // One log line per request, with the route pattern, never the path's own text. The line is written once
  // the reply is out, so the last one may still be on its way.
  const QRegularExpression meLine(QStringLiteral("\\] GET /me 200 [0-9.]+ ms"));
  QString log = f.process().log();
  // Reads the log up to 250 times, 20 ms apart, which is about five seconds, before the final
  // check.
  for (int i = 0; i < 250 && !log.contains(meLine); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = f.process().log();
  }
  EXPECT_TRUE(log.contains(meLine));
  // The unknown route is logged with - in place of a pattern, and its own path text never appears
  // in the log.
  EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("\\] GET - 404 [0-9.]+ ms"))));
  EXPECT_FALSE(log.contains(QStringLiteral("no-such-route")));
}

TEST(Setup, CreatesTheOperatorOnceThenSaysNotNeeded) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto c = f.client();
  // A new database reports that set-up is needed.
  EXPECT_TRUE(c.get("/setup").data().value(QStringLiteral("needed")).toBool());

  const ApiReply shortPassword =
      c.post("/setup", {{QStringLiteral("name"), QStringLiteral("مدير")},
                        {QStringLiteral("username"), QStringLiteral("operator")},
                        {QStringLiteral("password"), QStringLiteral("123456789")}});
  // The nine-character password is refused with 422 naming the password field. Set-up stays
  // needed, so nothing was stored.
  expectFailure(shortPassword, 422);
  EXPECT_EQ(shortPassword.data().value(QStringLiteral("field")).toString(), QStringLiteral("password"));
  EXPECT_TRUE(c.get("/setup").data().value(QStringLiteral("needed")).toBool());

  // setupOperator returns the password it used, which the sign-in below needs.
  const QString password = f.setupOperator();
  EXPECT_FALSE(c.get("/setup").data().value(QStringLiteral("needed")).toBool());
  // From now on set-up answers 409, even with a twelve-character password.
  expectFailure(c.post("/setup", {{QStringLiteral("name"), QStringLiteral("آخر")},
                                  {QStringLiteral("username"), QStringLiteral("intruder")},
                                  {QStringLiteral("password"), QStringLiteral("0123456789ab")}}),
                409);

  const QString token = f.signIn(QStringLiteral("OPERATOR"), password);  // names compare without case
  ASSERT_FALSE(token.isEmpty());
  const QJsonObject me = c.get("/me", token).data();
  // The operator has role platform_admin and a null workshop_id.
  EXPECT_EQ(me.value(QStringLiteral("role")).toString(), QStringLiteral("platform_admin"));
  EXPECT_TRUE(me.value(QStringLiteral("workshop_id")).isNull());
  // The operator is no workshop user: workshop actions refuse it.
  expectFailure(
      c.post("/branches",
             {{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("slug"), QStringLiteral("xx")}},
             token),
      403);
}

TEST(SignIn, ManagerSessionBranchesAndLogout) {
  ServiceFixture f;
  START_SERVICE(f);
  // The workshop is created with currency usd, which /me must report back.
  const auto w = f.createWorkshop(QStringLiteral("alsham"), QStringLiteral("usd"));
  const auto c = f.client();

  // A wrong password and an unknown code both fail with 401. Without a code the login is treated
  // as an operator's, and boss is not one.
  expectFailure(
      c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("wrong-password"), w.slug)), 401);
  expectFailure(
      c.post("/login", credentials(QStringLiteral("boss"), w.manager().password, QStringLiteral("nowhere"))),
      401);
  expectFailure(c.post("/login", credentials(QStringLiteral("boss"), w.manager().password)),
                401);  // not an operator

  // Spaces around the username, a different case in it and a capitalised code still sign in, so
  // these are trimmed or compared without case.
  const ApiReply login =
      c.post("/login", credentials(QStringLiteral(" Boss "), w.manager().password, QStringLiteral("ALSHAM")));
  ASSERT_EQ(login.status, 200) << login.body;
  const QString token = login.data().value(QStringLiteral("token")).toString();
  EXPECT_GE(token.size(), 32);  // at least 128 random bits
  // Registered so that a scan with expectNoSecretInClear would look for this token.
  f.secrets() << token;

  const QJsonObject me = c.get("/me", token).data();
  // Only the presence of each key is checked, not its value.
  for (const char* key :
       {"id", "name", "username", "email", "role", "job_role", "workshop_id", "workshop_name",
        "workshop_phone", "workshop_email", "currency", "branches", "plan"}) {
    EXPECT_TRUE(me.contains(QString::fromLatin1(key))) << key;
  }
  EXPECT_EQ(me.value(QStringLiteral("job_role")).toString(), kManager);
  EXPECT_EQ(me.value(QStringLiteral("workshop_id")).toInteger(), w.id);
  EXPECT_EQ(me.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  // createWorkshop puts the workshop on the plan with code professional.
  EXPECT_EQ(me.value(QStringLiteral("plan")).toObject().value(QStringLiteral("code")).toString(),
            QStringLiteral("professional"));
  EXPECT_EQ(me.value(QStringLiteral("branches")).toArray().size(), 1);

  // A branch, then a switch to it: a new token, the old one ends.
  const ApiReply badSlug = c.post(
      "/branches",
      {{QStringLiteral("name"), QStringLiteral("فرع")}, {QStringLiteral("slug"), QStringLiteral("فرع")}},
      token);
  // A slug of Arabic letters is refused as invalid with the slug field named. Reusing the
  // workshop's own slug is refused as taken with 409.
  expectFailure(badSlug, 422);
  EXPECT_EQ(badSlug.data().value(QStringLiteral("field")).toString(), QStringLiteral("slug"));
  expectFailure(
      c.post("/branches", {{QStringLiteral("name"), QStringLiteral("فرع")}, {QStringLiteral("slug"), w.slug}},
             token),
      409);
  // A null phone is accepted for a new branch.
  const ApiReply branch = c.post("/branches",
                                 {{QStringLiteral("name"), QStringLiteral("فرع المزة")},
                                  {QStringLiteral("slug"), QStringLiteral("alsham-mezzeh")},
                                  {QStringLiteral("phone"), QJsonValue::Null}},
                                 token);
  ASSERT_EQ(branch.status, 200) << branch.body;
  const qint64 branchId = branch.data().value(QStringLiteral("id")).toInteger();
  // The branch list for the manager's session grows from one to two.
  EXPECT_EQ(c.get("/me", token).data().value(QStringLiteral("branches")).toArray().size(), 2);

  // The switch returns a new token whose user is on the branch. The earlier token is then refused
  // with 401, and the new one shows the branch's name as workshop_name.
  const ApiReply switched = c.post("/branches/switch", {{QStringLiteral("workshop_id"), branchId}}, token);
  ASSERT_EQ(switched.status, 200) << switched.body;
  const QString branchToken = switched.data().value(QStringLiteral("token")).toString();
  f.secrets() << branchToken;
  EXPECT_NE(branchToken, token);
  EXPECT_EQ(switched.data()
                .value(QStringLiteral("user"))
                .toObject()
                .value(QStringLiteral("workshop_id"))
                .toInteger(),
            branchId);
  expectFailure(c.get("/me", token), 401);
  EXPECT_EQ(c.get("/me", branchToken).data().value(QStringLiteral("workshop_name")).toString(),
            QStringLiteral("فرع المزة"));

  // The manager may also sign in straight to the branch by its code; other staff only to their own.
  EXPECT_FALSE(
      f.signIn(QStringLiteral("boss"), w.manager().password, QStringLiteral("alsham-mezzeh")).isEmpty());
  // The manager can sign in directly to the branch. The accountant of the parent workshop is
  // refused there with 403 rather than 401.
  expectFailure(c.post("/login", credentials(QStringLiteral("accountant"), w.staff.at(kAccountant).password,
                                             QStringLiteral("alsham-mezzeh"))),
                403);

  // Logout ends the branch session at once.
  ASSERT_EQ(c.post("/logout", {}, branchToken).status, 200);
  expectFailure(c.get("/me", branchToken), 401);
}

TEST(Access, JobsManagersAndOtherWorkshopsAreRefused) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto a = f.createWorkshop(QStringLiteral("first"));
  const auto b = f.createWorkshop(QStringLiteral("second"));
  const auto c = f.client();
  const QString managerA = f.signIn(a, kManager);
  const QString managerB = f.signIn(b, kManager);
  ASSERT_FALSE(managerA.isEmpty());
  ASSERT_FALSE(managerB.isEmpty());
  // Workshop b gains a branch coded second-2. Workshop a's manager later tries its id and its
  // code, and both must fail.
  const qint64 branchOfB = c.post("/branches",
                                  {{QStringLiteral("name"), QStringLiteral("فرع ب")},
                                   {QStringLiteral("slug"), QStringLiteral("second-2")}},
                                  managerB)
                               .data()
                               .value(QStringLiteral("id"))
                               .toInteger();
  ASSERT_GT(branchOfB, 0);

  // Only the manager creates and switches branches; every other job is refused, whatever it sends.
  for (const QString& job : {kAccountant, kTechnician, kEmployee}) {
    // Each of the three other jobs gets the same checks, and the trace names the one that failed.
    SCOPED_TRACE(job.toStdString());
    const QString token = f.signIn(a, job);
    ASSERT_FALSE(token.isEmpty());
    expectFailure(c.post("/branches",
                         {{QStringLiteral("name"), QStringLiteral("x")},
                          {QStringLiteral("slug"), QStringLiteral("x-x")}},
                         token),
                  403);
    // Even a switch to its own workshop is refused for these jobs, so the refusal depends on the
    // job alone.
    expectFailure(c.post("/branches/switch", {{QStringLiteral("workshop_id"), a.id}}, token), 403);
    expectFailure(c.put("/me", {{QStringLiteral("password"), QStringLiteral("another-password")}}, token),
                  403);
    // Reading one's own record still works and shows the job and the single branch of workshop a.
    const QJsonObject me = c.get("/me", token).data();
    EXPECT_EQ(me.value(QStringLiteral("job_role")).toString(), job);
    EXPECT_EQ(me.value(QStringLiteral("branches")).toArray().size(), 1);
  }

  // Another workshop's branch is answered like one that does not exist.
  const ApiReply foreign = c.post("/branches/switch", {{QStringLiteral("workshop_id"), branchOfB}}, managerA);
  // No workshop in this database has id 999999, so matching messages show that a foreign branch is
  // indistinguishable from a missing one.
  const ApiReply missing = c.post("/branches/switch", {{QStringLiteral("workshop_id"), 999999}}, managerA);
  expectFailure(foreign, 404);
  EXPECT_EQ(foreign.message(), missing.message());
  // The refused switch leaves manager A on workshop a.
  EXPECT_EQ(c.get("/me", managerA).data().value(QStringLiteral("workshop_id")).toInteger(), a.id);
  // A workshop's branch code does not sign in another workshop's users.
  expectFailure(
      c.post("/login", credentials(QStringLiteral("boss"), a.manager().password, QStringLiteral("second-2"))),
      401);
  // Every workshop's own record lists only its own branches.
  for (const auto& branchEntry : c.get("/me", managerA).data().value(QStringLiteral("branches")).toArray()) {
    // None of the branch ids in A's list is B's branch.
    EXPECT_NE(branchEntry.toObject().value(QStringLiteral("id")).toInteger(), branchOfB);
  }

  // Portal sessions are accepted by portal routes only, and staff sessions never there.
  const auto customer = f.createCustomer(a, a.id, QStringLiteral("111222"), QStringLiteral("0944555666"));
  // The portal signs in with the workshop's slug as code and the customer's plate and phone.
  const ApiReply portal = c.post("/portal/login", {{QStringLiteral("workshop_code"), a.slug},
                                                   {QStringLiteral("plate_number"), customer.plate},
                                                   {QStringLiteral("phone"), customer.phone}});
  const QString portalToken = portal.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(portalToken.isEmpty()) << portal.body;
  // Both sides give 403 rather than 401: the tokens are real and are only used on the wrong kind
  // of route.
  expectFailure(c.get("/me", portalToken), 403);
  expectFailure(c.get("/security/mfa", portalToken), 403);
  expectFailure(c.get("/portal/session", managerA), 403);
}

TEST(Profile, ManagerChangesPasswordAndCurrencyOperatorItsDetails) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("gamma"));
  const auto c = f.client();
  const QString first = f.signIn(w, kManager);
  // A second session of the same manager shows that a password change ends sessions other than the
  // one making it.
  const QString second = f.signIn(w, kManager);
  ASSERT_FALSE(second.isEmpty());

  // A workshop manager changing only the name gets 403.
  expectFailure(c.put("/me", {{QStringLiteral("name"), QStringLiteral("اسم آخر")}}, first), 403);
  // An eight-character password ending in a space and the currency eur are both refused with 422.
  expectFailure(c.put("/me", {{QStringLiteral("password"), QStringLiteral("1234567 ")}}, first), 422);
  expectFailure(c.put("/me", {{QStringLiteral("currency"), QStringLiteral("eur")}}, first), 422);

  // An empty name and email pass alongside the currency. USD comes back as usd, and no token is
  // returned because the password is unchanged.
  const ApiReply currency = c.put("/me",
                                  {{QStringLiteral("name"), QString()},
                                   {QStringLiteral("email"), QString()},
                                   {QStringLiteral("currency"), QStringLiteral("USD")}},
                                  first);
  ASSERT_EQ(currency.status, 200) << currency.body;
  EXPECT_EQ(currency.data().value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_FALSE(currency.data().contains(QStringLiteral("token")));

  const QString newPassword = QStringLiteral("new-pass-1");
  f.secrets() << newPassword;
  // The password change returns a fresh token, and both earlier tokens of this manager are refused
  // afterwards.
  const ApiReply changed = c.put("/me",
                                 {{QStringLiteral("name"), QString()},
                                  {QStringLiteral("email"), QString()},
                                  {QStringLiteral("password"), newPassword}},
                                 first);
  ASSERT_EQ(changed.status, 200) << changed.body;
  const QString renewed = changed.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(renewed.isEmpty());
  f.secrets() << renewed;
  expectFailure(c.get("/me", first), 401);
  expectFailure(c.get("/me", second), 401);  // every other session ends with the old password
  EXPECT_EQ(c.get("/me", renewed).status, 200);
  // signIn yields an empty token on a failed login, so the old password is refused and the new one
  // accepted.
  EXPECT_TRUE(f.signIn(QStringLiteral("boss"), w.manager().password, w.slug).isEmpty());
  EXPECT_FALSE(f.signIn(QStringLiteral("boss"), newPassword, w.slug).isEmpty());

  // The operator is set up afterwards and may change its own name and email, which the reply
  // echoes back.
  const QString operatorPassword = f.setupOperator();
  const QString op = f.signIn(QStringLiteral("operator"), operatorPassword);
  const ApiReply opSave = c.put("/me",
                                {{QStringLiteral("name"), QStringLiteral("سلمى")},
                                 {QStringLiteral("email"), QStringLiteral("salma@example.com")}},
                                op);
  ASSERT_EQ(opSave.status, 200) << opSave.body;
  EXPECT_EQ(opSave.data().value(QStringLiteral("email")).toString(), QStringLiteral("salma@example.com"));
  expectFailure(c.put("/me", {{QStringLiteral("password"), QStringLiteral("123456789")}}, op),
                422);  // operators need 10
}

TEST(WorkshopAccess, ClosedWorkshopsCannotSignInAndTheirSessionsStop) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("delta"));
  const auto customer = f.createCustomer(w, w.id, QStringLiteral("998877"), QStringLiteral("0944000111"));
  const auto c = f.client();
  // Platform access authorises the direct domain calls below.
  const auto platform = kivo::service::SystemAccess::platform();
  const QJsonObject portalLogin{{QStringLiteral("workshop_code"), w.slug},
                                {QStringLiteral("plate_number"), customer.plate},
                                {QStringLiteral("phone"), customer.phone}};

  // One row per closed state: the access value, whether the workshop is also archived, and a piece
  // of text the refusal message must contain.
  struct Case {
    const char* access;
    bool archived;
    const char* words;  // part of the refusal
  };
  const Case cases[] = {
      {"pending", false, "بانتظار التفعيل"}, {"blocked", false, "إيقاف وصول"}, {"active", true, "مؤرشفة"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.access);
    // Applying the case's access and then active, unarchived, reopens the workshop at the start of
    // each pass, whatever the previous pass left.
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QString::fromLatin1(k.access), false);
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QStringLiteral("active"), false);
    // Both sessions are opened while the workshop is open, so what follows acts on sessions that
    // already exist.
    const QString token = f.signIn(w, kEmployee);
    const QString portalToken =
        c.post("/portal/login", portalLogin).data().value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(portalToken.isEmpty());

    // Now the case's state and archive flag take effect while those sessions are live.
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QString::fromLatin1(k.access), k.archived);
    const ApiReply me = c.get("/me", token);
    // Live staff and portal sessions get 401, with the state's text for staff. New staff and
    // portal sign-ins get 403, and a wrong password still gets a plain 401.
    expectFailure(me, 401);
    EXPECT_TRUE(me.message().contains(QString::fromUtf8(k.words))) << me.body;
    expectFailure(c.get("/portal/session", portalToken), 401);
    const ApiReply again =
        c.post("/login", credentials(w.staff.at(kEmployee).username, w.staff.at(kEmployee).password, w.slug));
    expectFailure(again, 403);
    EXPECT_TRUE(again.message().contains(QString::fromUtf8(k.words))) << again.body;
    expectFailure(c.post("/portal/login", portalLogin), 403);
    // A wrong password learns nothing about the workshop's state.
    expectFailure(
        c.post("/login", credentials(w.staff.at(kEmployee).username, QStringLiteral("not-it"), w.slug)), 401);

    // Opening it again does not bring the old sessions back.
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QStringLiteral("active"), false);
    // The old staff token stays refused after reactivation, so closing ended it for good.
    expectFailure(c.get("/me", token), 401);
  }
}

TEST(WorkshopAccess, ExpiredSubscriptionLeavesTheWorkshopReadOnly) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("epsilon"));
  const auto c = f.client();
  const QDate today = QDate::currentDate();
  // The start is 400 days and the end 35 days before today, so the end has passed on any day the
  // test runs. The dates go in as ISO strings.
  kivo::service::workshops::setSubscriptionDates(f.db(), kivo::service::SystemAccess::platform(), w.id,
                                                 today.addDays(-400).toString(Qt::ISODate),
                                                 today.addDays(-35).toString(Qt::ISODate));
  // Signing in still works after expiry.
  const QString token = f.signIn(w, kManager);
  ASSERT_FALSE(token.isEmpty());
  const QJsonObject me = c.get("/me", token).data();
  EXPECT_EQ(me.value(QStringLiteral("subscription_status")).toString(), QStringLiteral("expired"));
  // Creating a branch is a change, refused with 403 and the subscription's text.
  const ApiReply refused = c.post("/branches",
                                  {{QStringLiteral("name"), QStringLiteral("فرع")},
                                   {QStringLiteral("slug"), QStringLiteral("epsilon-2")}},
                                  token);
  expectFailure(refused, 403);
  EXPECT_TRUE(refused.message().contains(QStringLiteral("انتهى اشتراك الورشة")));
  // Reading the second-factor status and logging out still succeed with the same token.
  EXPECT_EQ(c.get("/security/mfa", token).status, 200);
  EXPECT_EQ(c.post("/logout", {}, token).status, 200);
}

TEST(SecondFactor, EnableThenSignInWithTotpAndRecoveryCodes) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("zeta"));
  const auto c = f.client();
  const QString password = w.manager().password;
  QString token = f.signIn(w, kManager);
  ASSERT_FALSE(token.isEmpty());

  // A new manager has the factor off with enrollment available. UnavailableWithoutAKeyFile shows
  // the case without the key.
  QJsonObject status = c.get("/security/mfa", token).data();
  EXPECT_FALSE(status.value(QStringLiteral("enabled")).toBool());
  EXPECT_TRUE(status.value(QStringLiteral("enrollment_available")).toBool());

  // Enrolling without a password is refused with 422. A wrong password is also refused with 422,
  // but names the password field.
  expectFailure(c.post("/security/mfa/enroll", {{QStringLiteral("code"), QString()}}, token), 422);
  const ApiReply wrongPassword =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), QStringLiteral("nope-nope")}, {QStringLiteral("code"), QString()}},
             token);
  expectFailure(wrongPassword, 422);
  EXPECT_EQ(wrongPassword.data().value(QStringLiteral("field")).toString(), QStringLiteral("password"));
  expectFailure(
      c.post("/security/mfa/enable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QStringLiteral("123456")}},
             token),
      409);  // nothing enrolled yet

  // Enrolling returns the secret and an otpauth URI that carries it, with six digits and a
  // 30-second period.
  const ApiReply enrolled =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QString()}}, token);
  ASSERT_EQ(enrolled.status, 200) << enrolled.body;
  const QString secret = enrolled.data().value(QStringLiteral("secret")).toString();
  const QString uri = enrolled.data().value(QStringLiteral("provisioning_uri")).toString();
  f.secrets() << secret;
  EXPECT_TRUE(uri.startsWith(QStringLiteral("otpauth://totp/"))) << uri.toStdString();
  EXPECT_TRUE(uri.contains(QStringLiteral("secret=") + secret));
  EXPECT_TRUE(uri.contains(QStringLiteral("digits=6")) && uri.contains(QStringLiteral("period=30")));

  // now - 300 is ten steps of 30 seconds in the past, so enable refuses that code with 422.
  const qint64 now = nowSeconds();
  expectFailure(c.post("/security/mfa/enable",
                       {{QStringLiteral("password"), password},
                        {QStringLiteral("code"), kivo::test::totpCode(secret, now - 300)}},
                       token),
                422);  // ten steps old
  // The current step's code turns the factor on. It is kept to show later that its step cannot be
  // used again.
  const QString enableCode = kivo::test::totpCode(secret, now);
  f.secrets() << enableCode;
  const ApiReply enabled =
      c.post("/security/mfa/enable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), enableCode}}, token);
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  // Enabling gives ten recovery codes, all registered as secrets, and a new token for the same
  // user. The previous token is then refused.
  const QJsonArray codes = enabled.data().value(QStringLiteral("recovery_codes")).toArray();
  ASSERT_EQ(codes.size(), 10);
  for (const auto& code : codes) f.secrets() << code.toString();
  const QString renewed = enabled.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(renewed.isEmpty());
  f.secrets() << renewed;
  EXPECT_EQ(enabled.data().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger(),
            w.manager().id);
  expectFailure(c.get("/me", token), 401);  // the session was replaced
  token = renewed;
  status = c.get("/security/mfa", token).data();
  EXPECT_TRUE(status.value(QStringLiteral("enabled")).toBool());
  // The status now counts ten unused recovery codes.
  EXPECT_EQ(status.value(QStringLiteral("recovery_codes_remaining")).toInt(), 10);

  // Sign-in now stops at a challenge; the code completes it, once.
  const auto challengeFor = [&] {
    const ApiReply r = c.post("/login", credentials(QStringLiteral("boss"), password, w.slug));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.data().value(QStringLiteral("mfa_required")).toBool());
    EXPECT_FALSE(r.data().contains(QStringLiteral("token")));
    const QString challenge = r.data().value(QStringLiteral("challenge")).toString();
    f.secrets() << challenge;
    return challenge;
  };
  // challengeFor signs in with the password and returns the challenge, checking that no token
  // comes before the second factor.
  QString challenge = challengeFor();
  // A wrong code and the already-used enable code both fail with 401, yet this same challenge
  // still completes below, so failures do not use it up.
  expectFailure(c.post("/login/mfa", {{QStringLiteral("challenge"), challenge},
                                      {QStringLiteral("code"), QStringLiteral("000000")}}),
                401);
  expectFailure(
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), enableCode}}),
      401);                                                         // a step already used
  const QString nextCode = kivo::test::totpCode(secret, now + 30);  // within one step of drift
  f.secrets() << nextCode;
  const ApiReply viaTotp =
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), nextCode}});
  ASSERT_EQ(viaTotp.status, 200) << viaTotp.body;
  f.secrets() << viaTotp.data().value(QStringLiteral("token")).toString();
  EXPECT_EQ(
      viaTotp.data().value(QStringLiteral("user")).toObject().value(QStringLiteral("job_role")).toString(),
      kManager);
  // The completed challenge cannot be completed a second time.
  expectFailure(
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), nextCode}}),
      401);

  // A recovery code works once, typed in any case and with spaces.
  const QString recovery = codes.at(0).toString();
  // The first recovery code, in capitals and padded with spaces, completes a new challenge, so it
  // is trimmed and compared without case. The same code then fails on a later challenge.
  challenge = challengeFor();
  const ApiReply viaRecovery = c.post(
      "/login/mfa",
      {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), u' ' + recovery.toUpper() + u' '}});
  ASSERT_EQ(viaRecovery.status, 200) << viaRecovery.body;
  f.secrets() << viaRecovery.data().value(QStringLiteral("token")).toString();
  challenge = challengeFor();
  expectFailure(
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), recovery}}),
      401);
  // One recovery code is spent, leaving nine.
  EXPECT_EQ(c.get("/security/mfa", token).data().value(QStringLiteral("recovery_codes_remaining")).toInt(),
            9);

  // New recovery codes replace the old ones; disabling with a recovery code turns the factor off.
  const ApiReply replaced = c.post(
      "/security/mfa/recovery-codes",
      {{QStringLiteral("password"), password}, {QStringLiteral("code"), codes.at(1).toString()}}, token);
  // Recovery code 1 authorises a new set of ten. Code 2 of the old set is then refused for
  // disabling, so the old set no longer counts.
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  const QJsonArray fresh = replaced.data().value(QStringLiteral("recovery_codes")).toArray();
  ASSERT_EQ(fresh.size(), 10);
  for (const auto& code : fresh) f.secrets() << code.toString();
  expectFailure(
      c.post("/security/mfa/disable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), codes.at(2).toString()}},
             token),
      422);
  // A code from the new set disables the factor and issues a new token, and afterwards the
  // password alone signs in.
  const ApiReply disabled = c.post(
      "/security/mfa/disable",
      {{QStringLiteral("password"), password}, {QStringLiteral("code"), fresh.at(0).toString()}}, token);
  ASSERT_EQ(disabled.status, 200) << disabled.body;
  const QString afterDisable = disabled.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(afterDisable.isEmpty());
  f.secrets() << afterDisable;
  EXPECT_FALSE(c.get("/security/mfa", afterDisable).data().value(QStringLiteral("enabled")).toBool());
  EXPECT_FALSE(f.signIn(QStringLiteral("boss"), password, w.slug).isEmpty());
}

TEST(SecondFactor, UnavailableWithoutAKeyFile) {
  ServiceProcess::Options options;
  // The service starts without its second-factor key file. The status then shows enrollment
  // unavailable, and enroll answers 409 even with the right password.
  options.withMfaKey = false;
  ServiceFixture f(options);
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("eta"));
  const QString token = f.signIn(w, kAccountant);
  const auto c = f.client();
  const QJsonObject status = c.get("/security/mfa", token).data();
  EXPECT_FALSE(status.value(QStringLiteral("enrollment_available")).toBool());
  EXPECT_FALSE(status.value(QStringLiteral("enabled")).toBool());
  expectFailure(c.post("/security/mfa/enroll",
                       {{QStringLiteral("password"), w.staff.at(kAccountant).password},
                        {QStringLiteral("code"), QString()}},
                       token),
                409);
}

TEST(BrowserVerification, RiskySignInNeedsTheBrowserPageFirst) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("theta"));
  const auto c = f.client();
  const QJsonObject right = credentials(QStringLiteral("boss"), w.manager().password, w.slug);
  // Three wrong passwords for boss. After them, the right password answers 428 with a verification
  // object instead of a token.
  for (int i = 0; i < 3; ++i)
    expectFailure(c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug)), 401);

  // Even the right password now needs the browser check.
  const ApiReply risky = c.post("/login", right);
  expectFailure(risky, 428);
  const QJsonObject data = risky.data();
  EXPECT_TRUE(data.value(QStringLiteral("verification_required")).toBool());
  // The verification object holds a ticket, a poll secret and the check page's URL, which uses
  // plain http on this service's own loopback address and port with no user info.
  const QJsonObject v = data.value(QStringLiteral("verification")).toObject();
  const QString ticket = v.value(QStringLiteral("ticket")).toString();
  const QString pollSecret = v.value(QStringLiteral("poll_secret")).toString();
  f.secrets() << ticket << pollSecret;
  const QUrl url(v.value(QStringLiteral("url")).toString());
  EXPECT_EQ(url.scheme(), QStringLiteral("http"));
  EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(url.port(), f.process().port());
  EXPECT_TRUE(url.userInfo().isEmpty());
  // The ticket and poll secret form both the body for the status route and the verification field
  // added to a login.
  const QJsonObject poll{{QStringLiteral("ticket"), ticket}, {QStringLiteral("poll_secret"), pollSecret}};

  // The status stays unverified until the page is passed, and a wrong poll secret for the ticket
  // is answered with 404.
  EXPECT_FALSE(c.post("/login/challenge/status", poll).data().value(QStringLiteral("verified")).toBool());
  expectFailure(c.post("/login/challenge/status", {{QStringLiteral("ticket"), ticket},
                                                   {QStringLiteral("poll_secret"), QStringLiteral("guess")}}),
                404);
  // Presenting the unverified ticket does not pass.
  QJsonObject withTicket = right;
  // The unverified ticket, attached to the right credentials, still gives 428.
  withTicket.insert(QStringLiteral("verification"), poll);
  expectFailure(c.post("/login", withTicket), 428);

  // The page: Arabic, right to left, a form whose token must come back.
  const std::string path = url.path().toStdString();
  // The page is served as HTML, laid out right to left, with a Content-Security-Policy header.
  const ApiReply page = c.raw("GET", path, "");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("dir=\"rtl\""), std::string::npos);
  EXPECT_FALSE(page.header("Content-Security-Policy").empty());
  // The page embeds a hex form_token in the form, and the POST must send back exactly that value.
  static const QRegularExpression formToken(QStringLiteral("name=\"form_token\" value=\"([0-9a-f]+)\""));
  const auto match = formToken.match(QString::fromStdString(page.body));
  ASSERT_TRUE(match.hasMatch());
  const std::multimap<std::string, std::string> form{{"Content-Type", "application/x-www-form-urlencoded"}};
  // A forged token, and the right token with a foreign Origin header, are both refused with 403
  // and leave the ticket unverified. The right token without Origin passes, and the status turns
  // verified.
  EXPECT_EQ(c.raw("POST", path, "form_token=forged", form).status, 403);
  std::multimap<std::string, std::string> crossSite = form;
  crossSite.emplace("Origin", "https://evil.example");
  EXPECT_EQ(c.raw("POST", path, "form_token=" + match.captured(1).toStdString(), crossSite).status, 403);
  EXPECT_FALSE(c.post("/login/challenge/status", poll).data().value(QStringLiteral("verified")).toBool());
  EXPECT_EQ(c.raw("POST", path, "form_token=" + match.captured(1).toStdString(), form).status, 200);
  EXPECT_TRUE(c.post("/login/challenge/status", poll).data().value(QStringLiteral("verified")).toBool());

  // The ticket belongs to this account only.
  const QJsonObject other =
      credentials(QStringLiteral("accountant"), w.staff.at(kAccountant).password, w.slug);
  QJsonObject otherWithTicket = other;
  otherWithTicket.insert(QStringLiteral("verification"), poll);
  EXPECT_EQ(c.post("/login", otherWithTicket).status, 200);  // not risky: the ticket is not even looked at

  // With the verified ticket boss now signs in, and that success clears its failure count.
  const ApiReply signedIn = c.post("/login", withTicket);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  f.secrets() << signedIn.data().value(QStringLiteral("token")).toString();
  // Single use: the failures were cleared, so the same ticket is simply not needed again; make the
  // account risky again and the old ticket does not pass.
  for (int i = 0; i < 3; ++i)
    c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug));
  // Three more failures make boss risky again. The used ticket no longer passes, and its page
  // answers 404.
  expectFailure(c.post("/login", withTicket), 428);
  EXPECT_EQ(c.raw("GET", path, "").status, 404);
}

TEST(Throttling, RepeatedFailuresAnswer429WithRetryAfter) {
  ServiceProcess::Options options;
  // The service gets --verify-after-failures 0, and with it the failures below end in 429 instead
  // of the 428 browser check seen in BrowserVerification.
  options.extraArgs = {QStringLiteral("--verify-after-failures"), QStringLiteral("0")};
  ServiceFixture f(options);
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("iota"));
  const auto customer = f.createCustomer(w, w.id, QStringLiteral("445566"), QStringLiteral("0944777888"));
  const auto c = f.client();

  // Five wrong passwords for boss, after which even the right password is refused with 429.
  for (int i = 0; i < 5; ++i) {
    expectFailure(c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug)), 401);
  }
  const ApiReply blocked =
      c.post("/login", credentials(QStringLiteral("boss"), w.manager().password, w.slug));
  expectFailure(blocked, 429);
  // std::stoi throws if Retry-After is missing or not a number, which fails the test. The value
  // must lie between one second and fifteen minutes and equal retry_after in the body.
  const int retryAfter = std::stoi(blocked.header("Retry-After"));
  EXPECT_GE(retryAfter, 1);
  EXPECT_LE(retryAfter, 15 * 60);
  EXPECT_EQ(blocked.data().value(QStringLiteral("retry_after")).toInt(), retryAfter);
  // Other accounts are not locked by it.
  EXPECT_FALSE(f.signIn(w, kEmployee).isEmpty());

  // The customer portal is throttled per workshop code and plate.
  const QJsonObject wrongPhone{{QStringLiteral("workshop_code"), w.slug},
                               {QStringLiteral("plate_number"), customer.plate},
                               {QStringLiteral("phone"), QStringLiteral("0999999999")}};
  // Five wrong phones for the same code and plate lock that pair, so the right phone then gets 429
  // with a Retry-After header.
  for (int i = 0; i < 5; ++i) expectFailure(c.post("/portal/login", wrongPhone), 401);
  QJsonObject rightPhone = wrongPhone;
  rightPhone.insert(QStringLiteral("phone"), customer.phone);
  const ApiReply portal = c.post("/portal/login", rightPhone);
  expectFailure(portal, 429);
  EXPECT_FALSE(portal.header("Retry-After").empty());
}

TEST(Throttling, HoldsAcrossServiceProcessesSharingADatabase) {
  ServiceProcess::Options options;
  options.extraArgs = {QStringLiteral("--verify-after-failures"), QStringLiteral("0")};
  ServiceFixture f(options);
  START_SERVICE(f);
  ServiceProcess::Options secondOptions = options;
  // The second process opens the first one's database URL, so both read and write the same failure
  // records.
  secondOptions.extraArgs << QStringLiteral("--database") << f.process().databaseUrl();
  ServiceProcess second(secondOptions);
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  const auto w = f.createWorkshop(QStringLiteral("kappa"));
  const kivo::test::ApiClient one = f.client();
  const kivo::test::ApiClient two(second.host(), second.port());

  for (int i = 0; i < 5; ++i) {
    // Failures alternate between the processes, three on one and two on the other. Both then
    // refuse the right password with 429, so the count is shared through the database.
    const auto& client = i % 2 == 0 ? one : two;
    expectFailure(client.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug)),
                  401);
  }
  expectFailure(one.post("/login", credentials(QStringLiteral("boss"), w.manager().password, w.slug)), 429);
  expectFailure(two.post("/login", credentials(QStringLiteral("boss"), w.manager().password, w.slug)), 429);
}

TEST(Throttling, WrongSecondFactorCodesAreLimited) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("lambda"));
  const auto c = f.client();
  const QString password = w.staff.at(kTechnician).password;
  const QString token = f.signIn(w, kTechnician);
  // The technician enrolls and enables the factor, so its next password sign-in returns a
  // challenge.
  const QString secret =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QString()}}, token)
          .data()
          .value(QStringLiteral("secret"))
          .toString();
  ASSERT_FALSE(secret.isEmpty());
  ASSERT_EQ(c.post("/security/mfa/enable",
                   {{QStringLiteral("password"), password},
                    {QStringLiteral("code"), kivo::test::totpCode(secret, nowSeconds())}},
                   token)
                .status,
            200);
  const QString challenge = c.post("/login", credentials(QStringLiteral("technician"), password, w.slug))
                                .data()
                                .value(QStringLiteral("challenge"))
                                .toString();
  ASSERT_FALSE(challenge.isEmpty());
  // Five wrong codes on one challenge. A fresh challenge with a valid next-step code is then
  // refused with 429, so the limit follows the account and not the challenge.
  for (int i = 0; i < 5; ++i) {
    expectFailure(c.post("/login/mfa", {{QStringLiteral("challenge"), challenge},
                                        {QStringLiteral("code"), QStringLiteral("000000")}}),
                  401);
  }
  const QString fresh = c.post("/login", credentials(QStringLiteral("technician"), password, w.slug))
                            .data()
                            .value(QStringLiteral("challenge"))
                            .toString();
  const ApiReply limited =
      c.post("/login/mfa", {{QStringLiteral("challenge"), fresh},
                            {QStringLiteral("code"), kivo::test::totpCode(secret, nowSeconds() + 30)}});
  expectFailure(limited, 429);
  EXPECT_FALSE(limited.header("Retry-After").empty());
}

TEST(Portal, CustomersSignInWithWorkshopCodePlateAndPhone) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("mu"), QStringLiteral("usd"));
  const auto other = f.createWorkshop(QStringLiteral("nu"));
  // The customer in mu is stored with plate 123-456 and phone 0944 123 456. Workshop nu holds
  // another car whose phone has the same digits, to show that a match in another workshop does not
  // sign in.
  const auto customer = f.createCustomer(w, w.id, QStringLiteral("123-456"), QStringLiteral("0944 123 456"));
  f.createCustomer(other, other.id, QStringLiteral("777777"), QStringLiteral("0944123456"));
  const auto c = f.client();

  struct Case {
    const char* what;
    QString code;
    QString plate;
    QString phone;
    int status;
  };
  // The second case pads the code and writes it in capitals, gives the plate in Arabic-Indic
  // digits with a space, and the phone with a +963 prefix, and still finds the same car.
  const Case cases[] = {
      {"as typed", QStringLiteral("mu"), QStringLiteral("123-456"), QStringLiteral("0944 123 456"), 200},
      {"other digits and forms", QStringLiteral(" MU "), QStringLiteral("١٢٣ ٤٥٦"),
       QStringLiteral("+963944123456"), 200},
      {"wrong phone", QStringLiteral("mu"), QStringLiteral("123456"), QStringLiteral("0944000000"), 401},
      {"another workshop's car", QStringLiteral("mu"), QStringLiteral("777777"), QStringLiteral("0944123456"),
       401},
      {"unknown code", QStringLiteral("nowhere"), QStringLiteral("123456"), QStringLiteral("0944123456"),
       401},
      {"empty fields", QString(), QString(), QString(), 401},
  };
  // token keeps the last successful reply's token for the session check after the loop.
  QString token;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ApiReply r = c.post("/portal/login", {{QStringLiteral("workshop_code"), k.code},
                                                {QStringLiteral("plate_number"), k.plate},
                                                {QStringLiteral("phone"), k.phone}});
    EXPECT_EQ(r.status, k.status) << r.body;
    // Refused cases go through expectFailure and skip the success checks.
    if (k.status != 200) {
      expectFailure(r, k.status);
      continue;
    }
    token = r.data().value(QStringLiteral("token")).toString();
    f.secrets() << token;
    const QJsonObject user = r.data().value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("role")).toString(), QStringLiteral("customer"));
    EXPECT_EQ(user.value(QStringLiteral("car_id")).toInteger(), customer.carId);
  }
  // The portal session reports role customer and the workshop's usd currency.
  const QJsonObject session = c.get("/portal/session", token).data();
  EXPECT_EQ(session.value(QStringLiteral("role")).toString(), QStringLiteral("customer"));
  EXPECT_EQ(session.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));

  const QJsonObject subscription{
      {QStringLiteral("endpoint"), QStringLiteral("https://push.example/device-1")},
      {QStringLiteral("keys"), QJsonObject{{QStringLiteral("p256dh"), QStringLiteral("k")}}}};
  // A subscription with an https endpoint and keys is accepted. One with an http endpoint and no
  // keys is refused with 422.
  EXPECT_EQ(c.post("/portal/push", {{QStringLiteral("subscription"), subscription}}, token).status, 200);
  expectFailure(c.post("/portal/push",
                       {{QStringLiteral("subscription"),
                         QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("http://x")}}}},
                       token),
                422);

  const QString staff = f.signIn(w, kTechnician);
  // Staff bind push through /notifications/push, which also takes previous_endpoint. A
  // subscription given as a string is refused with 422, and a portal token is refused on this
  // route with 403.
  EXPECT_EQ(c.post("/notifications/push",
                   {{QStringLiteral("subscription"), subscription},
                    {QStringLiteral("previous_endpoint"), QStringLiteral("https://push.example/old")}},
                   staff)
                .status,
            200);
  expectFailure(
      c.post("/notifications/push", {{QStringLiteral("subscription"), QStringLiteral("text")}}, staff), 422);
  expectFailure(c.post("/notifications/push", {{QStringLiteral("subscription"), subscription}}, token), 403);
}

// Looks through every text the database holds and the whole log for the secrets a test used.
void expectNoSecretInClear(ServiceFixture& f) {
  QStringList secrets;
  for (const QString& s : f.secrets()) {
    // Values shorter than six characters are dropped, so they cannot match unrelated text by
    // chance.
    if (s.size() >= 6) secrets << s;
  }
  ASSERT_FALSE(secrets.isEmpty());
  const QString log = f.process().log();
  auto& db = f.db();
  std::vector<QString> tables;
  // The table list comes from sqlite_master on SQLite, and otherwise from information_schema for
  // the public schema.
  const bool sqlite = db.engine() == kivo::service::db::Engine::Sqlite;
  for (const auto& row :
       db.select(sqlite ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
                        : QStringLiteral("SELECT table_name AS name FROM information_schema.tables "
                                         "WHERE table_schema = 'public'"))) {
    tables.push_back(row.text(QStringLiteral("name")));
  }
  // More than ten tables are expected, which shows that the catalogue query found the schema.
  ASSERT_GT(tables.size(), 10u);
  QStringList stored;
  for (const QString& table : tables) {
    // Table names come from the database's own catalogue.
    for (const auto& row : db.select(QStringLiteral("SELECT * FROM ") + table)) {
      const QSqlRecord& record = row.record();
      // Every column of every row is turned into text, and all of it is joined with newlines into
      // one string to search.
      for (int i = 0; i < record.count(); ++i) stored << record.value(i).toString();
    }
  }
  ASSERT_FALSE(stored.isEmpty());
  const QString all = stored.join(u'\n');
  for (const QString& secret : secrets) {
    // The search ignores case, so a hex secret stored in capitals, or a code in another case, is
    // still found.
    EXPECT_FALSE(log.contains(secret, Qt::CaseInsensitive)) << "in the log: " << secret.toStdString();
    EXPECT_FALSE(all.contains(secret, Qt::CaseInsensitive)) << "in the database: " << secret.toStdString();
  }
}

TEST(Secrets, NoTokenPasswordCodeOrSecretInTheLogOrTheDatabase) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("xi"));
  const auto c = f.client();
  const QString operatorPassword = f.setupOperator();
  // The operator signs in, so its credentials also pass through the service before the scan.
  f.signIn(QStringLiteral("operator"), operatorPassword);
  const QString password = w.manager().password;
  QString token = f.signIn(w, kManager);

  const ApiReply enrolled =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QString()}}, token);
  const QString secret = enrolled.data().value(QStringLiteral("secret")).toString();
  ASSERT_FALSE(secret.isEmpty());
  f.secrets() << secret;
  // The secret's bytes as hex, too: neither form may be stored.
  char* raw = nullptr;
  size_t length = 0;
  // oath_base32_decode allocates raw, which std::free releases below. The hex of the decoded bytes
  // is listed as a further secret.
  ASSERT_EQ(
      oath_base32_decode(secret.toLatin1().constData(), static_cast<size_t>(secret.size()), &raw, &length),
      OATH_OK);
  f.secrets() << QString::fromLatin1(QByteArray(raw, static_cast<qsizetype>(length)).toHex());
  std::free(raw);
  const QString code = kivo::test::totpCode(secret, nowSeconds());
  const ApiReply enabled =
      c.post("/security/mfa/enable", {{QStringLiteral("password"), password}, {QStringLiteral("code"), code}},
             token);
  ASSERT_EQ(enabled.status, 200);
  for (const auto& rc : enabled.data().value(QStringLiteral("recovery_codes")).toArray()) {
    // Each recovery code is listed both with and without its hyphens.
    f.secrets() << rc.toString() << rc.toString().remove(u'-');
  }
  token = enabled.data().value(QStringLiteral("token")).toString();
  f.secrets() << token;
  const QString challenge = c.post("/login", credentials(QStringLiteral("boss"), password, w.slug))
                                .data()
                                .value(QStringLiteral("challenge"))
                                .toString();
  f.secrets() << challenge;
  // Recovery code 3 completes a challenge, so a used recovery code is searched for as well.
  const ApiReply mfa = c.post(
      "/login/mfa", {{QStringLiteral("challenge"), challenge},
                     {QStringLiteral("code"),
                      enabled.data().value(QStringLiteral("recovery_codes")).toArray().at(3).toString()}});
  f.secrets() << mfa.data().value(QStringLiteral("token")).toString();

  // Three wrong passwords make frontdesk risky, so the next login yields a ticket and a poll
  // secret, and the check page is fetched once.
  for (int i = 0; i < 3; ++i)
    c.post("/login",
           credentials(QStringLiteral("frontdesk"), QStringLiteral("wrong-") + QString::number(i), w.slug));
  const ApiReply risky =
      c.post("/login", credentials(QStringLiteral("frontdesk"), w.staff.at(kEmployee).password, w.slug));
  const QJsonObject v = risky.data().value(QStringLiteral("verification")).toObject();
  f.secrets() << v.value(QStringLiteral("ticket")).toString()
              << v.value(QStringLiteral("poll_secret")).toString();
  c.raw("GET", QUrl(v.value(QStringLiteral("url")).toString()).path().toStdString(), "");

  const auto customer = f.createCustomer(w, w.id, QStringLiteral("246810"), QStringLiteral("0944246810"));
  // A portal token is added too, so customer sessions are covered by the scan.
  f.secrets() << c.post("/portal/login", {{QStringLiteral("workshop_code"), w.slug},
                                          {QStringLiteral("plate_number"), customer.plate},
                                          {QStringLiteral("phone"), customer.phone}})
                     .data()
                     .value(QStringLiteral("token"))
                     .toString();
  // The scan runs only after every kind of secret has passed through the service.
  expectNoSecretInClear(f);
}

TEST(Stop, ARequestInFlightFinishesAndIsKeptWhole) {
  ServiceFixture f;
  START_SERVICE(f);
  // Half a request on the wire: the service has accepted it and waits for the rest of the body.
  const std::string body = R"({"name":"مدير المنصة","username":"operator","password":"a-long-password-1"})";
  // Content-Length counts the body in bytes, which is what it needs since the name is Arabic and
  // longer in UTF-8 than in characters.
  const std::string head =
      "POST /api/index.php/setup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  // A raw socket, so the request can be split at a chosen byte, which the HTTP client cannot do.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(f.process().port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Only the head and the first ten bytes of the body go out, so the service holds the connection
  // and waits for the rest.
  const std::string first = head + body.substr(0, 10);
  ASSERT_EQ(::send(sock, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // SIGTERM arrives while the request is half read. After a pause, the remaining bytes are sent on
  // the same connection.
  ASSERT_EQ(::kill(static_cast<pid_t>(f.process().pid()), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string rest = body.substr(10);
  ASSERT_EQ(::send(sock, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
  std::string reply;
  char buffer[4096];
  // Reads until the service closes the connection.
  for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<size_t>(n));
  ::close(sock);
  // rfind from position 0 checks that the reply starts with HTTP/1.1 200.
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  // stop returns the exit status, which must be zero, and the log must record the stop.
  EXPECT_EQ(f.process().stop(), 0) << f.process().log().toStdString();
  EXPECT_TRUE(f.process().log().contains(QStringLiteral("stopped")));
  // The operator was written whole: the account exists and the set-up is marked done.
  EXPECT_TRUE(f.db().selectOne(QStringLiteral("SELECT id FROM platform_state")).has_value());
  // Both rows exist, so the set-up completed as one whole even though the stop came in the middle
  // of the request.
  EXPECT_TRUE(
      f.db().selectOne(QStringLiteral("SELECT id FROM users WHERE username_key = 'operator'")).has_value());
}

TEST(Demo, SeedsAnEmptyDatabaseOnceWithWorkingSignIns) {
  ServiceProcess::Options options;
  options.extraArgs = {QStringLiteral("--demo")};
  ServiceFixture f(options);
  START_SERVICE(f);
  const QString log = f.process().log();
  // These patterns read what the demo seeding prints: the operator's username and password, one
  // block per workshop with its code followed by a username and password, and one portal login.
  static const QRegularExpression operatorLine(
      QStringLiteral("platform operator .*username (\\S+)\\s+password (\\S+)"));
  static const QRegularExpression workshopLine(
      QStringLiteral("workshop code (\\S+)\\n\\s+\\S+: username (\\S+)\\s+password (\\S+)"));
  static const QRegularExpression portalLine(
      QStringLiteral("customer portal: workshop code (\\S+)\\s+plate (\\S+)\\s+phone (\\S+)"));
  const auto op = operatorLine.match(log);
  ASSERT_TRUE(op.hasMatch()) << log.toStdString();
  EXPECT_FALSE(f.signIn(op.captured(1), op.captured(2)).isEmpty());
  int workshops = 0;
  // globalMatch visits each workshop block in turn, and the counter, raised once per block, must
  // reach two.
  for (auto it = workshopLine.globalMatch(log); it.hasNext(); ++workshops) {
    const auto m = it.next();
    const QString token = f.signIn(m.captured(2), m.captured(3), m.captured(1));
    ASSERT_FALSE(token.isEmpty()) << m.captured(1).toStdString();
    EXPECT_EQ(f.client().get("/me", token).data().value(QStringLiteral("job_role")).toString(), kManager);
    // Each workshop shows customers with their cars and the operator's notice.
    const QJsonArray customers = f.client().get("/customers", token).list();
    const QJsonArray cars = f.client().get("/cars", token).list();
    EXPECT_GE(customers.size(), 2);
    EXPECT_GE(cars.size(), customers.size());
    EXPECT_FALSE(f.client().get("/cars?for_sale=1", token).list().isEmpty());
    for (const auto& v : cars)
      EXPECT_FALSE(v.toObject().value(QStringLiteral("customer_name")).toString().isEmpty());
    // Each workshop shows exactly one notification.
    EXPECT_EQ(f.client().get("/notifications", token).list().size(), 1);
  }
  EXPECT_EQ(workshops, 2);
  // The other three job names must appear in the printed credentials as well.
  EXPECT_TRUE(log.contains(QStringLiteral("محاسب")) && log.contains(QStringLiteral("فني")) &&
              log.contains(QStringLiteral("موظف")));
  const auto portal = portalLine.match(log);
  ASSERT_TRUE(portal.hasMatch());
  EXPECT_EQ(f.client()
                .post("/portal/login", {{QStringLiteral("workshop_code"), portal.captured(1)},
                                        {QStringLiteral("plate_number"), portal.captured(2)},
                                        {QStringLiteral("phone"), portal.captured(3)}})
                .status,
            200);

  // A second start on the same database adds nothing.
  ServiceProcess::Options again;
  // A second process with --demo on the same database logs that demonstration data was not added,
  // and prints no password.
  again.extraArgs = {QStringLiteral("--demo"), QStringLiteral("--database"), f.process().databaseUrl()};
  ServiceProcess second(again);
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  EXPECT_TRUE(second.log().contains(QStringLiteral("demonstration data not added")));
  EXPECT_FALSE(second.log().contains(QStringLiteral("password")));
}

TEST(Demo, NoDemonstrationDataWithoutTheOption) {
  ServiceFixture f;
  START_SERVICE(f);
  EXPECT_TRUE(f.client().get("/setup").data().value(QStringLiteral("needed")).toBool());
  // Without --demo there is no workshop, and set-up is still needed.
  EXPECT_FALSE(f.db().selectOne(QStringLiteral("SELECT id FROM workshops")).has_value());
}

}  // namespace
