// The data-access layer: a bounded pool of connections to SQLite or PostgreSQL through Qt Sql.
//
// Contract:
// - Database::open parses the URL (sqlite:///path or postgresql://user:password@host:port/db), checks
//   that a connection can be made and returns nullptr with an English reason otherwise (the reason
//   never holds the password).
// - At most DatabaseOptions::connections connections are open at once. A request takes one when it
//   first touches the database (LazyDb) and gives it back when it ends; waiting longer than
//   DatabaseOptions::wait for one throws DbError(Busy). Database::local() pins one to the calling
//   thread until releaseLocal() (start-up work, tests). A Db is used by one thread at a time.
// - Every statement is parameterised with positional "?" markers; values are bound, never pasted.
//   Failures throw DbError; its text names the engine's error code, the kind and the constraint,
//   never the row's values, so it may go to the service log.
// - transact() runs its function in one write transaction (commit when it returns, rollback when it
//   throws), or inside the transaction already open on this connection. A statement that failed
//   inside a transaction marks it failed: commit() then rolls back and throws, whether or not the
//   failure was caught in between (PostgreSQL would turn that COMMIT into a silent ROLLBACK).
// - Database::generation() grows after a write that changed data becomes visible: a COMMIT in which
//   a statement changed rows (or an INSERT ... RETURNING returned one), a changing statement outside a
//   transaction, a schema change. Transactions that changed nothing, or were rolled back, leave it. A
//   value read from the database while generation() stayed the same is still current (within this
//   process), which is what the read caches rely on.
// - PostgreSQL connections run with lock_timeout and statement_timeout (DatabaseOptions); NUMERIC
//   results arrive as text, and Row::integer reads them exactly.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/dialect.h"

struct sqlite3_stmt;
struct pg_result;

