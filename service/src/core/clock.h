// Time as the service stores and compares it.
//
// Contract: moments are UTC texts "YYYY-MM-DDTHH:MM:SSZ" (fixed width, so text order is time order);
// calendar dates are "YYYY-MM-DD" in the workshops' wall clock, UTC+3.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace kivo::service::clock {

std::int64_t nowSeconds();                  // seconds since the Unix epoch
QString moment(std::int64_t epochSeconds);  // "2026-12-16T10:00:00Z"
QString nowMoment();
std::int64_t parseMoment(const QString& text);  // 0 when it does not read
QDate workshopToday();                          // today's date at UTC+3
QDate workshopDate(std::int64_t epochSeconds);  // the workshop's calendar date of a moment (UTC+3)
QString dateText(const QDate& d);               // "YYYY-MM-DD"
QDate parseDate(const QString& text);  // strict "YYYY-MM-DD" (Arabic-Indic digits read); else invalid

}  // namespace kivo::service::clock
