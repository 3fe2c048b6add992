// Sign-in and session security against a running service: sessions follow the account as it is now
// (job, home branch, activity, password), a branch or a car reaches only its own rows, parallel
// guesses are limited before any secret is checked, password hashing has bounded memory, stale
// sign-in rows are purged, and a push endpoint stays with the owner that registered it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <barrier>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/crypto.h"
#include "domain/context.h"
#include "domain/housekeeping.h"
#include "domain/job_access.h"
#include "service_fixture.h"

namespace {

namespace jobs = kivo::service::jobs;
namespace clock = kivo::service::clock;
using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededCustomer;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;

// The JSON body for the sign-in routes. workshop_slug is left out entirely when the slug is empty,
// rather than sent as "".
QJsonObject credentials(const QString& username, const QString& password, const QString& slug) {
  QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
  if (!slug.isEmpty()) body.insert(QStringLiteral("workshop_slug"), slug);
  return body;
}

// Appends the numeric id to a route prefix, e.g. "/cars/" and 12 give "/cars/12".
std::string path(const char* prefix, qint64 id) {
  return prefix + std::to_string(id);
}

// `n` requests at once (each on its own connection); the replies in no particular order.
std::vector<ApiReply> inParallel(int n, const std::function<ApiReply()>& send) {
  std::vector<ApiReply> replies(static_cast<size_t>(n));
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock. The captured references
  // stay valid because every thread is joined before the function returns.
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { replies[static_cast<size_t>(i)] = send(); });
  for (auto& t : threads) t.join();
  return replies;
}

// Counts replies per HTTP status. A std::map keeps the statuses in ascending order.
std::map<int, int> byStatus(const std::vector<ApiReply>& replies) {
  std::map<int, int> counts;
  for (const auto& r : replies) ++counts[r.status];
  return counts;
}

// Service options that only add command-line arguments to the started process.
ServiceProcess::Options withArgs(QStringList args) {
  ServiceProcess::Options o;
  o.extraArgs = std::move(args);
  return o;
}

// A worker for every parallel client, as in production (the fixture's default is a few), so parallel
// requests are really served at once.
const QStringList kManyWorkers{QStringLiteral("--threads"), QStringLiteral("32")};

// Reads are never answered from a session kept in memory, so each request sees the database as it is.
const QStringList kNoSessionCache{QStringLiteral("--session-cache-ms"), QStringLiteral("0")};

// A workshop group with a second branch, a customer with a car in each branch, the operator, and a
// second independent workshop.
class SignInSecurity : public ::testing::Test {
 protected:
  // By default the service runs with its session cache turned off. The tests then change session
  // and user rows straight in the database, and the next request must see those edits.
  explicit SignInSecurity(QStringList args = kNoSessionCache) : f(withArgs(std::move(args))) {}

