// The payment rules without widgets: the payments filter checks, the saved bodies (period dates null
// without a period, the key only on a new payment, the reason trimmed), the operation key, the lines of
// an audit entry and the paths.
#include "features/employees/payroll_rules.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include "core/utils/app_formatters.h"
#include "features/employees/staff_rules.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using namespace PayrollRules;

// Covers year and month together. A blank year is fine only when no month is set, and whitespace
// counts as blank. Years from 1900 to 2200 inclusive pass, and Arabic-Indic digits are accepted.
// The year must be exactly four digits: "02024" fails although its value is 2024, as do a sign, a
// decimal part or a letter.
TEST(PayrollRulesTest, YearError) {
  struct Case {
    QString year;
    QString month;
    std::optional<QString> expected;
  };
  const QString invalid = u"سنة غير صالحة"_s;
  const Case cases[] = {
      {u""_s, u""_s, std::nullopt},       {u"  "_s, u""_s, std::nullopt},   {u""_s, u"3"_s, u"حدد السنة"_s},
      {u" "_s, u"12"_s, u"حدد السنة"_s},  {u"1900"_s, u""_s, std::nullopt}, {u"2200"_s, u"1"_s, std::nullopt},
      {u" 2024 "_s, u""_s, std::nullopt}, {u"٢٠٢٤"_s, u""_s, std::nullopt}, {u"1899"_s, u""_s, invalid},
      {u"2201"_s, u""_s, invalid},        {u"202"_s, u""_s, invalid},       {u"2024.0"_s, u""_s, invalid},
      {u"-2024"_s, u""_s, invalid},       {u"20x4"_s, u"5"_s, invalid},     {u"02024"_s, u""_s, invalid},
  };
  // The year is streamed into each failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(yearError(c.year, c.month), c.expected) << c.year.toStdString();
}

TEST(PayrollRulesTest, MonthFillsOnlyABlankYear) {
  // A blank year, including one of spaces, takes the year passed in once a month is chosen.
  EXPECT_EQ(yearAfterMonthChosen(u""_s, u"4"_s, 2026), u"2026"_s);
  EXPECT_EQ(yearAfterMonthChosen(u"  "_s, u"4"_s, 2026), u"2026"_s);
  // A year already entered is kept.
  EXPECT_EQ(yearAfterMonthChosen(u"2020"_s, u"4"_s, 2026), u"2020"_s);
  // "الكل" chosen again leaves the year alone.
  EXPECT_EQ(yearAfterMonthChosen(u""_s, u""_s, 2026), u""_s);
}

TEST(PayrollRulesTest, RangeAndAppliedFilter) {
  // The end must not come before the start. Equal dates pass, and a missing date on either side
  // means no range check.
  EXPECT_EQ(rangeError({u"2024-05-10"_s, u"2024-05-01"_s, {}, {}, {}}), u"تاريخ النهاية قبل البداية"_s);
  EXPECT_EQ(rangeError({u"2024-05-01"_s, u"2024-05-10"_s, {}, {}, {}}), std::nullopt);
  EXPECT_EQ(rangeError({u"2024-05-01"_s, u"2024-05-01"_s, {}, {}, {}}), std::nullopt);
  EXPECT_EQ(rangeError({u"2024-05-10"_s, u""_s, {}, {}, {}}), std::nullopt);
  EXPECT_EQ(rangeError({u""_s, u"2024-05-01"_s, {}, {}, {}}), std::nullopt);
  // Trimmed before they are compared: a leading space must not sort an earlier end first.
  EXPECT_EQ(rangeError({u" 2024-05-10"_s, u"2024-05-01 "_s, {}, {}, {}}), u"تاريخ النهاية قبل البداية"_s);

  // applied() trims each text field and leaves the values otherwise as entered.
  const PaymentFilter edited{u" 2024-05-01 "_s, u"2024-05-10 "_s, u"advance"_s, u"5"_s, u" 2024"_s};
  EXPECT_EQ(applied(edited),
            (PaymentFilter{u"2024-05-01"_s, u"2024-05-10"_s, u"advance"_s, u"5"_s, u"2024"_s}));
}

// Padded fields, with the amount in Arabic-Indic digits and a decimal comma; only the period
// varies between calls.
PaymentValues values(const QString& period) {
  return {u" ١٢٥٠,٥ "_s,    u"usd"_s,    u"advance"_s,       period, u" 2024-03-01 "_s, u"2024-03-31 "_s,
          u"2024-04-02 "_s, u" نقداً "_s, u"  دفعة نيسان  "_s};
}

TEST(PayrollRulesTest, Bodies) {
  const QJsonObject month = newPaymentBody(values(u"month"_s), u"00ff"_s);
  // Every text is trimmed, "١٢٥٠,٥" becomes "1250.5", and the key is added exactly as given.
  EXPECT_EQ(month, QJsonDocument::fromJson(R"({"amount":"1250.5","currency":"usd","payment_type":"advance",
      "period_type":"month","period_start":"2024-03-01","period_end":"2024-03-31","payment_date":"2024-04-02",
      "payment_method":"نقداً","notes":"دفعة نيسان","request_key":"00ff"})")
                       .object());

  // Without a period the dates go as null whatever the hidden fields still hold.
  const QJsonObject none = paymentBody(values(u"none"_s));
  EXPECT_TRUE(none.value(u"period_start"_s).isNull());
  EXPECT_TRUE(none.value(u"period_end"_s).isNull());
  // The period dates are present as JSON null, not left out of the body.
  EXPECT_TRUE(none.contains(u"period_start"_s));
  EXPECT_EQ(none.value(u"period_type"_s), u"none"_s);
  // paymentBody adds no key; only newPaymentBody does.
  EXPECT_FALSE(none.contains(u"request_key"_s));

  // A correction carries the version as given and the trimmed reason; under custom the period
  // dates are kept.
  const QJsonObject correction = correctionBody(values(u"custom"_s), QJsonValue(3), u"  خطأ في المبلغ "_s);
  EXPECT_EQ(correction.value(u"version"_s), QJsonValue(3));
  EXPECT_EQ(correction.value(u"reason"_s), u"خطأ في المبلغ"_s);
  EXPECT_EQ(correction.value(u"period_end"_s), u"2024-03-31"_s);
  EXPECT_FALSE(correction.contains(u"request_key"_s));
}

