#include "db/database.h"

#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <thread>

namespace kivo::service::db {
namespace {

std::atomic<quint64> nextDatabaseId{1};
std::atomic<quint64> nextConnectionId{1};

// Connections of this thread, by Database id. Destroyed when the thread ends.
thread_local std::unordered_map<quint64, std::unique_ptr<Db>> threadConnections;

}  // namespace

Db::Db(const ConnectionSettings& settings, QString connectionName)
    : settings_(settings), name_(std::move(connectionName)) {
  try {
    openConnection();
  } catch (...) {
    closeConnection();
    throw;
  }
}

Db::~Db() {
  closeConnection();
}

void Db::closeConnection() {
  statements_.clear();
  if (connection_.isValid()) connection_.close();
  connection_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

void Db::openConnection() {
  if (settings_.engine == Engine::Sqlite) {
    connection_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    connection_.setDatabaseName(settings_.path);
  } else {
    connection_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    connection_.setHostName(settings_.host);
    connection_.setPort(settings_.port);
    connection_.setUserName(settings_.user);
    connection_.setPassword(settings_.password);
    connection_.setDatabaseName(settings_.name);
    if (!settings_.options.isEmpty()) connection_.setConnectOptions(settings_.options);
  }
  if (!connection_.open()) {
    broken_ = true;
    throw DbError(ErrorKind::Connection, connection_.lastError().text().toStdString());
  }
  if (settings_.engine == Engine::Sqlite) {
    execRaw(QStringLiteral("PRAGMA busy_timeout = 5000"));
    execRaw(QStringLiteral("PRAGMA foreign_keys = ON"));
    execRaw(QStringLiteral("PRAGMA journal_mode = WAL"));
    execRaw(QStringLiteral("PRAGMA synchronous = NORMAL"));
  } else {
    execRaw(QStringLiteral("SET client_min_messages = warning"));
  }
}

void Db::fail(const QSqlError& error) {
  const ErrorKind kind = dialect::classify(settings_.engine, error);
  if (kind == ErrorKind::Connection) broken_ = true;
  throw DbError(kind, error.text().toStdString());
}

QSqlQuery& Db::prepared(const QString& sql) {
  const std::string key = sql.toStdString();
  auto it = statements_.find(key);
  if (it != statements_.end()) return *it->second;
  auto query = std::make_unique<QSqlQuery>(connection_);
  query->setForwardOnly(true);
  if (!query->prepare(sql)) fail(query->lastError());
  return *statements_.emplace(key, std::move(query)).first->second;
}

QSqlQuery& Db::run(const QString& sql, const QVariantList& params) {
  QSqlQuery& q = prepared(sql);
  for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
  if (!q.exec()) {
    const QSqlError error = q.lastError();
    q.finish();
    fail(error);
  }
  return q;
}

std::vector<Row> Db::select(const QString& sql, const QVariantList& params) {
  std::vector<Row> rows;
  forEach(sql, params, [&rows](const QSqlQuery& q) { rows.emplace_back(q.record()); });
  return rows;
}

void Db::forEach(const QString& sql, const QVariantList& params,
                 const std::function<void(const QSqlQuery&)>& row) {
  QSqlQuery& q = run(sql, params);
  try {
    while (q.next()) row(q);
  } catch (...) {
    q.finish();
    throw;
  }
  q.finish();  // release the statement at once (SQLite keeps a read lock otherwise)
}

std::optional<Row> Db::selectOne(const QString& sql, const QVariantList& params) {
  auto rows = select(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

qint64 Db::insert(const QString& sql, const QVariantList& params) {
  auto rows = select(sql + QStringLiteral(" RETURNING id"), params);
  if (rows.empty()) throw DbError(ErrorKind::Other, "insert returned no id");
  return rows.front().integer(QStringLiteral("id"));
}

qint64 Db::exec(const QString& sql, const QVariantList& params) {
  QSqlQuery& q = run(sql, params);
  const qint64 affected = q.numRowsAffected();
  q.finish();
  return affected;
}

void Db::execRaw(const QString& sql) {
  QSqlQuery q(connection_);
  if (!q.exec(sql)) fail(q.lastError());
  q.finish();
}

void Db::beginWrite() {
  execRaw(dialect::beginWrite(settings_.engine));
  inTransaction_ = true;
}

void Db::commit() {
  try {
    execRaw(QStringLiteral("COMMIT"));
  } catch (...) {
    rollback();  // a refused COMMIT may leave the transaction open (SQLite): end it
    throw;
  }
  inTransaction_ = false;
}

void Db::rollback() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  QSqlQuery q(connection_);
  if (!q.exec(QStringLiteral("ROLLBACK"))) broken_ = broken_ || !connection_.isOpen();
}

void Db::transact(const std::function<void()>& work) {
  if (inTransaction_) {
    work();
    return;
  }
  beginWrite();
  try {
    work();
  } catch (...) {
    rollback();
    throw;
  }
  commit();
}

std::unique_ptr<Database> Database::open(const std::string& url, QString* error) {
  ConnectionSettings s;
  const QString text = QString::fromStdString(url);
  if (text.startsWith(QLatin1String("sqlite://"))) {
    s.engine = Engine::Sqlite;
    s.path = QUrl::fromPercentEncoding(text.mid(9).toUtf8());
    if (s.path.isEmpty()) {
      if (error) *error = QStringLiteral("the SQLite URL names no file");
      return nullptr;
    }
  } else if (text.startsWith(QLatin1String("postgresql://")) ||
             text.startsWith(QLatin1String("postgres://"))) {
    const QUrl u(text);
    if (!u.isValid() || u.host().isEmpty()) {
      if (error) *error = QStringLiteral("the PostgreSQL URL is not valid");
      return nullptr;
    }
    s.engine = Engine::Postgres;
    s.host = u.host();
    s.port = u.port(5432);
    s.user = u.userName();
    s.password = u.password();
    s.name = u.path().mid(1);
    if (s.name.isEmpty()) s.name = QStringLiteral("postgres");
    QStringList options;
    for (const auto& [key, value] : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
      options << key + u'=' + value;
    }
    s.options = options.join(u';');
  } else {
    if (error) *error = QStringLiteral("unsupported database URL (sqlite:// or postgresql://)");
    return nullptr;
  }
  std::unique_ptr<Database> database(new Database(s));
  try {
    database->local();
  } catch (const DbError& e) {
    if (error) {
      // The driver's text may quote the host and user but never the password; keep it for the operator.
      *error = QStringLiteral("cannot open the database: ") + QString::fromStdString(e.what()).trimmed();
      if (!s.password.isEmpty()) error->replace(s.password, QStringLiteral("***"));
    }
    return nullptr;
  }
  return database;
}

Database::Database(ConnectionSettings settings) : settings_(std::move(settings)), id_(nextDatabaseId++) {}

Database::~Database() {
  releaseLocal();
}

Db& Database::local() {
  auto it = threadConnections.find(id_);
  if (it != threadConnections.end() && it->second->usable()) return *it->second;
  if (it != threadConnections.end()) threadConnections.erase(it);
  const QString name = QStringLiteral("kivo_%1_%2").arg(id_).arg(nextConnectionId++);
  auto db = std::make_unique<Db>(settings_, name);
  return *threadConnections.emplace(id_, std::move(db)).first->second;
}

void Database::releaseLocal() {
  threadConnections.erase(id_);
}

}  // namespace kivo::service::db
