// AppRouter with a live sign-in controller over a scripted service: a job changed by the service while the
// user is signed in restarts the router, and the guard takes the user away from what the new job may not
// open.
#include "core/router/app_router.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "../network/client_fixture.h"
#include "../network/scripted_server.h"
#include "core/auth/auth_controller.h"
#include "core/auth/job_access.h"

namespace kivo {
namespace {

using test::await;

QJsonObject staff(const QString& job) {
  return QJsonObject{{QStringLiteral("id"), 4},
                     {QStringLiteral("role"), QStringLiteral("staff")},
                     {QStringLiteral("job_role"), job},
                     {QStringLiteral("workshop_id"), 1}};
}

TEST(AppRouterJobChange, ADemotedManagerIsMovedToAPageTheNewJobMayOpen) {
  test::ScriptedServer server;
  ASSERT_TRUE(server.start());
  QJsonObject me = staff(JobAccess::manager());
  server.setHandler([&me](const test::RecordedRequest&) {
    return test::ScriptedReply::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), me}})
                 .toJson(QJsonDocument::Compact));
  });
  test::ClientFixture client;
  ProviderContainer& container = client.start(server.baseUrl());
  AuthController* auth = container.read(authProvider);
  AppRouter* router = container.read(routerProvider);
  QList<QPair<QString, bool>> moves;  // location, whether it was a restart
  QObject::connect(router, &AppRouter::navigated, router, [&](const QString& to) {
    moves.append({to, router->isRestarting()});
  });

  await(auth->acceptSecuritySession(
      QJsonObject{{QStringLiteral("token"), QStringLiteral("tok")}, {QStringLiteral("user"), me}}));
  const QString managersOnly = QStringLiteral("/employees");
  ASSERT_FALSE(JobAccess::canOpen(JobAccess::technician(), managersOnly));
  ASSERT_EQ(router->go(managersOnly), managersOnly);

  // The same job again: nothing to restart for, the page stays.
  moves.clear();
  await(auth->refreshWorkshopSession());
  EXPECT_TRUE(moves.isEmpty());
  EXPECT_EQ(router->location(), managersOnly);

  // Demoted to technician while signed in: /me says so on the next re-read.
  me = staff(JobAccess::technician());
  await(auth->refreshWorkshopSession());
  EXPECT_EQ(router->context().jobRole, JobAccess::technician());
  ASSERT_FALSE(moves.isEmpty());
  EXPECT_TRUE(moves.first().second) << "the router starts again";
  EXPECT_NE(router->location(), managersOnly);
  EXPECT_TRUE(JobAccess::canOpen(JobAccess::technician(), router->location()))
      << router->location().toStdString();
  EXPECT_EQ(guardRedirect(router->context(), router->location()), std::nullopt);
  EXPECT_FALSE(router->isRestarting());

  // The page the technician may not open stays closed to him.
  EXPECT_NE(router->go(managersOnly), managersOnly);
}

}  // namespace
}  // namespace kivo
