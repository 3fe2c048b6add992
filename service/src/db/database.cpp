/*
 * Opens SQLite or PostgreSQL connections through Qt SQL, pools them per Database, and runs
 * statements with a prepared-query cache, transaction bookkeeping and a write generation counter.
 * Database::open parses the URL into ConnectionSettings and proves that one connection works.
 * detail::Pool hands out Db objects under a mutex, opening up to the configured count and
 * otherwise waiting for a release. Threads reach a connection through local() or LazyDb, which
 * keep a ThreadLease in a thread_local map, so the connection goes back to its pool when the lease
 * is erased or the thread ends. A Db bumps the shared generation after a committed or autocommit
 * write, and long lists skip QSqlQuery to read rows through sqlite3 or libpq into Cells.
 */
#include "db/database.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace kivo::service::db {

namespace detail {

// The connections of one Database. Shared with the threads that hold one, so a connection given back
// late still finds its pool.
//
// Qt asks that a connection be used by the thread that opened it. The two drivers used here keep no
// state bound to a thread (no notifications are subscribed, no timers run), so a connection may pass
// from one thread to another as long as one thread at a time uses it: the pool's mutex orders every
// hand-over.
class Pool {
 public:
  // The timeouts are copied from the options into the settings, so every connection this pool
  // opens applies them in openConnection.
  Pool(ConnectionSettings settings, const DatabaseOptions& options, quint64 databaseId)
      : settings_(std::move(settings)), options_(options), databaseId_(databaseId) {
    settings_.lockTimeoutMs = options.lockTimeoutMs;
    settings_.statementTimeoutMs = options.statementTimeoutMs;
  }

  Db& acquire() {
    std::unique_lock lock(mutex_);
    // One deadline covers the whole call, so repeated wake-ups that find nothing free cannot
    // stretch the wait past options.wait.
    const auto deadline = std::chrono::steady_clock::now() + options_.wait;
    for (;;) {
      while (!idle_.empty()) {
        std::unique_ptr<Db> db = std::move(idle_.back());
        idle_.pop_back();
        // An idle connection found unusable gives up its slot and is destroyed with the mutex
        // released, since closing it may block.
        if (db->usable()) {
          Db& out = *db;
          inUse_.emplace(&out, std::move(db));
          return out;
        }
        --open_;
        lock.unlock();
        db.reset();
        lock.lock();
      }
      if (open_ < options_.connections) {
        // The slot is reserved before unlocking, so callers racing in while this one connects
        // cannot open past the limit.
        ++open_;
        lock.unlock();
        std::unique_ptr<Db> db;
        try {
          // Names combine the database id with a per-pool counter, so they stay unique across
          // Database instances in Qt's process-wide connection registry.
          const QString name = QStringLiteral("kivo_%1_%2").arg(databaseId_).arg(nextConnectionId_++);
          db = std::make_unique<Db>(settings_, name, &generation_);
        } catch (...) {
          // A failed open returns its reserved slot and wakes one waiter, which may then open a
          // connection in its place.
          lock.lock();
          --open_;
          freed_.notify_one();
          throw;
        }
        lock.lock();
        Db& out = *db;
        inUse_.emplace(&out, std::move(db));
        return out;
      }
      // A timeout is fatal only if nothing is actually free; any other wake-up loops back to take
      // an idle connection or open a new one.
      if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
          open_ >= options_.connections) {
        throw DbError(ErrorKind::Busy, "no database connection came free within " +
                                           std::to_string(options_.wait.count()) + " ms");
      }
    }
  }

  void release(Db& db) {
    // The rollback runs before the mutex is taken, while the caller still has the connection to
    // itself.
    db.rollback();  // a transaction left open must not reach the next request
    std::unique_ptr<Db> closing;
    {
      std::lock_guard lock(mutex_);
      auto it = inUse_.find(&db);
      // A connection this pool does not hold as in use, for example one given back a second time,
      // is ignored.
      if (it == inUse_.end()) return;
      if (it->second->usable()) {
        idle_.push_back(std::move(it->second));
      } else {
        // A broken connection is moved out and destroyed when this function returns, after the
        // lock scope, so its teardown does not hold the pool.
        closing = std::move(it->second);
        --open_;
      }
      inUse_.erase(it);
    }
    freed_.notify_one();
  }

