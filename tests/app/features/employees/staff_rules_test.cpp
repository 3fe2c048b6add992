// The staff rules without widgets: reading rows, maps and integers as the service may send them, money
// with two decimals, the card tones, the typed dates and the end of a covered period, the label tables,
// and what the employee editor checks and sends.
#include "features/employees/staff_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

// The text is wrapped in brackets so that any JSON value, including a bare number, string or null,
// parses as a one-element array; element 0 is returned.
QJsonValue json(const char* text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
  return doc.array().at(0);
}

TEST(StaffRulesTest, RowsMapsAndIntegersAreReadLeniently) {
  // Only object elements become rows, so the string, the null and the nested array are dropped,
  // leaving 2. Values are kept as sent, so the id "2" stays a string.
  const QList<StaffRecord> rows = staffRows(json(R"([{"id":1},"x",null,[1],{"id":"2"}])"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.at(1).value(u"id"_s), QJsonValue(u"2"_s));
  // Any value that is not an array, an object included, yields no rows.
  for (const char* notAList : {R"({"id":1})", "null", R"("a")", "3"}) {
    EXPECT_TRUE(staffRows(json(notAList)).isEmpty()) << notAList;
  }
  // staffMap keeps an object as it is and gives an empty map for an array or null.
  EXPECT_EQ(staffMap(json(R"({"a":1})")).value(u"a"_s), QJsonValue(1));
  EXPECT_TRUE(staffMap(json("[1]")).isEmpty());
  EXPECT_TRUE(staffMap(json("null")).isEmpty());

  const struct {
    const char* value;
    qint64 expected;
  } ints[] = {{"7", 7},      {R"("12")", 12}, {R"(" 3 ")", 3}, {R"("1.5")", 0},
              {R"("x")", 0}, {"null", 0},     {"12.0", 12},    {R"("-4")", -4}};
  // staffInt reads numbers and trimmed numeric strings. A whole-valued double such as 12.0 counts,
  // but the string "1.5", letters and null all give 0.
  for (const auto& c : ints) EXPECT_EQ(staffInt(json(c.value)), c.expected) << c.value;
}

TEST(StaffRulesTest, MoneyHasTwoDecimalsInTheGivenCurrency) {
  // Money carries a right-to-left mark, grouping commas, two decimals, a no-break space and then
  // the currency symbol. The amount may come as a number or a string.
  EXPECT_EQ(staffMoney(json("1500"), u"syp"_s), u"\u200F1,500.00\u00A0ل.س"_s);
  EXPECT_EQ(staffMoney(json(R"("12.5")"), u"usd"_s), u"\u200F12.50\u00A0$"_s);

  StaffRecord employee{{u"base_salary"_s, u"250000"_s}, {u"salary_currency"_s, u"syp"_s}};
  EXPECT_EQ(employeeSalaryText(employee, u"غير محدد"_s), u"\u200F250,000.00\u00A0ل.س"_s);
  // A null, an empty string and an absent key all fall back to the caller's placeholder; the
  // undefined value stands for the missing key.
  for (const QJsonValue& missing : {QJsonValue(QJsonValue::Null), QJsonValue(u""_s), QJsonValue()}) {
    StaffRecord none{{u"salary_currency"_s, u"usd"_s}};
    if (!missing.isUndefined()) none.insert(u"base_salary"_s, missing);
    EXPECT_EQ(employeeSalaryText(none, u"الراتب غير محدد"_s), u"الراتب غير محدد"_s);
  }
}

TEST(StaffRulesTest, CardToneAndIconFollowTheTitleFirstMatchWinning) {
  const struct {
    const char* title;
    StaffTone tone;
    StaffStatIcon icon;
  } cases[] = {
      {"موظفون متوقفون", StaffTone::danger, StaffStatIcon::technician},
      {"طلبات ملغاة", StaffTone::danger, StaffStatIcon::repair},
      {"موظفون تجريبيون", StaffTone::warning, StaffStatIcon::technician},
      {"إجمالي السلف", StaffTone::warning, StaffStatIcon::payments},
      {"موظفون نشطون", StaffTone::success, StaffStatIcon::technician},
      {"طلبات مكتملة", StaffTone::success, StaffStatIcon::repair},
      {"إجمالي الرواتب", StaffTone::success, StaffStatIcon::payments},
      {"المكافآت", StaffTone::success, StaffStatIcon::payments},
      {"إجمالي الموظفين", StaffTone::info, StaffStatIcon::technician},
      {"قيد التنفيذ", StaffTone::info, StaffStatIcon::payments},
      // Both words: the first rule decides.
      {"نشط ثم متوقف", StaffTone::danger, StaffStatIcon::payments},
  };
  // Tone and icon are both picked by matching words in the title, and the first matching rule
  // wins. The danger rule comes before success, so the mixed title is danger. It also matches
  // neither of the first two icons' words, so it gets the payments icon.
  for (const auto& c : cases) {
    const QString title = QString::fromUtf8(c.title);
    EXPECT_EQ(staffStatStyle(title), c.tone) << c.title;
    EXPECT_EQ(staffStatIcon(title), c.icon) << c.title;
  }
}

TEST(StaffRulesTest, DatesMustBeRealAndWrittenYearMonthDay) {
  const QString invalid = u"تاريخ غير صالح، استخدم YYYY-MM-DD"_s;
  const struct {
    const char* text;
    bool required;
    std::optional<QString> error;
  } cases[] = {
      {"", false, std::nullopt},
      {"   ", false, std::nullopt},
      {"", true, u"حدد التاريخ"_s},
      {" ", true, u"حدد التاريخ"_s},
      {"2024-02-29", false, std::nullopt},
      {" 2024-02-29 ", true, std::nullopt},
      {"2023-02-29", false, invalid},
      {"2024-02-30", false, invalid},
      {"2024-2-01", false, invalid},
      {"2024-13-01", false, invalid},
      {"24-02-01", false, invalid},
      {"2024/02/01", false, invalid},
      {"2024-02-01T10:00", false, invalid},
      {"٢٠٢٤-٠٢-٠١", false, invalid},
      {"abc", true, invalid},
  };
  for (const auto& c : cases) {
    // Blank text is an error only when the field is required. staffDate gives a date exactly when
    // the trimmed text is non-blank and passes. So " 2024-02-29 " is read, while Arabic-Indic
    // digits, a one-digit month, slashes and a trailing time are refused.
    EXPECT_EQ(staffDateValidation(QString::fromUtf8(c.text), c.required), c.error) << c.text;
    EXPECT_EQ(staffDate(QString::fromUtf8(c.text)).has_value(),
              !c.error && !QString::fromUtf8(c.text).trimmed().isEmpty())
        << c.text;
  }
  EXPECT_EQ(staffDate(u"2024-02-29"_s), QDate(2024, 2, 29));
  // staffYmd pads the month and day with zeros.
  EXPECT_EQ(staffYmd(QDate(2024, 3, 5)), u"2024-03-05"_s);
  EXPECT_EQ(staffYmd(QDate(2200, 12, 31)), u"2200-12-31"_s);
}

// The end is the last day covered, so week adds 6 days and fortnight adds 14. A month goes one
// month on and then back a day: 2024-01-15 gives 2024-02-14. A month that would overshoot is
// clipped first: 2023-01-31 goes to 2023-02-28 and then back a day to 02-27. 1900 is not a leap
// year but 2000 is. An invalid or blank start gives an empty end.
TEST(StaffRulesTest, PeriodEnd) {
  const struct {
    const char* start;
    const char* period;
    const char* end;
  } cases[] = {
      {"2024-03-01", "week", "2024-03-07"},
      {"2024-03-01", "fortnight", "2024-03-15"},
      {"2024-03-01", "month", "2024-03-31"},
      {"2024-01-15", "month", "2024-02-14"},
      {"2024-01-31", "month", "2024-02-28"},
      {"2023-01-31", "month", "2023-02-27"},
      {"2024-12-10", "month", "2025-01-09"},
      {"2024-12-28", "week", "2025-01-03"},
      {"2000-01-30", "month", "2000-02-28"},
      {"1900-01-30", "month", "1900-02-27"},
      {"2024-03-01", "custom", "2024-03-31"},  // anything but week and fortnight is a month
      {"2024-02-30", "month", ""},
      {"", "week", ""},
      {"2024-3-01", "week", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(staffPeriodEnd(QString::fromUtf8(c.start), QString::fromUtf8(c.period)),
              QString::fromUtf8(c.end))
        << c.start << " " << c.period;
  }
}

TEST(StaffRulesTest, RequiredTexts) {
  // Null and whitespace-only text get the required message, and any other text gets none.
  EXPECT_EQ(staffRequired(QString()), u"هذا الحقل مطلوب"_s);
  EXPECT_EQ(staffRequired(u" \n "_s), u"هذا الحقل مطلوب"_s);
  EXPECT_EQ(staffRequired(u"سامر"_s), std::nullopt);
}

// Unknown codes give an empty label, except salary frequency, which also labels a blank or null
// code.
TEST(StaffRulesTest, EveryCodeHasOneLabel) {
  const struct {
    QString (*label)(const RawValue&);
    const char* code;
    const char* text;
  } cases[] = {
      {employeeStatusLabel, "active", "نشط"},
      {employeeStatusLabel, "probation", "تجريبي"},
      {employeeStatusLabel, "inactive", "متوقف"},
      {employeeStatusLabel, "fired", ""},
      {salaryFrequencyLabel, "week", "أسبوعي"},
      {salaryFrequencyLabel, "fortnight", "كل 15 يوماً"},
      {salaryFrequencyLabel, "month", "شهري"},
      {salaryFrequencyLabel, "", "غير محددة"},
      {paymentTypeLabel, "salary", "راتب"},
      {paymentTypeLabel, "advance", "سلفة"},
      {paymentTypeLabel, "bonus", "مكافأة"},
      {paymentTypeLabel, "other", "دفعة أخرى"},
      {periodTypeLabel, "none", "بدون فترة محددة"},
      {periodTypeLabel, "week", "أسبوع"},
      {periodTypeLabel, "fortnight", "15 يوماً"},
      {periodTypeLabel, "month", "شهر"},
      {periodTypeLabel, "custom", "فترة مخصصة"},
      {auditActionLabel, "created", "تسجيل الدفعة"},
      {auditActionLabel, "updated", "تصحيح الدفعة"},
      {auditActionLabel, "cancelled", "إلغاء الدفعة"},
      {auditActionLabel, "deleted", ""},
      {paymentStatusLabel, "cancelled", "ملغاة"},
      {paymentStatusLabel, "active", "مسجلة"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.label(QString::fromUtf8(c.code)), QString::fromUtf8(c.text)) << c.code;
  EXPECT_EQ(salaryFrequencyLabel(QJsonValue(QJsonValue::Null)), u"غير محددة"_s);
  // staffLabel looks the code up in a list of choices.
  EXPECT_EQ(staffLabel(salaryCurrencyChoices(), u"usd"_s), u"دولار"_s);
  EXPECT_EQ(suggestedSpecialties().first(), u"ميكانيك"_s);
  EXPECT_EQ(suggestedSpecialties().last(), u"اختصاص آخر"_s);
  EXPECT_EQ(suggestedSpecialties().size(), 8);
}

// A blank salary is allowed. Arabic-Indic digits and a decimal comma are accepted, while a
// negative number, letters and two points are refused.
TEST(StaffRulesTest, SalaryMayBeBlankButNeverNegativeOrText) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"", true},    {"  ", true},  {"0", true},   {"1500", true}, {"12.5", true},
               {"١٢٣", true}, {"1,5", true}, {"-5", false}, {"abc", false}, {"1.2.3", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(employeeSalaryError(QString::fromUtf8(c.text)).has_value(), !c.ok) << c.text;
  }
  EXPECT_EQ(employeeSalaryError(u"-5"_s), u"أدخل مبلغاً صالحاً"_s);
}

TEST(StaffRulesTest, EmployeeBodyTrimsAndSendsNullForBlankOptionals) {
  EmployeeDraft draft;
  draft.name = u"  سامر  "_s;
  draft.status = u"probation"_s;
  draft.salaryCurrency = u"usd"_s;
  draft.notes = u" ملاحظة "_s;
  // Text fields are trimmed. A blank phone or specialty is sent as an empty string, while a blank
  // salary, frequency or start date is sent as null. No version is sent for a new employee.
  const QJsonObject added = employeeBody(draft);
  EXPECT_EQ(added.value(u"name"_s), QJsonValue(u"سامر"_s));
  EXPECT_EQ(added.value(u"phone"_s), QJsonValue(u""_s)) << "an empty phone is an empty text, not null";
  EXPECT_EQ(added.value(u"specialty"_s), QJsonValue(u""_s));
  EXPECT_TRUE(added.value(u"base_salary"_s).isNull());
  EXPECT_TRUE(added.value(u"salary_frequency"_s).isNull());
  EXPECT_TRUE(added.value(u"start_date"_s).isNull());
  EXPECT_EQ(added.value(u"notes"_s), QJsonValue(u"ملاحظة"_s));
  EXPECT_EQ(added.value(u"status"_s), QJsonValue(u"probation"_s));
  EXPECT_EQ(added.value(u"salary_currency"_s), QJsonValue(u"usd"_s));
  EXPECT_FALSE(added.contains(u"version"_s));

  // The salary is normalised to ASCII digits with a decimal point and sent as the string "1250.5".
  draft.baseSalary = u"١٢٥٠,٥"_s;
  draft.salaryFrequency = u"month"_s;
  draft.startDate = u" 2024-02-29 "_s;
  draft.phone = u" 0933 "_s;
  // The second argument adds the version exactly as it is given.
  const QJsonObject edited = employeeBody(draft, QJsonValue(3));
  EXPECT_EQ(edited.value(u"base_salary"_s), QJsonValue(u"1250.5"_s));
  EXPECT_EQ(edited.value(u"salary_frequency"_s), QJsonValue(u"month"_s));
  EXPECT_EQ(edited.value(u"start_date"_s), QJsonValue(u"2024-02-29"_s));
  EXPECT_EQ(edited.value(u"phone"_s), QJsonValue(u"0933"_s));
  EXPECT_EQ(edited.value(u"version"_s), QJsonValue(3));

  // A valid draft has no errors. Errors are keyed name, salary and start, each holding the same
  // message that its single check gives.
  EXPECT_EQ(employeeDraftErrors(draft), (QMap<QString, QString>{}));
  draft.name = u" "_s;
  draft.baseSalary = u"-5"_s;
  draft.startDate = u"2023-02-29"_s;
  EXPECT_EQ(employeeDraftErrors(draft),
            (QMap<QString, QString>{{u"name"_s, u"هذا الحقل مطلوب"_s},
                                    {u"salary"_s, u"أدخل مبلغاً صالحاً"_s},
                                    {u"start"_s, u"تاريخ غير صالح، استخدم YYYY-MM-DD"_s}}));
}

TEST(StaffRulesTest, EditorStartsFromTheRecordOrTheDefaults) {
  // Without a record, the status is active, the currency comes from the argument and the frequency
  // is empty.
  const EmployeeDraft fresh = employeeDraftOf(std::nullopt, u"usd"_s);
  EXPECT_EQ(fresh.status, u"active"_s);
  EXPECT_EQ(fresh.salaryCurrency, u"usd"_s);
  EXPECT_TRUE(fresh.salaryFrequency.isEmpty());

  const StaffRecord record = staffMap(json(
      R"({"name":"ليلى","phone":null,"status":"inactive","base_salary":300.5,"salary_currency":"syp",
          "salary_frequency":"week","start_date":"2024-01-02","notes":"n","specialty":"كهرباء سيارات"})"));
  // A numeric salary becomes the text "300.5", and a null phone becomes a null string.
  const EmployeeDraft edited = employeeDraftOf(record, u"usd"_s);
  EXPECT_EQ(edited.name, u"ليلى"_s);
  EXPECT_EQ(edited.phone, QString());
  EXPECT_EQ(edited.status, u"inactive"_s);
  EXPECT_EQ(edited.baseSalary, u"300.5"_s);
  EXPECT_EQ(edited.salaryCurrency, u"syp"_s);
  EXPECT_EQ(edited.salaryFrequency, u"week"_s);
  EXPECT_EQ(edited.startDate, u"2024-01-02"_s);
  EXPECT_EQ(edited.specialty, u"كهرباء سيارات"_s);

  // A record without a status or currency gets the same defaults as a new draft.
  const EmployeeDraft bare = employeeDraftOf(StaffRecord{{u"name"_s, u"x"_s}}, u"syp"_s);
  EXPECT_EQ(bare.status, u"active"_s);
  EXPECT_EQ(bare.salaryCurrency, u"syp"_s);
}

TEST(StaffRulesTest, StatusSwitchAsksForTheOtherStatusWithTheRowsVersion) {
  const StaffRecord inactive{{u"status"_s, u"inactive"_s}, {u"version"_s, 4}};
  // Only inactive switches to active; active, probation and an empty status all switch to
  // inactive. The version is copied as sent, whether it is a number or a string.
  EXPECT_EQ(employeeToggleBody(inactive), (QJsonObject{{u"status"_s, u"active"_s}, {u"version"_s, 4}}));
  for (const char* status : {"active", "probation", ""}) {
    const StaffRecord row{{u"status"_s, QString::fromUtf8(status)}, {u"version"_s, u"9"_s}};
    EXPECT_EQ(employeeToggleBody(row), (QJsonObject{{u"status"_s, u"inactive"_s}, {u"version"_s, u"9"_s}}))
        << status;
  }
}

TEST(StaffRulesTest, SpecialtyChoicesKeepTheSelectedOneSorted) {
  // Blank entries and duplicates are dropped and the rest sorted. The selected specialty is added
  // when it is missing, and null gives an empty list.
  EXPECT_EQ(specialtyOptions(json(R"(["ميكانيك","كهرباء سيارات","ميكانيك",""," "])"), QString()),
            (QStringList{u"كهرباء سيارات"_s, u"ميكانيك"_s}));
  EXPECT_EQ(specialtyOptions(json("[]"), u"تكييف سيارات"_s), (QStringList{u"تكييف سيارات"_s}));
  EXPECT_EQ(specialtyOptions(json(R"(["ميكانيك"])"), u"تكييف سيارات"_s),
            (QStringList{u"تكييف سيارات"_s, u"ميكانيك"_s}));
  EXPECT_EQ(specialtyOptions(json("null"), QString()), QStringList());
}

TEST(StaffRulesTest, CountsByStatusAndTheirSum) {
  const QJsonValue counts =
      json(R"([{"status":"active","count":"3"},{"status":"inactive","count":2},{"status":"x"}])");
  // Without a status, the counts of all rows are summed, a numeric string included, while a row
  // with no count adds nothing. With a status, only that status counts, and an absent one gives 0.
  EXPECT_EQ(employeeCount(counts), 5);
  EXPECT_EQ(employeeCount(counts, u"active"_s), 3);
  EXPECT_EQ(employeeCount(counts, u"inactive"_s), 2);
  EXPECT_EQ(employeeCount(counts, u"probation"_s), 0);
  EXPECT_EQ(employeeCount(json("null")), 0);
}

}  // namespace
}  // namespace kivo
