// Expenses and the cashbox, on each database engine: an expense and its cashbox entry written together
// (and neither when the entry cannot be written), refused bodies, cancellation reversing the entry, the
// cashbox of one workshop day, the day and running figures per currency, and the workshop's calendar
// day turning at midnight UTC+3.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/api_error.h"
#include "core/clock.h"
#include "db/database.h"
#include "domain/cashbox_figures.h"
#include "domain/expenses.h"
#include "domain/job_access.h"
#include "domain/ledger/cashbox.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace {

using kivo::service::ApiError;
using kivo::service::Currency;
using kivo::service::Money;
using kivo::service::SystemAccess;
using kivo::service::TenantScope;
using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace clock = kivo::service::clock;
namespace jobs = kivo::service::jobs;
namespace ledger = kivo::service::ledger;
namespace expenses = kivo::service::expenses;
namespace figures = kivo::service::cashbox_figures;

// Builds an expense POST body. The amount is a QJsonValue so tests can send text (including an
// Arabic decimal separator) or plain numbers.
QJsonObject expense(const QString& date, const QString& category, const QJsonValue& amount) {
  return {{QStringLiteral("expense_date"), date},
          {QStringLiteral("category"), category},
          {QStringLiteral("amount"), amount},
          {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
          {QStringLiteral("description"), QStringLiteral("فاتورة الشهر")}};
}

// A workshop in dollars with its manager signed in.
class ExpensesCashbox : public ::testing::Test {
 protected:
  // The workshop is created in usd. scope is a manager tenant scope used to call expenses::cancel,
  // ledger posting and the cashbox figures directly, without going through HTTP.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    c = f.client();
    w = f.createWorkshop(QStringLiteral("cedar"), QStringLiteral("usd"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    scope.emplace(SystemAccess::tenant(w.id, w.id, w.manager().id, jobs::kManager));
  }

  // Counts rows across the whole table, for every workshop. The table name is spliced into the SQL
  // and is only ever passed as a literal here.
  qint64 count(const char* table) {
    return f.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)))
        ->integer(QStringLiteral("n"));
  }

  QJsonArray cashbox(const std::string& date) { return c.get("/cashbox?date=" + date, token).list(); }

  ServiceFixture f;
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  QString token;
  // Held in an optional because the scope needs w.id, which exists only after createWorkshop.
  std::optional<TenantScope> scope;
};

