/*
 * Reads decimal amounts and quantities exactly into scaled 64-bit integers, writes them back as
 * text, and does arithmetic on them with a currency check. JSON numbers and texts both pass
 * through decimalText into readDecimal, the single parser. finish() turns its Decimal into a Money
 * or a Quantity, or reports the NumberError, and readField() adds the field-named ApiError and the
 * sign check. Money holds minor units (hundredths for usd, whole units for syp) and Quantity holds
 * thousandths. times() joins the two with one rounding step in 128-bit arithmetic, while +, - and
 * lessThan first call requireSameCurrency.
 */
#include "core/money.h"

#include <QJsonObject>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/messages.h"
#include "core/text.h"

namespace kivo::service {
namespace {

// Integer-digit caps: 13 digits scaled by 10^2 for usd stays below 10^15, and 9 digits scaled by
// 1000 stays below 10^12, both far inside int64, so the accumulation in readDecimal stays in
// range; times() reuses the money cap as its result limit.
constexpr int kMoneyIntegerDigits = 13;
constexpr int kQuantityIntegerDigits = 9;

// Plain repeated multiplication; callers pass only small exponents, 0 to 3 for decimals and at
// most 15 in times().
std::int64_t pow10(int n) {
  std::int64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// Result of readDecimal: scaled is empty on refusal and error then gives the reason; on success
// error keeps its default and is ignored by finish().
struct Decimal {
  std::optional<std::int64_t> scaled;  // the value × 10^decimals
  NumberError error = NumberError::Invalid;
};

// The one reader of decimal texts: exact, no rounding. `decimals` is how many the value may have.
Decimal readDecimal(QStringView input, int decimals, int maxIntegerDigits) {
  // Arabic-Indic digits become ASCII first, so the loop below only has to recognise '0'..'9';
  // blank input returns the default Decimal, which is an Invalid refusal.
  const QString s = text::asciiDigits(input.trimmed());
  if (s.isEmpty()) return {};
  bool negative = false;
  qsizetype i = 0;
  // Only one leading sign is allowed; a sign anywhere later is not a digit or a mark, so it falls
  // into the refusal branch.
  if (s[0] == u'-' || s[0] == u'+') {
    negative = s[0] == u'-';
    i = 1;
  }
  QString integerDigits;
  QString fractionDigits;
  bool seenMark = false;
  for (; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c >= u'0' && c <= u'9') {
      (seenMark ? fractionDigits : integerDigits).append(c);
    } else if (c == u'.' || c == u',' || c == QChar(0x066B)) {
      // Period, comma and U+066B all count as the single decimal mark, and a second mark of any
      // kind is refused, so no thousands separator is accepted: "1,000" reads as 1 unit.
      if (seenMark) return {};
      seenMark = true;
    } else {
      return {};
    }
  }
  // A lone sign or mark ("-", ".") carries no digits and is refused, while ".5" and "5." are
  // accepted with the missing side counting as zero.
  if (integerDigits.isEmpty() && fractionDigits.isEmpty()) return {};
  while (integerDigits.size() > 1 && integerDigits.startsWith(u'0')) integerDigits.remove(0, 1);
  // Leading zeros are stripped before the cap is applied, so "000012" counts as 2 integer digits.
  if (integerDigits.size() > maxIntegerDigits) return {};
  // Trailing zeros add no precision: "12.500" is a valid amount in dollars.
  while (fractionDigits.size() > decimals && fractionDigits.endsWith(u'0')) fractionDigits.chop(1);
  // Example for usd (2 decimals): "12.500" is trimmed to "12.50" and accepted, while "12.505"
  // keeps three significant digits and is refused as TooManyDecimals rather than rounded.
  if (fractionDigits.size() > decimals) return {std::nullopt, NumberError::TooManyDecimals};

  // The integer part is shifted by 10^decimals, then each fraction digit is added at its own
  // place: "12.5" for usd gives 12×100 + 5×10 = 1250.
  std::int64_t scaled = integerDigits.isEmpty() ? 0 : integerDigits.toLongLong();
  scaled *= pow10(decimals);
  for (int d = 0; d < fractionDigits.size(); ++d) {
    scaled += (fractionDigits[d].unicode() - u'0') * pow10(decimals - 1 - d);
  }
  // Negation comes last, so "-0.00" reads as plain 0.
  return {negative ? -scaled : scaled, NumberError::Invalid};
}

// A JSON number or text as decimal text; nullopt for other kinds.
std::optional<QString> decimalText(const QJsonValue& value) {
  // Text is passed through unchanged for readDecimal to judge; booleans, null, arrays and objects
  // give nullopt and end as an Invalid refusal.
  if (value.isString()) return value.toString();
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d)) return std::nullopt;
  // The shortest decimal text that reads back as this double: what the sender wrote, not its binary
  // approximation (0.1 stays "0.1").
  std::array<char, 400> buf{};
  // Because it has no exponent, a huge double such as 1e20 becomes 21 plain digits and is then
  // refused by the digit cap instead of being misread; 400 bytes hold any finite double in this
  // form, since the largest has 309 integer digits.
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::nullopt;
  return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

Decimal readJsonDecimal(const QJsonValue& value, int decimals, int maxIntegerDigits) {
  const auto t = decimalText(value);
  if (!t) return {};
  return readDecimal(QStringView(*t), decimals, maxIntegerDigits);
}

// Shared tail of every parse(): builds the value with make from the scaled integer, or copies the
// reason into *error when the caller passed one; *error is left untouched on success.
template <typename T>
std::optional<T> finish(const Decimal& d, NumberError* error, auto make) {
  if (!d.scaled) {
    if (error) *error = d.error;
    return std::nullopt;
  }
  return make(*d.scaled);
}

// Refusals of a field read by readField(): the message says what the person typed wrong.
void checkSign(std::int64_t value, Sign sign, const QString& key, const QString& label) {
  // NotNegative allows zero and Positive does not, while Sign::Any passes everything; each refusal
  // carries the field key so the reply names the field.
  if (sign == Sign::NotNegative && value < 0)
    throw ApiError::invalidField(key, QStringLiteral("«%1» لا يقبل قيمة سالبة.").arg(label));
  if (sign == Sign::Positive && value <= 0)
    throw ApiError::invalidField(key, QStringLiteral("«%1» يجب أن يكون أكبر من صفر.").arg(label));
}

// Only the TooManyDecimals refusal gets a currency-specific message: syp takes no fraction, usd
// takes two places.
QString tooManyDecimals(Currency c, const QString& label) {
  if (c == Currency::Syp) return QStringLiteral("«%1» بالليرة السورية لا يقبل كسوراً.").arg(label);
  return QStringLiteral("«%1» بالدولار يقبل منزلتين عشريتين على الأكثر.").arg(label);
}

}  // namespace

