// Every staff route of the router, called by every job: the service refuses (403) exactly the jobs
// that the job table refuses, reading by canOpen and every other method by canMutate of the route's
// job path, manager routes everyone but the manager, and routes with a declared set of jobs every job
// outside that set. The routes are read from the router itself,
// so a route added later is walked too. Ids in paths name no row and bodies are empty, so handlers
// answer 404 or 422 and the walk changes nothing: only 403 against any other answer counts.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <algorithm>
#include <string>
#include <vector>

#include "api/registry.h"
#include "domain/job_access.h"
#include "http/router.h"
#include "service_fixture.h"

namespace {

using kivo::service::Access;
using kivo::service::Method;
using kivo::service::methodName;
using kivo::service::Router;
using kivo::test::ApiReply;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
namespace jobs = kivo::service::jobs;

std::vector<Router::RouteInfo> staffRoutes() {
  Router router;
  kivo::service::registerAllRoutes(router);
  std::vector<Router::RouteInfo> out;
  for (const auto& r : router.routes()) {
    if (r.access.kind == Access::Kind::Job || r.access.kind == Access::Kind::Manager ||
        r.access.kind == Access::Kind::Jobs) {
      out.push_back(r);
    }
  }
  return out;
}

// The pattern with every {param} replaced by an id that names no row.
std::string concretePath(const QString& pattern) {
  std::string out;
  for (const QString& segment : pattern.split(u'/', Qt::SkipEmptyParts)) {
    out += "/" + (segment.startsWith(u'{') ? std::string("987654321") : segment.toStdString());
  }
  return out;
}

// Whether the job table lets `job` through this route's rule.
bool allowedByTable(const Router::RouteInfo& route, const QString& job) {
  if (route.access.kind == Access::Kind::Manager) return jobs::isManager(job);
  if (route.access.kind == Access::Kind::Jobs) {
    const auto& allowed = route.access.allowedJobs;
    return std::find(allowed.begin(), allowed.end(), jobs::normalize(job)) != allowed.end();
  }
  return route.method == Method::Get ? jobs::canOpen(job, route.access.jobPath)
                                     : jobs::canMutate(job, route.access.jobPath);
}

class JobRules : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    w = f.createWorkshop(QStringLiteral("juniper"));
  }

  // Calls every staff route with the session of a user whose stored job is `storedJob` and compares
  // the refusals with the job table's answers for `storedJob`.
  void walk(const QString& storedJob, const QString& token) {
    const auto c = f.client();
    for (const auto& route : staffRoutes()) {
      const std::string p = concretePath(route.pattern);
      SCOPED_TRACE("job \"" + storedJob.toStdString() + "\": " + methodName(route.method) + " " + p);
      const std::string body = route.method == Method::Get ? std::string() : std::string("{}");
      const ApiReply r = c.raw(methodName(route.method), "/api/index.php" + p, body,
                               {{"Authorization", "Bearer " + token.toStdString()}});
      ASSERT_NE(r.status, 0) << "no reply";
      // The session stays valid through the walk; anything else would hide the access answer.
      ASSERT_NE(r.status, 401) << r.body;
      EXPECT_LT(r.status, 500) << r.body;
      const bool allowed = allowedByTable(route, storedJob);
      EXPECT_EQ(r.status == 403, !allowed) << "answered " << r.status << ": " << r.body;
    }
  }

  ServiceFixture f;
  SeededWorkshop w;
};

TEST_F(JobRules, EveryStaffRouteRefusesExactlyTheJobsTheJobTableRefuses) {
  const auto routes = staffRoutes();
  const auto has = [&routes](Method m, const char* pattern, Access::Kind kind) {
    return std::any_of(routes.begin(), routes.end(), [&](const auto& r) {
      return r.method == m && r.pattern == QLatin1String(pattern) && r.access.kind == kind;
    });
  };
  // The walk reaches reads and writes under job rules and the manager's own routes.
  ASSERT_TRUE(has(Method::Get, "/customers", Access::Kind::Job));
  ASSERT_TRUE(has(Method::Delete, "/cars/{id}", Access::Kind::Job));
  ASSERT_TRUE(has(Method::Post, "/branches", Access::Kind::Manager));
  ASSERT_TRUE(has(Method::Post, "/employees/{id}/payments", Access::Kind::Jobs));
  ASSERT_TRUE(has(Method::Post, "/maintenance-orders", Access::Kind::Job));
  ASSERT_TRUE(has(Method::Put, "/maintenance-orders/{id}/status", Access::Kind::Job));
  ASSERT_TRUE(has(Method::Post, "/maintenance-orders/{id}/codes", Access::Kind::Job));
  ASSERT_TRUE(has(Method::Delete, "/order-maintenance-codes/{id}", Access::Kind::Jobs));
  ASSERT_TRUE(has(Method::Post, "/invoices/{id}/discount", Access::Kind::Job));
  ASSERT_TRUE(has(Method::Delete, "/customer-payments/{id}", Access::Kind::Jobs));
  // A declared set never lets in a job that may not even open the route's screen.
  for (const auto& r : routes) {
    if (r.access.kind != Access::Kind::Jobs) continue;
    EXPECT_FALSE(r.access.allowedJobs.empty()) << r.pattern.toStdString();
    for (const QString& job : r.access.allowedJobs) {
      EXPECT_EQ(jobs::normalize(job), job) << r.pattern.toStdString();
      EXPECT_TRUE(jobs::canOpen(job, r.access.jobPath))
          << r.pattern.toStdString() << " " << job.toStdString();
    }
  }

  for (const QString& job : {jobs::kManager, jobs::kAccountant, jobs::kTechnician, jobs::kEmployee}) {
    const QString token = f.signIn(w, job);
    ASSERT_FALSE(token.isEmpty()) << job.toStdString();
    walk(job, token);
  }
}

TEST_F(JobRules, StoredJobsAreReadAsTheJobTableReadsThem) {
  // Jobs written by hand or by an older release: spaces around a known word keep it, anything else
  // is the technician.
  const struct {
    const char* stored;
    QString staffJob;  // whose account gets the stored text
  } cases[] = {
      {" مدير ", jobs::kManager},  {"\tمحاسب\n", jobs::kAccountant}, {"", jobs::kManager},
      {"سائق", jobs::kAccountant}, {"manager", jobs::kManager},
  };
  for (const auto& c : cases) {
    const QString stored = QString::fromUtf8(c.stored);
    const auto account = w.staff.at(c.staffJob);
    f.db().exec(QStringLiteral("UPDATE users SET job_role = ? WHERE id = ?"), {stored, account.id});
    const QString token = f.signIn(account.username, account.password, w.slug);
    ASSERT_FALSE(token.isEmpty()) << c.stored;
    walk(stored, token);
  }
}

}  // namespace
