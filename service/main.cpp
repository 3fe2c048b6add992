// kivo-service: parses its settings, binds, serves until SIGINT or SIGTERM, then stops gracefully.
#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "http/http_server.h"
#include "service_config.h"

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
  if (!parsed.config) {
    std::fprintf(stderr, "kivo-service: %s\n", parsed.error.c_str());
    return 2;
  }
  const auto& config = *parsed.config;
  if (config.showHelp) {
    std::fputs(kivo::service::serviceHelpText().c_str(), stdout);
    return 0;
  }

  kivo::service::HttpServer server(config);
  std::string error;
  const int port = server.bind(error);
  if (port < 0) {
    std::fprintf(stderr, "kivo-service: %s\n", error.c_str());
    return 1;
  }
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
  std::printf("kivo-service stopped\n");
  return ok ? 0 : 1;
}