// A 422 ApiError whose data carries code CURRENCY_MISMATCH, thrown by requireSameCurrency.
CurrencyMismatch::CurrencyMismatch()
    : ApiError(422, QStringLiteral("لا يمكن الجمع بين مبلغين بعملتين مختلفتين."),
               QJsonObject{{QStringLiteral("code"), QStringLiteral("CURRENCY_MISMATCH")}}) {}

std::optional<Currency> currencyFromCode(QStringView code) {
  // Trimmed and case-insensitive; any other code, an empty one included, yields nullopt.
  const QString c = code.trimmed().toString().toLower();
  if (c == QLatin1String("syp")) return Currency::Syp;
  if (c == QLatin1String("usd")) return Currency::Usd;
  return std::nullopt;
}

std::optional<Currency> currencyFromCode(std::string_view utf8Code) {
  // Stored codes are written exactly so: no text to build for each row of a long list.
  if (utf8Code == "syp") return Currency::Syp;
  if (utf8Code == "usd") return Currency::Usd;
  // Mixed-case or padded codes fall back to the QString overload, which trims and lower-cases.
  return currencyFromCode(QString::fromUtf8(utf8Code.data(), static_cast<qsizetype>(utf8Code.size())));
}

QString currencyCode(Currency c) {
  // Anything that is not Usd is written as "syp"; with the two-value enum this covers every value.
  return c == Currency::Usd ? QStringLiteral("usd") : QStringLiteral("syp");
}

int currencyDecimals(Currency c) {
  return c == Currency::Usd ? 2 : 0;
}

std::optional<Money> Money::parse(const QJsonValue& value, Currency currency, NumberError* error) {
  // The scaled integer is already in minor units for this currency, so it becomes the Money
  // unchanged.
  return finish<Money>(readJsonDecimal(value, currencyDecimals(currency), kMoneyIntegerDigits), error,
                       [currency](std::int64_t minor) { return Money(currency, minor); });
}

std::optional<Money> Money::parseText(QStringView text, Currency currency, NumberError* error) {
  return finish<Money>(readDecimal(text, currencyDecimals(currency), kMoneyIntegerDigits), error,
                       [currency](std::int64_t minor) { return Money(currency, minor); });
}

Money Money::readField(const QJsonValue& value, Currency currency, const QString& key, const QString& label,
                       Sign sign) {
  NumberError error = NumberError::Invalid;
  // error starts as Invalid, so a refusal that records no reason still gets the generic message.
  const auto m = parse(value, currency, &error);
  if (!m) {
    throw ApiError::invalidField(key, error == NumberError::TooManyDecimals ? tooManyDecimals(currency, label)
                                                                            : messages::invalid(label));
  }
  // The sign is checked after parsing, so "-0" passes NotNegative because it reads as zero, but it
  // fails Positive.
  checkSign(m->minor(), sign, key, label);
  return *m;
}