TEST(PayrollRulesTest, RequestKeyIsFreshLowercaseHex) {
  const QRegularExpression shape(u"^[0-9a-f]{32}$"_s);
  QSet<QString> seen;
  // Sixty-four keys must all have the shape and all differ; the last check fails on any repeat.
  for (int i = 0; i < 64; ++i) {
    const QString key = newRequestKey();
    EXPECT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 64);
}

TEST(PayrollRulesTest, ReasonNeedsFiveCharactersAfterTrimming) {
  const QString error = u"اكتب خمسة أحرف على الأقل"_s;
  // Inner spaces count toward the five characters: three letters, a space and a letter pass.
  EXPECT_EQ(reasonError(u"خطأ ب"_s), std::nullopt);
  EXPECT_EQ(reasonError(u"أربع"_s), error);
  EXPECT_EQ(reasonError(u"   أربع   "_s), error);
  EXPECT_EQ(reasonError(u"خمسةا"_s), std::nullopt);
  // Empty text fails, the same as too few characters.
  EXPECT_EQ(reasonError(u""_s), error);
}

TEST(PayrollRulesTest, AuditLines) {
  const auto entry = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
  const QString syp = staffMoney(u"150000"_s, u"syp"_s);
  const QString usd = staffMoney(u"40"_s, u"usd"_s);

  // A creation has no amount before it.
  const AuditLines created = auditLines(entry(R"({"action":"created","actor_name":"مدير الورشة",
      "occurred_at":"2024-05-02T09:30:00","after_data":{"amount":"150000","currency":"syp","status":"active"}})"));
  // The heading is the action's label, a dash, then the actor.
  EXPECT_EQ(created.heading, u"تسجيل الدفعة — مدير الورشة"_s);
  // For a creation the details are the date-time, the recorded amount and the status, with no
  // previous amount.
  EXPECT_EQ(created.details(), (QStringList{AppFormatters::dateTime(u"2024-05-02T09:30:00"_s),
                                            u"المبلغ المسجل: "_s + syp, u"الحالة: مسجلة"_s}));

  const AuditLines updated =
      auditLines(entry(R"({"action":"updated","actor_name":"سعاد","occurred_at":"2024-05-03",
      "before_data":{"amount":"150000","currency":"syp"},"after_data":{"amount":40,"currency":"usd","status":"active"},
      "reason":"  العملة خاطئة "})"));
  EXPECT_EQ(updated.heading, u"تصحيح الدفعة — سعاد"_s);
  EXPECT_EQ(updated.previous, u"المبلغ السابق: "_s + syp);
  // The amount is read even when after_data gives it as a number rather than a string.
  EXPECT_EQ(updated.recorded, u"المبلغ المسجل: "_s + usd);
  EXPECT_EQ(updated.reason, u"السبب: العملة خاطئة"_s);
  // Date, previous, recorded, status and reason make five lines.
  EXPECT_EQ(updated.details().size(), 5);

  const AuditLines cancelled = auditLines(entry(R"({"action":"cancelled","actor_name":"سعاد",
      "before_data":null,"after_data":{"amount":"150000","currency":"syp","status":"cancelled"},"reason":""})"));
  EXPECT_EQ(cancelled.heading, u"إلغاء الدفعة — سعاد"_s);
  EXPECT_EQ(cancelled.previous, std::nullopt) << "before_data that is not a map gives no line";
  EXPECT_EQ(cancelled.status, u"الحالة: ملغاة"_s);
  // An empty reason gives no reason line.
  EXPECT_EQ(cancelled.reason, std::nullopt);

  // An action without a label names the actor alone.
  EXPECT_EQ(auditLines(entry(R"({"action":"restored","actor_name":"سعاد","after_data":{}})")).heading,
            u"سعاد"_s);
}

TEST(PayrollRulesTest, PathsKeepTheIdInOneSegment) {
  // The id may be a number or a string.
  EXPECT_EQ(paymentsPath(QJsonValue(7)), u"/employees/7/payments"_s);
  EXPECT_EQ(paymentPath(QJsonValue(u"12"_s)), u"/employee-payments/12"_s);
  EXPECT_EQ(auditPath(QJsonValue(12)), u"/employee-payments/12/audit"_s);
  EXPECT_EQ(cancelPath(QJsonValue(12)), u"/employee-payments/12/cancel"_s);
  // The id is percent-encoded so it stays one path segment: slashes and the question mark are
  // escaped, and the dots stay as they are.
  EXPECT_EQ(paymentPath(QJsonValue(u"1/../../x?y"_s)), u"/employee-payments/1%2F..%2F..%2Fx%3Fy"_s);
}

}  // namespace
}  // namespace kivo