  // Setup order matters: the operator and both workshops must exist before the manager of workshop
  // a can create the second branch "sigma-two". The customers are seeded after that, two in the
  // home branch and one in the second.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    operatorPassword = f.setupOperator();
    a = f.createWorkshop(QStringLiteral("sigma"));
    b = f.createWorkshop(QStringLiteral("tau"));
    const QString manager = f.signIn(a, jobs::kManager);
    ASSERT_FALSE(manager.isEmpty());
    const ApiReply branch = c().post("/branches",
                                     {{QStringLiteral("name"), QStringLiteral("فرع sigma")},
                                      {QStringLiteral("slug"), QStringLiteral("sigma-two")},
                                      {QStringLiteral("phone"), QStringLiteral("0933616003")}},
                                     manager);
    // a2 is the new branch's id, read from the creation reply. The probes, switches and session
    // edits below use it.
    ASSERT_EQ(branch.status, 200) << branch.body;
    a2 = branch.data().value(QStringLiteral("id")).toInteger();
    // All seeded plates and phones share the digits 61600, which a later test searches reply
    // bodies for.
    a1Customer = f.createCustomer(a, a.id, QStringLiteral("616001"), QStringLiteral("0933616001"));
    a1Other = f.createCustomer(a, a.id, QStringLiteral("616005"), QStringLiteral("0933616005"));
    a2Customer = f.createCustomer(a, a2, QStringLiteral("616002"), QStringLiteral("0933616002"));
  }

  ApiClient c() const { return f.client(); }

  // Signs the operator in anew on each call, so user edits never depend on a session opened
  // earlier.
  QString operatorToken() { return f.signIn(QStringLiteral("operator"), operatorPassword); }

  // Returns the new token that the switch reply carries. It uses EXPECT rather than ASSERT, so a
  // failed switch returns an empty string that callers must check.
  QString switchTo(const QString& token, qint64 branchId) {
    const ApiReply r = c().post("/branches/switch", {{QStringLiteral("workshop_id"), branchId}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(QStringLiteral("token")).toString();
  }

  // User edits go through the operator's account, not through the workshop's own manager.
  ApiReply editUser(qint64 userId, const QJsonObject& change) {
    return c().put(path("/workshops/users/", userId), change, operatorToken());
  }

  // Signs a customer into the portal with the workshop code, the plate and the phone. The result
  // is empty when the reply has no token.
  QString portalSignIn(const QString& code, const SeededCustomer& customer) {
    return c()
        .post("/portal/login", {{QStringLiteral("workshop_code"), code},
                                {QStringLiteral("plate_number"), customer.plate},
                                {QStringLiteral("phone"), customer.phone}})
        .data()
        .value(QStringLiteral("token"))
        .toString();
  }

  ServiceFixture f;
  QString operatorPassword;
  SeededWorkshop a, b;
  qint64 a2 = 0;
  SeededCustomer a1Customer, a1Other, a2Customer;
};

// --- Sessions follow the account -------------------------------------------------------------------

// Only the home branch, for the session that was on the other one and for a new sign-in alike.
void expectHomeOnly(const ApiClient& c, const QString& token, qint64 home, const SeededCustomer& elsewhere) {
  // The session must now report the home branch and the technician job, and list exactly one
  // branch.
  const ApiReply me = c.get("/me", token);
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(me.data().value(QStringLiteral("workshop_id")).toInteger(), home);
  EXPECT_EQ(me.data().value(QStringLiteral("job_role")).toString(), jobs::kTechnician);
  const QJsonArray branches = me.data().value(QStringLiteral("branches")).toArray();
  ASSERT_EQ(branches.size(), 1);
  EXPECT_EQ(branches.at(0).toObject().value(QStringLiteral("id")).toInteger(), home);
  // Rows of the other branch answer 404, and the customer list must not contain that customer's
  // phone.
  EXPECT_EQ(c.get(path("/customers/", elsewhere.customerId), token).status, 404);
  EXPECT_EQ(c.get(path("/cars/", elsewhere.carId), token).status, 404);
  const ApiReply list = c.get("/customers", token);
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body.find(elsewhere.phone.toStdString()), std::string::npos);
  // After demotion even a switch to the home branch itself is refused with 403, so branch
  // switching is closed to this job altogether.
  expectRefused(c.post("/branches/switch", {{QStringLiteral("workshop_id"), home}}, token), 403);
}

TEST_F(SignInSecurity, ManagerMadeTechnicianLosesTheOtherBranch) {
  const auto manager = a.manager();
  // Signs in as the manager, then moves that session to the second branch before the demotion.
  const QString onSecond = switchTo(f.signIn(a, jobs::kManager), a2);
  ASSERT_FALSE(onSecond.isEmpty());
  ASSERT_EQ(c().get("/me", onSecond).data().value(QStringLiteral("workshop_id")).toInteger(), a2);

  const ApiReply demoted = editUser(manager.id, {{QStringLiteral("job_role"), jobs::kTechnician}});
  ASSERT_EQ(demoted.status, 200) << demoted.body;

  // The session on the other branch is moved home at once: the second branch is out of reach.
  expectHomeOnly(c(), onSecond, a.id, a2Customer);
  // A sign-in made after the demotion is limited the same way, and signing in with the second
  // branch's slug is refused with 403.
  const QString again = f.signIn(a, jobs::kManager);
  ASSERT_FALSE(again.isEmpty());
  expectHomeOnly(c(), again, a.id, a2Customer);
  expectRefused(
      c().post("/login", credentials(manager.username, manager.password, QStringLiteral("sigma-two"))), 403);
}

