/*
 * Checks AppValidators as used by forms. The tests cover the Arabic message for each error key,
 * number, phone, required, minLength, email and pattern validators, and validate, which runs a
 * list in order. A ValidationResult is empty on success and otherwise holds an error key and an
 * optional value. keyOf flattens it to that key or an empty string so each row can state its
 * expected key directly.
 */
#include "core/utils/form_validators.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

namespace {

using namespace kivo;
using namespace Qt::StringLiterals;

// The error key a validator gives, or "" when it passes.
QString keyOf(const ValidationResult& r) {
  // An empty result means the validator passed, which maps to an empty QString.
  return r ? r->key : QString();
}

TEST(AppValidators, ArabicMessages) {
  // The table must hold exactly these seven keys. min and positiveNumber share one message, and an
  // unknown key gets the pattern message.
  const QHash<QString, AppValidators::MessageFunction> messages = AppValidators::arabicMessages();
  struct Case {
    const char* key;
    QString message;
  };
  const Case cases[] = {
      {"required", u"هذا الحقل مطلوب"_s},
      {"minLength", u"القيمة أقصر من المطلوب"_s},
      {"email", u"البريد الإلكتروني غير صحيح"_s},
      {"pattern", u"القيمة غير صحيحة"_s},
      {"min", u"يجب أن تكون القيمة أكبر من صفر"_s},
      {"number", u"يجب إدخال رقم صحيح"_s},
      {"positiveNumber", u"يجب أن تكون القيمة أكبر من صفر"_s},
  };
  EXPECT_EQ(messages.size(), std::size(cases));
  for (const auto& c : cases) {
    const QString key = QString::fromLatin1(c.key);
    ASSERT_TRUE(messages.contains(key)) << c.key;
    // Each message function is called with an arbitrary value, 123, to show that the message text
    // does not depend on it.
    EXPECT_EQ(messages.value(key)(QVariant(123)), c.message) << c.key;  // the error value is ignored
    EXPECT_EQ(AppValidators::message({key, QVariant()}), c.message) << c.key;
  }
  EXPECT_EQ(AppValidators::message({u"somethingNew"_s, QVariant()}), u"القيمة غير صحيحة"_s);
}

// positiveNumber fails with its own key on zero, negatives and non-numbers, while
// nonNegativeNumber accepts zero but reports "number" for both negatives and non-numbers.
// Arabic-Indic digits and the Arabic decimal mark are read, and "1,5" is accepted. The Arabic
// thousands separator is refused.
TEST(AppValidators, NumberValidators) {
  struct Case {
    QVariant value;
    const char* positive;     // expected key of positiveNumber, "" = passes
    const char* nonNegative;  // expected key of nonNegativeNumber
  };
  const Case cases[] = {
      {QVariant(), "positiveNumber", "number"},
      {u""_s, "positiveNumber", "number"},
      {u"abc"_s, "positiveNumber", "number"},
      {u"0"_s, "positiveNumber", ""},
      {u"٠"_s, "positiveNumber", ""},
      {u"-0.01"_s, "positiveNumber", "number"},
      {u"0.5"_s, "", ""},
      {u"١٢٫٥"_s, "", ""},
      {u"1,5"_s, "", ""},
      {u"1e-330"_s, "", ""},  // tiny but positive: read exactly, not through a double
      {u"١٬٠٠٠"_s, "positiveNumber", "number"},
      {u"NaN"_s, "positiveNumber", "number"},
      {3, "", ""},
      {-3, "positiveNumber", "number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyOf(AppValidators::positiveNumber(c.value)), QString::fromLatin1(c.positive))
        << c.value.toString().toStdString();
    EXPECT_EQ(keyOf(AppValidators::nonNegativeNumber(c.value)), QString::fromLatin1(c.nonNegative))
        << c.value.toString().toStdString();
  }
}

// An empty or null phone passes, leaving presence to required. Seven digits pass while six and
// twenty-one fail, and spaces, hyphens and a leading + are allowed. Arabic-Indic digits,
// parentheses and trailing words fail with the pattern key.
TEST(AppValidators, Phone) {
  struct Case {
    QVariant value;
    bool passes;
  };
  const Case cases[] = {
      {QVariant(), true},
      {u""_s, true},
      {u"0933123456"_s, true},
      {u"+963 933-123-456"_s, true},
      {u"1234567"_s, true},
      {u"123456"_s, false},                 // too short
      {u"123456789012345678901"_s, false},  // too long
      {u"٠٩٣٣١٢٣٤٥٦"_s, false},             // Arabic-Indic digits are refused
      {u"0933 123 456 ext"_s, false},
      {u"(0933)123456"_s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyOf(AppValidators::phone(c.value)), c.passes ? QString() : u"pattern"_s)
        << c.value.toString().toStdString();
  }
}

// required rejects null, empty, whitespace-only and an empty list, but accepts 0 and padded text.
TEST(AppValidators, StandardValidators) {
  EXPECT_EQ(keyOf(AppValidators::required(QVariant())), u"required"_s);
  EXPECT_EQ(keyOf(AppValidators::required(u""_s)), u"required"_s);
  EXPECT_EQ(keyOf(AppValidators::required(QString())), u"required"_s);
  EXPECT_EQ(keyOf(AppValidators::required(u"  \t"_s)), u"required"_s);
  EXPECT_EQ(keyOf(AppValidators::required(QVariantList{})), u"required"_s);
  EXPECT_EQ(keyOf(AppValidators::required(u" x "_s)), QString());
  EXPECT_EQ(keyOf(AppValidators::required(0)), QString());
  EXPECT_EQ(keyOf(AppValidators::required(QVariantList{1})), QString());

  // minLength passes on null and counts characters, so three Arabic letters pass; a failure
  // carries requiredLength and actualLength in its value map.
  const Validator min3 = AppValidators::minLength(3);
  EXPECT_EQ(keyOf(min3(QVariant())), QString());
  EXPECT_EQ(keyOf(min3(u"abc"_s)), QString());
  EXPECT_EQ(keyOf(min3(u"فني"_s)), QString());
  const ValidationResult shortText = min3(u"ab"_s);
  ASSERT_TRUE(shortText.has_value());
  EXPECT_EQ(shortText->key, u"minLength"_s);
  EXPECT_EQ(shortText->value.toMap().value(u"requiredLength"_s).toInt(), 3);
  EXPECT_EQ(shortText->value.toMap().value(u"actualLength"_s).toInt(), 2);

  struct EmailCase {
    QVariant value;
    bool passes;
  };
  const EmailCase emails[] = {
      {QVariant(), true},   {u""_s, true},
      {u"a@b.co"_s, true},  {u"first.last@mail.example.sy"_s, true},
      {u"a@b"_s, false},    {u"a b@c.com"_s, false},
      {u"@c.com"_s, false}, {u"a@@c.com"_s, false},
      {u"plain"_s, false},
  };
  for (const auto& c : emails) {
    EXPECT_EQ(keyOf(AppValidators::email(c.value)), c.passes ? QString() : u"email"_s)
        << c.value.toString().toStdString();
  }

  // pattern matches the whole text, not a part of it.
  const Validator slug = AppValidators::pattern(QRegularExpression(u"[a-z0-9-]+"_s));
  EXPECT_EQ(keyOf(slug(u""_s)), QString());
  EXPECT_EQ(keyOf(slug(u"main-branch"_s)), QString());
  EXPECT_EQ(keyOf(slug(u"Main branch"_s)), u"pattern"_s);
  EXPECT_EQ(keyOf(slug(u"ok!"_s)), u"pattern"_s);
}

// validate stops at the first failing validator in list order. "abcdefgh" passes required and
// minLength(7), so phone reports pattern; the full phone number passes all three.
TEST(AppValidators, ValidateGivesTheFirstError) {
  const QList<Validator> validators = {&AppValidators::required, AppValidators::minLength(7),
                                       &AppValidators::phone};
  EXPECT_EQ(keyOf(AppValidators::validate(u""_s, validators)), u"required"_s);
  EXPECT_EQ(keyOf(AppValidators::validate(u"12"_s, validators)), u"minLength"_s);
  EXPECT_EQ(keyOf(AppValidators::validate(u"abcdefgh"_s, validators)), u"pattern"_s);
  EXPECT_EQ(keyOf(AppValidators::validate(u"0933123456"_s, validators)), QString());
}

}  // namespace
