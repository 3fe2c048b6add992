// The data-access layer: one connection per thread to SQLite or PostgreSQL through Qt Sql.
//
// Contract:
// - Database::open parses the URL (sqlite:///path or postgresql://user:password@host:port/db), checks
//   that a connection can be made and returns nullptr with an English reason otherwise (the reason
//   never holds the password).
// - Database::local() gives the calling thread's connection, opened on first use (and again after a
//   lost connection). A Db is used only by its own thread.
// - Every statement is parameterised with positional "?" markers; values are bound, never pasted.
//   Failures throw DbError, whose text is the driver's (English, for the service log only).
// - transact() runs its function in one write transaction (commit when it returns, rollback when it
//   throws), or inside the transaction already open on this connection.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/dialect.h"

namespace kivo::service::db {

class DbError : public std::runtime_error {
 public:
  DbError(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

// One result row; columns are read by their (lower-case) name.
class Row {
 public:
  explicit Row(QSqlRecord record) : record_(std::move(record)) {}
  QVariant value(const QString& column) const { return record_.value(column); }
  bool isNull(const QString& column) const { return record_.isNull(column); }
  QString text(const QString& column) const { return record_.value(column).toString(); }
  qint64 integer(const QString& column) const { return record_.value(column).toLongLong(); }
  bool flag(const QString& column) const { return record_.value(column).toLongLong() != 0; }
  const QSqlRecord& record() const { return record_; }

 private:
  QSqlRecord record_;
};

struct ConnectionSettings {
  Engine engine = Engine::Sqlite;
  QString path;  // SQLite file
  QString host;
  int port = 5432;
  QString user;
  QString password;
  QString name;
  QString options;  // QPSQL connect options ("sslmode=require")
};

class Db {
 public:
  Db(const ConnectionSettings& settings, QString connectionName);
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
  // Runs an INSERT with " RETURNING id" appended and returns the new id.
  qint64 insert(const QString& sql, const QVariantList& params = {});
  // Runs a statement and returns the number of rows it changed.
  qint64 exec(const QString& sql, const QVariantList& params = {});
  // Runs a statement without parameters and without caching (transactions, pragmas, migrations).
  void execRaw(const QString& sql);

  void beginWrite();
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

  ConnectionSettings settings_;
  QString name_;
  QSqlDatabase connection_;
  std::unordered_map<std::string, std::unique_ptr<QSqlQuery>> statements_;
  bool inTransaction_ = false;
  bool broken_ = false;
};

class Database {
 public:
  static std::unique_ptr<Database> open(const std::string& url, QString* error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Engine engine() const { return settings_.engine; }
  Db& local();
  // Closes the calling thread's connection (call before the thread or the application ends).
  void releaseLocal();

 private:
  explicit Database(ConnectionSettings settings);
  ConnectionSettings settings_;
  quint64 id_;
};

}  // namespace kivo::service::db
