#include "db/dialect.h"

#include <QRegularExpression>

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
    if (code == QLatin1String("40001") || code == QLatin1String("40P01")) return ErrorKind::Conflict;
    // lock_timeout, statement_timeout
    if (code == QLatin1String("55P03") || code == QLatin1String("57014")) return ErrorKind::Busy;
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

namespace {

const char* kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Unique:
      return "unique";
    case ErrorKind::ForeignKey:
      return "foreign key";
    case ErrorKind::Busy:
      return "busy";
    case ErrorKind::Conflict:
      return "conflict";
    case ErrorKind::Connection:
      return "connection";
    case ErrorKind::Other:
      break;
  }
  return "other";
}

}  // namespace

std::string describe(Engine engine, const QSqlError& error, ErrorKind kind) {
  const QString code = error.nativeErrorCode();
  // Only the first line: PostgreSQL puts the row's values on the DETAIL line after it.
  const QString first = error.databaseText().section(u'\n', 0, 0).trimmed();
  QString out = engine == Engine::Postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
  out += QStringLiteral(" error");
  if (!code.isEmpty()) out += u' ' + code;
  out += QStringLiteral(" (") + QLatin1String(kindName(kind)) + u')';
  static const QRegularExpression constraint(QStringLiteral("constraint \"([^\"]+)\""));
  if (const auto m = constraint.match(first); m.hasMatch()) {
    out += QStringLiteral(", constraint ") + m.captured(1);
  }
  if (engine == Engine::Sqlite) {
    // SQLite's messages name tables and columns ("UNIQUE constraint failed: customers.phone_key"),
    // never values, since every value is bound.
    if (!first.isEmpty()) out += QStringLiteral(": ") + first;
  } else {
    // Classes 22 (data exceptions) and 23 (integrity) may quote input even on their first line; the
    // rest (syntax, missing relations, connections, timeouts) name only the SQL's own words.
    const bool mayQuoteValues = code.startsWith(QLatin1String("22")) || code.startsWith(QLatin1String("23"));
    if (!mayQuoteValues && !first.isEmpty()) out += QStringLiteral(": ") + first;
    if (code.isEmpty() && kind == ErrorKind::Connection) {
      const QString driver = error.driverText().trimmed();
      if (!driver.isEmpty() && first.isEmpty()) out += QStringLiteral(": ") + driver;
    }
  }
  return out.toStdString();
}

QString sumMoney(const QString& column) {
  return QStringLiteral("CAST(COALESCE(SUM(%1), 0) AS BIGINT)").arg(column);
}

}  // namespace kivo::service::db::dialect
