// The service as a process: options, start on a free port, the entry point answers, graceful stop.
#include "service_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QProcess>

#include "service_config.h"

namespace {

using kivo::service::parseServiceConfig;

// An environment lookup that never finds a variable, so only the arguments count.
std::optional<std::string> noEnv(const char*) {
  return std::nullopt;
}

TEST(ServiceConfig, ParsesOptionsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool ok;
    std::string host;
    int port;
  };
  // The command line wins over KIVO_LISTEN, and a listen value needs both a host and a port no
  // greater than 65535; a bracketed IPv6 host with port 0 is accepted.
  const Case cases[] = {
      {{}, {}, true, "127.0.0.1", 8080},
      {{"--listen", "0.0.0.0:9000"}, {}, true, "0.0.0.0", 9000},
      {{"--listen=[::1]:0"}, {}, true, "::1", 0},
      {{}, {{"KIVO_LISTEN", "127.0.0.2:81"}}, true, "127.0.0.2", 81},
      {{"--listen", "127.0.0.1:82"}, {{"KIVO_LISTEN", "127.0.0.2:81"}}, true, "127.0.0.1", 82},
      {{"--listen", "8080"}, {}, false, "", 0},
      {{"--listen", "h:70000"}, {}, false, "", 0},
      {{"--listen"}, {}, false, "", 0},
      {{"--bogus"}, {}, false, "", 0},
      {{"--database", "mysql://x"}, {}, false, "", 0},
      {{"--tls-cert", "a.pem"}, {}, false, "", 0},
      {{"--threads", "0"}, {}, false, "", 0},
  };
  for (const auto& c : cases) {
    // Looks the name up only in this case's table, so the real environment never leaks into the
    // result.
    auto env = [&c](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto result = parseServiceConfig(c.args, env);
    SCOPED_TRACE(testing::PrintToString(c.args));
    // ASSERT stops at the first case whose outcome differs; the trace shows which arguments it
    // was.
    ASSERT_EQ(result.config.has_value(), c.ok) << result.error;
    if (!c.ok) {
      EXPECT_FALSE(result.error.empty());
      continue;
    }
    EXPECT_EQ(result.config->host, c.host);
    EXPECT_EQ(result.config->port, c.port);
  }
}

// The session cache decides how late another process's sign-out reaches reads here, and the
// connection budget how many PostgreSQL connections a process may hold: both stay within bounds.
TEST(ServiceConfig, BoundsTheSessionCacheAndTheConnectionBudget) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int sessionCacheMs;
    int dbConnections;
  };
  // The session cache accepts 0 to 5000 ms with 1000 as the default; the connection budget accepts
  // 1 or more with 32 as the default, and non-numbers are refused.
  const Case cases[] = {
      {{}, true, 1000, 32},
      {{"--session-cache-ms", "0"}, true, 0, 32},
      {{"--session-cache-ms", "5000"}, true, 5000, 32},
      {{"--session-cache-ms", "5001"}, false, 0, 0},
      {{"--session-cache-ms", "60000"}, false, 0, 0},
      {{"--session-cache-ms", "-1"}, false, 0, 0},
      {{"--db-connections", "1"}, true, 1000, 1},
      {{"--db-connections=40"}, true, 1000, 40},
      {{"--db-connections", "0"}, false, 0, 0},
      {{"--db-connections", "many"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto result = parseServiceConfig(c.args, noEnv);
    ASSERT_EQ(result.config.has_value(), c.ok) << result.error;
    if (!c.ok) continue;
    EXPECT_EQ(result.config->sessionCacheMs, c.sessionCacheMs);
    EXPECT_EQ(result.config->dbConnections, c.dbConnections);
  }
  // The default budget of connections must stay below the default thread count.
  EXPECT_LT(parseServiceConfig({}, noEnv).config->dbConnections,
            parseServiceConfig({}, noEnv).config->threads)
      << "requests beyond the budget wait for a connection instead of opening more";
}

TEST(ServiceConfig, HelpListsEveryEnvironmentVariable) {
  const std::string help = kivo::service::serviceHelpText();
  for (const char* v : {"KIVO_LISTEN", "KIVO_DATABASE", "KIVO_MFA_KEY_FILE", "KIVO_TLS_CERT", "KIVO_THREADS",
                        "KIVO_DB_CONNECTIONS"}) {
    EXPECT_NE(help.find(v), std::string::npos) << v;
  }
  // --help is parsed into a config with showHelp set rather than into an error.
  EXPECT_TRUE(parseServiceConfig({"--help"}, noEnv).config->showHelp);
}

TEST(ServiceProcess, StartsAnswersAndStopsCleanly) {
  KIVO_REQUIRE_ENGINE();
  kivo::test::ServiceProcess service;
  ASSERT_TRUE(service.start()) << service.error().toStdString();
  // The service picks a free port itself, so a positive port proves it is listening.
  ASSERT_GT(service.port(), 0);

  httplib::Client client(service.host(), service.port());
  auto res = client.Get("/api/index.php/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("\"success\":true"), std::string::npos);

  // A graceful stop exits with code 0 and says "stopped" in its log.
  EXPECT_EQ(service.stop(), 0) << service.log().toStdString();
  EXPECT_TRUE(service.log().contains(QStringLiteral("stopped")));
}

TEST(ServiceProcess, ASecondServiceCannotTakeAPortInUse) {
  KIVO_REQUIRE_ENGINE();
  kivo::test::ServiceProcess first;
  ASSERT_TRUE(first.start()) << first.error().toStdString();

  QProcess second;
  second.setProcessChannelMode(QProcess::MergedChannels);
  // The second service gets its own SQLite file in the first one's work directory, so the only
  // thing the two share is the port.
  second.start(qEnvironmentVariable("KIVO_SERVICE_BIN"),
               {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(first.port()),
                QStringLiteral("--database"),
                QStringLiteral("sqlite://") + first.workDir() + QStringLiteral("/second.db")});
  // If the second service started serving it would not exit, and this wait of 60000 ms would time
  // out.
  ASSERT_TRUE(second.waitForFinished(60000)) << "the second service must not start serving";
  EXPECT_NE(second.exitCode(), 0);
  EXPECT_TRUE(second.readAll().contains("cannot listen"));
}

}  // namespace
