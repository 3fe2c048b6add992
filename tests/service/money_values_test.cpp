// Exact money values: price × quantity per line, strict reading of typed amounts and quantities (too
// many decimals is refused, never rounded), the 422 a request gets for them, and currencies never
// combined.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QJsonValue>

#include "api/body_reader.h"
#include "core/api_error.h"
#include "core/money.h"

namespace {

using kivo::service::ApiError;
using kivo::service::BodyReader;
using kivo::service::Currency;
using kivo::service::CurrencyMismatch;
using kivo::service::Money;
using kivo::service::NumberError;
using kivo::service::Quantity;
using kivo::service::Sign;

// Looks for any code unit in the Arabic block U+0600 to U+06FF, so refusals can be checked for an
// Arabic message without pinning their wording; an empty string gives false.
bool hasArabic(const QString& s) {
  for (const QChar c : s) {
    if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) return true;
  }
  return false;
}

// Each case multiplies a unit price in minor units by a quantity read from text and expects the
// line rounded to whole minor units: 10 cents × 0.333 is 3.33 cents, kept as 3, and 15 × 0.5 is
// 7.5, which becomes 8.
TEST(MoneyTimesQuantity, RoundsEachLineHalfAwayFromZeroWithoutDoubles) {
  struct Case {
    Currency currency;
    qint64 unitMinor;
    const char* quantity;
    qint64 expectedMinor;
  };
  // The cases span both currencies, a negative unit price, a zero quantity and a large product
  // that still fits: 9,999,999,999 × 1000 = 9,999,999,999,000 minor units.
  const Case cases[] = {
      {Currency::Usd, 199, "3", 597},
      {Currency::Usd, 10, "0.333", 3},   // 3.33 cents
      {Currency::Usd, 15, "0.5", 8},     // 7.5 cents: half goes up
      {Currency::Usd, 5, "0.5", 3},      // 2.5 cents
      {Currency::Usd, -15, "0.5", -8},   // half away from zero, not towards +∞
      {Currency::Usd, 115, "1.5", 173},  // 1.725: as double 1.15 * 1.5 is 1.72499..., which rounds down
      {Currency::Usd, 1005, "1", 1005},
      {Currency::Usd, 1234, "0", 0},
      {Currency::Usd, 9999999999, "1000", 9999999999000},
      {Currency::Syp, 1500, "1.5", 2250},
      {Currency::Syp, 333, "0.5", 167},     // 166.5
      {Currency::Syp, 1001, "0.125", 125},  // 125.125
      {Currency::Syp, 7, "0.001", 0},       // 0.007
      {Currency::Syp, 3, "0.5", 2},         // 1.5
      {Currency::Syp, 1, "0.499", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unitMinor) + " x " + c.quantity);
    const auto q = Quantity::parseText(QString::fromLatin1(c.quantity));
    // A quantity that does not parse ends the whole test at this case, since ASSERT returns from
    // the test body rather than skipping one iteration.
    ASSERT_TRUE(q);
    const Money line = Money(c.currency, c.unitMinor).times(*q);
    EXPECT_EQ(line.minor(), c.expectedMinor);
    EXPECT_EQ(line.currency(), c.currency);
  }
}

// 9,999,999,999,999 × 1,000,000 is about 1e19 minor units, beyond the largest qint64 (about
// 9.22e18), so times must throw a 422 with an Arabic message instead of returning a value.
TEST(MoneyTimesQuantity, RefusesALineTooLargeToHold) {
  try {
    (void)Money(Currency::Syp, 9999999999999).times(Quantity::units(1000000));
    // Reached only if times returned; an exception other than ApiError is not caught here and
    // fails the test.
    FAIL() << "no refusal";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 422);
    EXPECT_TRUE(hasArabic(e.message()));
  }
}