TEST_F(SignInSecurity, SessionOfAStaffMemberOnAnotherBranchIsRefused) {
  // However a session came to point at another branch than its user's home, it does not work there.
  struct Case {
    const char* what;
    QString job;
    qint64 branch;
    int status;
  };
  const Case cases[] = {
      {"technician on the second branch", jobs::kTechnician, a2, 401},
      {"accountant on the second branch", jobs::kAccountant, a2, 401},
      {"front desk in another group", jobs::kEmployee, b.id, 401},
      {"manager in another group", jobs::kManager, b.id, 401},
      {"manager on the second branch of the group", jobs::kManager, a2, 200},
      {"technician at home", jobs::kTechnician, a.id, 200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QString token = f.signIn(a, k.job);
    ASSERT_FALSE(token.isEmpty());
    // Sessions are found by the SHA-256 hex of the token, so this moves the session row without
    // going through the API.
    f.db().exec(QStringLiteral("UPDATE sessions SET workshop_id = ? WHERE token_hash = ?"),
                {k.branch, kivo::service::crypto::sha256Hex(token)});
    const ApiReply me = c().get("/me", token);
    EXPECT_EQ(me.status, k.status) << me.body;
    if (k.status == 200) EXPECT_EQ(me.data().value(QStringLiteral("workshop_id")).toInteger(), k.branch);
  }
}

TEST_F(SignInSecurity, AccountChangesEndTheUsersSessions) {
  // status applies to /me on both sessions opened before the edit. jobAfter is only checked when
  // those sessions still work.
  struct Case {
    const char* what;
    QString job;
    QJsonObject change;
    int status;        // of /me on the sessions opened before the change
    QString jobAfter;  // the job /me answers when they go on
  };
  const QString newPassword = QStringLiteral("another-pass-42");
  // Deactivation and a new password end every open session with 401. A new job keeps the sessions
  // but /me reports the new job, and the same job or a name change leave them as they were.
  const Case cases[] = {
      {"deactivated", jobs::kTechnician, {{QStringLiteral("is_active"), false}}, 401, {}},
      {"new password", jobs::kAccountant, {{QStringLiteral("password"), newPassword}}, 401, {}},
      {"new job", jobs::kEmployee, {{QStringLiteral("job_role"), jobs::kAccountant}}, 200, jobs::kAccountant},
      {"same job again", jobs::kManager, {{QStringLiteral("job_role"), jobs::kManager}}, 200, jobs::kManager},
      {"new name only",
       jobs::kManager,
       {{QStringLiteral("name"), QStringLiteral("اسم جديد")}},
       200,
       jobs::kManager},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case signs in a separate account by its job. The two cases that reuse the manager leave
    // it active and in the same job, so later cases are unaffected.
    const auto account = a.staff.at(k.job);
    const QString first = f.signIn(a, k.job);
    const QString second = f.signIn(a, k.job);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const ApiReply edited = editUser(account.id, k.change);
    ASSERT_EQ(edited.status, 200) << edited.body;
    // Both sessions were opened before the edit, so a single revoked session would not be enough
    // to pass.
    for (const QString& token : {first, second}) {
      const ApiReply me = c().get("/me", token);
      EXPECT_EQ(me.status, k.status) << me.body;
      if (k.status == 200) {
        EXPECT_EQ(me.data().value(QStringLiteral("job_role")).toString(), k.jobAfter);
        EXPECT_EQ(me.data().value(QStringLiteral("workshop_id")).toInteger(), a.id);
      }
    }
  }
  // The new password is the one that signs in.
  const auto accountant = a.staff.at(jobs::kAccountant);
  // The accountant's seeded password no longer signs in, and only the one set in the "new
  // password" case does.
  EXPECT_EQ(c().post("/login", credentials(accountant.username, accountant.password, a.slug)).status, 401);
  EXPECT_EQ(c().post("/login", credentials(accountant.username, newPassword, a.slug)).status, 200);
}

// --- A branch, a group, a car: each reaches its own rows only --------------------------------------

TEST_F(SignInSecurity, BranchSessionsAnswerOtherBranchesRowsLikeMissingOnes) {
  // Three sessions: the manager on the home branch, the manager moved to the second branch, and
  // the front desk on the home branch.
  const QString managerOnFirst = f.signIn(a, jobs::kManager);
  const QString managerOnSecond = switchTo(f.signIn(a, jobs::kManager), a2);
  const QString frontDesk = f.signIn(a, jobs::kEmployee);
  struct Probe {
    const char* what;
    QString token;
    std::string method;
    std::string route;
  };
  // An id for which no row is seeded. Each probe is also sent to the same route with this id, and
  // the two replies must match, so a refusal cannot tell a foreign row from a missing one.
  const qint64 missing = 987654;
  const std::vector<Probe> probes = {
      {"front desk reads a customer of the second branch", frontDesk, "GET",
       path("/customers/", a2Customer.customerId)},
      {"front desk reads a car of the second branch", frontDesk, "GET", path("/cars/", a2Customer.carId)},
      {"front desk edits a car of the second branch", frontDesk, "PUT", path("/cars/", a2Customer.carId)},
      {"front desk deletes a customer of the second branch", frontDesk, "DELETE",
       path("/customers/", a2Customer.customerId)},
      {"manager on the first branch reads the second's customer", managerOnFirst, "GET",
       path("/customers/", a2Customer.customerId)},
      {"manager on the first branch edits the second's customer", managerOnFirst, "PUT",
       path("/customers/", a2Customer.customerId)},
      {"manager on the second branch reads the first's car", managerOnSecond, "GET",
       path("/cars/", a1Customer.carId)},
      {"manager on the second branch deletes the first's car", managerOnSecond, "DELETE",
       path("/cars/", a1Customer.carId)},
  };
  // GET and PUT are sent as they are. Any other method is sent as DELETE, and the PUT body carries
  // a new name and plate that must not reach the row.
  const auto send = [&](const Probe& p, const std::string& route) {
    const QJsonObject body{{QStringLiteral("full_name"), QStringLiteral("تغيير")},
                           {QStringLiteral("plate_number"), QStringLiteral("999999")}};
    if (p.method == "GET") return c().get(route, p.token);
    if (p.method == "PUT") return c().put(route, body, p.token);
    return c().del(route, p.token);
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    const ApiReply probe = send(p, p.route);
    // Replaces the final path segment with the missing id, e.g. "/customers/41" becomes
    // "/customers/987654".
    const std::string missingRoute = p.route.substr(0, p.route.rfind('/') + 1) + std::to_string(missing);
    const ApiReply absent = send(p, missingRoute);
    EXPECT_EQ(probe.status, 404) << probe.body;
    EXPECT_EQ(probe.status, absent.status);
    EXPECT_EQ(probe.message(), absent.message());
    // Every seeded plate and phone contains 61600, so this catches any of them leaking into a
    // refusal body.
    EXPECT_EQ(probe.body.find("61600"), std::string::npos) << probe.body;
  }
  // Nothing was changed or removed.
  for (const SeededCustomer& customer : {a1Customer, a2Customer}) {
    // The plates in the database are unchanged and the rows still exist, so neither the refused
    // PUT nor the refused DELETE had any effect.
    const auto car =
        f.db().selectOne(QStringLiteral("SELECT plate_number FROM cars WHERE id = ?"), {customer.carId});
    ASSERT_TRUE(car.has_value());
    EXPECT_EQ(car->text(QStringLiteral("plate_number")), customer.plate);
  }
}

TEST_F(SignInSecurity, PortalSessionSeesItsOwnCarOnly) {
  // The portal session is opened for a1Customer, so its own car is a1Customer.carId.
  const QString portal = portalSignIn(a.slug, a1Customer);
  ASSERT_FALSE(portal.isEmpty());
  // Checks that a reply succeeds and names the portal session's own car.
  const auto own = [&](const ApiReply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.data().value(QStringLiteral("car_id")).toInteger(), a1Customer.carId);
  };
  own(c().get("/portal/session", portal));
  // Another car's id in the query changes nothing.
  own(c().get("/portal/session?car_id=" + std::to_string(a1Other.carId), portal));
  own(c().get("/portal/session?customer_id=" + std::to_string(a1Other.customerId), portal));

  // Staff routes, including another car of the same customer base and the rows of the second
  // branch. Each one must refuse the portal token.
  const std::vector<std::string> others = {
      path("/cars/", a1Other.carId),
      path("/customers/", a1Other.customerId),
      path("/cars/", a2Customer.carId),
      path("/customers/", a2Customer.customerId),
      "/cars",
      "/customers",
      "/me",
  };
  for (const std::string& route : others) {
    SCOPED_TRACE(route);
    const ApiReply r = c().get(route, portal);
    // Either refusal is accepted, but neither body may contain another customer's plate.
    EXPECT_TRUE(r.status == 401 || r.status == 403) << r.body;
    EXPECT_EQ(r.body.find(a1Other.plate.toStdString()), std::string::npos);
    EXPECT_EQ(r.body.find(a2Customer.plate.toStdString()), std::string::npos);
  }
}

