// Who a session may act for: jobs, managers, other workshops, portal against staff sessions, and
// workshops that are closed or whose subscription ran out, over HTTP on each database engine.
#include <gtest/gtest.h>

#include <QDate>
#include <QJsonArray>

#include "domain/scope.h"
#include "domain/workshops.h"
#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

// Checks which requests a signed-in session may make, each test against a freshly started service.
// Workshops, staff and customers come from ServiceFixture, sign-ins go over HTTP through the
// client, and every refusal passes through expectFailure, which checks the status and an
// Arabic-only message. The first test separates the manager from the other jobs, one workshop from
// another, and portal tokens from staff tokens. The second changes a workshop's access state
// directly in the database and checks that live sessions end and new sign-ins are refused. The
// third backdates the subscription and checks that changes stop while reading and logout still
// work.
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
  // Workshop b gets a second branch with code second-2. Workshop a's manager later tries to switch
  // to its id and to sign in with its code, and both must fail.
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
    // The three other jobs of workshop a run the same checks, so SCOPED_TRACE names the job in any
    // failure output.
    SCOPED_TRACE(job.toStdString());
    const QString token = f.signIn(a, job);
    ASSERT_FALSE(token.isEmpty());
    expectFailure(c.post("/branches",
                         {{QStringLiteral("name"), QStringLiteral("x")},
                          {QStringLiteral("slug"), QStringLiteral("x-x")}},
                         token),
                  403);
    // Switching to the session's own workshop id is still refused, so the 403 comes from the job
    // and not from the target.
    expectFailure(c.post("/branches/switch", {{QStringLiteral("workshop_id"), a.id}}, token), 403);
    expectFailure(c.put("/me", {{QStringLiteral("password"), QStringLiteral("another-password")}}, token),
                  403);
    // These jobs can still read their own record, which reports the job they signed in as and a
    // single branch, workshop a itself.
    const QJsonObject me = c.get("/me", token).data();
    EXPECT_EQ(me.value(QStringLiteral("job_role")).toString(), job);
    EXPECT_EQ(me.value(QStringLiteral("branches")).toArray().size(), 1);
  }

  // Another workshop's branch is answered like one that does not exist.
  const ApiReply foreign = c.post("/branches/switch", {{QStringLiteral("workshop_id"), branchOfB}}, managerA);
  // 999999 is an id that no workshop here has. The equal messages show that a foreign branch
  // cannot be told apart from a missing one.
  const ApiReply missing = c.post("/branches/switch", {{QStringLiteral("workshop_id"), 999999}}, managerA);
  expectFailure(foreign, 404);
  EXPECT_EQ(foreign.message(), missing.message());
  // The refused switch leaves manager A's session on workshop a.
  EXPECT_EQ(c.get("/me", managerA).data().value(QStringLiteral("workshop_id")).toInteger(), a.id);
  // A workshop's branch code does not sign in another workshop's users.
  expectFailure(
      c.post("/login", credentials(QStringLiteral("boss"), a.manager().password, QStringLiteral("second-2"))),
      401);
  // Every workshop's own record lists only its own branches.
  for (const auto& branchEntry : c.get("/me", managerA).data().value(QStringLiteral("branches")).toArray()) {
    EXPECT_NE(branchEntry.toObject().value(QStringLiteral("id")).toInteger(), branchOfB);
  }

  // Portal sessions are accepted by portal routes only, and staff sessions never there.
  const auto customer = f.createCustomer(a, a.id, QStringLiteral("111222"), QStringLiteral("0944555666"));
  // The customer's plate and phone, with workshop a's slug as the workshop code, open a portal
  // session.
  const ApiReply portal = c.post("/portal/login", {{QStringLiteral("workshop_code"), a.slug},
                                                   {QStringLiteral("plate_number"), customer.plate},
                                                   {QStringLiteral("phone"), customer.phone}});
  const QString portalToken = portal.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(portalToken.isEmpty()) << portal.body;
  // Each kind of token is refused with 403, not 401, on the other kind's routes, so the token
  // itself is valid and only the route is wrong for it.
  expectFailure(c.get("/me", portalToken), 403);
  expectFailure(c.get("/security/mfa", portalToken), 403);
  expectFailure(c.get("/portal/session", managerA), 403);
}

