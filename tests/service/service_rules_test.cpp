// Pure rules of the service: exact money, job rules, normalisation of what people type, the JSON
// writer of long lists, and how database failures are told apart.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>

#include "core/json_writer.h"
#include "core/money.h"
#include "core/text.h"
#include "db/database.h"
#include "domain/job_access.h"
#include "domain/workshops.h"

namespace {

using kivo::service::Currency;
using kivo::service::Money;

// Each case is either the exact amount in minor units (cents for USD, whole units for SYP) or a
// refusal; nothing is ever rounded.
TEST(Money, ParsesNumbersAndTextsExactly) {
  struct Case {
    QJsonValue input;
    Currency currency;
    std::optional<qint64> minor;
  };
  // Arabic-Indic digits, the Arabic decimal mark and a comma are all read as a number, surrounding
  // spaces are trimmed, and ".5" and "7." are accepted as 50 and 700 cents.
  const Case cases[] = {
      {QJsonValue(QStringLiteral("12.5")), Currency::Usd, 1250},
      {QJsonValue(12.5), Currency::Usd, 1250},
      {QJsonValue(0.1), Currency::Usd, 10},
      {QJsonValue(1.005), Currency::Usd, std::nullopt},  // prints as 1.005: more decimals than cents
      {QJsonValue(QStringLiteral("2.675")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("2.674")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("-2.675")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("-0.004")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("١٥٠")), Currency::Syp, 150},
      {QJsonValue(QStringLiteral("١٢٫٥")), Currency::Usd, 1250},
      {QJsonValue(QStringLiteral("12,5")), Currency::Usd, 1250},
      {QJsonValue(QStringLiteral(" 1500 ")), Currency::Syp, 1500},
      {QJsonValue(QStringLiteral("1500.5")), Currency::Syp, std::nullopt},  // refused, never rounded
      {QJsonValue(QStringLiteral("1500.49")), Currency::Syp, std::nullopt},
      {QJsonValue(QStringLiteral(".5")), Currency::Usd, 50},
      {QJsonValue(QStringLiteral("7.")), Currency::Usd, 700},
      {QJsonValue(123456789012345.0), Currency::Syp, std::nullopt},  // more than 13 integer digits
      {QJsonValue(QStringLiteral("1.2.3")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("12a")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("-")), Currency::Usd, std::nullopt},
      {QJsonValue(QStringLiteral("1e3")), Currency::Usd, std::nullopt},
      {QJsonValue(true), Currency::Usd, std::nullopt},
      {QJsonValue(), Currency::Usd, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toVariant().toString().toStdString());
    const auto m = Money::parse(c.input, c.currency);
    // ASSERT because reading *c.minor below is valid only when both sides agree that a value
    // exists.
    ASSERT_EQ(m.has_value(), c.minor.has_value());
    if (m) {
      EXPECT_EQ(m->minor(), *c.minor);
    }
  }
}

TEST(Money, PrintsWithTheCurrencyDecimalsAndNeverMixesCurrencies) {
  EXPECT_EQ(Money(Currency::Usd, 1250).toText(), QStringLiteral("12.50"));
  // USD always prints two decimals: -5 cents becomes "-0.05".
  EXPECT_EQ(Money(Currency::Usd, -5).toText(), QStringLiteral("-0.05"));
  EXPECT_EQ(Money(Currency::Usd, 0).toText(), QStringLiteral("0.00"));
  EXPECT_EQ(Money(Currency::Syp, 1500).toText(), QStringLiteral("1500"));
  // The smallest qint64 must print in full.
  EXPECT_EQ(Money(Currency::Syp, std::numeric_limits<qint64>::min()).toText(),
            QStringLiteral("-9223372036854775808"));
  EXPECT_EQ((Money(Currency::Usd, 10) + Money(Currency::Usd, 5)).minor(), 15);
  // Adding or comparing amounts in different currencies throws CurrencyMismatch instead of
  // producing a number.
  EXPECT_THROW((void)(Money(Currency::Usd, 10) + Money(Currency::Syp, 5)), kivo::service::CurrencyMismatch);
  EXPECT_THROW((void)Money(Currency::Usd, 10).lessThan(Money(Currency::Syp, 5)),
               kivo::service::CurrencyMismatch);
}

TEST(JobRules, OpenAndMutateFollowTheJobTable) {
  namespace jobs = kivo::service::jobs;
  struct Case {
    QString job;
    QString path;
    bool open;
    bool mutate;
  };
  // Jobs are trimmed before lookup, and a path matches a rule only by whole segment: "/customers"
  // is allowed while "/customersx" is not, and "/settings" is open to the employee while
  // "/settings/branches" is not.
  const Case cases[] = {
      {QStringLiteral(" مدير "), QStringLiteral("/platform/x"), true, true},
      {QStringLiteral("محاسب"), QStringLiteral("/employees"), true, false},
      {QStringLiteral("محاسب"), QStringLiteral("/reports"), true, false},
      {QStringLiteral("محاسب"), QStringLiteral("/roadside"), false, false},
      {QStringLiteral("محاسب"), QStringLiteral("/invoices/5"), true, true},
      {QStringLiteral("فني"), QStringLiteral("/products"), true, false},
      {QStringLiteral("فني"), QStringLiteral("/maintenance-orders/3/services"), true, true},
      {QStringLiteral("موظف"), QStringLiteral("/settings"), true, false},
      {QStringLiteral("موظف"), QStringLiteral("/settings/branches"), false, false},
      {QStringLiteral("موظف"), QStringLiteral("/customers"), true, true},
      {QStringLiteral("موظف"), QStringLiteral("/customersx"), false, false},
      {QStringLiteral(""), QStringLiteral("/services"), true, false},  // unknown job is the technician
      {QStringLiteral("boss"), QStringLiteral("/invoices"), false, false},
      {QStringLiteral("فني"), QStringLiteral("/branches"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.job + u' ' + c.path).toStdString());
    EXPECT_EQ(jobs::canOpen(c.job, c.path), c.open);
    EXPECT_EQ(jobs::canMutate(c.job, c.path), c.mutate);
  }
  EXPECT_EQ(jobs::normalize(QStringLiteral("مدير ")), jobs::kManager);
  // An unknown job word such as "admin" normalises to the technician, the same as the empty job in
  // the table.
  EXPECT_EQ(jobs::normalize(QStringLiteral("admin")), jobs::kTechnician);
}

TEST(TypedText, NormalisesPlatesPhonesAndCodes) {
  namespace text = kivo::service::text;
  // Plate keys convert Arabic-Indic digits, drop separators and spaces, and upper-case letters.
  EXPECT_EQ(text::plateKey(QStringLiteral("١٢٣-٤٥٦")), QStringLiteral("123456"));
  EXPECT_EQ(text::plateKey(QStringLiteral(" ab 12 ")), QStringLiteral("AB12"));
  // The +963 and 00963 prefixes and a leading 0 are stripped to the same nine digits, while
  // "9631234567" is left as it is.
  EXPECT_EQ(text::phoneKey(QStringLiteral("+963 944 123 456")), QStringLiteral("944123456"));
  EXPECT_EQ(text::phoneKey(QStringLiteral("00963944123456")), QStringLiteral("944123456"));
  EXPECT_EQ(text::phoneKey(QStringLiteral("٠٩٤٤١٢٣٤٥٦")), QStringLiteral("944123456"));
  EXPECT_EQ(text::phoneKey(QStringLiteral("9631234567")), QStringLiteral("9631234567"));
  // A valid slug uses ASCII letters, digits and hyphens, is longer than one character and does not
  // start with a hyphen.
  EXPECT_TRUE(text::isValidSlug(QStringLiteral("alsham-2")));
  EXPECT_FALSE(text::isValidSlug(QStringLiteral("a")));
  EXPECT_FALSE(text::isValidSlug(QStringLiteral("-alsham")));
  EXPECT_FALSE(text::isValidSlug(QStringLiteral("ال-شام")));
  EXPECT_FALSE(text::isValidSlug(QStringLiteral("al sham")));
}

TEST(Subscription, EffectiveStatusFollowsTheWorkshopCalendar) {
  using kivo::service::workshops::effectiveSubscriptionStatus;
  const QDate today(2026, 3, 3);
  const auto s = [&](const char* status, const char* start, const char* end) {
    return effectiveSubscriptionStatus(QString::fromLatin1(status), QString::fromLatin1(start),
                                       QString::fromLatin1(end), today);
  };
  // Both ends of the subscription window are inclusive, and a start after today gives "scheduled".
  EXPECT_EQ(s("active", "2026-01-01", "2026-03-03"), QStringLiteral("active"));  // the last day still counts
  EXPECT_EQ(s("active", "2026-01-01", "2026-03-02"), QStringLiteral("expired"));
  EXPECT_EQ(s("active", "2026-03-04", "2026-12-31"), QStringLiteral("scheduled"));
  // A cancelled subscription stays cancelled whatever its dates, and empty fields give "none".
  EXPECT_EQ(s("cancelled", "2026-01-01", "2026-12-31"), QStringLiteral("cancelled"));
  EXPECT_EQ(s("", "", ""), QStringLiteral("none"));
  EXPECT_FALSE(kivo::service::workshops::subscriptionAllowsChanges(QStringLiteral("expired")));
  EXPECT_TRUE(kivo::service::workshops::subscriptionAllowsChanges(QStringLiteral("scheduled")));
}

// The writer must produce exactly the compact bytes Qt produces for the same array, including
// escapes, control characters, characters outside the BMP, Arabic text and lone surrogates.
TEST(JsonWriter, WritesTheBytesQtWrites) {
  const QString texts[] = {
      QString(),
      QStringLiteral("أحمد درويش"),
      QStringLiteral("quote \" backslash \\ slash / tab \t newline \n cr \r"),
      QStringLiteral("controls \x01 \x08 \x0c \x1f del \x7f"),
      QStringLiteral("emoji 😀 and ١٢٣ and é"),
      QString(QChar(0xd800)) + QStringLiteral(" lone surrogates ") + QChar(0xdc00),
  };
  for (const QString& t : texts) {
    SCOPED_TRACE(t.toStdString());
    std::string out;
    kivo::service::json::Writer w(out);
    w.beginArray();
    w.beginObject();
    w.key("a_text").text(t);
    // An integer too large in magnitude for a double to hold exactly must come out the same as Qt
    // writes it.
    w.key("b").integer(-9007199254740993LL);
    w.key("c").boolean(false);
    w.key("d").null();
    w.key("e").beginArray();
    w.endArray();
    w.endObject();
    w.integer(0);
    w.endArray();
    // QJsonObject keeps its keys sorted, so the keys are named in alphabetical order to match the
    // order in which the writer emits them.
    const QJsonArray expected{QJsonObject{{QStringLiteral("a_text"), t},
                                          {QStringLiteral("b"), qint64(-9007199254740993LL)},
                                          {QStringLiteral("c"), false},
                                          {QStringLiteral("d"), QJsonValue(QJsonValue::Null)},
                                          {QStringLiteral("e"), QJsonArray()}},
                              0};
    EXPECT_EQ(out, QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString());
  }
}

// SQLite reports every failed step as a "connection" error; a refused row must still read as the
// constraint it broke, and the connection must stay in use.
TEST(DatabaseErrors, SqliteConstraintFailuresAreNotLostConnections) {
  namespace db = kivo::service::db;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString why;
  auto database = db::Database::open("sqlite://" + dir.filePath(QStringLiteral("k.db")).toStdString(), &why);
  ASSERT_TRUE(database) << why.toStdString();
  // local() hands out the connection object checked again at the end.
  db::Db& d = database->local();
  d.execRaw(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY, code TEXT UNIQUE)"));
  d.execRaw(
      QStringLiteral("CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id))"));
  d.exec(QStringLiteral("INSERT INTO parent (id, code) VALUES (1, 'a')"));
  d.exec(QStringLiteral("INSERT INTO child (id, parent_id) VALUES (1, 1)"));
  // A statement that unexpectedly succeeds reports Other, so it fails the comparison just as a
  // wrong kind would.
  const auto kindOf = [&](const QString& sql) {
    try {
      d.exec(sql);
    } catch (const db::DbError& e) {
      return e.kind();
    }
    return db::ErrorKind::Other;
  };
  EXPECT_EQ(kindOf(QStringLiteral("INSERT INTO parent (id, code) VALUES (2, 'a')")), db::ErrorKind::Unique);
  // A duplicate primary key also counts as a unique violation.
  EXPECT_EQ(kindOf(QStringLiteral("INSERT INTO parent (id, code) VALUES (1, 'b')")), db::ErrorKind::Unique);
  // This refusal requires SQLite foreign-key enforcement, which is off unless the connection turns
  // it on.
  EXPECT_EQ(kindOf(QStringLiteral("DELETE FROM parent WHERE id = 1")), db::ErrorKind::ForeignKey);
  EXPECT_EQ(kindOf(QStringLiteral("INSERT INTO child (id, parent_id) VALUES (2, 7)")),
            db::ErrorKind::ForeignKey);
  // After four refused statements the same connection must still be usable and still be the one
  // handed out.
  EXPECT_TRUE(d.usable());
  EXPECT_EQ(&database->local(), &d);
  // The connection is given back before the database object goes out of scope, in the same order
  // as the fixture's destructor.
  database->releaseLocal();
}

}  // namespace
