#include "db/dialect.h"

namespace kivo::service::db::dialect {

QString expand(Engine engine, const QString& sql) {
  QString out = sql;
  out.replace(QStringLiteral("{{id}}"), engine == Engine::Sqlite
                                            ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                            : QStringLiteral("BIGSERIAL PRIMARY KEY"));
  return out;
}

QString beginWrite(Engine engine) {
  return engine == Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

QString forUpdate(Engine engine) {
  return engine == Engine::Sqlite ? QString() : QStringLiteral(" FOR UPDATE");
}

QString migrationLock(Engine engine) {
  return engine == Engine::Sqlite ? QString() : QStringLiteral("SELECT pg_advisory_xact_lock(7304150)");
}

ErrorKind classify(Engine engine, const QSqlError& error) {
  const QString code = error.nativeErrorCode();
  if (engine == Engine::Postgres) {
    if (error.type() == QSqlError::ConnectionError) return ErrorKind::Connection;
    if (code == QLatin1String("23505")) return ErrorKind::Unique;
    if (code == QLatin1String("23503")) return ErrorKind::ForeignKey;
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01")) return ErrorKind::Connection;
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01")) return ErrorKind::Busy;
    return ErrorKind::Other;
  }
  // SQLite. Qt's driver marks every failed step as a ConnectionError, constraint failures included, so
  // the result code decides; only a file that cannot be opened or read counts as a lost connection.
  // The primary result code is the low byte of the extended code.
  bool ok = false;
  const int extended = code.toInt(&ok);
  if (!ok) return error.type() == QSqlError::ConnectionError ? ErrorKind::Connection : ErrorKind::Other;
  if (extended == 2067 || extended == 1555) return ErrorKind::Unique;
  if (extended == 787) return ErrorKind::ForeignKey;
  const int primary = extended & 0xff;
  if (primary == 5 || primary == 6) return ErrorKind::Busy;
  if (primary == 19) {
    const QString text = error.databaseText();
    if (text.contains(QLatin1String("UNIQUE"))) return ErrorKind::Unique;
    if (text.contains(QLatin1String("FOREIGN KEY"))) return ErrorKind::ForeignKey;
    return ErrorKind::Other;
  }
  // SQLITE_IOERR, SQLITE_CANTOPEN, SQLITE_NOTADB: the file is gone or unreadable; open it again.
  if (primary == 10 || primary == 14 || primary == 26) return ErrorKind::Connection;
  return ErrorKind::Other;
}

}  // namespace kivo::service::db::dialect
