/*
 * Checks AppFormatters and AppCurrency against tables of inputs and their exact expected strings.
 * The tables cover money and PDF money with rounding, grouping and currency symbols, the active
 * currency and its change signal, and currency normalisation. They also cover dates in several
 * layouts and on the UTC+3 workshop clock, text and status cleaning, and status colours. Money
 * expectations are built with moneyText, so the order of mark, number, space and symbol is stated
 * once. The active currency is process-wide, so the Formatters fixture puts it back to pounds
 * after each of its tests.
 */
#include "core/utils/app_formatters.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>
#include <ctime>
#include <limits>

#include "core/utils/app_currency.h"

namespace {

using namespace kivo;
using namespace Qt::StringLiterals;

// Right-to-left mark that leads every on-screen money string, so the number and symbol keep their
// order inside Arabic text.
const QString kRlm = u"\u200F"_s;
// A no-break space separates the number from the symbol, so a line wrap cannot split them.
const QString kNbsp = u"\u00A0"_s;
const QString kSyp = u"ل.س"_s;

// Expected on-screen money text: mark, number, no-break space, symbol; for example
// moneyText("1,000", kSyp) is the expectation for 999.5 pounds.
QString moneyText(const QString& number, const QString& symbol) {
  return kRlm + number + kNbsp + symbol;
}

// Every test leaves the process-wide currency as it found it.
class Formatters : public ::testing::Test {
 protected:
  // Resets the process-wide active currency even when a test changed it, so test order cannot
  // change results.
  void TearDown() override { AppFormatters::setActiveCurrency(AppCurrency::syp()); }
};

TEST_F(Formatters, MoneyInTheArabicCurrencyPattern) {
  struct Case {
    RawValue value;
    MoneyOptions options;
    QString expected;
  };
  // 12345678901234567 is above 2^53, so a double could not keep every digit; its expectation below
  // demands all seventeen.
  const QJsonObject record = QJsonDocument::fromJson(R"({"big": 12345678901234567, "half": 999.5})").object();
  // Pounds round to whole units and dollars to two places, half away from zero: 999.5 gives 1,000,
  // -1234.5 gives -1,235, and both the text and the double 1.005 give 1.01 in dollars. A negative
  // decimalDigits acts like zero, so 7 stays "7". Currency text is trimmed and case-folded, and
  // the Arabic word for dollar also selects "$".
  const Case cases[] = {
      {999.5, {}, moneyText(u"1,000"_s, kSyp)},
      {u"999.5"_s, {}, moneyText(u"1,000"_s, kSyp)},
      {2.5, {.currency = u"usd"_s}, moneyText(u"2.50"_s, u"$"_s)},
      {5, {.currency = u" USD "_s}, moneyText(u"5.00"_s, u"$"_s)},
      {5, {.currency = u"دولار"_s}, moneyText(u"5.00"_s, u"$"_s)},
      {-1234.5, {}, moneyText(u"-1,235"_s, kSyp)},
      {u"-1234567.891"_s, {.currency = u"usd"_s}, moneyText(u"-1,234,567.89"_s, u"$"_s)},
      {u"-0.4"_s, {}, moneyText(u"0"_s, kSyp)},  // rounds to zero: no sign
      {u"1.005"_s, {.currency = u"usd"_s}, moneyText(u"1.01"_s, u"$"_s)},
      {1.005, {.currency = u"usd"_s}, moneyText(u"1.01"_s, u"$"_s)},
      {u"123"_s, {}, moneyText(u"123"_s, kSyp)},
      {u"1234"_s, {}, moneyText(u"1,234"_s, kSyp)},
      {u"123456"_s, {}, moneyText(u"123,456"_s, kSyp)},
      {u"123456789012345678901234567890.5"_s,
       {},
       moneyText(u"123,456,789,012,345,678,901,234,567,891"_s, kSyp)},
      {1e20, {}, moneyText(u"100,000,000,000,000,000,000"_s, kSyp)},
      {std::numeric_limits<qint64>::max(), {}, moneyText(u"9,223,372,036,854,775,807"_s, kSyp)},
      {record.value(u"big"_s), {}, moneyText(u"12,345,678,901,234,567"_s, kSyp)},
      {record[u"half"_s], {}, moneyText(u"1,000"_s, kSyp)},
      {u" 42 "_s, {}, moneyText(u"42"_s, kSyp)},
      {u"1e3"_s, {}, moneyText(u"1,000"_s, kSyp)},
      {1.2345, {.decimalDigits = 3}, moneyText(u"1.235"_s, kSyp)},
      {7, {.decimalDigits = -2}, moneyText(u"7"_s, kSyp)},
      {u"2.5"_s, {.currency = u"syp"_s, .decimalDigits = 2}, moneyText(u"2.50"_s, kSyp)},
      // Not a number: formatted zero. No digit normalisation here.
      {RawValue(), {}, moneyText(u"0"_s, kSyp)},
      {u"abc"_s, {}, moneyText(u"0"_s, kSyp)},
      {u"١٢٣"_s, {}, moneyText(u"0"_s, kSyp)},
      {u"1,5"_s, {}, moneyText(u"0"_s, kSyp)},
      {QVariant(), {.currency = u"usd"_s}, moneyText(u"0.00"_s, u"$"_s)},
      {std::numeric_limits<double>::quiet_NaN(), {}, moneyText(u"0"_s, kSyp)},
  };
  // The message prints the raw value's text, so a failing row can be found among the cases.
  for (const auto& c : cases) {
    EXPECT_EQ(AppFormatters::money(c.value, c.options), c.expected) << c.value.text().toStdString();
  }
}

// Without an explicit currency the active one decides: pounds by default (2.5 rounds to 3),
// dollars after setActiveCurrency (2.50).
TEST_F(Formatters, MoneyWithoutCurrencyUsesTheActiveOne) {
  EXPECT_EQ(AppFormatters::money(2.5), moneyText(u"3"_s, kSyp));
  AppFormatters::setActiveCurrency(u"usd"_s);
  EXPECT_EQ(AppFormatters::money(2.5), moneyText(u"2.50"_s, u"$"_s));
  // An explicit currency still wins, and an empty one means pounds.
  EXPECT_EQ(AppFormatters::money(2.5, {.currency = u"syp"_s}), moneyText(u"3"_s, kSyp));
  EXPECT_EQ(AppFormatters::money(2.5, {.currency = u""_s}), moneyText(u"3"_s, kSyp));
}

// PDF money has no direction mark, no thousands grouping and a plain space before the symbol;
// "dollar" selects usd, and unparsable input still prints zero at the requested digits.
TEST_F(Formatters, PdfMoney) {
  EXPECT_EQ(AppFormatters::pdfMoney(999.5), u"1000 ل.س"_s);
  EXPECT_EQ(AppFormatters::pdfMoney(u"-1234567.5"_s), u"-1234568 ل.س"_s);
  EXPECT_EQ(AppFormatters::pdfMoney(999.5, {.currency = u"dollar"_s}), u"999.50 $"_s);
  EXPECT_EQ(AppFormatters::pdfMoney(u"x"_s, {.decimalDigits = 1}), u"0.0 ل.س"_s);
  AppFormatters::setActiveCurrency(u"usd"_s);
  EXPECT_EQ(AppFormatters::pdfMoney(999.5), u"999.50 $"_s);
}

// Only a change of the normalised code is announced: "syp" while already in pounds emits nothing,
// and "USD" followed by the Arabic dollar word emits once, carrying the code "usd".
TEST_F(Formatters, ActiveCurrencyAnnouncesRealChangesOnly) {
  QSignalSpy spy(AppFormatters::activeCurrencyNotifier(), &ActiveCurrencyNotifier::activeCurrencyChanged);
  AppFormatters::setActiveCurrency(u"syp"_s);
  EXPECT_EQ(spy.count(), 0);
  AppFormatters::setActiveCurrency(u"USD"_s);
  AppFormatters::setActiveCurrency(u"دولار"_s);  // still dollars
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), u"usd"_s);
  EXPECT_EQ(AppFormatters::activeCurrency(), u"usd"_s);
  // Unrecognised text falls back to pounds, which is a real change from dollars and so emits a
  // second time.
  AppFormatters::setActiveCurrency(u"anything"_s);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(AppFormatters::activeCurrency(), u"syp"_s);
}

