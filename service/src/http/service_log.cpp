#include "http/service_log.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdio>
#include <mutex>

namespace kivo::service::servicelog {
namespace {

std::mutex logMutex;

QString now() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void write(const QString& line) {
  const QByteArray bytes = (line + u'\n').toUtf8();
  std::lock_guard lock(logMutex);
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

}  // namespace

void request(const std::string& method, const QString& route, int status, double milliseconds) {
  write(QStringLiteral("[%1] %2 %3 %4 %5 ms")
            .arg(now(), QString::fromLatin1(method.data(), static_cast<qsizetype>(method.size())), route)
            .arg(status)
            .arg(milliseconds, 0, 'f', 1));
}

void error(const QString& what) {
  write(QStringLiteral("[%1] error: %2").arg(now(), what));
}

}  // namespace kivo::service::servicelog