  int open() const {
    std::lock_guard lock(mutex_);
    return open_;
  }

  quint64 generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  ConnectionSettings settings_;
  DatabaseOptions options_;
  quint64 databaseId_;
  // Starts at 1 and only grows; every Db of this pool increments it through the pointer it
  // received at construction.
  std::atomic<quint64> generation_{1};
  std::atomic<quint64> nextConnectionId_{1};
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Db>> idle_;
  std::unordered_map<Db*, std::unique_ptr<Db>> inUse_;
  int open_ = 0;
};

}  // namespace detail

namespace {

// Process-wide counter, so each Database has its own key in the thread lease map and its own
// connection names.
std::atomic<quint64> nextDatabaseId{1};

// The connection a thread holds, by Database id: pinned by local(), or taken by the request the
// thread is serving. Given back when the thread ends.
struct ThreadLease {
  std::shared_ptr<detail::Pool> pool;
  Db* db = nullptr;
  ThreadLease() = default;
  ThreadLease(std::shared_ptr<detail::Pool> p, Db* d) : pool(std::move(p)), db(d) {}
  ThreadLease(ThreadLease&& other) noexcept
      : pool(std::move(other.pool)), db(std::exchange(other.db, nullptr)) {}
  // Only move construction exists and assignment is deleted, so a lease in the map is never
  // overwritten without its connection being released.
  ThreadLease& operator=(ThreadLease&&) = delete;
  // Destroying a lease, whether by erase or at thread exit, releases the connection; the
  // shared_ptr keeps the pool alive even after its Database is gone.
  ~ThreadLease() {
    if (pool && db) pool->release(*db);
  }
};
thread_local std::unordered_map<quint64, ThreadLease> threadLeases;

// Statements that change no data: they never move the write generation.
bool changesNothing(const QString& sql) {
  static const char* const words[] = {"BEGIN",   "COMMIT", "ROLLBACK", "END",    "SAVEPOINT",
                                      "RELEASE", "SET",    "PRAGMA",   "SELECT", "SHOW"};
  const QString trimmed = sql.trimmed();
  for (const char* word : words) {
    const QLatin1String w(word);
    // The match must end at a non-letter, so a word such as SETTINGS does not count as SET;
    // INSERT, UPDATE, WITH and schema statements all count as writes.
    if (trimmed.startsWith(w, Qt::CaseInsensitive) &&
        (trimmed.size() == w.size() || !trimmed.at(w.size()).isLetter())) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Turns a column value into an integer without silent loss: null gives 0, a double inside ±2^53 is
// cast, NUMERIC text may carry only zeros after the dot, and other types go through toLongLong.
qint64 exactInteger(const QVariant& value) {
  if (value.isNull()) return 0;
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = value.toDouble();
      // Beyond 2^53 a double no longer holds every integer: refuse rather than return a near value.
      if (!(d > -9007199254740992.0 && d < 9007199254740992.0)) {
        throw DbError(ErrorKind::Other, "an integer column came back as an inexact floating-point number");
      }
      return static_cast<qint64>(d);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      QString text = value.toString().trimmed();
      // NUMERIC text: a whole number may carry a zero fraction ("12.00").
      if (const qsizetype dot = text.indexOf(u'.'); dot >= 0) {
        for (qsizetype i = dot + 1; i < text.size(); ++i) {
          if (text.at(i) != u'0')
            throw DbError(ErrorKind::Other, "a fractional value was read as an integer");
        }
        // Example: "12.00" passes the loop and is cut to "12", while "12.50" throws before
        // reaching here.
        text.truncate(dot);
      }
      bool ok = false;
      const qint64 n = text.toLongLong(&ok);
      if (!ok) throw DbError(ErrorKind::Other, "a non-integer value was read as an integer");
      return n;
    }
    default:
      // Integers, booleans and any other type convert through QVariant::toLongLong.
      return value.toLongLong();
  }
}

Db::Db(const ConnectionSettings& settings, QString connectionName, std::atomic<quint64>* generation)
    : settings_(settings), name_(std::move(connectionName)), generation_(generation) {
  // If opening fails, the half-built connection is removed from Qt's registry before the exception
  // leaves, because the destructor will not run for an unfinished constructor.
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
  // Cached queries are dropped before the close, and the handle is reset before removeDatabase, so
  // no query or copy still uses the connection when Qt removes it.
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
    // NUMERIC (SUM of BIGINTs) as exact text instead of a double.
    connection_.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // SET statements change no data, so these execRaw calls leave the generation alone.
    execRaw(QStringLiteral("SET client_min_messages = warning"));
    // Numbers from the settings, never from outside input.
    execRaw(QStringLiteral("SET lock_timeout = %1").arg(settings_.lockTimeoutMs));
    execRaw(QStringLiteral("SET statement_timeout = %1").arg(settings_.statementTimeoutMs));
    // A branch's working set is cached or on SSD: priced at the default 4, a random read makes the
    // planner sort a whole list on disk rather than read it in order from its covering index (twice as
    // slow for 50,000 purchases once the table has statistics).
    execRaw(QStringLiteral("SET random_page_cost = 1.1"));
  }
}

