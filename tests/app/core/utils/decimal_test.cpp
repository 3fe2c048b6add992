/*
 * Checks Decimal, an exact decimal number. The tests cover parsing from text and from doubles,
 * rejection of values beyond the limits, and toFixed rounding half away from zero. They also cover
 * exact arithmetic, ordering, and conversion to and from integer minor units within qint64.
 * Canonical output drops leading and trailing zeros and the sign of zero, so equality on strings
 * and on values agree. The dec helper parses inputs that must be valid and turns a parse failure
 * into a test failure rather than a crash.
 */
#include "core/utils/decimal.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using kivo::Decimal;
using namespace Qt::StringLiterals;

// A failed parse is reported through EXPECT and replaced by a default Decimal, which
// ArithmeticIsExact treats as zero, so later lines still run.
Decimal dec(const QString& text) {
  const std::optional<Decimal> d = Decimal::fromText(text);
  EXPECT_TRUE(d.has_value()) << text.toStdString();
  return d.value_or(Decimal());
}

TEST(Decimal, ReadsDecimalTextsExactly) {
  struct Case {
    QString in;
    const char* canonical;  // nullptr: not a number
  };
  // Plain decimal text is accepted with optional sign, surrounding spaces, a missing side of the
  // point and an exponent. Grouping separators, hexadecimal, NaN, Infinity, Arabic-Indic digits,
  // double signs and trailing letters are rejected. Twenty-nine significant digits round-trip
  // without loss.
  const Case cases[] = {
      {u"0"_s, "0"},
      {u"-0"_s, "0"},
      {u"007"_s, "7"},
      {u"1250.50"_s, "1250.5"},
      {u"  42 "_s, "42"},
      {u"+3"_s, "3"},
      {u".5"_s, "0.5"},
      {u"5."_s, "5"},
      {u"-0.050"_s, "-0.05"},
      {u"1e3"_s, "1000"},
      {u"1.5E-2"_s, "0.015"},
      {u"2e+2"_s, "200"},
      {u"0.1"_s, "0.1"},
      {u"12345678901234567890.123456789"_s, "12345678901234567890.123456789"},
      {u""_s, nullptr},
      {u"   "_s, nullptr},
      {u"."_s, nullptr},
      {u"-"_s, nullptr},
      {u"1.2.3"_s, nullptr},
      {u"1,5"_s, nullptr},
      {u"1 000"_s, nullptr},
      {u"1e"_s, nullptr},
      {u"e5"_s, nullptr},
      {u"12abc"_s, nullptr},
      {u"NaN"_s, nullptr},
      {u"Infinity"_s, nullptr},
      {u"0x10"_s, nullptr},
      {u"١٢٣"_s, nullptr},  // Arabic-Indic digits are normalised by NumberInput, not here
      {u"--5"_s, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<Decimal> d = Decimal::fromText(c.in);
    // A null canonical marks a row that must fail to parse.
    if (c.canonical == nullptr) {
      EXPECT_FALSE(d.has_value()) << c.in.toStdString();
    } else {
      ASSERT_TRUE(d.has_value()) << c.in.toStdString();
      EXPECT_EQ(d->toString(), QString::fromLatin1(c.canonical)) << c.in.toStdString();
    }
  }
}

// Magnitudes up to the largest double are accepted and 1e309 is not; on the small side 1e-330 is
// accepted and 1e-331 refused.
TEST(Decimal, RejectsNumbersBeyondTheRangeOfADouble) {
  EXPECT_TRUE(Decimal::fromText(u"1e308"_s).has_value());
  EXPECT_TRUE(Decimal::fromText(u"1.7976931348623157e308"_s).has_value());
  EXPECT_FALSE(Decimal::fromText(u"1e309"_s).has_value());
  EXPECT_FALSE(Decimal::fromText(u"1e999999999999999999999"_s).has_value());
  EXPECT_TRUE(Decimal::fromText(u"1e-330"_s).has_value());
  EXPECT_FALSE(Decimal::fromText(u"1e-331"_s).has_value());
  // Zeros never count against the limits.
  EXPECT_EQ(dec(u"0e999999"_s), Decimal());
  EXPECT_EQ(dec(QString(1000, u'0') + u"1"_s), dec(u"1"_s));
  EXPECT_EQ(dec(u"1."_s + QString(1000, u'0')), dec(u"1"_s));
}

// Ties go away from zero on both signs: 2.5 gives 3 and -2.5 gives -3. Because the value is exact
// decimal, 2.675 gives 2.68 at two places, unlike the double nearest to it. Carries ripple, so
// 9.999 gives 10.00; negative scales act as zero, and a negative value rounding to zero prints
// "0".
TEST(Decimal, RoundsHalfAwayFromZero) {
  struct Case {
    QString in;
    int scale;
    const char* fixed;
  };
  const Case cases[] = {
      {u"999.5"_s, 0, "1000"},     {u"2.5"_s, 2, "2.50"},     {u"2.5"_s, 0, "3"},
      {u"-2.5"_s, 0, "-3"},        {u"1.005"_s, 2, "1.01"},   {u"2.675"_s, 2, "2.68"},
      {u"0.125"_s, 2, "0.13"},     {u"-0.125"_s, 2, "-0.13"}, {u"1.2345"_s, 3, "1.235"},
      {u"0.4"_s, 0, "0"},          {u"-0.4"_s, 0, "0"},       {u"-0.5"_s, 0, "-1"},
      {u"0.0049"_s, 2, "0.00"},    {u"0.005"_s, 2, "0.01"},   {u"9.999"_s, 2, "10.00"},
      {u"99999.5"_s, 0, "100000"}, {u"0"_s, 3, "0.000"},      {u"123"_s, -2, "123"},
      {u"0.0005"_s, 0, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.in).toFixed(c.scale), QString::fromLatin1(c.fixed))
        << c.in.toStdString() << " @" << c.scale;
  }
}

