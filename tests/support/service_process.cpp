/*
 * Starts a kivo-service binary as a child process for tests and gives it a database of its own: a
 * SQLite file in a temporary folder, or a fresh PostgreSQL database when KIVO_TEST_ENGINE is
 * postgresql. TestDatabase and ServiceProcess share the helpers that open a short admin connection
 * to the server in KIVO_TEST_POSTGRES_URL to create and drop databases. start() runs launch(),
 * which prepares the database unless a URL is already set, builds the command line and sends
 * output to service.log. It then runs waitUntilListening(), which reads the chosen port from that
 * log. The destructor stops the process before it drops the database.
 */
#include "service_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <csignal>

namespace kivo::test {
namespace {

QString adminConnectionName() {
  // Each call gets a fresh UUID-based name, so one admin connection never reuses a connection name
  // that is still registered with Qt.
  return QStringLiteral("kivo_test_admin_") + QUuid::createUuid().toString(QUuid::Id128);
}

// Runs one statement on the PostgreSQL server named by KIVO_TEST_POSTGRES_URL.
bool runAdminStatement(const QString& sql, QString* error) {
  const QUrl url(qEnvironmentVariable("KIVO_TEST_POSTGRES_URL"));
  const QString name = adminConnectionName();
  bool ok = false;
  {
    // The inner scope ends this handle before removeDatabase() below, because Qt warns when a
    // connection is removed while a handle to it still exists.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    db.setUserName(url.userName());
    db.setPassword(url.password());
    db.setDatabaseName(url.path().mid(1).isEmpty() ? QStringLiteral("postgres") : url.path().mid(1));
    if (db.open()) {
      QSqlQuery q(db);
      ok = q.exec(sql);
      if (!ok && error) *error = q.lastError().text();
      db.close();
    } else if (error) {
      *error = db.lastError().text();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

// A new, empty PostgreSQL database on the server of KIVO_TEST_POSTGRES_URL: its name and URL.
bool createPgDatabase(QString* name, QString* url, QString* error) {
  *name = QStringLiteral("kivo_test_%1_%2")
              .arg(QCoreApplication::applicationPid())
              .arg(QRandomGenerator::global()->generate());
  // The name holds only letters, digits and underscores, so it goes into the statement unquoted.
  if (!runAdminStatement(QStringLiteral("CREATE DATABASE ") + *name, error)) {
    // A cleared name keeps dropPgDatabase() from later dropping a database this call never
    // created.
    name->clear();
    return false;
  }
  QUrl u(qEnvironmentVariable("KIVO_TEST_POSTGRES_URL"));
  // The new URL keeps the admin URL's host, port and credentials; only the path changes to the new
  // database.
  u.setPath(QLatin1Char('/') + *name);
  *url = u.toString();
  return true;
}

void dropPgDatabase(QString* name) {
  // An empty name means nothing was created or it was already dropped, so SQLite runs and repeated
  // calls do nothing.
  if (name->isEmpty()) return;
  // WITH (FORCE) drops the database even while sessions remain; a failure is not reported.
  runAdminStatement(QStringLiteral("DROP DATABASE IF EXISTS ") + *name + QStringLiteral(" WITH (FORCE)"),
                    nullptr);
  name->clear();
}

}  // namespace

TestDatabase::TestDatabase() = default;

TestDatabase::~TestDatabase() {
  dropPgDatabase(&pgDatabaseName_);
}

bool TestDatabase::create() {
  if (!dir_.isValid()) {
    error_ = QStringLiteral("cannot create a temporary folder");
    return false;
  }
  if (ServiceProcess::engineFromEnvironment() != QLatin1String("postgresql")) {
    url_ = QStringLiteral("sqlite://") + dir_.filePath(QStringLiteral("test.db"));
    return true;
  }
  if (!ServiceProcess::engineAvailable(&error_)) return false;
  return createPgDatabase(&pgDatabaseName_, &url_, &error_);
}

ServiceProcess::ServiceProcess() : ServiceProcess(Options{}) {}
ServiceProcess::ServiceProcess(Options options)
    : options_(std::move(options)), engine_(engineFromEnvironment()) {}

ServiceProcess::~ServiceProcess() {
  stop();
  dropDatabase();
}

QString ServiceProcess::engineFromEnvironment() {
  const QString e = qEnvironmentVariable("KIVO_TEST_ENGINE", QStringLiteral("sqlite"));
  // Any other value, including a misspelling, falls back to sqlite.
  return e == QLatin1String("postgresql") ? e : QStringLiteral("sqlite");
}

bool ServiceProcess::engineAvailable(QString* reason) {
  if (engineFromEnvironment() != QLatin1String("postgresql")) return true;
  if (qEnvironmentVariableIsEmpty("KIVO_TEST_POSTGRES_URL")) {
    if (reason)
      *reason = QStringLiteral("no PostgreSQL server for the tests (KIVO_TEST_POSTGRES_URL is not set)");
    return false;
  }
  return true;
}

std::string ServiceProcess::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/api/index.php";
}

QString ServiceProcess::log() const {
  QFile f(dir_.filePath(QStringLiteral("service.log")));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool ServiceProcess::prepareDatabase() {
  // A shared URL leaves pgDatabaseName_ empty, so this object never drops that database.
  if (!options_.sharedDatabaseUrl.isEmpty()) {
    databaseUrl_ = options_.sharedDatabaseUrl;
    return true;
  }
  if (engine_ != QLatin1String("postgresql")) {
    databaseUrl_ = QStringLiteral("sqlite://") + dir_.filePath(QStringLiteral("kivo.db"));
    return true;
  }
  if (!engineAvailable(&error_)) return false;
  return createPgDatabase(&pgDatabaseName_, &databaseUrl_, &error_);
}

void ServiceProcess::dropDatabase() {
  dropPgDatabase(&pgDatabaseName_);
}

bool ServiceProcess::start() {
  return launch() && waitUntilListening();
}

bool ServiceProcess::launch() {
  if (!dir_.isValid()) {
    error_ = QStringLiteral("cannot create a temporary folder");
    return false;
  }
  // databaseUrl_ is kept across launches, so a relaunch after stop() reuses the same database and
  // its data.
  if (databaseUrl_.isEmpty() && !prepareDatabase()) return false;

  // Port 0 lets the system pick a free port, which the service then reports in its log.
  QStringList args{QStringLiteral("--listen"),   QStringLiteral("127.0.0.1:0"),
                   QStringLiteral("--database"), databaseUrl_,
                   QStringLiteral("--threads"),  QStringLiteral("4")};
  if (options_.withMfaKey) {
    const QString keyFile = dir_.filePath(QStringLiteral("mfa.key"));
    QFile f(keyFile);
    // The key is written only when the file is missing, so a relaunch keeps the same key. It is 32
    // random bytes stored as 64 hex characters, readable by the owner only.
    if (!f.exists() && f.open(QIODevice::WriteOnly)) {
      QByteArray key(32, Qt::Uninitialized);
      for (auto& b : key) b = static_cast<char>(QRandomGenerator::global()->bounded(256));
      f.write(key.toHex());
      f.close();
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    args << QStringLiteral("--mfa-key-file") << keyFile;
  }
  args << options_.extraArgs;

  const QString bin = qEnvironmentVariable("KIVO_SERVICE_BIN");
  if (bin.isEmpty()) {
    error_ = QStringLiteral("KIVO_SERVICE_BIN is not set");
    return false;
  }
  // The log goes to a file: a pipe nobody reads would block the service once it filled.
  process_.setStandardOutputFile(dir_.filePath(QStringLiteral("service.log")), QIODevice::Append);
  // Appending keeps output from earlier launches, and both streams share one file.
  process_.setStandardErrorFile(dir_.filePath(QStringLiteral("service.log")), QIODevice::Append);
  process_.start(bin, args);
  if (!process_.waitForStarted(10000)) {
    error_ = QStringLiteral("kivo-service did not start: ") + process_.errorString();
    return false;
  }
  return true;
}

bool ServiceProcess::waitUntilListening() {
  static const QRegularExpression listening(QStringLiteral("listening on https?://[^:]+:(\\d+)/"));
  QDeadlineTimer deadline(60000);  // migrations under the sanitizers take a moment
  while (!deadline.hasExpired()) {
    const auto match = listening.match(log());
    if (match.hasMatch()) {
      port_ = match.captured(1).toInt();
      return true;
    }
    // waitForFinished(50) also acts as the 50 ms pause between polls of the log, and it returns
    // true if the service exited in that time.
    if (process_.state() != QProcess::Running || process_.waitForFinished(50)) {
      error_ = QStringLiteral("kivo-service exited early:\n") + log();
      return false;
    }
  }
  error_ = QStringLiteral("kivo-service did not report its port:\n") + log();
  return false;
}

int ServiceProcess::stop() {
  // If the process has already ended, this returns its exit code, or -1 if it crashed.
  if (process_.state() == QProcess::NotRunning)
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(30000)) {
    process_.kill();
    process_.waitForFinished(5000);
    return -1;
  }
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace kivo::test
