// The differences between SQLite and PostgreSQL, all in one place. Everything else in the service is
// written once in the SQL both engines understand.
#pragma once

#include <QSqlError>
#include <QString>
#include <string>

namespace kivo::service::db {

enum class Engine { Sqlite, Postgres };

enum class ErrorKind {
  Unique,      // a unique index refused the row
  ForeignKey,  // a reference to a missing row, or a referenced row still in use
  Busy,        // the database stayed locked past the busy or lock timeout, a statement ran too long,
               // or no connection of the budget came free in time
  Conflict,    // a serialization failure or a deadlock: running the transaction again may succeed
  Connection,  // the connection is gone; the next request opens a new one
  Other,
};

namespace dialect {

// "{{id}}" in migration text becomes the engine's auto-numbered primary key column.
QString expand(Engine engine, const QString& sql);
// Starts a transaction that will write: SQLite takes the write lock at once (no upgrade failures
// later); PostgreSQL relies on row locks.
QString beginWrite(Engine engine);
// Suffix that locks the selected rows until commit (PostgreSQL); SQLite's write transaction already
// holds the whole database.
QString forUpdate(Engine engine);
// Serialises migrations of several processes starting at once (inside the migration transaction).
QString migrationLock(Engine engine);
ErrorKind classify(Engine engine, const QSqlError& error);
// A failure as it may be logged: the engine's error code, its kind and the constraint it names, never
// the values of the row (PostgreSQL's DETAIL quotes them, and some messages quote the input).
std::string describe(Engine engine, const QSqlError& error, ErrorKind kind);
// The sum of a money column (BIGINT minor units) as a BIGINT: PostgreSQL sums BIGINTs as NUMERIC,
// which Qt would otherwise hand over as a double, exact only up to 2^53.
QString sumMoney(const QString& column);

}  // namespace dialect
}  // namespace kivo::service::db
