/*
 * Converts between epoch seconds, UTC moment texts and the workshops' calendar dates using the
 * system clock; unreadable input gives 0 or an invalid QDate rather than an error.
 */
#include "core/clock.h"

#include <QRegularExpression>

#include "core/text.h"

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
  return workshopDate(nowSeconds());
}

QDate workshopDate(std::int64_t epochSeconds) {
  // The offset is a fixed three hours with no daylight rule, so 22:30Z on 16 December is 17
  // December in the workshop.
  return QDateTime::fromSecsSinceEpoch(epochSeconds, Qt::UTC).toOffsetFromUtc(3 * 3600).date();
}

QString dateText(const QDate& d) {
  return d.toString(Qt::ISODate);
}

QDate parseDate(const QString& text) {
  const QString t = text::asciiDigits(text.trimmed());
  static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
  // The shape check turns away unpadded forms such as 2026-1-5, and QDate::fromString then turns
  // away impossible days such as 2026-02-30.
  if (!shape.match(t).hasMatch()) return {};
  return QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
}

}  // namespace kivo::service::clock
