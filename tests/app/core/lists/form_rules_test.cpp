// The form page's widget-free rules: validators by field, starting values, drop-down choices, the
// searchable picker, field widths and the saved values.
#include "core/lists/form_rules.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

QString errorKey(const FieldSpec& f, const FieldValue& v) {
  // Returns empty text when the value passes, otherwise the key of the rule that failed. The
  // result holds a value only on failure.
  const ValidationResult r = FormRules::validate(f, v);
  return r ? r->key : QString();
}

TEST(FormRulesTest, ValidatorsByField) {
  // Required, with at least 3 characters; the other three fields are optional.
  const FieldSpec name{u"full_name"_s, u"الاسم"_s, FieldType::text, true, 3};
  const FieldSpec phone{u"phone"_s, u"الهاتف"_s, FieldType::phone};
  const FieldSpec mail{u"email"_s, u"البريد"_s, FieldType::email};
  const FieldSpec number{u"year"_s, u"السنة"_s, FieldType::number};
  struct Case {
    const FieldSpec& field;
    FieldValue value;
    QString error;
  };
  // For a required field, whitespace only counts as missing. An empty phone or email passes. A
  // number field fails on a missing or negative value, and accepts 0 and Arabic-Indic digits with
  // the Arabic decimal separator. Phone digits must be Latin, and "123456" fails the pattern.
  const Case cases[] = {
      {name, std::nullopt, u"required"_s},
      {name, u"   "_s, u"required"_s},
      {name, u"ab"_s, u"minLength"_s},
      {name, u"abc"_s, {}},
      {phone, std::nullopt, {}},
      {phone, u""_s, {}},
      {phone, u"0933 12-3456"_s, {}},  // 12 characters with a space and a hyphen
      {phone, u"123456"_s, u"pattern"_s},
      {phone, u"09abc12345"_s, u"pattern"_s},
      {phone, u"٠٩٣٣١٢٣٤٥٦"_s, u"pattern"_s},
      {mail, u""_s, {}},
      {mail, u"not-mail"_s, u"email"_s},
      {mail, u"a@b.co"_s, {}},
      {number, std::nullopt, u"number"_s},  // an empty number field cannot be saved
      {number, u"-1"_s, u"number"_s},
      {number, u"0"_s, {}},
      {number, u"١٢٫٥"_s, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorKey(c.field, c.value), c.error)
        << c.field.name.toStdString() << " " << c.value.value_or(u"<none>"_s).toStdString();
  }
  // message turns a result's key into the text shown under the field.
  EXPECT_EQ(AppValidators::message({u"pattern"_s, {}}), u"القيمة غير صحيحة"_s);
}

TEST(FormRulesTest, StartingValues) {
  const FieldSpec date{u"d"_s, u"D"_s, FieldType::date};
  const FieldSpec text{u"t"_s, u"T"_s};
  const QJsonObject initial = QJsonDocument::fromJson(R"({"t": 5, "d": null})").object();
  // A number in the record comes back as text. A null date takes the supplied default when the
  // third argument is true.
  EXPECT_EQ(FormRules::startValue(text, initial, true, u"2024-01-02"_s), u"5"_s);
  EXPECT_EQ(FormRules::startValue(date, initial, true, u"2024-01-02"_s), u"2024-01-02"_s);
  // Without a record and with the flag false, the date stays empty. A text field does not take the
  // default even with the flag true.
  EXPECT_EQ(FormRules::startValue(date, std::nullopt, false, u"2024-01-02"_s), std::nullopt);
  EXPECT_EQ(FormRules::startValue(text, std::nullopt, true, u"2024-01-02"_s), std::nullopt);

  const QList<FieldSpec> fields{text, date};
  // Fields missing from the record become nullopt rather than being left out.
  const FormValues patched = FormRules::patch(fields, QJsonDocument::fromJson(R"({"t": "x"})").object());
  EXPECT_EQ(patched.value(u"t"_s), u"x"_s);
  EXPECT_EQ(patched.value(u"d"_s), std::nullopt);
}