QString Money::toText() const {
  std::string out;
  // toText and appendText share one formatter, so both always produce the same characters.
  appendText(out);
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

void Money::appendText(std::string& out) const {
  const int decimals = currencyDecimals(currency_);
  // The magnitude is computed as -(minor+1)+1 in unsigned arithmetic, so the most negative int64
  // is never negated in signed form.
  const std::uint64_t magnitude =
      minor_ < 0 ? static_cast<std::uint64_t>(-(minor_ + 1)) + 1 : static_cast<std::uint64_t>(minor_);
  const std::uint64_t unit = static_cast<std::uint64_t>(pow10(decimals));
  // 32 bytes cover at most 20 digits of a uint64, a dot and a sign.
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* p = end;
  // Digits are written backwards from the buffer end: the zero-padded fraction first, then the
  // dot, then the whole part. For usd and minor -305, the magnitude is 305, the fraction 05 and
  // the whole 3, giving "-3.05".
  std::uint64_t fraction = magnitude % unit;
  for (int d = 0; d < decimals; ++d, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
  if (decimals > 0) *--p = '.';
  std::uint64_t whole = magnitude / unit;
  // do-while writes at least one digit, so 5 cents prints as "0.05" and zero syp as "0".
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (minor_ < 0) *--p = '-';
  out.append(p, end);
}

void Money::requireSameCurrency(const Money& other) const {
  if (other.currency_ != currency_) throw CurrencyMismatch();
}

Money Money::operator+(const Money& other) const {
  requireSameCurrency(other);
  return Money(currency_, minor_ + other.minor_);
}

Money Money::operator-(const Money& other) const {
  requireSameCurrency(other);
  return Money(currency_, minor_ - other.minor_);
}

bool Money::lessThan(const Money& other) const {
  requireSameCurrency(other);
  return minor_ < other.minor_;
}

Money Money::times(const Quantity& quantity) const {
  // The product is formed in 128 bits because a minor amount near 10^15 times a quantity near
  // 10^12 thousandths is far outside int64.
  const __int128 product = static_cast<__int128>(minor_) * quantity.thousandths();
  __int128 whole = product / Quantity::kScale;
  const __int128 rest = product % Quantity::kScale;  // same sign as product
  // Half away from zero: a remainder of at least half a unit moves the magnitude up.
  if (rest * 2 >= Quantity::kScale) ++whole;
  // Example: 1999 minor × 1.5 (1500 thousandths) = 2998500, so whole is 2998 and rest is 500, and
  // 500×2 ≥ 1000 rounds up to 2999; for -1999 the rest is -500 and this test moves whole to -2999.
  if (rest * 2 <= -Quantity::kScale) --whole;
  // The limit matches what parse accepts: 10^13 whole units, i.e. 10^15 for usd and 10^13 for syp,
  // so a line total is refused with 422 instead of becoming an amount that could not be read back.
  const __int128 limit = static_cast<__int128>(pow10(kMoneyIntegerDigits + currencyDecimals(currency_)));
  if (whole >= limit || whole <= -limit) {
    throw ApiError(422, QStringLiteral("المبلغ الناتج أكبر من المسموح."));
  }
  return Money(currency_, static_cast<std::int64_t>(whole));
}

std::optional<Quantity> Quantity::parse(const QJsonValue& value, NumberError* error) {
  // Quantities always allow three decimals, so "1.2345" is TooManyDecimals and "2.5000" becomes
  // 2500 thousandths.
  return finish<Quantity>(readJsonDecimal(value, kDecimals, kQuantityIntegerDigits), error,
                          [](std::int64_t t) { return Quantity(t); });
}

std::optional<Quantity> Quantity::parseText(QStringView text, NumberError* error) {
  return finish<Quantity>(readDecimal(text, kDecimals, kQuantityIntegerDigits), error,
                          [](std::int64_t t) { return Quantity(t); });
}

Quantity Quantity::readField(const QJsonValue& value, const QString& key, const QString& label, Sign sign) {
  NumberError error = NumberError::Invalid;
  const auto q = parse(value, &error);
  if (!q) {
    throw ApiError::invalidField(key,
                                 error == NumberError::TooManyDecimals
                                     ? QStringLiteral("«%1» يقبل ثلاث منازل عشرية على الأكثر.").arg(label)
                                     : messages::invalid(label));
  }
  // The sign rules apply to thousandths, so 0.001 already counts as positive.
  checkSign(q->thousandths(), sign, key, label);
  return *q;
}

QString Quantity::toText() const {
  // The same unsigned-magnitude step as in appendText keeps the most negative value from being
  // negated in signed form.
  const std::uint64_t magnitude = thousandths_ < 0 ? static_cast<std::uint64_t>(-(thousandths_ + 1)) + 1
                                                   : static_cast<std::uint64_t>(thousandths_);
  QString out = QString::number(magnitude / kScale);
  // The fraction is padded to three digits, then stripped of trailing zeros: 1500 gives "1" and
  // "5", so "1.5"; 125 gives "0.125"; 2000 gives "2" with no dot.
  QString fraction = QString::number(magnitude % kScale).rightJustified(kDecimals, u'0');
  while (fraction.endsWith(u'0')) fraction.chop(1);
  if (!fraction.isEmpty()) out += u'.' + fraction;
  // The sign is added last because the digits were built from the magnitude.
  if (thousandths_ < 0) out.prepend(u'-');
  return out;
}

}  // namespace kivo::service