// Inside a transaction the write is only noted and commit() moves the generation; outside one the
// statement is already committed, so it moves at once. A Db built without a generation pointer
// never counts.
void Db::noteWrite() {
  if (inTransaction_) {
    pendingWrite_ = true;
  } else if (generation_) {
    generation_->fetch_add(1, std::memory_order_acq_rel);
  }
}

void Db::fail(const QSqlError& error) {
  // The dialect decides the kind; a Connection kind marks this Db broken so the pool drops it, and
  // the first failure inside a transaction is kept so commit() refuses with that kind.
  const ErrorKind kind = dialect::classify(settings_.engine, error);
  if (kind == ErrorKind::Connection) broken_ = true;
  if (inTransaction_ && !failed_) {
    failed_ = true;
    failedKind_ = kind;
  }
  throw DbError(kind, dialect::describe(settings_.engine, error, kind));
}

QSqlQuery& Db::prepared(const QString& sql) {
  // The cache is keyed by SQL text, so each distinct text is prepared once per connection; a
  // failed prepare throws and caches nothing.
  const std::string key = sql.toStdString();
  auto it = statements_.find(key);
  if (it != statements_.end()) return *it->second;
  auto query = std::make_unique<QSqlQuery>(connection_);
  // Forward-only lets the driver skip keeping rows for scrolling back.
  query->setForwardOnly(true);
  if (!query->prepare(sql)) fail(query->lastError());
  return *statements_.emplace(key, std::move(query)).first->second;
}

