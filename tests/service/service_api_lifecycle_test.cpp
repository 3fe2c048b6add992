// The service process itself, on each database engine: a request in flight when it is told to stop,
// and demonstration data seeded once on request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

// Sends a request in two parts over a plain socket and sends SIGTERM between them. The service
// must still answer 200, exit with status 0, log that it stopped and keep the operator's rows.
TEST(Stop, ARequestInFlightFinishesAndIsKeptWhole) {
  ServiceFixture f;
  START_SERVICE(f);
  // Half a request on the wire: the service has accepted it and waits for the rest of the body.
  const std::string body = R"({"name":"مدير المنصة","username":"operator","password":"a-long-password-1"})";
  const std::string head =
      "POST /api/index.php/setup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  // A raw socket is used because the request has to stop halfway; the client helpers send whole
  // requests.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(f.process().port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string first = head + body.substr(0, 10);
  ASSERT_EQ(::send(sock, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
  // The first 300 ms lets the service read the partial request before the signal arrives. The
  // second lets the signal land before the rest of the body is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  ASSERT_EQ(::kill(static_cast<pid_t>(f.process().pid()), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string rest = body.substr(10);
  ASSERT_EQ(::send(sock, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
  std::string reply;
  char buffer[4096];
  // Reads until recv returns 0 or an error, so the loop ends only when the service closes the
  // connection after its reply.
  for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<size_t>(n));
  ::close(sock);
  // rfind with position 0 returns 0 only when the reply begins with the 200 status line.
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_EQ(f.process().stop(), 0) << f.process().log().toStdString();
  EXPECT_TRUE(f.process().log().contains(QStringLiteral("stopped")));
  // The operator was written whole: the account exists and the set-up is marked done.
  EXPECT_TRUE(f.db().selectOne(QStringLiteral("SELECT id FROM platform_state")).has_value());
  EXPECT_TRUE(
      f.db().selectOne(QStringLiteral("SELECT id FROM users WHERE username_key = 'operator'")).has_value());
}

// With --demo, every set of credentials the log prints must work: the operator, a manager for each
// of two workshops and a portal customer. A second start on the same database must add nothing and
// print no password.
TEST(Demo, SeedsAnEmptyDatabaseOnceWithWorkingSignIns) {
  ServiceProcess::Options options;
  options.extraArgs = {QStringLiteral("--demo")};
  ServiceFixture f(options);
  START_SERVICE(f);
  const QString log = f.process().log();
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
    // Exactly one notification per workshop, the operator's notice.
    EXPECT_EQ(f.client().get("/notifications", token).list().size(), 1);
  }
  EXPECT_EQ(workshops, 2);
  // The other job words must appear, so the log prints staff beyond the managers that workshopLine
  // captures.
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
  // The second process gets --demo again and the first one's database URL, so the seeding finds
  // data already there.
  again.extraArgs = {QStringLiteral("--demo"), QStringLiteral("--database"), f.process().databaseUrl()};
  ServiceProcess second(again);
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  EXPECT_TRUE(second.log().contains(QStringLiteral("demonstration data not added")));
  EXPECT_FALSE(second.log().contains(QStringLiteral("password")));
}

TEST(Demo, NoDemonstrationDataWithoutTheOption) {
  ServiceFixture f;
  START_SERVICE(f);
  // Without --demo the database stays empty: /setup still reports that set-up is needed, and there
  // are no workshops.
  EXPECT_TRUE(f.client().get("/setup").data().value(QStringLiteral("needed")).toBool());
  EXPECT_FALSE(f.db().selectOne(QStringLiteral("SELECT id FROM workshops")).has_value());
}

}  // namespace