TEST_F(ExpensesCashbox, AnExpenseIsPaidOutOfTheCashboxOnItsDate) {
  // "45٫5" uses the Arabic decimal separator. It is read as 45.5 and shown as "45.50" in the
  // workshop's usd.
  ApiReply r =
      c.post("/expenses",
             expense(QStringLiteral("2026-12-10"), QStringLiteral("كهرباء"), QStringLiteral("45٫5")), token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject e = r.data();
  EXPECT_EQ(e.value(QStringLiteral("expense_date")).toString(), QStringLiteral("2026-12-10"));
  EXPECT_EQ(e.value(QStringLiteral("category")).toString(), QStringLiteral("كهرباء"));
  EXPECT_EQ(e.value(QStringLiteral("amount")).toString(), QStringLiteral("45.50"));
  EXPECT_EQ(e.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_EQ(e.value(QStringLiteral("payment_method")).toString(), QStringLiteral("نقداً"));
  EXPECT_EQ(e.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
  // An expense not tied to an employee payment must still carry these keys, set to null.
  // contains() is checked because a missing key reads as undefined, not null.
  for (const char* key : {"employee_payment_id", "employee_name", "employee_payment_status"}) {
    EXPECT_TRUE(e.contains(QLatin1String(key)) && e.value(QLatin1String(key)).isNull()) << key;
  }

  // A later-dated expense comes first; a blank date is today in the workshop's calendar.
  const QDate before = clock::workshopToday();
  r = c.post("/expenses", expense(QString(), QStringLiteral("ضيافة"), 3), token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QString today = r.data().value(QStringLiteral("expense_date")).toString();
  EXPECT_TRUE(today == clock::dateText(before) || today == clock::dateText(clock::workshopToday()))
      << today.toStdString();
  const QJsonArray list = c.get("/expenses", token).list();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].toObject().value(QStringLiteral("category")).toString(), QStringLiteral("ضيافة"));
  // The older expense, listed second, is exactly the reply from its creation.
  EXPECT_EQ(list[1].toObject(), e);

  // Each expense's entry is on its own day: out, its category and amount, pointing at it.
  const QJsonArray day = cashbox("2026-12-10");
  ASSERT_EQ(day.size(), 1);
  const QJsonObject entry = day[0].toObject();
  EXPECT_EQ(entry.value(QStringLiteral("direction")).toString(), QStringLiteral("out"));
  EXPECT_EQ(entry.value(QStringLiteral("category")).toString(), QStringLiteral("كهرباء"));
  EXPECT_EQ(entry.value(QStringLiteral("amount")).toString(), QStringLiteral("45.50"));
  EXPECT_EQ(entry.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_EQ(entry.value(QStringLiteral("entry_date")).toString(), QStringLiteral("2026-12-10"));
  EXPECT_EQ(entry.value(QStringLiteral("source_type")).toString(), QStringLiteral("expense"));
  // source_type and source_id tie the entry to the expense that caused it.
  EXPECT_EQ(entry.value(QStringLiteral("source_id")).toInteger(), e.value(QStringLiteral("id")).toInteger());
  EXPECT_TRUE(entry.value(QStringLiteral("reverses_id")).isNull());
  // Nothing lands on the following day: the entry sits on expense_date only.
  EXPECT_TRUE(cashbox("2026-12-11").isEmpty());
  // Without a date the cashbox is today's.
  const QJsonArray now = c.get("/cashbox", token).list();
  ASSERT_EQ(now.size(), 1);
  // Only the blank-dated expense is in today's cashbox; the 2026-12-10 entry stays on its own day.
  EXPECT_EQ(now[0].toObject().value(QStringLiteral("category")).toString(), QStringLiteral("ضيافة"));
  EXPECT_LEDGER_CONSISTENT(f.db());
}

TEST_F(ExpensesCashbox, RefusedExpensesNameTheFieldAndWriteNothing) {
  const QJsonObject good =
      expense(QStringLiteral("2026-12-10"), QStringLiteral("إيجار"), QStringLiteral("300"));
  // Refused amounts are missing, zero, negative, three decimals in usd, and words. Refused dates
  // have a bad month, a bad day, another order of parts, or a time attached.
  const struct {
    QJsonObject body;
    const char* field;
  } cases[] = {
      {with(good, QStringLiteral("category"), QJsonValue()), "category"},
      {with(good, QStringLiteral("category"), QStringLiteral("   ")), "category"},
      {with(good, QStringLiteral("amount"), QJsonValue()), "amount"},
      {with(good, QStringLiteral("amount"), QStringLiteral("0")), "amount"},
      {with(good, QStringLiteral("amount"), QStringLiteral("-3")), "amount"},
      {with(good, QStringLiteral("amount"), QStringLiteral("1.234")), "amount"},
      {with(good, QStringLiteral("amount"), QStringLiteral("عشرة")), "amount"},
      {with(good, QStringLiteral("expense_date"), QStringLiteral("2026-13-01")), "expense_date"},
      {with(good, QStringLiteral("expense_date"), QStringLiteral("2026-02-30")), "expense_date"},
      {with(good, QStringLiteral("expense_date"), QStringLiteral("10/12/2026")), "expense_date"},
      {with(good, QStringLiteral("expense_date"), QStringLiteral("2026-12-10T10:00:00Z")), "expense_date"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.field);
    expectRefused(c.post("/expenses", tc.body, token), 422, tc.field);
  }
  // The cashbox date parameter is read as strictly as an expense date.
  expectRefused(c.get("/cashbox?date=yesterday", token), 422, "date");
  // These counts cover every workshop, so no refused body left a row anywhere.
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("cashbox_entries"), 0);

  // Pounds take no fractions.
  const SeededWorkshop pounds = f.createWorkshop(QStringLiteral("pounds"));
  expectRefused(c.post("/expenses", with(good, QStringLiteral("amount"), QStringLiteral("12.5")),
                       f.signIn(pounds, jobs::kManager)),
                422, "amount");
}

TEST_F(ExpensesCashbox, JobsAndBranches) {
  ASSERT_EQ(
      c.post("/expenses", expense(QStringLiteral("2026-12-10"), QStringLiteral("إيجار"), 300), token).status,
      200);
  // Each row is a job, a method, a route and whether the job may use it. GETs carry the date;
  // POSTs send a 2 ضيافة expense.
  const struct {
    QString job;
    bool post;
    const char* route;
    bool allowed;
  } cases[] = {
      {jobs::kAccountant, false, "/expenses", true}, {jobs::kAccountant, true, "/expenses", true},
      {jobs::kAccountant, false, "/cashbox", true},  {jobs::kTechnician, false, "/expenses", false},
      {jobs::kTechnician, false, "/cashbox", false}, {jobs::kEmployee, true, "/expenses", false},
      {jobs::kEmployee, false, "/cashbox", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.job.toStdString() + " " + tc.route);
    const QString t = f.signIn(w, tc.job);
    const ApiReply r =
        tc.post ? c.post(tc.route, expense(QStringLiteral("2026-12-10"), QStringLiteral("ضيافة"), 2), t)
                : c.get(std::string(tc.route) + "?date=2026-12-10", t);
    if (tc.allowed) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      expectRefused(r, 403);
    }
  }
  // Another workshop sees none of it.
  const QString other = f.signIn(f.createWorkshop(QStringLiteral("pine")), jobs::kManager);
  EXPECT_TRUE(c.get("/expenses", other).list().isEmpty());
  EXPECT_TRUE(c.get("/cashbox?date=2026-12-10", other).list().isEmpty());
  // The manager's day now holds two entries, the manager's 300 and the accountant's 2.
  EXPECT_EQ(cashbox("2026-12-10").size(), 2);
}

TEST_F(ExpensesCashbox, AnExpenseWhoseEntryFailsLeavesNothing) {
  // The cashbox refuses every entry, as a failing statement would.
  if (f.db().engine() == kivo::service::db::Engine::Sqlite) {
    f.db().execRaw(
        QStringLiteral("CREATE TRIGGER refuse_cashbox BEFORE INSERT ON cashbox_entries BEGIN SELECT "
                       "RAISE(ABORT, 'refused'); END"));
  } else {
    f.db().execRaw(
        QStringLiteral("CREATE FUNCTION refuse_cashbox() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                       "'refused'; END $$ LANGUAGE plpgsql"));
    f.db().execRaw(
        QStringLiteral("CREATE TRIGGER refuse_cashbox BEFORE INSERT ON cashbox_entries FOR EACH ROW "
                       "EXECUTE FUNCTION refuse_cashbox()"));
  }
  const ApiReply r =
      c.post("/expenses", expense(QStringLiteral("2026-12-10"), QStringLiteral("إيجار"), 300), token);
  // Only a failing status is required, not a particular code. Both tables stay empty, so the
  // expense row was rolled back along with its entry.
  EXPECT_FALSE(r.success()) << r.body;
  EXPECT_GE(r.status, 400) << r.body;
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("cashbox_entries"), 0);

  // PostgreSQL's DROP TRIGGER must name its table, and SQLite's must not.
  f.db().execRaw(f.db().engine() == kivo::service::db::Engine::Sqlite
                     ? QStringLiteral("DROP TRIGGER refuse_cashbox")
                     : QStringLiteral("DROP TRIGGER refuse_cashbox ON cashbox_entries"));
  // The same POST now succeeds, which shows the earlier failure came from the trigger alone.
  EXPECT_EQ(
      c.post("/expenses", expense(QStringLiteral("2026-12-10"), QStringLiteral("إيجار"), 300), token).status,
      200);
  EXPECT_EQ(count("expenses"), 1);
  EXPECT_EQ(count("cashbox_entries"), 1);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

TEST_F(ExpensesCashbox, CancellingAnExpenseReversesItsEntry) {
  const qint64 id =
      c.post("/expenses", expense(QStringLiteral("2026-12-10"), QStringLiteral("إيجار"), 300), token)
          .data()
          .value(QStringLiteral("id"))
          .toInteger();
  // Cancellation runs through the domain function inside a database transaction, using the manager
  // scope built in SetUp.
  f.db().transact([&] { expenses::cancel(f.db(), *scope, id); });
  const QJsonArray list = c.get("/expenses", token).list();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
  // The reversal is money back in, today, pointing at the original.
  const QJsonArray today = c.get("/cashbox", token).list();
  ASSERT_EQ(today.size(), 1);
  const QJsonObject reversal = today[0].toObject();
  EXPECT_EQ(reversal.value(QStringLiteral("direction")).toString(), QStringLiteral("in"));
  EXPECT_EQ(reversal.value(QStringLiteral("amount")).toString(), QStringLiteral("300.00"));
  // reverses_id is the id of the original entry on 2026-12-10.
  EXPECT_EQ(reversal.value(QStringLiteral("reverses_id")).toInteger(),
            cashbox("2026-12-10")[0].toObject().value(QStringLiteral("id")).toInteger());
  EXPECT_LEDGER_CONSISTENT(f.db());

  // Once only; another branch's expense is missing.
  const auto refusal = [&](qint64 expenseId, const TenantScope& s) -> int {
    try {
      f.db().transact([&] { expenses::cancel(f.db(), s, expenseId); });
    } catch (const ApiError& e) {
      return e.status();
    }
    return 200;
  };
  EXPECT_EQ(refusal(id, *scope), 409);
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("pine"));
  EXPECT_EQ(refusal(id, SystemAccess::tenant(other.id, other.id, other.manager().id, jobs::kManager)), 404);
  // Exactly two entries remain, the original and one reversal, so the two refused cancels wrote
  // nothing.
  EXPECT_EQ(count("cashbox_entries"), 2);
}

TEST_F(ExpensesCashbox, TheCheckerFindsAnExpenseOutOfStepWithTheCashbox) {
  c.post("/expenses", expense(QStringLiteral("2026-12-10"), QStringLiteral("إيجار"), 300), token);
  ASSERT_TRUE(kivo::test::ledgerConsistent(f.db()));
  // An entry lost, a second entry of the same expense, an active expense marked cancelled: each is found.
  const QString cases[] = {
      QStringLiteral("DELETE FROM cashbox_entries"),
      QStringLiteral("INSERT INTO cashbox_entries (workshop_id, entry_date, direction, category, currency, "
                     "amount_minor, source_type, source_id, created_at) SELECT workshop_id, entry_date, "
                     "direction, category, currency, amount_minor, source_type, source_id, created_at FROM "
                     "cashbox_entries"),
      QStringLiteral("UPDATE expenses SET status = 'cancelled'"),
      QStringLiteral("UPDATE cashbox_entries SET amount_minor = amount_minor + 1"),
  };
  for (const QString& breaking : cases) {
    SCOPED_TRACE(breaking.toStdString());
    // Broken inside a transaction that is then rolled back, so each case starts from the sound rows.
    try {
      f.db().transact([&] {
        f.db().exec(breaking);
        EXPECT_FALSE(kivo::test::ledgerConsistent(f.db()));
        // This exception is what rolls the transaction back, and the empty catch below absorbs it.
        throw std::runtime_error("undo");
      });
    } catch (const std::runtime_error&) {
    }
  }
}

TEST_F(ExpensesCashbox, DayAndRunningFiguresPerCurrency) {
  // Posts one cashbox entry straight through the ledger. The source is a customer payment with an
  // arbitrary id of 99; amounts are in minor units.
  const auto post = [&](ledger::cashbox::Direction d, Money amount, const char* date) {
    return ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
      return ledger::cashbox::post(
          tx, {d, QStringLiteral("حركة"), amount, ledger::cashbox::Source::CustomerPayment, 99,
               QDate::fromString(QLatin1String(date), Qt::ISODate)});
    });
  };
  using ledger::cashbox::Direction;
  // In usd, 10000 minor units is 100.00 and 2550 is 25.50, so the 9th nets 74.50.
  post(Direction::In, Money(Currency::Usd, 10000), "2026-12-09");
  post(Direction::Out, Money(Currency::Usd, 2550), "2026-12-09");
  post(Direction::In, Money(Currency::Usd, 500), "2026-12-10");
  post(Direction::Out, Money(Currency::Usd, 3000), "2026-12-10");
  // Pounds have no fraction, so 150000 minor units reads as "150000".
  post(Direction::In, Money(Currency::Syp, 150000), "2026-12-10");
  post(Direction::In, Money(Currency::Usd, 99999), "2026-12-11");  // after the day: not counted

  const struct {
    const char* day;
    const char* currency;
    const char* in;
    const char* out;
    const char* balance;
    const char* running;
  } expected[] = {
      {"2026-12-09", "usd", "100.00", "25.50", "74.50", "74.50"},
      {"2026-12-10", "syp", "150000", "0", "150000", "150000"},
      {"2026-12-10", "usd", "5.00", "30.00", "-25.00", "49.50"},
  };
  // On the 10th, running is 74.50 carried over plus 5.00 minus 30.00, which gives 49.50. The
  // 11th's 999.99 is left out.
  std::map<std::string, std::vector<figures::CurrencyFigures>> byDay;
  for (const char* day : {"2026-12-09", "2026-12-10"}) {
    byDay[day] = figures::figures(f.db(), *scope, QDate::fromString(QLatin1String(day), Qt::ISODate));
  }
  ASSERT_EQ(byDay["2026-12-09"].size(), 1u);
  ASSERT_EQ(byDay["2026-12-10"].size(), 2u);
  std::map<std::string, int> next;
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.day) + " " + e.currency);
    // next steps through each day's figures in the order of the expected table, so on the 10th syp
    // must come before usd.
    const auto& got = byDay[e.day][next[e.day]++];
    EXPECT_EQ(kivo::service::currencyCode(got.currency), QLatin1String(e.currency));
    EXPECT_EQ(got.in.toText(), QLatin1String(e.in));
    EXPECT_EQ(got.out.toText(), QLatin1String(e.out));
    EXPECT_EQ(got.balance.toText(), QLatin1String(e.balance));
    EXPECT_EQ(got.runningBalance.toText(), QLatin1String(e.running));
  }
  // A day before any entry has nothing.
  EXPECT_TRUE(figures::figures(f.db(), *scope, QDate(2026, 12, 1)).empty());
}