// --- Push endpoints stay with their owner -----------------------------------------------------------

TEST_F(SignInSecurity, PushEndpointIsNotTakenOverByAnotherOwner) {
  // One endpoint is used throughout, so every registration below targets the same row in
  // push_subscriptions.
  const QString endpoint = QStringLiteral("https://push.example/device-1");
  // Builds a subscription body for the fixed endpoint. The p256dh key varies so the test can tell
  // which registration the stored row holds.
  const auto subscription = [&](const QString& key) {
    return QJsonObject{{QStringLiteral("subscription"),
                        QJsonObject{{QStringLiteral("endpoint"), endpoint},
                                    {QStringLiteral("keys"), QJsonObject{{QStringLiteral("p256dh"), key}}}}}};
  };
  const QString aTechnician = f.signIn(a, jobs::kTechnician);
  ASSERT_EQ(c().post("/notifications/push", subscription(QStringLiteral("first")), aTechnician).status, 200);
  // Reads the stored row for the endpoint, so each case can check that it still names the first
  // owner.
  const auto owner = [&] {
    return f.db().selectOne(
        QStringLiteral("SELECT owner_kind, user_id, workshop_id, subscription FROM push_subscriptions WHERE "
                       "endpoint = ?"),
        {endpoint});
  };

  struct Case {
    const char* what;
    std::string route;
    QString token;
  };
  // Each case is a different owner: another workshop, another user of the same branch, the manager
  // on the second branch, and a portal customer through its own route.
  const Case others[] = {
      {"staff of another workshop", "/notifications/push", f.signIn(b, jobs::kTechnician)},
      {"another user of the same branch", "/notifications/push", f.signIn(a, jobs::kAccountant)},
      {"the manager on the second branch", "/notifications/push", switchTo(f.signIn(a, jobs::kManager), a2)},
      {"a portal customer", "/portal/push", portalSignIn(a.slug, a1Customer)},
  };
  for (const Case& k : others) {
    SCOPED_TRACE(k.what);
    ASSERT_FALSE(k.token.isEmpty());
    // Each takeover attempt gets 409, and the row keeps the technician's user id, workshop a and
    // the "first" key.
    expectRefused(c().post(k.route, subscription(QStringLiteral("taken")), k.token), 409);
    const auto row = owner();
    ASSERT_TRUE(row.has_value());
    // The first owner's notices still go to the first owner's device, with its own keys.
    EXPECT_EQ(row->integer(QStringLiteral("user_id")), a.staff.at(jobs::kTechnician).id);
    EXPECT_EQ(row->integer(QStringLiteral("workshop_id")), a.id);
    EXPECT_TRUE(row->text(QStringLiteral("subscription")).contains(QStringLiteral("first")));
  }

  // The owner itself renews its keys.
  ASSERT_EQ(c().post("/notifications/push", subscription(QStringLiteral("renewed")), aTechnician).status,
            200);
  EXPECT_TRUE(owner()->text(QStringLiteral("subscription")).contains(QStringLiteral("renewed")));
  // Others register their own devices as before.
  QJsonObject own = subscription(QStringLiteral("own"));
  // This replaces the whole subscription with a new endpoint and no keys, so workshop b's
  // technician registers a device of its own.
  own.insert(QStringLiteral("subscription"),
             QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("https://push.example/device-2")}});
  EXPECT_EQ(c().post("/notifications/push", own, f.signIn(b, jobs::kTechnician)).status, 200);
}

