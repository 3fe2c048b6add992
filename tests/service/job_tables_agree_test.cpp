// The desktop program and the service each keep a copy of the job table: the program hides what a
// job may not do, the service refuses it. Both copies are linked here and asked the same questions:
// every route of the program's route table and every job path the service's routes use, each also
// one segment deeper and with letters run on (the edge of a prefix), for the four jobs and for jobs
// as they may be stored (spaces around, empty, missing, unknown words). Any difference fails.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>

#include "api/registry.h"
#include "core/auth/job_access.h"
#include "core/router/route_table.h"
#include "domain/job_access.h"
#include "http/router.h"

namespace {

namespace client = kivo::JobAccess;
namespace service = kivo::service::jobs;

QStringList pathsToAsk() {
  QStringList base;
  for (const kivo::RouteDef& route : kivo::routeTable()) {
    base << route.pattern.toString().replace(QStringLiteral(":id"), QStringLiteral("7"));
  }
  kivo::service::Router router;
  kivo::service::registerAllRoutes(router);
  for (const auto& route : router.routes()) {
    if (!route.access.jobPath.isEmpty()) base << route.access.jobPath;
  }
  base.removeDuplicates();
  QStringList out = base;
  for (const QString& p : base) out << p + QStringLiteral("/x") << p + QStringLiteral("x");
  out << QStringLiteral("/") << QString();
  return out;
}

std::string show(const QString& text) {
  return text.isNull() ? std::string("(null)") : "\"" + text.toStdString() + "\"";
}

TEST(JobTables, TheProgramAndTheServiceAnswerAlikeForEveryRouteAndJob) {
  const QStringList jobs{
      QStringLiteral("مدير"),    QStringLiteral("محاسب"),
      QStringLiteral("فني"),     QStringLiteral("موظف"),
      QStringLiteral(" مدير "),  QStringLiteral("\tمحاسب\n"),
      QStringLiteral("موظف "),   QString(),
      QStringLiteral(""),        QStringLiteral("سائق"),
      QStringLiteral("manager"), QStringLiteral("مدير عام"),
  };
  const QStringList paths = pathsToAsk();
  // The program's routes are among the questions (a route table that lost its rows would ask nothing).
  ASSERT_TRUE(paths.contains(QStringLiteral("/maintenance-orders/7")));
  ASSERT_TRUE(paths.contains(QStringLiteral("/supplier-debts")));

  for (const QString& job : jobs) {
    SCOPED_TRACE("job " + show(job));
    EXPECT_EQ(client::normalize(job), service::normalize(job));
    EXPECT_EQ(client::isManager(job), service::isManager(job));
    for (const QString& path : paths) {
      EXPECT_EQ(client::canOpen(job, path), service::canOpen(job, path)) << "canOpen " << show(path);
      EXPECT_EQ(client::canMutate(job, path), service::canMutate(job, path)) << "canMutate " << show(path);
    }
  }
}

}  // namespace
