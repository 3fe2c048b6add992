/*
 * Implements Decimal arithmetic on magnitudes held as ASCII digit strings. Addition and comparison
 * first align two values to the larger scale by appending zeros, then work digit by digit from the
 * right. Multiplication uses an integer accumulator per digit position. Every result passes
 * through make(), which restores the canonical form that operator== depends on: no leading zeros,
 * no trailing fraction zeros, and zero as empty digits with no sign.
 */
#include "core/utils/decimal.h"

#include <QVarLengthArray>
#include <algorithm>
#include <limits>

#include "core/utils/raw_value.h"

namespace kivo {
namespace {

bool isAsciiDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

QByteArray zeros(qsizetype n) {
  return n > 0 ? QByteArray(n, '0') : QByteArray();
}

// Magnitudes are digit strings of equal scale; leading zeros allowed.
QByteArray stripLeadingZeros(const QByteArray& digits) {
  qsizetype i = 0;
  while (i < digits.size() && digits.at(i) == '0') ++i;
  return digits.mid(i);
}

int compareMagnitude(const QByteArray& a, const QByteArray& b) {
  const QByteArray x = stripLeadingZeros(a);
  const QByteArray y = stripLeadingZeros(b);
  // With leading zeros removed, a longer string is the larger number; at equal length, byte order
  // matches digit order.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Adds right-aligned, e.g. "95" + "7": 5+7=12 writes '2' and carries 1, 9+1=10 writes '0' and
// carries 1, and the final carry writes '1', giving "102".
QByteArray addMagnitudes(const QByteArray& a, const QByteArray& b) {
  QByteArray out;
  qsizetype i = a.size() - 1;
  qsizetype j = b.size() - 1;
  int carry = 0;
  while (i >= 0 || j >= 0 || carry) {
    int sum = carry;
    if (i >= 0) sum += a.at(i--) - '0';
    if (j >= 0) sum += b.at(j--) - '0';
    out.prepend(char('0' + sum % 10));
    carry = sum / 10;
  }
  return out;
}

// a - b for a >= b.
QByteArray subtractMagnitudes(const QByteArray& a, const QByteArray& b) {
  // The result has a's length, and the last borrow is zero because a >= b. Leading zeros such as
  // "075" are left for make() to strip.
  QByteArray out(a.size(), '0');
  qsizetype j = b.size() - 1;
  int borrow = 0;
  for (qsizetype i = a.size() - 1; i >= 0; --i, --j) {
    int d = (a.at(i) - '0') - borrow - (j >= 0 ? b.at(j) - '0' : 0);
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += 10;
    out[i] = char('0' + d);
  }
  return out;
}

}  // namespace

// For example, digits "00150" at scale 3 become "150", then "15" at scale 2, which is 0.15. Empty
// digits return the default zero, so a negative flag is dropped and there is never a negative
// zero.
Decimal Decimal::make(bool negative, QByteArray digits, int scale) {
  digits = stripLeadingZeros(digits);
  while (scale > 0 && !digits.isEmpty() && digits.endsWith('0')) {
    digits.chop(1);
    --scale;
  }
  Decimal d;
  if (digits.isEmpty()) return d;
  d.negative_ = negative;
  d.digits_ = std::move(digits);
  d.scale_ = scale;
  return d;
}

std::optional<Decimal> Decimal::fromText(QStringView text) {
  text = text.trimmed();
  qsizetype i = 0;
  const qsizetype n = text.size();
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';

  QByteArray mantissa;
  qsizetype fractionDigits = 0;
  bool seenPoint = false;
  bool seenDigit = false;
  for (; i < n; ++i) {
    const QChar c = text[i];
    if (isAsciiDigit(c)) {
      seenDigit = true;
      // Leading zeros are skipped but still counted as fraction digits. "0.05" skips both zeros,
      // counts one fraction digit for the second, and stores "5" with two fraction digits.
      if (!(mantissa.isEmpty() && c == u'0')) mantissa.append(char(c.unicode()));
      if (seenPoint) ++fractionDigits;
    } else if (c == u'.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  // Rejects a text with no digits at all, such as ".", "+" or "".
  if (!seenDigit) return std::nullopt;

  qint64 exponent = 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negativeExponent = text[i++] == u'-';
    // "1e" and "1e+" are rejected: an exponent needs at least one digit.
    if (i >= n || !isAsciiDigit(text[i])) return std::nullopt;
    for (; i < n && isAsciiDigit(text[i]); ++i) {
      // Saturate: anything this large is out of range anyway.
      exponent = std::min<qint64>(exponent * 10 + (text[i].unicode() - u'0'), 1'000'000'000);
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Any character left over, such as "12a" or a second ".", rejects the whole text.
  if (i != n) return std::nullopt;

  // value = mantissa × 10^(exponent - fractionDigits); leading zeros were never stored, but zeros inside
  // the fraction before the first significant digit were ("0.05" stores "5" with two fraction digits).
  if (mantissa.isEmpty()) return Decimal();
  // For example, "1.50e3" gives mantissa "150", two fraction digits and exponent 3, so power is 1.
  // Chopping the trailing zero gives "15" with power 2, and the result is "1500" at scale 0.
  qint64 power = exponent - fractionDigits;
  while (mantissa.endsWith('0')) {
    mantissa.chop(1);
    ++power;
  }
  const qint64 integerDigits = qint64(mantissa.size()) + power;
  if (integerDigits > kMaxIntegerDigits || -power > kMaxFractionDigits) return std::nullopt;
  if (power >= 0) return make(negative, mantissa + zeros(power), 0);
  return make(negative, mantissa, int(-power));
}

std::optional<Decimal> Decimal::fromDouble(double number) {
  return fromText(RawValue::doubleText(number));
}

Decimal Decimal::fromMinorUnits(qint64 units, int scale) {
  const bool negative = units < 0;
  // Magnitude through unsigned arithmetic so the most negative value does not overflow.
  const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
  return make(negative, QByteArray::number(magnitude), std::max(scale, 0));
}

// For example, 12.35 (digits "1235", scale 2) rounded to scale 1 drops one digit and keeps "123";
// the dropped '5' raises it to "124", which is 12.4. The sign is untouched, so -12.35 becomes
// -12.4.
Decimal Decimal::rounded(int scale) const {
  scale = std::max(scale, 0);
  if (scale_ <= scale) return *this;
  const qsizetype drop = scale_ - scale;
  // When every digit is dropped, kept is empty. 0.5 to scale 0 gives drop == size, and the dropped
  // '5' makes it 1. 0.005 to scale 0 gives drop > size; firstDropped is then '0' and the result is
  // zero.
  QByteArray kept = drop >= digits_.size() ? QByteArray() : digits_.left(digits_.size() - drop);
  const char firstDropped = drop > digits_.size() ? '0' : digits_.at(digits_.size() - drop);
  if (firstDropped >= '5') kept = addMagnitudes(kept, QByteArrayLiteral("1"));
  // make() re-normalises a carry: 0.96 to one digit gives "10" at scale 1, which becomes 1 at
  // scale 0. A result of zero loses its sign, so -0.001 to two digits prints without "-".
  return make(negative_, kept, scale);
}

QString Decimal::toFixed(int scale) const {
  scale = std::max(scale, 0);
  const Decimal r = rounded(scale);
  QByteArray d = r.digits_ + zeros(scale - r.scale_);
  // Left-pads so at least one integer digit remains. 0.05 at scale 2 has d = "5", which becomes
  // "005" and prints as "0.05".
  if (d.size() <= scale) d = zeros(scale - d.size() + 1) + d;
  QByteArray out;
  if (r.negative_) out.append('-');
  out.append(d.left(d.size() - scale));
  if (scale > 0) {
    out.append('.');
    out.append(d.right(scale));
  }
  return QString::fromLatin1(out);
}

QString Decimal::toString() const {
  return toFixed(scale_);
}

std::optional<qint64> Decimal::toMinorUnits(int scale) const {
  scale = std::max(scale, 0);
  const Decimal r = rounded(scale);
  const QByteArray d = r.digits_ + zeros(scale - r.scale_);
  if (d.isEmpty()) return qint64(0);
  // qint64 magnitudes have at most 19 digits. The limit is one higher for negatives, so the most
  // negative qint64 is accepted and converted through unsigned negation.
  if (d.size() > 19) return std::nullopt;
  bool ok = false;
  const quint64 magnitude = d.toULongLong(&ok);
  const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (r.negative_ ? 1 : 0);
  if (!ok || magnitude > limit) return std::nullopt;
  return r.negative_ ? qint64(quint64(0) - magnitude) : qint64(magnitude);
}

double Decimal::toDouble() const {
  return toString().toLatin1().toDouble();
}

Decimal Decimal::operator-() const {
  Decimal d = *this;
  // Zero keeps negative_ false, which preserves the invariant that only nonzero values are
  // negative.
  if (!d.isZero()) d.negative_ = !d.negative_;
  return d;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  const int scale = std::max(a.scale_, b.scale_);
  const QByteArray x = a.digits_ + zeros(scale - a.scale_);
  const QByteArray y = b.digits_ + zeros(scale - b.scale_);
  // When signs differ, the smaller magnitude is subtracted from the larger and the result takes
  // the larger one's sign. 1.5 + (-2.25) aligns to "150" and "225", and gives -("225" - "150") =
  // -0.75.
  if (a.negative_ == b.negative_) return Decimal::make(a.negative_, addMagnitudes(x, y), scale);
  const int c = compareMagnitude(x, y);
  if (c == 0) return Decimal();
  return c > 0 ? Decimal::make(a.negative_, subtractMagnitudes(x, y), scale)
               : Decimal::make(b.negative_, subtractMagnitudes(y, x), scale);
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  return a + (-b);
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  if (a.isZero() || b.isZero()) return Decimal();
  // The product has at most len(a)+len(b) digits. Digit pair (i, j) lands in column i+j+1, and the
  // carry pass pushes overflow leftwards into column 0.
  QVarLengthArray<int, 64> acc(a.digits_.size() + b.digits_.size(), 0);
  for (qsizetype i = a.digits_.size() - 1; i >= 0; --i) {
    for (qsizetype j = b.digits_.size() - 1; j >= 0; --j) {
      acc[i + j + 1] += (a.digits_.at(i) - '0') * (b.digits_.at(j) - '0');
    }
  }
  for (qsizetype k = acc.size() - 1; k > 0; --k) {
    acc[k - 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  QByteArray digits(acc.size(), '0');
  for (qsizetype k = 0; k < acc.size(); ++k) digits[k] = char('0' + acc[k]);
  return Decimal::make(a.negative_ != b.negative_, digits, a.scale_ + b.scale_);
}

bool operator==(const Decimal& a, const Decimal& b) {
  // Compares fields directly; this gives numeric equality only because make() keeps every value
  // canonical, so 1.50 and 1.5 are stored the same way.
  return a.negative_ == b.negative_ && a.scale_ == b.scale_ && a.digits_ == b.digits_;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  // Sign decides first; for two negatives the magnitude comparison is reversed, so -3 < -2.
  if (a.signum() != b.signum()) return a.signum() <=> b.signum();
  const int scale = std::max(a.scale_, b.scale_);
  const int c = compareMagnitude(a.digits_ + zeros(scale - a.scale_), b.digits_ + zeros(scale - b.scale_));
  const int signed_c = a.negative_ ? -c : c;
  return signed_c <=> 0;
}

}  // namespace kivo
