/*
 * Table-driven checks of NumberInput. normalize turns Arabic-Indic and Persian digits and
 * separators into ASCII text. parse and parseDecimal read a number from text or a JSON value,
 * falling back on failure. acceptDecimalText and decimalFormatter decide what a decimal field
 * keeps while the user types. Each row pairs an input with its exact expected result, and the
 * input is printed beside any failing assertion.
 */
#include "core/utils/number_input.h"

#include <gtest/gtest.h>

#include <QJsonValue>
#include <limits>

namespace {

using namespace kivo;
using namespace Qt::StringLiterals;

// Every digit form maps to ASCII, and both the Arabic decimal sign and every comma become a point,
// so 1,000,000 turns into 1.000.000. Surrounding spaces, tabs and newlines are trimmed. The Arabic
// thousands sign and letters are left in place, so such text stays non-numeric instead of being
// repaired.
TEST(NumberInput, Normalize) {
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {u"١٢٣٫٤٥"_s, u"123.45"_s},  // Arabic-Indic digits with the Arabic decimal separator
      {u"٠١٢٣٤٥٦٧٨٩"_s, u"0123456789"_s},
      {u"۰۱۲۳۴۵۶۷۸۹"_s, u"0123456789"_s},  // Extended (Persian) forms
      {u"1,5"_s, u"1.5"_s},                // the comma is a decimal separator
      {u"١,٥"_s, u"1.5"_s},
      {u" \t ٧٫٥ \n"_s, u"7.5"_s},
      {u"1,000,000"_s, u"1.000.000"_s},
      {u"١٬٠٠٠"_s, u"1٬000"_s},  // the Arabic thousands sign stays, so it is not a number
      {u"12abc"_s, u"12abc"_s},
      {u"-٥"_s, u"-5"_s},
      {u""_s, u""_s},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberInput::normalize(c.in), c.out) << c.in.toStdString();
}

// Any input that does not give one finite number returns the fallback. This covers the thousands
// sign, empty text, a null RawValue, letters, two points, NaN and Infinity (spelled out or as a
// double) and 1e400, which overflows a double. Exponent form and a leading point are accepted.
TEST(NumberInput, Parse) {
  struct Case {
    RawValue value;
    double fallback;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows mix QString, double and QJsonValue, so RawValue has to be constructible from each of
  // them.
  const Case cases[] = {
      {u"١٢٣٫٤٥"_s, -1, 123.45}, {u"1,5"_s, -1, 1.5}, {u" 42 "_s, -1, 42},     {u"-3.5"_s, 0, -3.5},
      {u"1e3"_s, 0, 1000},       {u".5"_s, 0, 0.5},   {2.5, 0, 2.5},           {QJsonValue(7), 0, 7},
      {u"١٬٠٠٠"_s, -1, -1},      {u""_s, -1, -1},     {RawValue(), 9, 9},      {u"abc"_s, 0, 0},
      {u"1.2.3"_s, -1, -1},      {u"NaN"_s, -1, -1},  {u"Infinity"_s, -1, -1}, {nan, -1, -1},
      {u"1e400"_s, -1, -1},
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ tolerates the last-bit rounding of values such as 123.45.
    EXPECT_DOUBLE_EQ(NumberInput::parse(c.value, c.fallback), c.expected) << c.value.text().toStdString();
  }
  // The decimal result keeps the written fraction as text, so Arabic-Indic 100.05 comes back as
  // exactly 100.05.
  EXPECT_EQ(NumberInput::parseDecimal(u"١٠٠٫٠٥"_s)->toString(), u"100.05"_s);
}

// Partial forms such as "12." or "." pass, digits are converted and a leading space is dropped.
// The whole edit is refused for a second point (including a comma that becomes one, as in 1,5.), a
// letter, a sign, an exponent, an inner space or the thousands sign.
TEST(NumberInput, DecimalFilterWhileTyping) {
  struct Case {
    QString typed;
    const char16_t* accepted;  // nullptr: the edit is rejected
  };
  const Case cases[] = {
      {u""_s, u""},       {u"12"_s, u"12"},      {u"12."_s, u"12."},   {u"."_s, u"."},
      {u".5"_s, u".5"},   {u"١٢"_s, u"12"},      {u"1,5"_s, u"1.5"},   {u"٣٫"_s, u"3."},
      {u" 5"_s, u"5"},    {u"1.2.3"_s, nullptr}, {u"1,5."_s, nullptr}, {u"12a"_s, nullptr},
      {u"-5"_s, nullptr}, {u"1e5"_s, nullptr},   {u"1 5"_s, nullptr},  {u"١٬٠"_s, nullptr},
  };
  for (const auto& c : cases) {
    // nullopt means the edit is refused; otherwise the value is the converted text the field
    // should show.
    const std::optional<QString> result = NumberInput::acceptDecimalText(c.typed);
    if (c.accepted == nullptr) {
      EXPECT_FALSE(result.has_value()) << c.typed.toStdString();
    } else {
      EXPECT_EQ(result, QString::fromUtf16(c.accepted)) << c.typed.toStdString();
    }
  }
}

// The three EditValue parts are the text and two cursor positions. A refused edit returns the
// earlier value untouched. A converted one puts both positions at the end of the new text: 5 for
// the five characters of 132.5.
TEST(NumberInput, DecimalFormatterKeepsOrReplacesTheEditorValue) {
  const NumberInput::EditValue before{u"12.5"_s, 2, 4};
  // A second point: the field keeps its text and selection.
  EXPECT_EQ(NumberInput::decimalFormatter(before, {u"12.5."_s, 5, 5}), before);
  // An Arabic-Indic digit typed in the middle: converted, cursor at the end.
  const NumberInput::EditValue after = NumberInput::decimalFormatter(before, {u"1٣2.5"_s, 2, 2});
  // The extra parentheses stop the macro from splitting the braced initializer at its commas.
  EXPECT_EQ(after, (NumberInput::EditValue{u"132.5"_s, 5, 5}));
}

}  // namespace
