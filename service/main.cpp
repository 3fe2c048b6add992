// kivo-service: parses its settings, opens and migrates the database, binds, serves until SIGINT or
// SIGTERM, then stops gracefully.
#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "api/registry.h"
#include "core/crypto.h"
#include "db/database.h"
#include "db/migrations.h"
#include "domain/context.h"
#include "domain/demo.h"
#include "domain/mfa.h"
#include "domain/session_cache.h"
#include "http/http_server.h"
#include "service_config.h"

namespace {

int failStart(const QString& why, int code = 1) {
  std::fprintf(stderr, "kivo-service: %s\n", why.toLocal8Bit().constData());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals in every thread; one thread waits for them, so no handler runs in a
  // worker in the middle of a transaction.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);  // Qt Sql needs an application object for its driver plug-ins

  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = kivo::service::parseServiceConfig(args, kivo::service::processEnv);
  if (!parsed.config) return failStart(QString::fromStdString(parsed.error), 2);
  const auto& config = *parsed.config;
  if (config.showHelp) {
    std::fputs(kivo::service::serviceHelpText().c_str(), stdout);
    return 0;
  }
  if (!kivo::service::crypto::init())
    return failStart(QStringLiteral("cannot initialise the cryptography libraries"));

  kivo::service::ServiceContext context;
  context.policy.verifyAfterFailures = config.verifyAfterFailures;
  if (!config.mfaKeyFile.empty()) {
    QFile keyFile(QString::fromStdString(config.mfaKeyFile));
    if (!keyFile.open(QIODevice::ReadOnly))
      return failStart(QStringLiteral("cannot read the MFA key file"), 2);
    context.mfaKey = kivo::service::crypto::SecretKey::fromHex(keyFile.read(4096));
    if (!context.mfaKey) {
      return failStart(QStringLiteral("the MFA key file must hold 64 hexadecimal characters (32 bytes)"), 2);
    }
  }

  QString error;
  kivo::service::db::DatabaseOptions databaseOptions;
  databaseOptions.connections = config.dbConnections;
  auto database = kivo::service::db::Database::open(config.databaseUrl, &error, databaseOptions);
  if (!database) return failStart(error);
  context.database = database.get();
  std::unique_ptr<kivo::service::SessionCache> sessionCache;
  if (config.sessionCacheMs > 0) {
    sessionCache =
        std::make_unique<kivo::service::SessionCache>(std::chrono::milliseconds(config.sessionCacheMs));
    context.sessionCache = sessionCache.get();
  }
  {
    auto& db = database->local();
    if (!kivo::service::db::migrate(db, &error))
      return failStart(QStringLiteral("database migration failed: ") + error);
    // A missing or different key would lock every user with a second factor out: refuse to start.
    if (!context.mfaKey && kivo::service::mfa::anySecrets(db)) {
      return failStart(QStringLiteral("multi-factor secrets are stored but no --mfa-key-file was given"));
    }
    if (context.mfaKey && !kivo::service::mfa::keyOpensSecrets(db, *context.mfaKey)) {
      return failStart(QStringLiteral("the MFA key file does not open the stored multi-factor secrets"));
    }
    if (config.demo) {
      try {
        const auto report = kivo::service::demo::seed(db, context);
        std::printf("%s\n", report ? report->toUtf8().constData()
                                   : "demonstration data not added: the database already holds data");
      } catch (const std::exception& e) {
        return failStart(QStringLiteral("seeding the demonstration data failed: ") +
                         QString::fromLocal8Bit(e.what()));
      }
    }
  }
  database->releaseLocal();                    // back to the pool the requests share
  kivo::service::crypto::decoyPasswordHash();  // made now, so the first sign-in is not slower

  kivo::service::Router router;
  kivo::service::registerAllRoutes(router);
  kivo::service::HttpServer server(config, context, router);
  std::string bindError;
  const int port = server.bind(bindError);
  if (port < 0) return failStart(QString::fromStdString(bindError));
  const char* scheme = config.tlsCertFile.empty() ? "http" : "https";
  std::printf("kivo-service listening on %s://%s:%d/api/index.php\n", scheme, config.host.c_str(), port);
  std::fflush(stdout);

  std::atomic<bool> signalled{false};
  std::thread signalWaiter([&server, &signalled, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    signalled = true;
    server.stop();
  });
  const bool ok = server.run();
  // run() may also end on its own (a fatal socket error): wake the waiter so it can be joined.
  if (!signalled) kill(getpid(), SIGTERM);
  signalWaiter.join();
  database->releaseLocal();
  std::printf("kivo-service stopped\n");
  std::fflush(stdout);
  return ok ? 0 : 1;
}
