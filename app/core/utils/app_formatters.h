// Text forms of service values on screen and in PDF documents: money, dates, plain texts and statuses.
//
// Money is written with exact decimal arithmetic (Decimal), never through binary floating point, in the
// fixed Arabic currency pattern: U+200F (right-to-left mark), "-" for a negative amount, ASCII digits
// grouped by ",", "." before the decimals, U+00A0 (no-break space), the currency symbol:
//     money(999.5) in "syp"  -> "\u200F1,000\u00A0ل.س"
//     money(2.5)   in "usd"  -> "\u200F2.50\u00A0$"
// Rounding is half away from zero; a value that rounds to zero is written without a sign.
//
// Dates use ASCII digits and the Arabic month names ("1 مايو 2024"), the same digits as the money texts
// beside them. The workshop's wall clock is UTC+3 all year, whatever the computer's own zone.
//
// The only state is the active currency: the currency of the signed-in workshop, used by every money
// text that names none. The sign-in controller sets it; everything here runs on the UI thread.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

#include "core/utils/raw_value.h"
#include "core/utils/rgb.h"

namespace kivo {

// Announces changes of the active currency (emitted only when the code really changes).
class ActiveCurrencyNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void activeCurrencyChanged(const QString& code);
};

struct MoneyOptions {
  std::optional<QString> currency = std::nullopt;   // any currency text; the active currency when absent
  std::optional<int> decimalDigits = std::nullopt;  // 2 for "usd", 0 for "syp" when absent; clamped to 0..20
};

namespace AppFormatters {

inline constexpr int kSyriaUtcOffsetSeconds = 3 * 60 * 60;

// The workshop's currency code, "syp" until a user signs in.
QString activeCurrency();
// Stores AppCurrency::normalize(code) and announces a change.
void setActiveCurrency(const QString& code);
ActiveCurrencyNotifier* activeCurrencyNotifier();

// The value read as a decimal number (0 when it is not one; no digit normalisation here) in the pattern
// above.
QString money(const RawValue& value, const MoneyOptions& options = {});
// For PDF: exactly the decimals, no grouping, no marks, then one space and the symbol: "1000 ل.س".
QString pdfMoney(const RawValue& value, const MoneyOptions& options = {});

// "-" for null or an empty text; the text itself when it is not an ISO 8601 date or date-time;
// otherwise "d MMM y" with the Arabic month name. A value with a zone is shown in UTC.
QString date(const RawValue& value);
// As date(), but "d MMM yyyy، HH:mm" for a parsed value.
QString dateTime(const RawValue& value);
// As dateTime(), but on the workshop's wall clock: a value with a zone ("...Z", "+02:00") is moved to
// UTC+3; a value without one is already wall-clock time and is shown as written.
QString wallClockDateTime(const RawValue& value);
// "dd/MM/yyyy" for a parsed value; an unparsable text with every "-" turned into "/"; "-" when blank.
QString pdfDate(const RawValue& value);
// The first ten characters when the trimmed text is longer than nine and starts with "YYYY-MM-DD";
// otherwise today in the workshop's zone. The second form takes "now" for tests.
QString dateOnly(const RawValue& value);
QString dateOnly(const RawValue& value, const QDateTime& now);

// The workshop's wall clock now: the current instant carried at an offset of UTC+3, so date() and
// time() give Syrian wall-clock fields and the instant itself stays true.
QDateTime syriaNow();
QDateTime syriaTimeAt(const QDateTime& instant);
// "YYYY-MM-DD" of syriaNow() (year not padded, month and day padded to two digits).
QString syriaToday();
QString syriaDateAt(const QDateTime& instant);

// The trimmed text form; "-" when null or empty.
QString text(const RawValue& value);
// text(value), but "غير معروفة" when it contains "?" or U+FFFD (a status garbled on its way).
QString cleanStatus(const RawValue& value);

}  // namespace AppFormatters

// Colour of a status label by its exact Arabic text; slate for anything unknown.
Rgb statusColor(const QString& status);

}  // namespace kivo
