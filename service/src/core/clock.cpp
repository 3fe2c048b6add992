#include "core/clock.h"

namespace kivo::service::clock {

std::int64_t nowSeconds() {
  return QDateTime::currentSecsSinceEpoch();
}

QString moment(std::int64_t epochSeconds) {
  return QDateTime::fromSecsSinceEpoch(epochSeconds, Qt::UTC).toString(Qt::ISODate);
}

QString nowMoment() {
  return moment(nowSeconds());
}

std::int64_t parseMoment(const QString& text) {
  const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
  return dt.isValid() ? dt.toSecsSinceEpoch() : 0;
}

QDate workshopToday() {
  return QDateTime::currentDateTimeUtc().toOffsetFromUtc(3 * 3600).date();
}

QString dateText(const QDate& d) {
  return d.toString(Qt::ISODate);
}

}  // namespace kivo::service::clock