// Money::parse takes a JSON string or number and reports why it refused through the out-parameter.
// The cases read SYP with no decimals and USD with two: 1500.00 in SYP is 1500 and 1.23 in USD is
// 123, while 12.5 in SYP or 1.234 in USD is TooManyDecimals. Arabic-Indic digits and the Arabic
// decimal mark read like Latin ones.
TEST(StrictParsing, AmountsWithMoreDecimalsThanTheCurrencyAreRefused) {
  struct Case {
    QJsonValue input;
    Currency currency;
    std::optional<qint64> minor;
    // Defaults to Invalid, so accepted cases leave it unnamed.
    NumberError error = NumberError::Invalid;
  };
  // A number like 1e20 is Invalid rather than TooManyDecimals: it has no decimals but lies far
  // beyond what qint64 minor units hold; a null is Invalid too.
  const Case cases[] = {
      {QJsonValue(QStringLiteral("12.5")), Currency::Syp, std::nullopt, NumberError::TooManyDecimals},
      {QJsonValue(12.5), Currency::Syp, std::nullopt, NumberError::TooManyDecimals},
      {QJsonValue(QStringLiteral("1.234")), Currency::Usd, std::nullopt, NumberError::TooManyDecimals},
      {QJsonValue(12.345), Currency::Usd, std::nullopt, NumberError::TooManyDecimals},
      {QJsonValue(QStringLiteral("0.001")), Currency::Usd, std::nullopt, NumberError::TooManyDecimals},
      {QJsonValue(QStringLiteral("1.230")), Currency::Usd, 123},  // a trailing zero adds no precision
      {QJsonValue(QStringLiteral("1500.00")), Currency::Syp, 1500},
      {QJsonValue(QStringLiteral("1.23")), Currency::Usd, 123},
      {QJsonValue(QStringLiteral("١٢٣٫٤٥")), Currency::Usd, 12345},  // Arabic-Indic digits and mark
      {QJsonValue(QStringLiteral("٢٥٠٠")), Currency::Syp, 2500},
      {QJsonValue(QStringLiteral("۱۲")), Currency::Syp, 12},  // Eastern Arabic-Indic digits
      {QJsonValue(QStringLiteral("١٢٫٥")), Currency::Syp, std::nullopt, NumberError::TooManyDecimals},
      {QJsonValue(QStringLiteral("-0.50")), Currency::Usd, -50},
      {QJsonValue(QStringLiteral("12.5.1")), Currency::Usd, std::nullopt, NumberError::Invalid},
      {QJsonValue(QStringLiteral("abc")), Currency::Syp, std::nullopt, NumberError::Invalid},
      {QJsonValue(1e20), Currency::Syp, std::nullopt, NumberError::Invalid},
      {QJsonValue(QJsonValue::Null), Currency::Syp, std::nullopt, NumberError::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toVariant().toString().toStdString() + " " +
                 kivo::service::currencyCode(c.currency).toStdString());
    NumberError error = NumberError::Invalid;
    const auto m = Money::parse(c.input, c.currency, &error);
    // Acceptance must match the case before anything else is read; a mismatch ends the test here,
    // so *c.minor is only dereferenced for cases that expect a value.
    ASSERT_EQ(m.has_value(), c.minor.has_value());
    if (m) {
      EXPECT_EQ(m->minor(), *c.minor);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

// Quantities are kept as whole thousandths: 1.5 is 1500 and 0.125 is 125, while a fourth decimal
// or a tenth integer digit is refused. toText writes the shortest form in Latin digits, so 3100
// reads back as 3.1 and an Arabic-Indic 1.5 as 1.5.
TEST(StrictParsing, QuantitiesHoldThousandthsExactly) {
  struct Case {
    const char* input;
    std::optional<qint64> thousandths;
    const char* text = nullptr;
  };
  const Case cases[] = {
      {"1.5", 1500, "1.5"},         {"0.125", 125, "0.125"},   {"2", 2000, "2"},         {"١٫٥", 1500, "1.5"},
      {"3.100", 3100, "3.1"},       {"-1.25", -1250, "-1.25"}, {"1.2345", std::nullopt}, {"x", std::nullopt},
      {"1234567890", std::nullopt},  // more than 9 integer digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // fromUtf8 rather than fromLatin1, because some inputs are written in Arabic-Indic digits.
    const auto q = Quantity::parseText(QString::fromUtf8(c.input));
    ASSERT_EQ(q.has_value(), c.thousandths.has_value());
    if (q) {
      EXPECT_EQ(q->thousandths(), *c.thousandths);
      EXPECT_EQ(q->toText(), QString::fromLatin1(c.text));
    }
  }
}

// What a request gets: 422 naming the field, with an Arabic message that says what was wrong.
TEST(StrictParsing, RequestFieldsAreRefusedWithA422NamingTheField) {
  // kind picks the reader: money (optionally negative), optionalMoney or quantity. The refusals
  // cover a decimal SYP cannot hold, a third USD decimal, a negative amount without allowNegative,
  // and quantities of zero or with a fourth decimal; -5 passes only with allowNegative.
  struct Case {
    QJsonValue value;
    Currency currency;
    const char* kind;  // "money", "optional", "quantity"
    bool allowNegative = false;
    std::optional<qint64> expected;  // nullopt: refused
  };
  const Case cases[] = {
      {QJsonValue(QStringLiteral("12.5")), Currency::Syp, "money", false, std::nullopt},
      {QJsonValue(QStringLiteral("1.234")), Currency::Usd, "money", false, std::nullopt},
      {QJsonValue(QStringLiteral("١٢٫٣٤")), Currency::Usd, "money", false, 1234},
      {QJsonValue(QStringLiteral("-5")), Currency::Syp, "money", false, std::nullopt},
      {QJsonValue(QStringLiteral("-5")), Currency::Syp, "money", true, -5},
      {QJsonValue(QStringLiteral("1.5")), Currency::Syp, "optional", false, std::nullopt},
      {QJsonValue(QStringLiteral("0")), Currency::Syp, "quantity", false, std::nullopt},  // above zero
      {QJsonValue(QStringLiteral("0.0005")), Currency::Syp, "quantity", false, std::nullopt},
      {QJsonValue(QStringLiteral("٢٫٥")), Currency::Syp, "quantity", false, 2500},
  };
  const QString key = QStringLiteral("amount");
  const QString label = QStringLiteral("المبلغ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString() + " " + c.kind);
    const QJsonObject body{{key, c.value}};
    const BodyReader reader(body);
    const std::string kind = c.kind;
    // Exactly one branch runs per case; a refused read throws ApiError before got is compared.
    try {
      qint64 got = 0;
      if (kind == "money") got = reader.money(key, label, c.currency, c.allowNegative).minor();
      if (kind == "optional") got = reader.optionalMoney(key, label, c.currency).value().minor();
      if (kind == "quantity") got = reader.quantity(key, label).thousandths();
      // Getting here means the value was accepted, which fails a case that expected a refusal and
      // reports what was read.
      ASSERT_TRUE(c.expected) << "accepted " << got;
      EXPECT_EQ(got, *c.expected);
    } catch (const ApiError& e) {
      ASSERT_FALSE(c.expected) << e.message().toStdString();
      EXPECT_EQ(e.status(), 422);
      // The error's data names the JSON key, while its message carries the label, not the key.
      EXPECT_EQ(e.data().toObject().value(QStringLiteral("field")).toString(), key);
      EXPECT_TRUE(e.message().contains(label)) << e.message().toStdString();
    }
  }
  // Absent: the optional reader gives nothing, the required one names the field.
  const QJsonObject empty{{key, QJsonValue(QJsonValue::Null)}};
  // The key is present but null, which both readers treat as absent.
  EXPECT_FALSE(BodyReader(empty).optionalMoney(key, label, Currency::Usd));
  EXPECT_THROW((void)BodyReader(empty).money(key, label, Currency::Usd), ApiError);
}

// Each lambda mixes a USD and a SYP amount through +, - or lessThan; every one must throw
// CurrencyMismatch carrying a 422, an Arabic message and the code CURRENCY_MISMATCH in its data.
TEST(Currencies, AreNeverCombinedAndAMixIsA422) {
  const Money usd(Currency::Usd, 1000);
  const Money syp(Currency::Syp, 1000);
  const std::function<void()> mixes[] = {
      [&] { (void)(usd + syp); },
      [&] { (void)(syp - usd); },
      [&] { (void)usd.lessThan(syp); },
  };
  for (const auto& mix : mixes) {
    try {
      mix();
      // ADD_FAILURE rather than FAIL, so the remaining mixes still run when one is let through.
      ADD_FAILURE() << "two currencies were combined";
    } catch (const CurrencyMismatch& e) {
      EXPECT_EQ(e.status(), 422);
      EXPECT_TRUE(hasArabic(e.message()));
      EXPECT_EQ(e.data().toObject().value(QStringLiteral("code")).toString(),
                QStringLiteral("CURRENCY_MISMATCH"));
    }
  }
  // Same-currency arithmetic works: 1000 + 5 cents is 1005, written with two decimals as 10.05.
  EXPECT_EQ((usd + Money(Currency::Usd, 5)).toText(), QStringLiteral("10.05"));
}

}  // namespace
