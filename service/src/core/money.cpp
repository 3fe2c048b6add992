#include "core/money.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/text.h"

namespace kivo::service {
namespace {

constexpr int kMaxIntegerDigits = 13;

std::int64_t pow10(int n) {
  std::int64_t r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

}  // namespace

std::optional<Currency> currencyFromCode(QStringView code) {
  const QString c = code.trimmed().toString().toLower();
  if (c == QLatin1String("syp")) return Currency::Syp;
  if (c == QLatin1String("usd")) return Currency::Usd;
  return std::nullopt;
}

QString currencyCode(Currency c) {
  return c == Currency::Usd ? QStringLiteral("usd") : QStringLiteral("syp");
}

int currencyDecimals(Currency c) {
  return c == Currency::Usd ? 2 : 0;
}

std::optional<Money> Money::parse(const QJsonValue& value, Currency currency) {
  if (value.isString()) return parseText(value.toString(), currency);
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d)) return std::nullopt;
  // The shortest decimal text that reads back as this double: what the sender wrote, not its binary
  // approximation (0.1 stays "0.1").
  std::array<char, 400> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::nullopt;
  return parseText(QString::fromLatin1(buf.data(), res.ptr - buf.data()), currency);
}

std::optional<Money> Money::parseText(QStringView input, Currency currency) {
  QString s = text::asciiDigits(input.trimmed());
  if (s.isEmpty()) return std::nullopt;
  bool negative = false;
  qsizetype i = 0;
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
      if (seenMark) return std::nullopt;
      seenMark = true;
    } else {
      return std::nullopt;
    }
  }
  if (integerDigits.isEmpty() && fractionDigits.isEmpty()) return std::nullopt;
  while (integerDigits.size() > 1 && integerDigits.startsWith(u'0')) integerDigits.remove(0, 1);
  if (integerDigits.size() > kMaxIntegerDigits) return std::nullopt;

  const int decimals = currencyDecimals(currency);
  std::int64_t minor = integerDigits.isEmpty() ? 0 : integerDigits.toLongLong();
  minor *= pow10(decimals);
  for (int d = 0; d < decimals; ++d) {
    const int digit = d < fractionDigits.size() ? fractionDigits[d].unicode() - u'0' : 0;
    minor += digit * pow10(decimals - 1 - d);
  }
  // Exact decimal digits: the dropped part is at least one half exactly when its first digit is 5 or
  // more, so rounding the magnitude up there is "half away from zero".
  if (fractionDigits.size() > decimals && fractionDigits[decimals].unicode() - u'0' >= 5) minor += 1;
  return Money(currency, negative ? -minor : minor);
}

QString Money::toText() const {
  const int decimals = currencyDecimals(currency_);
  const std::uint64_t magnitude =
      minor_ < 0 ? static_cast<std::uint64_t>(-(minor_ + 1)) + 1 : static_cast<std::uint64_t>(minor_);
  const std::uint64_t unit = static_cast<std::uint64_t>(pow10(decimals));
  QString out = QString::number(magnitude / unit);
  if (decimals > 0) {
    out += u'.' + QString::number(magnitude % unit).rightJustified(decimals, u'0');
  }
  if (minor_ < 0) out.prepend(u'-');
  return out;
}

void Money::requireSameCurrency(const Money& other) const {
  if (other.currency_ != currency_) throw std::logic_error("amounts of two currencies combined");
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

}  // namespace kivo::service
