// ServiceProcess: a real kivo-service on a free loopback port with a fresh, empty database, stopped (and
// its database removed) when the object goes.
//
// The engine comes from KIVO_TEST_ENGINE ("sqlite", the default, or "postgresql"). PostgreSQL needs
// KIVO_TEST_POSTGRES_URL (an account that may create databases); without it the engine is unavailable:
// tests skip, except under CI=true where that is a failure.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace kivo::test {

class ServiceProcess {
 public:
  struct Options {
    QStringList extraArgs;   // passed to kivo-service after the listen and database options
    bool withMfaKey = true;  // write a key file and pass --mfa-key-file
    // Serve this database instead of a fresh one (a second process on another's database); it is
    // left in place when the object goes.
    QString sharedDatabaseUrl;
  };

  ServiceProcess();
  explicit ServiceProcess(Options options);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Makes the fresh, empty database (start() does it when not done yet); false with `error()`. Lets a
  // test prepare the database before the service first opens it.
  bool prepareDatabase();
  // Starts the service; false (with `error()`) when it could not start or the engine is unavailable.
  bool start();
  // start() in two steps, so that several services can be started at the same moment.
  bool launch();
  bool waitUntilListening();
  // Sends SIGTERM and waits for a clean exit; returns the exit code (-1 if it had to be killed).
  int stop();

  bool running() const { return process_.state() == QProcess::Running; }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1"; }
  // http://127.0.0.1:PORT/api/index.php
  std::string baseUrl() const;
  QString databaseUrl() const { return databaseUrl_; }
  QString engine() const { return engine_; }
  // Everything the service printed so far (its request log).
  QString log() const;
  QString error() const { return error_; }
  QString workDir() const { return dir_.path(); }
  // The service's process id (to signal it while a request is in flight); 0 when not running.
  qint64 pid() const { return process_.processId(); }

  // "sqlite" or "postgresql", from the environment.
  static QString engineFromEnvironment();
  // Whether the chosen engine can be used here; `reason` says why not.
  static bool engineAvailable(QString* reason);

 private:
  void dropDatabase();

  Options options_;
  QTemporaryDir dir_;
  QProcess process_;
  QString engine_;
  QString databaseUrl_;
  QString pgDatabaseName_;
  QString error_;
  int port_ = 0;
};

// A fresh, empty database of the engine chosen by the environment, for tests that open it directly
// (a SQLite file in a temporary folder, or a new PostgreSQL database); removed when the object goes.
class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // False (with `error()`) when the engine is unavailable or the database cannot be made.
  bool create();
  QString url() const { return url_; }
  bool postgres() const { return !pgDatabaseName_.isEmpty(); }
  QString error() const { return error_; }

 private:
  QTemporaryDir dir_;
  QString url_;
  QString pgDatabaseName_;
  QString error_;
};

// Use at the top of a test (or SetUp) that needs a service: skips when the engine is unavailable and
// this is not CI, fails under CI.
#define KIVO_REQUIRE_ENGINE()                                            \
  do {                                                                   \
    QString _kivo_reason;                                                \
    if (!::kivo::test::ServiceProcess::engineAvailable(&_kivo_reason)) { \
      if (qEnvironmentVariable("CI") == QLatin1String("true")) {         \
        FAIL() << _kivo_reason.toStdString();                            \
      }                                                                  \
      GTEST_SKIP() << _kivo_reason.toStdString();                        \
    }                                                                    \
  } while (0)

}  // namespace kivo::test