// Only the listed spellings map to usd; near misses such as "dollars" or "us dollar", other
// currencies, the number 5, empty and null all fall back to syp. Symbol and label are checked
// against the same code, so the three functions stay consistent.
TEST(AppCurrency, NormalizeSymbolsAndLabels) {
  struct Case {
    RawValue value;
    const char* code;
  };
  const Case cases[] = {
      {u"usd"_s, "usd"},   {u" USD "_s, "usd"},        {u"Dollar"_s, "usd"},
      {u"دولار"_s, "usd"}, {u"دولار أمريكي"_s, "usd"}, {u"بالدولار"_s, "usd"},
      {u"syp"_s, "syp"},   {u"SYP"_s, "syp"},          {u""_s, "syp"},
      {RawValue(), "syp"}, {u"dollars"_s, "syp"},      {u"us dollar"_s, "syp"},
      {u"euro"_s, "syp"},  {u"ليرة سورية"_s, "syp"},   {5, "syp"},
  };
  for (const auto& c : cases) {
    const QString code = QString::fromLatin1(c.code);
    EXPECT_EQ(AppCurrency::normalize(c.value), code) << c.value.text().toStdString();
    EXPECT_EQ(AppCurrency::symbol(c.value), code == u"usd" ? u"$"_s : kSyp);
    EXPECT_EQ(AppCurrency::label(c.value), code == u"usd" ? u"دولار"_s : u"ليرة سورية"_s);
  }
  // fromUser reads the "currency" entry of a JSON object or a variant map; a missing key or a null
  // value gives syp.
  EXPECT_EQ(AppCurrency::fromUser(QJsonObject{{u"currency"_s, u"USD"_s}}), u"usd"_s);
  EXPECT_EQ(AppCurrency::fromUser(QJsonObject{{u"name"_s, u"x"_s}}), u"syp"_s);
  EXPECT_EQ(AppCurrency::fromUser(QVariantMap{{u"currency"_s, u"usd"_s}}), u"usd"_s);
  EXPECT_EQ(AppCurrency::fromUser(QVariantMap{{u"currency"_s, QVariant()}}), u"syp"_s);
}

