// Two service processes on one database, as when several run behind a balancer: what one commits
// (a sign-out, a blocked workshop, a demotion) stops the other's writes at once, whatever its session
// cache holds; both may start on an empty database together; and a schema newer than the service
// knows stops it from starting.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/database.h"
#include "db/migrations.h"
#include "domain/job_access.h"
#include "service_fixture.h"
#include "service_process.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
namespace db = kivo::service::db;
namespace jobs = kivo::service::jobs;

// Long enough that, were writes served from the cache, the other process's change would not be seen.
const QStringList kLongCache{QStringLiteral("--session-cache-ms"), QStringLiteral("5000")};

QJsonObject newCustomer(int n) {
  return {{QStringLiteral("full_name"), QStringLiteral("عميل رقم %1").arg(n)},
          {QStringLiteral("phone"), QStringLiteral("09440000%1").arg(n, 2, 10, QLatin1Char('0'))}};
}

TEST(TwoProcesses, WritesHonourWhatTheOtherProcessCommittedAtOnce) {
  KIVO_REQUIRE_ENGINE();
  ServiceFixture a({kLongCache, true, {}});
  ASSERT_TRUE(a.start()) << a.error().toStdString();
  ServiceProcess b({kLongCache, false, a.process().databaseUrl()});
  ASSERT_TRUE(b.start()) << b.error().toStdString();
  const ApiClient inA = a.client();
  const ApiClient inB(b.host(), b.port());
  const QString operatorToken = a.signIn(QStringLiteral("operator"), a.setupOperator());
  ASSERT_FALSE(operatorToken.isEmpty());

  struct Case {
    const char* what;
    // Done in process A by the manager (with their token) or the operator.
    std::function<int(const kivo::test::SeededWorkshop&, const QString& managerToken)> change;
    std::vector<int> refusedWith;
  };
  const Case cases[] = {
      {"the manager signs out",
       [&](const auto&, const QString& token) { return inA.post("/logout", {}, token).status; },
       {401}},
      {"the operator blocks the workshop",
       [&](const auto& w, const QString&) {
         return inA
             .put("/workshops/" + std::to_string(w.id),
                  {{QStringLiteral("access_status"), QStringLiteral("blocked")}}, operatorToken)
             .status;
       },
       {401}},
      // Whether a job change also ends the sessions (401) or only the job's rights (403), the write
      // must not pass.
      {"the operator makes the manager a technician",
       [&](const auto& w, const QString&) {
         return inA
             .put("/workshops/users/" + std::to_string(w.manager().id),
                  {{QStringLiteral("job_role"), jobs::kTechnician}}, operatorToken)
             .status;
       },
       {401, 403}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = a.createWorkshop(QStringLiteral("two%1").arg(++n));
    const QString token = a.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    const auto before = inB.post("/customers", newCustomer(n * 10), token);
    ASSERT_EQ(before.status, 200) << before.body;
    // Process B now holds the session in its cache (read after its own last write).
    ASSERT_EQ(inB.get("/me", token).status, 200);

    ASSERT_EQ(c.change(w, token), 200);

    const auto after = inB.post("/customers", newCustomer(n * 10 + 1), token);
    const bool refused =
        std::find(c.refusedWith.begin(), c.refusedWith.end(), after.status) != c.refusedWith.end();
    EXPECT_TRUE(refused) << after.status << " " << after.body;
    EXPECT_FALSE(after.success());
  }
}

TEST(TwoProcesses, BothStartWhenTheyMigrateAnEmptyDatabaseTogether) {
  KIVO_REQUIRE_ENGINE();
  kivo::test::TestDatabase store;
  ASSERT_TRUE(store.create()) << store.error().toStdString();
  ServiceProcess first({{}, false, store.url()});
  ServiceProcess second({{}, false, store.url()});
  ASSERT_TRUE(first.launch()) << first.error().toStdString();
  ASSERT_TRUE(second.launch()) << second.error().toStdString();
  ASSERT_TRUE(first.waitUntilListening()) << first.error().toStdString();
  ASSERT_TRUE(second.waitUntilListening()) << second.error().toStdString();
  for (ServiceProcess* p : {&first, &second}) {
    EXPECT_EQ(ApiClient(p->host(), p->port()).get("/health").status, 200);
  }
  EXPECT_EQ(first.stop(), 0);
  EXPECT_EQ(second.stop(), 0);

  QString error;
  auto database = db::Database::open(store.url().toStdString(), &error);
  ASSERT_TRUE(database) << error.toStdString();
  const auto applied =
      database->local().select(QStringLiteral("SELECT version FROM schema_migrations ORDER BY version"));
  // The versions are the table's key, so each was recorded once; both processes reached the newest.
  ASSERT_FALSE(applied.empty());
  EXPECT_EQ(applied.back().integer(QStringLiteral("version")), db::latestSchemaVersion());
  database->releaseLocal();
}

TEST(TwoProcesses, AServiceRefusesToStartOnASchemaNewerThanItKnows) {
  KIVO_REQUIRE_ENGINE();
  kivo::test::TestDatabase store;
  ASSERT_TRUE(store.create()) << store.error().toStdString();
  {
    ServiceProcess upgrade({{}, false, store.url()});
    ASSERT_TRUE(upgrade.start()) << upgrade.error().toStdString();
    ASSERT_EQ(upgrade.stop(), 0);
  }
  QString error;
  auto database = db::Database::open(store.url().toStdString(), &error);
  ASSERT_TRUE(database) << error.toStdString();
  // What a newer release would have left behind.
  database->local().exec(QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"),
                         {db::latestSchemaVersion() + 1, QStringLiteral("2030-01-01T00:00:00Z")});
  database->releaseLocal();

  ServiceProcess older({{}, false, store.url()});
  EXPECT_FALSE(older.start());
  EXPECT_NE(older.stop(), 0);
  EXPECT_TRUE(older.log().contains(QStringLiteral("newer than this kivo-service knows")))
      << older.log().toStdString();
  EXPECT_FALSE(older.log().contains(QStringLiteral("listening")));
}

}  // namespace