// --- Purging what nobody can use any more -----------------------------------------------------------

TEST_F(SignInSecurity, StaleSignInRowsArePurgedAndLiveOnesKept) {
  const qint64 now = clock::nowSeconds();
  // Times are offsets in seconds from a single now, the same value later passed to purgeExpired,
  // so the rows are judged against a fixed moment.
  const auto at = [&](qint64 offset) { return clock::moment(now + offset); };
  const qint64 userId = a.staff.at(jobs::kTechnician).id;
  const qint64 day = 24 * 3600;
  struct Row {
    const char* what;
    const char* table;
    QString insert;
    QVariantList values;  // the first one is the row's unique text key
    bool kept;
  };
  // The throttle rows differ only in when their window started: one 16 minutes ago and one a
  // minute ago.
  const QString throttle = QStringLiteral(
      "INSERT INTO login_throttle (throttle_key, failures, window_started_at) VALUES (?, 3, ?)");
  const QString ticket = QStringLiteral(
      "INSERT INTO verification_tickets (ticket_hash, poll_secret_hash, account_key, expires_at, created_at) "
      "VALUES (?, 'x', 'k', ?, ?)");
  const QString challenge = QStringLiteral(
      "INSERT INTO login_challenges (challenge_hash, user_id, attempts, expires_at, consumed_at, created_at) "
      "VALUES (?, ?, 0, ?, ?, ?)");
  const QString session = QStringLiteral(
      "INSERT INTO sessions (token_hash, kind, user_id, workshop_id, created_at, expires_at, revoked_at) "
      "VALUES (?, 'staff', ?, ?, ?, ?, ?)");
  // A null QVariant binds SQL NULL for consumed_at and revoked_at.
  const QVariant none;
  const auto q = [](const char* text) { return QVariant(QString::fromLatin1(text)); };
  // Expected purges: one throttle, one ticket, two challenges (expired, and used though not
  // expired) and two sessions (expired or revoked eight days ago). A session revoked a day ago is
  // kept.
  const std::vector<Row> rows = {
      {"throttle window ended", "login_throttle", throttle, {q("t-old"), at(-16 * 60)}, false},
      {"throttle window running", "login_throttle", throttle, {q("t-new"), at(-60)}, true},
      {"ticket expired", "verification_tickets", ticket, {q("v-old"), at(-60), at(-700)}, false},
      {"ticket valid", "verification_tickets", ticket, {q("v-new"), at(500), at(-100)}, true},
      {"challenge expired",
       "login_challenges",
       challenge,
       {q("c-old"), userId, at(-10), none, at(-310)},
       false},
      {"challenge used",
       "login_challenges",
       challenge,
       {q("c-used"), userId, at(200), at(-50), at(-100)},
       false},
      {"challenge open", "login_challenges", challenge, {q("c-new"), userId, at(200), none, at(-100)}, true},
      {"session expired long ago",
       "sessions",
       session,
       {q("s-expired"), userId, a.id, at(-40 * day), at(-8 * day), none},
       false},
      {"session revoked long ago",
       "sessions",
       session,
       {q("s-revoked"), userId, a.id, at(-20 * day), at(10 * day), at(-8 * day)},
       false},
      {"session revoked lately (still tells a closed workshop why)",
       "sessions",
       session,
       {q("s-lately"), userId, a.id, at(-2 * day), at(20 * day), at(-day)},
       true},
      {"session live", "sessions", session, {q("s-live"), userId, a.id, at(-day), at(29 * day), none}, true},
  };
  // Rows are inserted straight into the tables, bypassing the service.
  for (const Row& r : rows) f.db().exec(r.insert, r.values);
  const std::map<std::string, const char*> keyColumn{{"login_throttle", "throttle_key"},
                                                     {"verification_tickets", "ticket_hash"},
                                                     {"login_challenges", "challenge_hash"},
                                                     {"sessions", "token_hash"}};
  // Looks up each row by its unique key, the first bound value, and checks that it is present
  // exactly when it should be kept.
  const auto check = [&] {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      const auto found =
          f.db().selectOne(QStringLiteral("SELECT 1 AS found FROM %1 WHERE %2 = ?")
                               .arg(QString::fromLatin1(r.table), QString::fromLatin1(keyColumn.at(r.table))),
                           {r.values.front()});
      EXPECT_EQ(found.has_value(), r.kept);
    }
  };

  // The service purged once already (at the fixture's first sign-in, before these rows existed).
  kivo::service::SecurityPolicy policy;
  // The default SecurityPolicy and the same now used to build the rows. The counts match the rows
  // marked as not kept, table by table.
  const auto purged = kivo::service::housekeeping::purgeExpired(f.db(), policy, now);
  EXPECT_EQ(purged.throttle, 1);
  EXPECT_EQ(purged.tickets, 1);
  EXPECT_EQ(purged.challenges, 2);
  EXPECT_EQ(purged.sessions, 2);
  check();
  // A second run finds nothing more.
  const auto again = kivo::service::housekeeping::purgeExpired(f.db(), policy, now);
  EXPECT_EQ(again.throttle + again.tickets + again.challenges + again.sessions, 0);
}