TEST(WorkshopAccess, ClosedWorkshopsCannotSignInAndTheirSessionsStop) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("delta"));
  const auto customer = f.createCustomer(w, w.id, QStringLiteral("998877"), QStringLiteral("0944000111"));
  const auto c = f.client();
  const auto platform = kivo::service::SystemAccess::platform();
  const QJsonObject portalLogin{{QStringLiteral("workshop_code"), w.slug},
                                {QStringLiteral("plate_number"), customer.plate},
                                {QStringLiteral("phone"), customer.phone}};

  // Each case gives the access value to set, whether the workshop is also archived, and a piece of
  // text the refusal message must contain.
  struct Case {
    const char* access;
    bool archived;
    const char* words;  // part of the refusal
  };
  const Case cases[] = {
      {"pending", false, "بانتظار التفعيل"}, {"blocked", false, "إيقاف وصول"}, {"active", true, "مؤرشفة"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.access);
    // Setting the case's state and then active, unarchived, starts each pass from an open
    // workshop, whatever the previous case left behind.
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QString::fromLatin1(k.access), false);
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QStringLiteral("active"), false);
    // Both sessions are opened while the workshop is open, so the checks below act on sessions
    // that already exist.
    const QString token = f.signIn(w, kEmployee);
    const QString portalToken =
        c.post("/portal/login", portalLogin).data().value(QStringLiteral("token")).toString();
    ASSERT_FALSE(token.isEmpty());
    ASSERT_FALSE(portalToken.isEmpty());

    // The case's state and archive flag now apply to a workshop that has live sessions.
    kivo::service::workshops::setAccess(f.db(), platform, w.id, QString::fromLatin1(k.access), k.archived);
    const ApiReply me = c.get("/me", token);
    // A live session is refused with 401 and the state's text. A new sign-in with the right
    // password is refused with 403 and the same text.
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
    // The token is still refused after the workshop is active again, so closing ended it for good
    // and did not just block it while closed.
    expectFailure(c.get("/me", token), 401);
  }
}

TEST(WorkshopAccess, ExpiredSubscriptionLeavesTheWorkshopReadOnly) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("epsilon"));
  const auto c = f.client();
  const QDate today = QDate::currentDate();
  // The dates are relative to today. A start 400 days back and an end 35 days back keep the
  // subscription past its end on any day the test runs, and both go in as ISO strings.
  kivo::service::workshops::setSubscriptionDates(f.db(), kivo::service::SystemAccess::platform(), w.id,
                                                 today.addDays(-400).toString(Qt::ISODate),
                                                 today.addDays(-35).toString(Qt::ISODate));
  // Sign-in itself is still allowed after the subscription has expired.
  const QString token = f.signIn(w, kManager);
  ASSERT_FALSE(token.isEmpty());
  const QJsonObject me = c.get("/me", token).data();
  EXPECT_EQ(me.value(QStringLiteral("subscription_status")).toString(), QStringLiteral("expired"));
  // Creating a branch is a change, so it is refused with 403 and the subscription's text.
  const ApiReply refused = c.post("/branches",
                                  {{QStringLiteral("name"), QStringLiteral("فرع")},
                                   {QStringLiteral("slug"), QStringLiteral("epsilon-2")}},
                                  token);
  expectFailure(refused, 403);
  EXPECT_TRUE(refused.message().contains(QStringLiteral("انتهى اشتراك الورشة")));
  // With the same token, reading the second-factor status and logging out still succeed.
  EXPECT_EQ(c.get("/security/mfa", token).status, 200);
  EXPECT_EQ(c.post("/logout", {}, token).status, 200);
}

}  // namespace