QSqlQuery& Db::run(const QString& sql, const QVariantList& params) {
  QSqlQuery& q = prepared(sql);
  // Values bind by position to the markers in the order given.
  for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
  if (!q.exec()) {
    const QSqlError error = q.lastError();
    // The query is finished before fail() throws, so the cached statement is ready for its next
    // use.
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
  bool any = false;
  try {
    while (q.next()) {
      any = true;
      row(q);
    }
  } catch (...) {
    // A callback that throws still finishes the statement, so the cached query is not left in the
    // middle of a result.
    q.finish();
    throw;
  }
  // next() also answers false when reading failed half-way: that is a failure, not a shorter result.
  const QSqlError readError = q.lastError();
  q.finish();  // release the statement at once (SQLite keeps a read lock otherwise)
  if (readError.isValid()) fail(readError);
  // INSERT/UPDATE ... RETURNING: a returned row is a changed row.
  if (any && !sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) noteWrite();
}

std::optional<Row> Db::selectOne(const QString& sql, const QVariantList& params) {
  auto rows = select(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

qint64 Db::insert(const QString& sql, const QVariantList& params) {
  // Appending RETURNING id gets the new id on both engines, and because the text does not start
  // with SELECT, forEach also notes the write.
  auto rows = select(sql + QStringLiteral(" RETURNING id"), params);
  if (rows.empty()) throw DbError(ErrorKind::Other, "insert returned no id");
  return rows.front().integer(QStringLiteral("id"));
}

qint64 Db::exec(const QString& sql, const QVariantList& params) {
  QSqlQuery& q = run(sql, params);
  // Only statements that changed at least one row move the generation; an UPDATE matching nothing
  // leaves it unchanged.
  const qint64 affected = q.numRowsAffected();
  q.finish();
  if (affected > 0) noteWrite();
  return affected;
}

void Db::execRaw(const QString& sql) {
  QSqlQuery q(connection_);
  if (!q.exec(sql)) fail(q.lastError());
  q.finish();
  // Schema changes (migrations) count as writes without looking closer; transaction control and
  // settings change nothing.
  if (!changesNothing(sql)) noteWrite();
}

void Db::beginWrite() {
  // The flags are reset only after BEGIN succeeds; if it throws, the Db stays outside a
  // transaction.
  execRaw(dialect::beginWrite(settings_.engine));
  inTransaction_ = true;
  pendingWrite_ = false;
  failed_ = false;
}

void Db::commit() {
  // A failure earlier in the transaction turns commit into a rollback plus an error of that first
  // failure's kind, even if the caller caught the failure and went on.
  if (failed_) {
    const ErrorKind kind = failedKind_;
    rollback();
    throw DbError(kind, "a statement of the transaction failed; it was rolled back");
  }
  // Through the driver: Qt reports a COMMIT that PostgreSQL answered with ROLLBACK as a failure.
  if (!connection_.commit()) {
    const QSqlError error = connection_.lastError();
    rollback();  // a refused COMMIT may leave the transaction open (SQLite): end it
    const ErrorKind kind = dialect::classify(settings_.engine, error);
    if (kind == ErrorKind::Connection) broken_ = true;
    throw DbError(kind, "COMMIT refused: " + dialect::describe(settings_.engine, error, kind));
  }
  inTransaction_ = false;
  // After COMMIT, never before: a reader that started earlier must find its result already stale.
  if (pendingWrite_ && generation_) generation_->fetch_add(1, std::memory_order_acq_rel);
  pendingWrite_ = false;
}

void Db::rollback() {
  // Does nothing outside a transaction, so release() can call it on every connection; a failed
  // ROLLBACK marks the connection broken only when it is no longer open.
  if (!inTransaction_) return;
  inTransaction_ = false;
  pendingWrite_ = false;
  failed_ = false;
  QSqlQuery q(connection_);
  if (!q.exec(QStringLiteral("ROLLBACK"))) broken_ = broken_ || !connection_.isOpen();
}

void Db::transact(const std::function<void()>& work) {
  // Nested calls join the outer transaction: their work commits or rolls back with it, and an
  // exception reaches the outer call's rollback.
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

std::unique_ptr<Database> Database::open(const std::string& url, QString* error,
                                         const DatabaseOptions& options) {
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
    // The port defaults to 5432 and the database name to "postgres"; query items become driver
    // connect options joined by ';', so "?sslmode=require" gives "sslmode=require".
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
  std::unique_ptr<Database> database(new Database(s, options));
  try {
    // One acquire and release proves the settings work before the Database is handed out; that
    // connection then waits idle in the pool for the first request.
    database->release(database->acquire());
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

Database::Database(ConnectionSettings settings, const DatabaseOptions& options)
    : settings_(std::move(settings)), id_(nextDatabaseId++) {
  DatabaseOptions o = options;
  // At least one connection, so acquire() never waits on a pool that is allowed to open none.
  o.connections = std::max(1, o.connections);
  pool_ = std::make_shared<detail::Pool>(settings_, o, id_);
}

Database::~Database() {
  // Only this thread's pinned connection is given back here; leases on other threads keep the pool
  // alive through their shared_ptr until they end.
  releaseLocal();
}

quint64 Database::generation() const {
  return pool_->generation();
}

int Database::openConnections() const {
  return pool_->open();
}

Db& Database::acquire() {
  return pool_->acquire();
}

void Database::release(Db& db) {
  pool_->release(db);
}

Db& Database::local() {
  auto it = threadLeases.find(id_);
  // A pinned connection is reused while usable; a broken one is erased, which releases it, and a
  // fresh one is acquired and pinned.
  if (it != threadLeases.end() && it->second.db->usable()) return *it->second.db;
  if (it != threadLeases.end()) threadLeases.erase(it);  // gives the lost connection back
  Db& db = pool_->acquire();
  // Leases are keyed by the Database id, so one thread holds at most one pinned connection per
  // Database.
  threadLeases.emplace(id_, ThreadLease(pool_, &db));
  return db;
}

void Database::releaseLocal() {
  threadLeases.erase(id_);
}

// Only a LazyDb that created the lease ends it; one that borrowed a connection already pinned on
// the thread leaves it to its owner.
LazyDb::~LazyDb() {
  if (owned_ && db_) {
    // The lease registered for this thread is ours: dropping it gives the connection back.
    threadLeases.erase(database_->id());
  }
}

Db& LazyDb::get() {
  if (db_) return *db_;
  const quint64 id = database_->id();
  // A usable lease already on this thread is borrowed without taking ownership, so nested users
  // share one connection and one transaction.
  if (auto it = threadLeases.find(id); it != threadLeases.end() && it->second.db->usable()) {
    db_ = it->second.db;  // the thread's pinned connection (start-up work, tests)
    return *db_;
  }
  // Otherwise local() pins a new lease, and this LazyDb becomes responsible for dropping it.
  db_ = &database_->local();
  owned_ = true;
  return *db_;
}

}  // namespace kivo::service::db

// ---- Long lists read through the engines' own APIs ----

namespace kivo::service::db {
namespace {

// "?" markers as PostgreSQL's "$1", "$2"…, outside quoted literals and names.
std::string numberedMarkers(const QString& sql) {
  // Scans byte by byte with a single quote state, so a '?' inside '...' or "..." is copied as is:
  // "a = ? AND b = '?'" becomes "a = $1 AND b = '?'".
  const std::string in = sql.toStdString();
  std::string out;
  out.reserve(in.size() + 16);
  int n = 0;
  char quote = 0;
  for (const char c : in) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

bool Cells::isNull(int column) const {
  // statement_ set means a SQLite row; otherwise the cell comes from the libpq result at row_.
  if (statement_) return sqlite3_column_type(statement_, column) == SQLITE_NULL;
  return PQgetisnull(result_, row_, column) != 0;
}

std::string_view Cells::text(int column) const {
  if (statement_) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // sqlite3_column_text gives null for a NULL cell, which becomes an empty view.
    return {bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
  }
  return {PQgetvalue(result_, row_, column), static_cast<size_t>(PQgetlength(result_, row_, column))};
}

qint64 Cells::integer(int column) const {
  if (statement_) {
    // SQLite integer storage is read directly and REAL goes through exactInteger; text and blobs
    // fall through to the parse below.
    switch (sqlite3_column_type(statement_, column)) {
      case SQLITE_INTEGER:
        return sqlite3_column_int64(statement_, column);
      case SQLITE_NULL:
        return 0;
      case SQLITE_FLOAT:
        return exactInteger(sqlite3_column_double(statement_, column));
      default:
        break;
    }
  } else if (PQgetisnull(result_, row_, column)) {
    return 0;
  }
  const std::string_view digits = text(column);
  qint64 value = 0;
  // from_chars must consume the whole cell; otherwise the text goes to exactInteger, which accepts
  // a zero fraction and throws on anything else.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc() && end == digits.data() + digits.size()) return value;
  // NUMERIC text such as "12.00": the exact reading of the other path.
  return exactInteger(QString::fromUtf8(digits.data(), static_cast<qsizetype>(digits.size())));
}

void Db::scan(const QString& sql, const QVariantList& params, const std::function<void(const Cells&)>& row) {
  // Rows stream to the callback without Row objects or QSqlQuery; neither path calls noteWrite.
  if (settings_.engine == Engine::Sqlite) {
    scanSqlite(sql, params, row);
  } else {
    scanPostgres(sql, params, row);
  }
}

void Db::scanSqlite(const QString& sql, const QVariantList& params,
                    const std::function<void(const Cells&)>& row) {
  const QVariant handle = connection_.driver()->handle();
  // The Qt driver handle wraps a pointer to the native sqlite3 connection.
  sqlite3* const db = handle.isValid() ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
  if (!db) throw DbError(ErrorKind::Connection, "no SQLite handle");
  auto failWith = [&](int code) {
    // Builds a QSqlError carrying the extended SQLite code, so fail() classifies it the same way
    // as an error reported by Qt.
    fail(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                   QString::number(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : code)));
  };
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* statement = nullptr;
  if (const int rc =
          sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &statement, nullptr);
      rc != SQLITE_OK) {
    failWith(rc);
  }
  // Ownership is taken right after prepare, so the statement is finalized on every exit, including
  // a throw from a bind, a step or the callback.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
  for (int i = 0; i < params.size(); ++i) {
    const QVariant& v = params[i];
    int rc = SQLITE_OK;
    if (v.isNull()) {
      rc = sqlite3_bind_null(statement, i + 1);
    } else if (v.typeId() == QMetaType::QString) {
      const QByteArray utf8 = v.toString().toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed at the end of this
      // branch.
      rc = sqlite3_bind_text(statement, i + 1, utf8.constData(), static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT);
    } else if (v.typeId() == QMetaType::Double) {
      rc = sqlite3_bind_double(statement, i + 1, v.toDouble());
    } else {
      // Booleans, integers and any other type bind as int64; SQLite numbers its parameters from 1.
      rc = sqlite3_bind_int64(statement, i + 1, v.toLongLong());
    }
    if (rc != SQLITE_OK) failWith(rc);
  }
  Cells cells;
  cells.statement_ = statement;
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    // Any code other than ROW or DONE, BUSY included, goes through fail(), which throws.
    if (rc != SQLITE_ROW) failWith(rc);
    row(cells);
  }
}

void Db::scanPostgres(const QString& sql, const QVariantList& params,
                      const std::function<void(const Cells&)>& row) {
  const QVariant handle = connection_.driver()->handle();
  PGconn* const conn = handle.isValid() ? *static_cast<PGconn* const*>(handle.constData()) : nullptr;
  if (!conn) throw DbError(ErrorKind::Connection, "no PostgreSQL handle");
  std::vector<QByteArray> values;
  std::vector<const char*> pointers;
  // values is reserved to its full size, so later push_back calls never reallocate and the
  // addresses kept in pointers stay valid.
  values.reserve(static_cast<size_t>(params.size()));
  for (const QVariant& v : params) {
    if (v.isNull()) {
      // libpq reads a null pointer as SQL NULL; the empty QByteArray keeps values and pointers in
      // step.
      values.emplace_back();
      pointers.push_back(nullptr);
      continue;
    }
    if (v.typeId() == QMetaType::Bool) {
      // Booleans are sent as PostgreSQL's text literals and every other value as its text form,
      // leaving the types to the server.
      values.push_back(v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    } else {
      values.push_back(v.toString().toUtf8());
    }
    pointers.push_back(values.back().constData());
  }
  const std::string text = numberedMarkers(sql);
  // No type OIDs, text-format parameters and text results; PQexecParams runs one statement and
  // returns its whole result in memory.
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(
      PQexecParams(conn, text.c_str(), static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr,
                   nullptr, 0),
      PQclear);
  if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    // A lost connection is reported as a ConnectionError, so fail() marks this Db broken.
    const bool lost = PQstatus(conn) == CONNECTION_BAD;
    fail(QSqlError(QString(), QString::fromUtf8(PQerrorMessage(conn)),
                   lost ? QSqlError::ConnectionError : QSqlError::StatementError,
                   QString::fromLatin1(state ? state : "")));
  }
  Cells cells;
  // The result stays owned by the unique_ptr until the function returns, and row_ is set before
  // each callback.
  cells.result_ = result.get();
  const int rows = PQntuples(result.get());
  for (int i = 0; i < rows; ++i) {
    cells.row_ = i;
    row(cells);
  }
}

}  // namespace kivo::service::db