// 21:00 UTC is midnight in the workshop, so 20:59:59Z is still the same day and 21:00:00Z is the
// next. The last pair carries this across a year end.
TEST(WorkshopCalendar, TheDayTurnsAtMidnightUtcPlusThree) {
  const struct {
    const char* moment;
    const char* day;
  } cases[] = {
      {"2026-12-16T00:00:00Z", "2026-12-16"}, {"2026-12-16T20:59:59Z", "2026-12-16"},
      {"2026-12-16T21:00:00Z", "2026-12-17"}, {"2026-12-16T23:59:59Z", "2026-12-17"},
      {"2026-12-31T21:00:00Z", "2027-01-01"}, {"2026-12-31T20:59:59Z", "2026-12-31"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.moment);
    EXPECT_EQ(clock::dateText(clock::workshopDate(clock::parseMoment(QLatin1String(tc.moment)))),
              QLatin1String(tc.day));
  }
}

// Surrounding spaces and Arabic-Indic digits are accepted. Parts must be zero-padded in
// year-month-day order with no time part. February 29 is valid only in a leap year (2028, not
// 2026), and an empty string is refused.
TEST(WorkshopCalendar, DatesAreReadStrictly) {
  const struct {
    QString text;
    const char* date;  // nullptr: refused
  } cases[] = {
      {QStringLiteral("2026-12-17"), "2026-12-17"}, {QStringLiteral(" ٢٠٢٦-١٢-٠٧ "), "2026-12-07"},
      {QStringLiteral("2028-02-29"), "2028-02-29"}, {QStringLiteral("2026-02-29"), nullptr},
      {QStringLiteral("2026-2-3"), nullptr},        {QStringLiteral("2026-12-17T00:00"), nullptr},
      {QStringLiteral("17-12-2026"), nullptr},      {QString(), nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text.toStdString());
    // A refused text gives an invalid QDate rather than an exception.
    const QDate d = clock::parseDate(tc.text);
    if (tc.date) {
      EXPECT_EQ(clock::dateText(d), QLatin1String(tc.date));
    } else {
      EXPECT_FALSE(d.isValid());
    }
  }
}

}  // namespace