TEST(FormRulesTest, DropDownChoicesAndThePicker) {
  const QList<FieldChoice> items{{u"1"_s, u"Ahmad Saleh"_s}, {u"2"_s, u"سامر"_s}, {u"3"_s, u""_s}};
  // A current value that is not among the choices is put first, as a placeholder labelled with
  // that value, so 3 choices become 4. A value that is already listed, empty or absent leaves the
  // list as it is.
  const auto withCurrent = FormRules::choicesWithCurrent(items, u"17"_s);
  ASSERT_EQ(withCurrent.size(), 4);
  EXPECT_EQ(withCurrent.first(), (FieldChoice{u"17"_s, u"القيمة الحالية #17"_s}));
  EXPECT_EQ(FormRules::choicesWithCurrent(items, u"2"_s), items);
  EXPECT_EQ(FormRules::choicesWithCurrent(items, u""_s), items);
  EXPECT_EQ(FormRules::choicesWithCurrent(items, std::nullopt), items);

  // labelFor gives the caption. An empty caption or an unknown value falls back to the value
  // itself, and no value gives empty text.
  EXPECT_EQ(FormRules::labelFor(items, std::nullopt), u""_s);
  EXPECT_EQ(FormRules::labelFor(items, u"2"_s), u"سامر"_s);
  EXPECT_EQ(FormRules::labelFor(items, u"3"_s), u"3"_s);
  EXPECT_EQ(FormRules::labelFor(items, u"9"_s), u"9"_s);

  auto values = [](const QList<FieldChoice>& list) {
    QStringList out;
    for (const auto& c : list) out.append(c.value);
    return out;
  };
  // The query is trimmed and matched against captions without regard to case. Value 3, whose
  // caption is empty, is found by its value, and an empty query keeps all three choices.
  EXPECT_EQ(values(FormRules::pickerMatches(items, u"  SALEH"_s)), QStringList{u"1"_s});
  EXPECT_EQ(values(FormRules::pickerMatches(items, u"ام"_s)), QStringList{u"2"_s});
  EXPECT_EQ(values(FormRules::pickerMatches(items, u"3"_s)),
            QStringList{u"3"_s});  // by value without caption
  EXPECT_EQ(values(FormRules::pickerMatches(items, u""_s)).size(), 3);
  EXPECT_TRUE(FormRules::pickerMatches(items, u"zzz"_s).isEmpty());
}

TEST(FormRulesTest, FieldWidths) {
  const FieldSpec text{u"t"_s, u"T"_s};
  const FieldSpec notes{u"n"_s, u"N"_s, FieldType::multiline};
  // At 480 wide the field takes no fixed width. At 900, two fields share the width minus 72,
  // giving 414 each. At 1280 the same sum would give 604, but the width is 400. Multiline fields
  // get no fixed width at 1280 either.
  EXPECT_EQ(FormRules::fieldWidth(text, 480), std::nullopt);
  EXPECT_EQ(FormRules::fieldWidth(text, 900), (900.0 - 72) / 2);
  EXPECT_EQ(FormRules::fieldWidth(text, 1280), 400.0);
  EXPECT_EQ(FormRules::fieldWidth(notes, 1280), std::nullopt);
}

TEST(FormRulesTest, SavedValues) {
  const QList<FieldSpec> fields{{u"amount"_s, u"A"_s, FieldType::number},
                                {u"empty_number"_s, u"E"_s, FieldType::number},
                                {u"name"_s, u"N"_s},
                                {u"address"_s, u"Ad"_s}};
  const FormValues values{{u"amount"_s, u" ١٢٫٥ "_s}, {u"name"_s, u"x"_s}, {u"address"_s, std::nullopt}};
  // Every listed field is in the body. " ١٢٫٥ " is trimmed and converted to "12.5", a number field
  // with no value sends an empty string, and a text field set to nullopt sends JSON null.
  const QJsonObject body = FormRules::submitValues(fields, values);
  EXPECT_EQ(body.value(u"amount"_s), QJsonValue(u"12.5"_s));
  EXPECT_EQ(body.value(u"empty_number"_s), QJsonValue(u""_s));
  EXPECT_EQ(body.value(u"name"_s), QJsonValue(u"x"_s));
  EXPECT_TRUE(body.value(u"address"_s).isNull());
  EXPECT_EQ(body.size(), 4);
}

}  // namespace
}  // namespace kivo
