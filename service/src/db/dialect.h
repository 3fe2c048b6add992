// The differences between SQLite and PostgreSQL, all in one place. Everything else in the service is
// written once in the SQL both engines understand.
#pragma once

#include <QSqlError>
#include <QString>

namespace kivo::service::db {

enum class Engine { Sqlite, Postgres };

enum class ErrorKind {
  Unique,      // a unique index refused the row
  ForeignKey,  // a reference to a missing row, or a referenced row still in use
  Busy,        // the database stayed locked past the busy timeout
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

}  // namespace dialect
}  // namespace kivo::service::db
