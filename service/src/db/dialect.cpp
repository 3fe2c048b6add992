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
  if (error.type() == QSqlError::ConnectionError) return ErrorKind::Connection;
  const QString code = error.nativeErrorCode();
  if (engine == Engine::Postgres) {
    if (code == QLatin1String("23505")) return ErrorKind::Unique;
    if (code == QLatin1String("23503")) return ErrorKind::ForeignKey;
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01")) return ErrorKind::Connection;
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01")) return ErrorKind::Busy;
    return ErrorKind::Other;
  }
  // SQLite: primary result code in the low byte of the extended code.
  bool ok = false;
  const int extended = code.toInt(&ok);
  if (!ok) return ErrorKind::Other;
  if (extended == 2067 || extended == 1555) return ErrorKind::Unique;
  if (extended == 787) return ErrorKind::ForeignKey;
  if ((extended & 0xff) == 5 || (extended & 0xff) == 6) return ErrorKind::Busy;
  if ((extended & 0xff) == 19) {
    return error.databaseText().contains(QLatin1String("UNIQUE")) ? ErrorKind::Unique : ErrorKind::Other;
  }
  return ErrorKind::Other;
}

}  // namespace kivo::service::db::dialect