// Each row gives the on-screen date, date-time and PDF date for one input. Accepted layouts are
// ISO with T or a space, fractional seconds and the compact yyyyMMdd. Zoned values are converted
// to UTC first: 01:30 at +03:00 becomes 22:30 the previous day, and 23:30 at -0200 becomes 01:30
// the next day.
TEST(AppFormattersDates, DateDateTimeAndPdfDate) {
  struct Case {
    RawValue value;
    QString date;
    QString dateTime;
    QString pdfDate;
  };
  // Impossible dates such as month 13, 29 February 2023 or hour 25 are returned as text; only PDF
  // output swaps hyphens for slashes. Whitespace-only input is kept on screen but printed as "-"
  // in PDF.
  const Case cases[] = {
      {u"2024-05-01"_s, u"1 مايو 2024"_s, u"1 مايو 2024، 00:00"_s, u"01/05/2024"_s},
      {u"2024-01-09T07:05:00"_s, u"9 يناير 2024"_s, u"9 يناير 2024، 07:05"_s, u"09/01/2024"_s},
      {u"2024-12-31 23:59:59"_s, u"31 ديسمبر 2024"_s, u"31 ديسمبر 2024، 23:59"_s, u"31/12/2024"_s},
      {u"2024-02-29T10:00:00.123456"_s, u"29 فبراير 2024"_s, u"29 فبراير 2024، 10:00"_s, u"29/02/2024"_s},
      // With a zone the value is shown in UTC, whatever the computer's zone.
      {u"2024-05-01T22:30:00Z"_s, u"1 مايو 2024"_s, u"1 مايو 2024، 22:30"_s, u"01/05/2024"_s},
      {u"2024-05-01T01:30:00+03:00"_s, u"30 أبريل 2024"_s, u"30 أبريل 2024، 22:30"_s, u"30/04/2024"_s},
      {u"2024-05-01T23:30:00-0200"_s, u"2 مايو 2024"_s, u"2 مايو 2024، 01:30"_s, u"02/05/2024"_s},
      {u"20240315"_s, u"15 مارس 2024"_s, u"15 مارس 2024، 00:00"_s, u"15/03/2024"_s},
      // Not a date: the text itself (hyphens turned into slashes for PDF).
      {u"غداً"_s, u"غداً"_s, u"غداً"_s, u"غداً"_s},
      {u"2024-13-01"_s, u"2024-13-01"_s, u"2024-13-01"_s, u"2024/13/01"_s},
      {u"2023-02-29"_s, u"2023-02-29"_s, u"2023-02-29"_s, u"2023/02/29"_s},
      {u"2024-05-01T25:00"_s, u"2024-05-01T25:00"_s, u"2024-05-01T25:00"_s, u"2024/05/01T25:00"_s},
      {u"1-2-3"_s, u"1-2-3"_s, u"1-2-3"_s, u"1/2/3"_s},
      // Missing values.
      {RawValue(), u"-"_s, u"-"_s, u"-"_s},
      {u""_s, u"-"_s, u"-"_s, u"-"_s},
      {u"   "_s, u"   "_s, u"   "_s, u"-"_s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppFormatters::date(c.value), c.date) << c.value.text().toStdString();
    EXPECT_EQ(AppFormatters::dateTime(c.value), c.dateTime) << c.value.text().toStdString();
    EXPECT_EQ(AppFormatters::pdfDate(c.value), c.pdfDate) << c.value.text().toStdString();
  }
}