// A fresh service on its own, with rows an hour or more past their times, shows that the purge
// runs on the process's first sign-in.
TEST(SignInHousekeeping, TheServicePurgesWithoutBeingAsked) {
  KIVO_REQUIRE_ENGINE();
  ServiceFixture f;
  ASSERT_TRUE(f.start()) << f.error().toStdString();
  const auto w = f.createWorkshop(QStringLiteral("upsilon"));
  const qint64 now = clock::nowSeconds();
  f.db().exec(QStringLiteral(
                  "INSERT INTO login_throttle (throttle_key, failures, window_started_at) VALUES (?, 4, ?)"),
              {QStringLiteral("addr:stale"), clock::moment(now - 3600)});
  f.db().exec(QStringLiteral("INSERT INTO verification_tickets (ticket_hash, poll_secret_hash, account_key, "
                             "expires_at, created_at) VALUES ('stale', 'x', 'k', ?, ?)"),
              {clock::moment(now - 3600), clock::moment(now - 4000)});
  // The first sign-in of the process does the purge.
  ASSERT_FALSE(f.signIn(w, jobs::kManager).isEmpty());
  EXPECT_FALSE(f.db().selectOne(
      QStringLiteral("SELECT 1 AS x FROM login_throttle WHERE throttle_key = 'addr:stale'")));
  EXPECT_FALSE(f.db().selectOne(
      QStringLiteral("SELECT 1 AS x FROM verification_tickets WHERE ticket_hash = 'stale'")));
}

// --- Parallel guesses are counted before they are checked ------------------------------------------

// Each case: a fresh service, a way to send one wrong guess, the refusal a checked wrong guess gets,
// and how many may be checked at most.
struct Guessing {
  const char* what;
  QStringList args;
  // Prepares the target and returns the request of one wrong guess.
  std::function<std::function<ApiReply()>(ServiceFixture&, const SeededWorkshop&)> prepare;
  // wrongStatus is the reply a guess gets once its secret is actually checked. At most maxChecked
  // of the 24 may get it, and otherStatuses are accepted as neither checked nor throttled.
  int wrongStatus;
  int maxChecked;
  std::vector<int> otherStatuses;  // besides 429
};

// Turns on the second factor for one account: enroll with the password to get the secret, then
// enable with a TOTP code for the current second. Returns the token from the enable reply and
// writes the secret through the pointer.
QString enableSecondFactor(ServiceFixture& f, const SeededWorkshop& w, const QString& job, QString* secret) {
  const QString password = w.staff.at(job).password;
  const QString token = f.signIn(w, job);
  *secret = f.client()
                .post("/security/mfa/enroll", {{QStringLiteral("password"), password}}, token)
                .data()
                .value(QStringLiteral("secret"))
                .toString();
  const ApiReply enabled =
      f.client().post("/security/mfa/enable",
                      {{QStringLiteral("password"), password},
                       {QStringLiteral("code"), kivo::test::totpCode(*secret, clock::nowSeconds())}},
                      token);
  EXPECT_EQ(enabled.status, 200) << enabled.body;
  return enabled.data().value(QStringLiteral("token")).toString();
}

