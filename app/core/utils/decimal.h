// Decimal: an exact signed decimal number, the one place where numeric texts become numbers for money.
//
// Amounts arrive as numeric texts ("1250.50") or JSON numbers; reading them through binary floating point
// would turn 0.1 + 0.2 into 0.30000000000000004 and make half-way rounding depend on representation
// errors. Decimal keeps the exact digits, rounds half away from zero and prints without grouping.
//
// Accepted text (after trimming white space): optional sign, ASCII digits with at most one ".", at least
// one digit, optional exponent ("e"/"E", optional sign, digits). Nothing else: no Arabic-Indic digits
// (normalise first with NumberInput), no grouping separators, no "NaN"/"Infinity". Numbers with more than
// kMaxIntegerDigits integer digits or kMaxFractionDigits fraction digits are rejected, like a double that
// overflows, so a hostile text cannot make us allocate without bound.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace kivo {

class Decimal {
 public:
  static constexpr int kMaxIntegerDigits = 309;
  static constexpr int kMaxFractionDigits = 330;

  Decimal() = default;  // zero

  static std::optional<Decimal> fromText(QStringView text);
  // The shortest decimal text that reads back to the same double; nullopt for NaN and infinities.
  static std::optional<Decimal> fromDouble(double number);
  // units × 10^-scale (scale >= 0), e.g. fromMinorUnits(150, 2) == 1.50.
  static Decimal fromMinorUnits(qint64 units, int scale);

  bool isZero() const { return digits_.isEmpty(); }
  bool isNegative() const { return negative_; }  // never true for zero
  int signum() const { return isZero() ? 0 : (negative_ ? -1 : 1); }

  // Rounded to `scale` fraction digits (scale >= 0), half away from zero: 2.5 -> 3, -2.5 -> -3.
  Decimal rounded(int scale) const;
  // Rounded to `scale` digits and written with exactly that many fraction digits: "-1234.50", "1000".
  // No grouping, "." as the point, "-" only when the rounded value is not zero.
  QString toFixed(int scale) const;
  // Canonical shortest form: "12.5", "-0.003", "0".
  QString toString() const;
  // Rounded to `scale` digits and scaled to an integer count of minor units; nullopt when it does not
  // fit in 64 bits.
  std::optional<qint64> toMinorUnits(int scale) const;
  // Nearest double (for comparisons in validators; never for money arithmetic).
  double toDouble() const;

  Decimal operator-() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  // value = (negative_ ? -1 : 1) × digits_ × 10^-scale_; digits_ holds ASCII digits without leading
  // zeros, the fraction has no trailing zeros (scale_ is minimal), and zero is the empty digits_.
  bool negative_ = false;
  QByteArray digits_;
  int scale_ = 0;

  static Decimal make(bool negative, QByteArray digits, int scale);
};

}  // namespace kivo