// Zoned instants are moved to UTC+3. For example 2026-12-31T21:00Z plus three hours is midnight on
// 1 January 2027, and 23:30 at -0200 is 01:30Z, so it shows as 04:30. A value already at +03:00
// keeps its clock time, and text without a zone is shown unchanged.
TEST(AppFormattersDates, WallClockDateTimeMovesZonedInstantsToTheWorkshopsClock) {
  struct Case {
    RawValue value;
    QString expected;
  };
  const Case cases[] = {
      // A service time in UTC, read by people at UTC+3, crossing midnight and a year's end.
      {u"2026-12-17T00:36:53Z"_s, u"17 ديسمبر 2026، 03:36"_s},
      {u"2026-12-16T22:10:00Z"_s, u"17 ديسمبر 2026، 01:10"_s},
      {u"2026-12-31T21:00:00Z"_s, u"1 يناير 2027، 00:00"_s},
      {u"2024-05-01T23:30:00-0200"_s, u"2 مايو 2024، 04:30"_s},
      {u"2024-05-01T10:00:00+03:00"_s, u"1 مايو 2024، 10:00"_s},
      // Without a zone the text is already the workshop's time.
      {u"2026-12-17 00:36:53"_s, u"17 ديسمبر 2026، 00:36"_s},
      {u"2026-12-17"_s, u"17 ديسمبر 2026، 00:00"_s},
      {u"غداً"_s, u"غداً"_s},
      {RawValue(), u"-"_s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppFormatters::wallClockDateTime(c.value), c.expected) << c.value.text().toStdString();
}

TEST(AppFormattersDates, MonthNames) {
  const char16_t* names[] = {u"يناير", u"فبراير", u"مارس",   u"أبريل",  u"مايو",   u"يونيو",
                             u"يوليو", u"أغسطس",  u"سبتمبر", u"أكتوبر", u"نوفمبر", u"ديسمبر"};
  // arg pads the month to two digits, so m = 3 builds "2024-03-15", and each month is checked
  // against its name at index m - 1.
  for (int m = 1; m <= 12; ++m) {
    const QString iso = u"2024-%1-15"_s.arg(m, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(AppFormatters::date(iso), u"15 "_s + QString::fromUtf16(names[m - 1]) + u" 2024"_s) << m;
  }
}

// Builds an explicit UTC instant, so "now" in the dateOnly cases does not depend on the machine's
// zone.
QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// dateOnly keeps a leading yyyy-MM-dd after trimming and ignores anything after it. An unpadded or
// day-first date, empty text and null fall back to the workshop's current day at now. 20:59:59Z is
// 23:59:59 on 1 May, while 21:00:01Z is already 2 May. The same rule crosses a year's end, and
// reaches 29 February in a leap year.
TEST(AppFormattersDates, DateOnlyAndTheWorkshopsDay) {
  struct Case {
    RawValue value;
    QDateTime now;
    const char* expected;
  };
  const QDateTime evening = utc(2024, 5, 1, 20, 59, 59);
  const QDateTime lateEvening = utc(2024, 5, 1, 21, 0, 1);
  // The Tokyo row is 05:00 at +09:00, which is 20:00Z and so 23:00 on 1 May at UTC+3.
  const Case cases[] = {
      {u"2024-03-10T10:00:00Z"_s, lateEvening, "2024-03-10"},
      {u"  2024-03-10  "_s, lateEvening, "2024-03-10"},
      {u"2024-03-10 garbage"_s, lateEvening, "2024-03-10"},
      {u"2024-3-10"_s, evening, "2024-05-01"},
      {u"10/03/2024"_s, evening, "2024-05-01"},
      {u""_s, evening, "2024-05-01"},
      // Just after 21:00 UTC it is already the next day in the workshop (UTC+3).
      {u""_s, lateEvening, "2024-05-02"},
      {RawValue(), lateEvening, "2024-05-02"},
      {u""_s, utc(2024, 12, 31, 21, 0, 0), "2025-01-01"},
      {u""_s, utc(2024, 2, 28, 21, 30, 0), "2024-02-29"},
      // "now" in another zone is the same instant: 05:00 in Tokyo on 2 May is 23:00 on 1 May in Syria.
      {u""_s, QDateTime(QDate(2024, 5, 2), QTime(5, 0), QTimeZone("Asia/Tokyo")), "2024-05-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppFormatters::dateOnly(c.value, c.now), QString::fromLatin1(c.expected))
        << c.value.text().toStdString() << " at " << c.now.toString(Qt::ISODate).toStdString();
  }
}

// TZ is pointed at a zone far from UTC+3, and tzset makes the C runtime reread it. TZ is restored,
// or unset if it was unset, before any expectation runs, so a failure cannot leave the process in
// that zone.
TEST(AppFormattersDates, SyriaNowIsUtcPlusThreeWhateverTheComputersZone) {
  // A computer far from Syria: its own zone must not leak into the workshop's clock.
  const QByteArray savedTz = qgetenv("TZ");
  qputenv("TZ", "Pacific/Kiritimati");
  tzset();
  // before and after bracket the calls, so the checks below need no exact clock value.
  const QDateTime before = QDateTime::currentDateTimeUtc();
  const QDateTime now = AppFormatters::syriaNow();
  const QString today = AppFormatters::syriaToday();
  const QDateTime after = QDateTime::currentDateTimeUtc();
  if (savedTz.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", savedTz);
  }
  tzset();

  EXPECT_EQ(now.offsetFromUtc(), 3 * 3600);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  // Rebuilding the wall clock as UTC plus three hours must give the same date and time as
  // syriaNow's own fields.
  const QDateTime wall = now.toUTC().addSecs(3 * 3600);
  EXPECT_EQ(now.date(), wall.date());
  EXPECT_EQ(now.time(), wall.time());
  // The day may roll over between the calls, so today may match the Syrian date at either
  // bracketing instant.
  EXPECT_TRUE(today == AppFormatters::syriaDateAt(before) || today == AppFormatters::syriaDateAt(after));
  EXPECT_EQ(AppFormatters::syriaTimeAt(utc(2024, 5, 1, 21, 0, 0)).time(), QTime(0, 0));
}

// text trims and turns null, empty or blank into "-", and prints numbers and booleans as text.
// cleanStatus also replaces any text holding an ASCII '?' or U+FFFD with the unknown-status label,
// while the Arabic question mark passes through.
TEST(AppFormattersText, TextAndCleanStatus) {
  struct Case {
    RawValue value;
    QString text;
    QString status;
  };
  const Case cases[] = {
      {RawValue(), u"-"_s, u"-"_s},
      {u""_s, u"-"_s, u"-"_s},
      {u"   "_s, u"-"_s, u"-"_s},
      {u"  نشط "_s, u"نشط"_s, u"نشط"_s},
      {5, u"5"_s, u"5"_s},
      {2.5, u"2.5"_s, u"2.5"_s},
      {QJsonValue(true), u"true"_s, u"true"_s},
      {u"???"_s, u"???"_s, u"غير معروفة"_s},
      {u"قيد ?الفحص"_s, u"قيد ?الفحص"_s, u"غير معروفة"_s},
      {u"قيد \uFFFD"_s, u"قيد \uFFFD"_s, u"غير معروفة"_s},
      {u"؟"_s, u"؟"_s, u"؟"_s},  // the Arabic question mark is a real character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppFormatters::text(c.value), c.text) << c.value.text().toStdString();
    EXPECT_EQ(AppFormatters::cleanStatus(c.value), c.status) << c.value.text().toStdString();
  }
}

// Colours are chosen by exact text: the status with a leading space and the empty string both get
// the same fallback colour as an unknown status.
TEST(StatusColor, ByExactText) {
  struct Case {
    QString status;
    const char* colour;
  };
  const Case cases[] = {
      {u"قيد الانتظار"_s, "#7C8797"},
      {u"قيد الفحص"_s, "#F59E0B"},
      {u"قيد الصيانة"_s, "#3B82F6"},
      {u"جاهزة للتسليم"_s, "#10B981"},
      {u"للبيع"_s, "#10B981"},
      {u"نشط"_s, "#10B981"},
      {u"مسجلة"_s, "#10B981"},
      {u"تم التسليم"_s, "#10B981"},
      {u"مدفوعة"_s, "#10B981"},
      {u"متوقف"_s, "#EF4444"},
      {u"ملغاة"_s, "#EF4444"},
      {u"غير مدفوعة"_s, "#EF4444"},
      {u"تجريبي"_s, "#C47F0E"},
      {u"مدفوعة جزئياً"_s, "#C47F0E"},
      {u"بانتظار قطعة"_s, "#64748B"},
      {u" نشط"_s, "#64748B"},
      {u""_s, "#64748B"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(statusColor(c.status).name(), QString::fromLatin1(c.colour)) << c.colour;
  // argb carries a full 0xFF alpha, so the colour is opaque as well as matching the hex name.
  EXPECT_EQ(statusColor(u"نشط"_s).argb(), 0xFF10B981u);
}

}  // namespace