TEST(ParallelGuesses, OnlyTheFirstOfAWindowAreChecked) {
  // "--verify-after-failures 0" turns off the browser check. The case that leaves it on expects
  // 428 and a limit of 3 checked guesses instead.
  const QStringList noVerification{QStringLiteral("--verify-after-failures"), QStringLiteral("0")};
  const std::vector<Guessing> cases = {
      {"passwords of one account",
       noVerification,
       [](ServiceFixture& f, const SeededWorkshop& w) {
         // f is captured by reference. The service lives until the end of its loop iteration,
         // which is after the parallel guesses are sent.
         return std::function<ApiReply()>([&f, slug = w.slug] {
           return f.client().post("/login",
                                  credentials(QStringLiteral("boss"), QStringLiteral("wrong-pass"), slug));
         });
       },
       401,
       5,
       {}},
      {"passwords of one account, browser check after 3",
       {},
       [](ServiceFixture& f, const SeededWorkshop& w) {
         return std::function<ApiReply()>([&f, slug = w.slug] {
           return f.client().post("/login",
                                  credentials(QStringLiteral("boss"), QStringLiteral("wrong-pass"), slug));
         });
       },
       401,
       3,
       {428}},
      {"portal phones of one car",
       noVerification,
       [](ServiceFixture& f, const SeededWorkshop& w) {
         // A car seeded in the home branch. The guess uses its real plate with a phone that is not
         // the customer's.
         const auto car = f.createCustomer(w, w.id, QStringLiteral("515151"), QStringLiteral("0933515151"));
         return std::function<ApiReply()>([&f, slug = w.slug, plate = car.plate] {
           return f.client().post("/portal/login", {{QStringLiteral("workshop_code"), slug},
                                                    {QStringLiteral("plate_number"), plate},
                                                    {QStringLiteral("phone"), QStringLiteral("0999000111")}});
         });
       },
       401,
       5,
       {}},
      {"password re-checks of the security settings",
       noVerification,
       [](ServiceFixture& f, const SeededWorkshop& w) {
         // Signs in first, so each guess is a wrong password re-check inside a valid session,
         // refused with 422.
         const QString token = f.signIn(w, jobs::kAccountant);
         return std::function<ApiReply()>([&f, token] {
           return f.client().post("/security/mfa/enroll",
                                  {{QStringLiteral("password"), QStringLiteral("wrong-pass")}}, token);
         });
       },
       422,
       5,
       {}},
      {"second-factor codes of one user",
       noVerification,
       [](ServiceFixture& f, const SeededWorkshop& w) {
         QString secret;
         enableSecondFactor(f, w, jobs::kTechnician, &secret);
         const auto tech = w.staff.at(jobs::kTechnician);
         // Several challenges, so that the per-challenge limit is not what stops the guesses.
         auto challenges = std::make_shared<std::vector<QString>>();
         for (int i = 0; i < 6; ++i) {
           challenges->push_back(f.client()
                                     .post("/login", credentials(tech.username, tech.password, w.slug))
                                     .data()
                                     .value(QStringLiteral("challenge"))
                                     .toString());
         }
         auto next = std::make_shared<std::atomic<int>>(0);
         return std::function<ApiReply()>([&f, challenges, next] {
           const QString challenge =
               challenges->at(static_cast<size_t>(next->fetch_add(1)) % challenges->size());
           return f.client().post("/login/mfa", {{QStringLiteral("challenge"), challenge},
                                                 {QStringLiteral("code"), QStringLiteral("000000")}});
         });
       },
       401,
       5,
       {}},
  };
  KIVO_REQUIRE_ENGINE();
  for (const Guessing& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts a new service with 32 workers, so the throttle counts from zero and the
    // guesses are really served at once.
    ServiceFixture f(withArgs(k.args + kManyWorkers));
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    const auto w = f.createWorkshop(QStringLiteral("phi"));
    const auto guess = k.prepare(f, w);
    // All 24 guesses are sent together, so the limit must be counted before any secret is checked.
    const auto replies = inParallel(24, guess);
    const auto counts = byStatus(replies);
    // Any status outside the three groups is a failure of its own.
    int checked = 0, throttled = 0, other = 0;
    for (const auto& [status, n] : counts) {
      if (status == k.wrongStatus) {
        checked += n;
      } else if (status == 429) {
        throttled += n;
      } else if (std::find(k.otherStatuses.begin(), k.otherStatuses.end(), status) != k.otherStatuses.end()) {
        other += n;
      } else {
        ADD_FAILURE() << n << " replies with status " << status;
      }
    }
    EXPECT_LE(checked, k.maxChecked);
    EXPECT_GE(checked, 1);
    // Every guess that was neither checked nor given another accepted status must be throttled.
    // For example, with maxChecked 5 and no other statuses, at least 19 of the 24.
    EXPECT_GE(throttled, 24 - k.maxChecked - other);
    for (const auto& r : replies) {
      // Each 429 carries a Retry-After of at least one second.
      if (r.status == 429) EXPECT_GE(std::stoi(r.header("Retry-After")), 1);
    }
  }
}