namespace kivo::service::db {

class DbError : public std::runtime_error {
 public:
  DbError(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

// An integer read from a result column without passing through a double: integers as they are,
// NUMERIC text ("123", "123.00") parsed exactly. Throws DbError for a value that is not a whole
// number within qint64, or a floating-point value beyond 2^53 (no longer exact).
qint64 exactInteger(const QVariant& value);

// One result row; columns are read by their (lower-case) name.
class Row {
 public:
  explicit Row(QSqlRecord record) : record_(std::move(record)) {}
  QVariant value(const QString& column) const { return record_.value(column); }
  bool isNull(const QString& column) const { return record_.isNull(column); }
  QString text(const QString& column) const { return record_.value(column).toString(); }
  qint64 integer(const QString& column) const { return exactInteger(record_.value(column)); }
  bool flag(const QString& column) const { return exactInteger(record_.value(column)) != 0; }
  const QSqlRecord& record() const { return record_; }

 private:
  QSqlRecord record_;
};

// The current row of Db::scan, read straight from the engine's own result (no QVariant per value).
// Columns are read by position; text() is the stored UTF-8, valid until the next row.
class Cells {
 public:
  bool isNull(int column) const;
  std::string_view text(int column) const;
  // As exactInteger: whole numbers only (NUMERIC text included); throws DbError otherwise.
  qint64 integer(int column) const;

 private:
  friend class Db;
  sqlite3_stmt* statement_ = nullptr;
  const pg_result* result_ = nullptr;
  int row_ = 0;
};

struct ConnectionSettings {
  Engine engine = Engine::Sqlite;
  QString path;  // SQLite file
  QString host;
  int port = 5432;
  QString user;
  QString password;
  QString name;
  QString options;                 // QPSQL connect options ("sslmode=require")
  int lockTimeoutMs = 5000;        // PostgreSQL: waiting for a row or table lock (0: no limit)
  int statementTimeoutMs = 30000;  // PostgreSQL: one statement (0: no limit)
};

struct DatabaseOptions {
  // Connections open at once, per process. With PostgreSQL, this × the service processes must stay
  // below the server's max_connections (100 by default): 32 leaves room for two processes and tools.
  int connections = 32;
  std::chrono::milliseconds wait{5000};  // for a free connection, before answering "busy"
  int lockTimeoutMs = 5000;
  int statementTimeoutMs = 30000;
};

class Db {
 public:
  Db(const ConnectionSettings& settings, QString connectionName, std::atomic<quint64>* generation = nullptr);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Engine engine() const { return settings_.engine; }
  bool usable() const { return !broken_; }

  std::vector<Row> select(const QString& sql, const QVariantList& params = {});
  std::optional<Row> selectOne(const QString& sql, const QVariantList& params = {});
  // Runs a SELECT and hands every row to `row` while the query stands on it: columns are read by
  // position (the order of the SELECT list), nothing is copied per row. For long lists.
  void forEach(const QString& sql, const QVariantList& params,
               const std::function<void(const QSqlQuery&)>& row);
  // As forEach, for SELECTs of long lists: the rows are read through the engine's own API rather
  // than Qt's per-value conversions, several times faster for tens of thousands of rows.
  void scan(const QString& sql, const QVariantList& params, const std::function<void(const Cells&)>& row);
  // Runs an INSERT with " RETURNING id" appended and returns the new id.
  qint64 insert(const QString& sql, const QVariantList& params = {});
  // Runs a statement and returns the number of rows it changed.
  qint64 exec(const QString& sql, const QVariantList& params = {});
  // Runs a statement without parameters and without caching (transactions, pragmas, migrations).
  void execRaw(const QString& sql);

  void beginWrite();
  // Commits; throws (after rolling back) when a statement of the transaction failed or the engine
  // refused the COMMIT.
  void commit();
  void rollback();
  bool inTransaction() const { return inTransaction_; }
  void transact(const std::function<void()>& work);

 private:
  void openConnection();
  void closeConnection();
  QSqlQuery& prepared(const QString& sql);
  // The prepared statement, bound and executed (throws DbError when it fails).
  QSqlQuery& run(const QString& sql, const QVariantList& params);
  [[noreturn]] void fail(const QSqlError& error);
  void scanSqlite(const QString& sql, const QVariantList& params,
                  const std::function<void(const Cells&)>& row);
  void scanPostgres(const QString& sql, const QVariantList& params,
                    const std::function<void(const Cells&)>& row);
  // A statement changed data: visible now (outside a transaction) or at COMMIT.
  void noteWrite();

  ConnectionSettings settings_;
  QString name_;
  QSqlDatabase connection_;
  std::unordered_map<std::string, std::unique_ptr<QSqlQuery>> statements_;
  bool inTransaction_ = false;
  bool broken_ = false;
  std::atomic<quint64>* generation_;
  bool pendingWrite_ = false;
  bool failed_ = false;  // a statement of the open transaction failed
  ErrorKind failedKind_ = ErrorKind::Other;
};

namespace detail {
class Pool;
}

class Database;

// A request's connection, taken on first use: requests answered without the database (a cached
// session, a health check) never take one. Converts to Db& wherever a connection is needed.
class LazyDb {
 public:
  explicit LazyDb(Database& database) : database_(&database) {}
  // Gives the connection back (rolling back a transaction left open).
  ~LazyDb();
  LazyDb(const LazyDb&) = delete;
  LazyDb& operator=(const LazyDb&) = delete;
  // Throws DbError when no connection can be had (Busy when none came free in time).
  Db& get();
  operator Db&() { return get(); }
  Db* ifTaken() const { return db_; }
  void transact(const std::function<void()>& work) { get().transact(work); }

 private:
  Database* database_;
  Db* db_ = nullptr;
  bool owned_ = false;  // taken from the pool here (not the thread's pinned connection)
};

class Database {
 public:
  static std::unique_ptr<Database> open(const std::string& url, QString* error,
                                        const DatabaseOptions& options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Engine engine() const { return settings_.engine; }
  // The calling thread's pinned connection, taken from the pool on first use (and again after a lost
  // connection); a request being served on this thread shares it.
  Db& local();
  quint64 generation() const;
  // Gives the calling thread's pinned connection back to the pool.
  void releaseLocal();

  // For LazyDb: a connection of the pool, waiting at most DatabaseOptions::wait; and its return.
  Db& acquire();
  void release(Db& db);
  // Connections open now (idle or in use).
  int openConnections() const;
  quint64 id() const { return id_; }

 private:
  Database(ConnectionSettings settings, const DatabaseOptions& options);
  ConnectionSettings settings_;
  quint64 id_;
  std::shared_ptr<detail::Pool> pool_;
};

}  // namespace kivo::service::db