// fromDouble goes through the shortest text that reads back as the same double, so 1.005 counts as
// exactly 1.005 and rounds to 1.01. NaN and infinity give no value.
TEST(Decimal, DoublesAreReadThroughTheirShortestDecimalForm) {
  EXPECT_EQ(Decimal::fromDouble(1.005)->toFixed(2), u"1.01"_s);
  EXPECT_EQ(Decimal::fromDouble(999.5)->toString(), u"999.5"_s);
  EXPECT_EQ(Decimal::fromDouble(1e20)->toString(), u"100000000000000000000"_s);
  EXPECT_EQ(Decimal::fromDouble(-0.0)->toString(), u"0"_s);
  EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
  EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
}

// 0.1 + 0.2 equals 0.3 exactly, carries grow the number of digits (99999999999999999999 + 1), and
// negating zero still prints "0".
TEST(Decimal, ArithmeticIsExact) {
  EXPECT_EQ(dec(u"0.1"_s) + dec(u"0.2"_s), dec(u"0.3"_s));
  EXPECT_EQ(dec(u"1000"_s) - dec(u"999.99"_s), dec(u"0.01"_s));
  EXPECT_EQ(dec(u"5"_s) - dec(u"7.5"_s), dec(u"-2.5"_s));
  EXPECT_EQ(dec(u"-5"_s) + dec(u"5"_s), Decimal());
  EXPECT_EQ(dec(u"-1.5"_s) - dec(u"1.5"_s), dec(u"-3"_s));
  EXPECT_EQ(dec(u"3"_s) * dec(u"19.99"_s), dec(u"59.97"_s));
  EXPECT_EQ(dec(u"-0.5"_s) * dec(u"0.5"_s), dec(u"-0.25"_s));
  EXPECT_EQ(dec(u"0"_s) * dec(u"-7"_s), Decimal());
  EXPECT_EQ(dec(u"99999999999999999999"_s) + dec(u"1"_s), dec(u"100000000000000000000"_s));
  EXPECT_EQ((-dec(u"0"_s)).toString(), u"0"_s);
}

TEST(Decimal, Ordering) {
  EXPECT_LT(dec(u"-2"_s), dec(u"-1.5"_s));
  EXPECT_LT(dec(u"-0.001"_s), Decimal());
  EXPECT_LT(dec(u"9.99"_s), dec(u"10"_s));
  EXPECT_GT(dec(u"100"_s), dec(u"99.999"_s));
  EXPECT_EQ(dec(u"1.50"_s), dec(u"1.5"_s));
  // Trailing zeros do not affect comparison, so 1.50 and 1.5 are strongly equal under <=>.
  EXPECT_EQ(dec(u"1.5"_s) <=> dec(u"1.50"_s), std::strong_ordering::equal);
}

// toMinorUnits rounds like toFixed: 12.345 at scale 2 is 1234.5 cents, which becomes 1235. qint64
// max is 9223372036854775807, which is 92233720368547758.07 at scale 2. One cent more has no
// value, while -...08 reaches qint64 min exactly.
TEST(Decimal, MinorUnits) {
  EXPECT_EQ(dec(u"12.345"_s).toMinorUnits(2), 1235);
  EXPECT_EQ(dec(u"-12.345"_s).toMinorUnits(2), -1235);
  EXPECT_EQ(dec(u"999.5"_s).toMinorUnits(0), 1000);
  EXPECT_EQ(dec(u"92233720368547758.07"_s).toMinorUnits(2), std::numeric_limits<qint64>::max());
  EXPECT_EQ(dec(u"-92233720368547758.08"_s).toMinorUnits(2), std::numeric_limits<qint64>::min());
  EXPECT_FALSE(dec(u"92233720368547758.08"_s).toMinorUnits(2).has_value());
  EXPECT_FALSE(dec(u"1e30"_s).toMinorUnits(2).has_value());
  EXPECT_EQ(Decimal::fromMinorUnits(150, 2), dec(u"1.5"_s));
  EXPECT_EQ(Decimal::fromMinorUnits(std::numeric_limits<qint64>::min(), 2).toString(),
            u"-92233720368547758.08"_s);
}

}  // namespace