TEST(ParallelGuesses, RightPasswordsAtTheLimit) {
  KIVO_REQUIRE_ENGINE();
  // The browser check is off, so the fifth failure is still a 401 rather than a 428.
  ServiceFixture f(
      withArgs(QStringList{QStringLiteral("--verify-after-failures"), QStringLiteral("0")} + kManyWorkers));
  ASSERT_TRUE(f.start()) << f.error().toStdString();
  const auto w = f.createWorkshop(QStringLiteral("chi"));
  const auto boss = w.manager();
  const auto c = f.client();
  // Four wrong passwords leave one place under the limit of five checked guesses that the first
  // case measures.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(c.post("/login", credentials(boss.username, QStringLiteral("wrong-pass"), w.slug)).status, 401);

  // One place is left: at least one right password gets it, the rest wait; none is told it is wrong.
  const auto replies =
      inParallel(8, [&] { return c.post("/login", credentials(boss.username, boss.password, w.slug)); });
  const auto counts = byStatus(replies);
  // count() is tested first because at() would throw if no request succeeded.
  EXPECT_GE(counts.count(200) ? counts.at(200) : 0, 1);
  for (const auto& [status, n] : counts) EXPECT_TRUE(status == 200 || status == 429) << status;
  // The success cleared the account's count: the next sign-in goes through.
  EXPECT_EQ(c.post("/login", credentials(boss.username, boss.password, w.slug)).status, 200);

  // Right passwords do not use up the address: many sign-ins from one office stay possible.
  for (const char* job : {"مدير", "محاسب", "فني", "موظف"}) {
    // Each listed job's account signs in six times, well past the per-account limit. Right
    // passwords are not counted against the address.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(f.signIn(w, QString::fromUtf8(job)).isEmpty()) << job;
  }
}

// --- Password hashing has bounded memory ------------------------------------------------------------

qint64 peakResidentKiB(qint64 pid) {
  // Reads the VmHWM line of /proc/<pid>/status, the process's peak resident memory in KiB. Returns
  // -1 when the file or the line is missing.
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  static const QRegularExpression hwm(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
  const auto m = hwm.match(QString::fromLatin1(status.readAll()));
  return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

TEST(PasswordHashing, ManyParallelSignInsDoNotTakeMemoryEach) {
  KIVO_REQUIRE_ENGINE();
  ServiceFixture f(withArgs(kManyWorkers));
  ASSERT_TRUE(f.start()) << f.error().toStdString();
  const auto c = f.client();
  // One hash first, so the baseline holds what a single one takes.
  c.post("/login",
         credentials(QStringLiteral("nobody"), QStringLiteral("wrong-pass"), QStringLiteral("none")));
  const qint64 before = peakResidentKiB(f.process().pid());
  // The test is skipped where /proc is not available.
  if (before < 0) GTEST_SKIP() << "no /proc here";

  // Every client opens its connection first and all send at the same moment, so the requests reach
  // the service together (new connections would trickle in while the service is busy hashing).
  // Different accounts from one address: each is a full hash, 19 more stay within the address limit.
  constexpr int kClients = 19;
  // The barrier releases every thread at once, after each has opened its connection.
  std::barrier ready(kClients);
  std::vector<int> statuses(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      // Each thread uses its own keep-alive client. The health request opens the connection before
      // the barrier, so the sign-ins are sent over connections that already exist.
      httplib::Client client(f.process().host(), f.process().port());
      client.set_keep_alive(true);
      // The long read timeout lets requests that queue behind the bounded hash slots still get
      // their replies.
      client.set_read_timeout(120, 0);
      client.Get("/api/index.php/health");
      const QJsonObject body = credentials(QStringLiteral("nobody%1").arg(i), QStringLiteral("wrong-pass"),
                                           QStringLiteral("none"));
      const std::string bytes = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
      ready.arrive_and_wait();
      const auto res = client.Post("/api/index.php/login", bytes, "application/json");
      // 0 records a request that got no response at all, which then fails the 401 count below.
      statuses[static_cast<size_t>(i)] = res ? res->status : 0;
    });
  }
  for (auto& t : threads) t.join();
  // Every request must be a checked wrong guess, not a 429, so all 19 hashes really ran.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), kClients);
  const qint64 grown = peakResidentKiB(f.process().pid()) - before;
  // Each Argon2id run takes 64 MiB; unbounded, 19 at once would add more than a GiB.
  const qint64 allowed = (kivo::service::crypto::passwordHashSlots() + 2) * 64 * 1024;
  EXPECT_LT(grown, allowed) << "peak grew by " << grown / 1024 << " MiB";
}

}  // namespace
