/*
 * Turns raw service values into Arabic display text. Amounts go through Decimal, fixed-point text
 * and thousands grouping, followed by the currency symbol. Dates and times are parsed by one ISO
 * regular expression into UTC fields and printed with Arabic month names. The Syria helpers shift
 * an instant by a fixed UTC offset. The active currency is a process-wide string in a
 * function-local static that changes only through setActiveCurrency, which announces each real
 * change on the single notifier. statusColor maps exact status texts to fixed colours.
 */
#include "core/utils/app_formatters.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

#include "core/utils/app_currency.h"
#include "core/utils/decimal.h"

namespace kivo {
namespace {

// Put at the start of money text so that, in bidirectional layout, the string begins with a strong
// right-to-left character.
constexpr char16_t kRightToLeftMark = u'\u200F';
// Keeps the amount and its symbol on one line.
constexpr char16_t kNoBreakSpace = u'\u00A0';
constexpr int kMaxDecimalDigits = 20;

// A function-local static, so it is initialised on first use regardless of the order in which
// globals are initialised.
QString& activeCurrencyStorage() {
  static QString code = AppCurrency::syp();
  return code;
}

int decimalsFor(const QString& code, const MoneyOptions& options) {
  // An explicit digit count overrides the currency's default and is clamped: -1 gives 0 and 30
  // gives 20.
  if (options.decimalDigits) return std::clamp(*options.decimalDigits, 0, kMaxDecimalDigits);
  return AppCurrency::decimalDigits(code);
}

Decimal amountOf(const RawValue& value) {
  // Text that Decimal cannot read, empty text included, gives a default-constructed Decimal
  // instead of an error.
  return Decimal::fromText(value.text()).value_or(Decimal());
}

// "1234567.5" -> "1,234,567.5"; the text carries no sign.
QString groupThousands(const QString& unsigned_fixed) {
  const qsizetype point = unsigned_fixed.indexOf(u'.');
  const QString integer = point < 0 ? unsigned_fixed : unsigned_fixed.left(point);
  QString grouped;
  grouped.reserve(integer.size() + integer.size() / 3 + 1);
  for (qsizetype i = 0; i < integer.size(); ++i) {
    // A comma goes before every digit that has a multiple of three digits after it: for "1234567"
    // (size 7) that is at i = 1 and i = 4, which gives "1,234,567".
    if (i > 0 && (integer.size() - i) % 3 == 0) grouped.append(u',');
    grouped.append(integer.at(i));
  }
  // The fraction is appended unchanged, point included.
  if (point >= 0) grouped.append(unsigned_fixed.mid(point));
  return grouped;
}

// The abbreviated Arabic month names of the "ar" locale (CLDR), January first.
const QString& arabicMonth(int month) {
  static const QString kMonths[12] = {
      QStringLiteral(u"يناير"),  QStringLiteral(u"فبراير"), QStringLiteral(u"مارس"),
      QStringLiteral(u"أبريل"),  QStringLiteral(u"مايو"),   QStringLiteral(u"يونيو"),
      QStringLiteral(u"يوليو"),  QStringLiteral(u"أغسطس"),  QStringLiteral(u"سبتمبر"),
      QStringLiteral(u"أكتوبر"), QStringLiteral(u"نوفمبر"), QStringLiteral(u"ديسمبر"),
  };
  // A month outside 1..12 is clamped to January or December, so the array is never read outside
  // its bounds.
  return kMonths[std::clamp(month, 1, 12) - 1];
}

// An ISO 8601 date or date-time as the service writes it: date, optionally "T" or a space and a time
// (minutes, seconds and a fraction optional), optionally "Z" or an offset. Compact forms without "-" and
// ":" are accepted too. The result carries the fields as written; a value with a zone is moved to UTC.
// Impossible dates and times (month 13, 25:00) do not parse.
std::optional<QDateTime> parseIsoDateTime(const QString& text, bool* zoned = nullptr) {
  // Capture groups: 1 to 3 are the date, 4 to 6 the hour, minute and second, 7 the fraction, 8 the
  // whole zone, 9 the offset sign, and 10 and 11 the offset hours and minutes.
  static const QRegularExpression kIso(QStringLiteral(
      R"(^(\d{4})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const QRegularExpressionMatch m = kIso.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const auto number = [&m](int group) {
    // A group that did not take part reads as 0, so "2024-03-05" becomes midnight.
    return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt();
  };
  const QDate date(number(1), number(2), number(3));
  // QDate rejects impossible days, so "2023-02-30" gives no result.
  if (!date.isValid() || date.year() < 1) return std::nullopt;
  int millis = 0;
  if (!m.capturedView(7).isEmpty())
    millis = m.capturedView(7).left(3).toString().leftJustified(3, u'0').toInt();
  const QTime time(number(4), number(5), number(6), millis);
  if (!time.isValid()) return std::nullopt;

  // The written fields are first taken as UTC; the offset is then subtracted to reach the instant.
  QDateTime result(date, time, QTimeZone::utc());
  if (zoned) *zoned = !m.capturedView(8).isEmpty();
  if (!m.capturedView(8).isEmpty()) {
    // The instant is fields - offset; "Z" has no offset.
    if (!m.capturedView(9).isEmpty()) {
      // For example, "10:00+03:30" gives 210 minutes and moves the result back to 06:30 UTC.
      const int offsetMinutes = number(10) * 60 + number(11);
      if (number(10) > 23 || number(11) > 59) return std::nullopt;
      const int sign = m.capturedView(9) == u"-" ? -1 : 1;
      result = result.addSecs(-qint64(sign) * offsetMinutes * 60);
    }
  }
  return result;
}

QString twoDigits(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString dateTimeText(const QDateTime& fields) {
  const QDate d = fields.date();
  const QTime tm = fields.time();
  return QStringLiteral(u"%1 %2 %3، %4:%5")
      .arg(d.day())
      .arg(arabicMonth(d.month()))
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(twoDigits(tm.hour()), twoDigits(tm.minute()));
}

}  // namespace

namespace AppFormatters {

QString activeCurrency() {
  return activeCurrencyStorage();
}

void setActiveCurrency(const QString& code) {
  const QString normalized = AppCurrency::normalize(code);
  if (activeCurrencyStorage() == normalized) return;
  activeCurrencyStorage() = normalized;
  Q_EMIT activeCurrencyNotifier()->activeCurrencyChanged(normalized);
}

ActiveCurrencyNotifier* activeCurrencyNotifier() {
  static ActiveCurrencyNotifier notifier;
  return &notifier;
}

QString money(const RawValue& value, const MoneyOptions& options) {
  const QString code = options.currency.value_or(activeCurrency());
  const QString fixed = amountOf(value).toFixed(decimalsFor(code, options));
  const bool negative = fixed.startsWith(u'-');
  QString out;
  out.append(kRightToLeftMark);
  if (negative) out.append(u'-');
  out.append(groupThousands(negative ? fixed.mid(1) : fixed));
  out.append(kNoBreakSpace);
  out.append(AppCurrency::symbol(code));
  return out;
}

QString pdfMoney(const RawValue& value, const MoneyOptions& options) {
  const QString code = AppCurrency::normalize(options.currency.value_or(activeCurrency()));
  return amountOf(value).toFixed(decimalsFor(code, options)) + u' ' + AppCurrency::symbol(code);
}

QString date(const RawValue& value) {
  const QString t = value.text();
  if (t.isEmpty()) return QStringLiteral("-");
  const std::optional<QDateTime> parsed = parseIsoDateTime(t);
  // Text that does not parse is shown exactly as it came.
  if (!parsed) return t;
  const QDate d = parsed->date();
  // A zoned value has already been moved to UTC, so its UTC day is shown: "2024-03-05T01:00+03:00"
  // prints the 4th.
  return QStringLiteral("%1 %2 %3").arg(d.day()).arg(arabicMonth(d.month())).arg(d.year());
}

QString dateTime(const RawValue& value) {
  const QString t = value.text();
  if (t.isEmpty()) return QStringLiteral("-");
  const std::optional<QDateTime> parsed = parseIsoDateTime(t);
  // date() fails on the same text and returns it unchanged, so an unparsable value is shown as it
  // came.
  if (!parsed) return date(value);
  return dateTimeText(*parsed);
}

QString wallClockDateTime(const RawValue& value) {
  const QString t = value.text();
  if (t.isEmpty()) return QStringLiteral("-");
  bool zoned = false;
  const std::optional<QDateTime> parsed = parseIsoDateTime(t, &zoned);
  if (!parsed) return date(value);
  // A value with a zone is shown in Syria time; one without a zone is shown with its fields as
  // written.
  return dateTimeText(zoned ? syriaTimeAt(*parsed) : *parsed);
}

QString pdfDate(const RawValue& value) {
  const QString t = value.text();
  // Only the empty test trims; the original text is what gets parsed, and on failure its dashes
  // become slashes.
  if (t.trimmed().isEmpty()) return QStringLiteral("-");
  const std::optional<QDateTime> parsed = parseIsoDateTime(t);
  if (!parsed) return QString(t).replace(u'-', u'/');
  const QDate d = parsed->date();
  // Day and month are padded to two digits, the year is not: day/month/year.
  return QStringLiteral("%1/%2/%3").arg(twoDigits(d.day()), twoDigits(d.month())).arg(d.year());
}

QString dateOnly(const RawValue& value) {
  return dateOnly(value, QDateTime::currentDateTimeUtc());
}

QString dateOnly(const RawValue& value, const QDateTime& now) {
  static const QRegularExpression kLeadingDate(QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2})"));
  const QString t = value.text().trimmed();
  // Any text that starts with a YYYY-MM-DD pattern passes on its first ten characters, without the
  // date being checked; anything else gives the Syria date at `now`.
  if (t.size() > 9 && kLeadingDate.match(t).hasMatch()) return t.left(10);
  return syriaDateAt(now);
}

QDateTime syriaNow() {
  return syriaTimeAt(QDateTime::currentDateTimeUtc());
}

QDateTime syriaTimeAt(const QDateTime& instant) {
  // Keeps the instant and changes only the offset, so date() and time() read as wall-clock time in
  // Syria.
  return instant.toOffsetFromUtc(kSyriaUtcOffsetSeconds);
}

QString syriaToday() {
  return syriaDateAt(QDateTime::currentDateTimeUtc());
}

QString syriaDateAt(const QDateTime& instant) {
  const QDate d = syriaTimeAt(instant).date();
  // Month and day are padded to two digits; the year is printed unpadded.
  return QStringLiteral("%1-%2-%3").arg(d.year()).arg(twoDigits(d.month()), twoDigits(d.day()));
}

QString text(const RawValue& value) {
  const QString t = value.text().trimmed();
  return t.isEmpty() ? QStringLiteral("-") : t;
}

QString cleanStatus(const RawValue& value) {
  const QString t = text(value);
  // A '?' or U+FFFD in the text is taken as a badly decoded status and shown as a fixed label.
  if (t.contains(u'?') || t.contains(QChar(QChar::ReplacementCharacter)))
    return QStringLiteral(u"غير معروفة");
  return t;
}

}  // namespace AppFormatters

Rgb statusColor(const QString& status) {
  // Built once, on the first call; C++ makes this static initialisation thread-safe.
  static const QHash<QString, quint32> kColors = [] {
    QHash<QString, quint32> colors;
    colors.insert(QStringLiteral(u"قيد الانتظار"), 0x7C8797);
    colors.insert(QStringLiteral(u"قيد الفحص"), 0xF59E0B);
    colors.insert(QStringLiteral(u"قيد الصيانة"), 0x3B82F6);
    for (const char16_t* s : {u"جاهزة للتسليم", u"للبيع", u"نشط", u"مسجلة", u"تم التسليم", u"مدفوعة"}) {
      colors.insert(QString::fromUtf16(s), 0x10B981);
    }
    for (const char16_t* s : {u"متوقف", u"ملغاة", u"غير مدفوعة"})
      colors.insert(QString::fromUtf16(s), 0xEF4444);
    for (const char16_t* s : {u"تجريبي", u"مدفوعة جزئياً"}) colors.insert(QString::fromUtf16(s), 0xC47F0E);
    return colors;
  }();
  // The lookup is an exact match with no trimming, and any other text gets the default colour.
  return Rgb::fromHex(kColors.value(status, 0x64748B));
}

}  // namespace kivo
