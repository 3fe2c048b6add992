// Employee payments, on each database engine: a payment with its expense, cashbox entry and audit
// row; corrections and cancellations with their reasons, versions, reversals and audit; totals per
// currency and type; request keys (retries, reuse, eight at once); who may pay, correct and cancel;
// and the demonstration staff. Every money scenario ends with the ledger's invariant checker.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <latch>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "domain/job_access.h"
#include "domain/ledger/invariants.h"
#include "domain/scope.h"
#include "domain/workshops.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace clock = kivo::service::clock;
namespace jobs = kivo::service::jobs;
namespace ledger = kivo::service::ledger;

// Joins the three parts with no separator, so path("/employees/", 7, "/payments") gives
// "/employees/7/payments"; callers supply the slashes themselves.
std::string path(const char* prefix, qint64 id, const char* suffix = "") {
  return prefix + std::to_string(id) + suffix;
}

// Reads the machine-readable "code" string from the reply's data, as in STALE_DATA or
// REQUEST_KEY_REUSED; it is empty when the data has no such key.
QString codeOf(const ApiReply& r) {
  return r.data().value(QStringLiteral("code")).toString();
}

// What the payment editor sends for a new payment.
QJsonObject payment(const QJsonValue& amount, const QString& currency, const QString& type,
                    const QString& date, const QString& key = {}) {
  // Every payment built here covers the month of November 2026, whatever its payment date, and is
  // paid in cash with empty notes; tests override single keys with with() or insert().
  QJsonObject o{{QStringLiteral("amount"), amount},
                {QStringLiteral("currency"), currency},
                {QStringLiteral("payment_type"), type},
                {QStringLiteral("period_type"), QStringLiteral("month")},
                {QStringLiteral("period_start"), QStringLiteral("2026-11-01")},
                {QStringLiteral("period_end"), QStringLiteral("2026-11-30")},
                {QStringLiteral("payment_date"), date},
                {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
                {QStringLiteral("notes"), QStringLiteral("")}};
  // An empty key leaves the field out entirely, so payments built without a key are never
  // deduplicated against each other.
  if (!key.isEmpty()) o.insert(QStringLiteral("request_key"), key);
  return o;
}

// A correction: the editor's keys without the request key, with version and reason.
QJsonObject correction(QJsonObject body, qint64 version, const QString& reason) {
  // The body is taken by value, so the caller's payment object keeps its request key; only the
  // copy sent as a correction loses it.
  body.remove(QStringLiteral("request_key"));
  body.insert(QStringLiteral("version"), version);
  body.insert(QStringLiteral("reason"), reason);
  return body;
}

// A pound workshop, its manager signed in, and one employee paid in pounds.
class Payroll : public ::testing::Test {
 protected:
  // The steps depend on each other in this order: the workshop must exist before its manager signs
  // in, and addEmployee posts with the manager's token, so it must follow the sign-in.
  void SetUp() override {
    // Skips the whole test when no database engine is configured for this run.
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    // Replaces the placeholder client declared below with one pointed at the started service.
    c = f.client();
    w = f.createWorkshop(QStringLiteral("laurel"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    employee = addEmployee(QStringLiteral("مازن"));
    // The manager's display name is read straight from the users table so tests can compare it
    // with created_by_name and actor_name in replies.
    managerName = f.db()
                      .selectOne(QStringLiteral("SELECT name FROM users WHERE id = ?"), {w.manager().id})
                      ->text(QStringLiteral("name"));
  }

  // Every employee is created active with a pound salary; the id comes back as 0 if the post
  // fails, after the EXPECT has already reported the failure.
  qint64 addEmployee(const QString& name) {
    const ApiReply r = c.post("/employees",
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("salary_currency"), QStringLiteral("syp")},
                               {QStringLiteral("status"), QStringLiteral("active")}},
                              token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(QStringLiteral("id")).toInteger();
  }

  // Defaults: an empty session means the manager's token and an employee id of 0 means the
  // fixture's employee, so pay(body) pays the usual employee as the manager.
  ApiReply pay(const QJsonObject& body, const QString& as = {}, qint64 to = 0) {
    return c.post(path("/employees/", to ? to : employee, "/payments"), body, as.isEmpty() ? token : as);
  }

  // Uses EXPECT rather than ASSERT, so a refused payment is reported but the test goes on with
  // whatever data the reply carried.
  QJsonObject paid(const QJsonObject& body) {
    const ApiReply r = pay(body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // The query string is appended as given, so callers pass the leading "?" themselves.
  QJsonObject payments(const std::string& query = "") {
    return c.get(path("/employees/", employee, "/payments") + query, token).data();
  }

  // The expense of a payment, as the expenses list shows it.
  QJsonObject expenseOf(qint64 paymentId) {
    // Scans the whole expenses list for the row linked to the payment; an empty object comes back
    // when none is linked, and reading its id then yields 0.
    for (const auto& e : c.get("/expenses", token).list()) {
      if (e.toObject().value(QStringLiteral("employee_payment_id")).toInteger() == paymentId)
        return e.toObject();
    }
    return {};
  }

  // The cashbox entries of an expense (amount with its currency and direction, reversal or not).
  std::vector<std::string> entriesOf(qint64 expenseId) {
    // Each entry becomes one string such as "out syp 750000 2026-12-01"; a reversal shows
    // "reversal" in place of its date, so tests can compare whole posting histories at once.
    std::vector<std::string> out;
    // Ordering by id keeps entries in posting order: the original, then any reversal, then any
    // replacement.
    for (const auto& r : f.db().select(
             QStringLiteral(
                 "SELECT direction, currency, amount_minor, entry_date, reverses_id FROM cashbox_entries "
                 "WHERE source_type = 'expense' AND source_id = ? ORDER BY id"),
             {expenseId})) {
      // amount_minor is in the currency's smallest unit: pounds are stored whole, so 750000 stays
      // 750000, while 120.50 dollars is stored as 12050.
      out.push_back(r.text(QStringLiteral("direction")).toStdString() + " " +
                    r.text(QStringLiteral("currency")).toStdString() + " " +
                    r.text(QStringLiteral("amount_minor")).toStdString() + " " +
                    (r.isNull(QStringLiteral("reverses_id"))
                         ? r.text(QStringLiteral("entry_date")).toStdString()
                         : std::string("reversal")));
    }
    return out;
  }

  QJsonArray audit(qint64 paymentId) {
    return c.get(path("/employee-payments/", paymentId, "/audit"), token).list();
  }

  // The table name is pasted into the SQL, so only literal table names from the tests themselves
  // go through here.
  qint64 count(const char* table) {
    return f.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)))
        ->integer(QStringLiteral("n"));
  }

  ServiceFixture f;
  // A placeholder address and port; SetUp swaps in the fixture's real client before any request is
  // made.
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  QString token, managerName;
  // Id of the employee that pay(), payments() and the payment routes use by default.
  qint64 employee = 0;
};

// Follows one payment from its reply through the employee's list, its expense, its single cashbox
// entry and its first audit row, then adds a dollar payment to show that currencies stay apart.
TEST_F(Payroll, APaymentIsOneExpenseOneCashboxEntryAndOneAuditRow) {
  // The amount is sent in Arabic-Indic digits and must come back normalised as the plain string
  // "750000".
  const QJsonObject p =
      paid(payment(QStringLiteral("٧٥٠٠٠٠"), QStringLiteral("syp"), QStringLiteral("salary"),
                   QStringLiteral("2026-12-01"), QStringLiteral("k-first")));
  const qint64 id = p.value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(p.value(QStringLiteral("amount")).toString(), QStringLiteral("750000"));
  EXPECT_EQ(p.value(QStringLiteral("currency")).toString(), QStringLiteral("syp"));
  EXPECT_EQ(p.value(QStringLiteral("payment_type")).toString(), QStringLiteral("salary"));
  EXPECT_EQ(p.value(QStringLiteral("period_type")).toString(), QStringLiteral("month"));
  EXPECT_EQ(p.value(QStringLiteral("period_start")).toString(), QStringLiteral("2026-11-01"));
  EXPECT_EQ(p.value(QStringLiteral("period_end")).toString(), QStringLiteral("2026-11-30"));
  EXPECT_EQ(p.value(QStringLiteral("payment_date")).toString(), QStringLiteral("2026-12-01"));
  EXPECT_EQ(p.value(QStringLiteral("payment_method")).toString(), QStringLiteral("نقداً"));
  EXPECT_EQ(p.value(QStringLiteral("created_by_name")).toString(), managerName);
  EXPECT_EQ(p.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
  EXPECT_EQ(p.value(QStringLiteral("version")).toInteger(), 1);
  // The first listed item must equal the creation reply field for field, so the list and the
  // create endpoint serialise a payment the same way.
  EXPECT_EQ(payments().value(QStringLiteral("items")).toArray().first().toObject(), p);

  const QJsonObject e = expenseOf(id);
  ASSERT_FALSE(e.isEmpty());
  EXPECT_EQ(e.value(QStringLiteral("amount")).toString(), QStringLiteral("750000"));
  EXPECT_EQ(e.value(QStringLiteral("expense_date")).toString(), QStringLiteral("2026-12-01"));
  EXPECT_EQ(e.value(QStringLiteral("category")).toString(), QStringLiteral("رواتب وأجور"));
  EXPECT_EQ(e.value(QStringLiteral("employee_name")).toString(), QStringLiteral("مازن"));
  EXPECT_EQ(e.value(QStringLiteral("employee_payment_status")).toString(), QStringLiteral("active"));
  const qint64 expenseId = e.value(QStringLiteral("id")).toInteger();
  // A payment posts exactly one outgoing cashbox entry, in its own currency and dated on the
  // payment date rather than on the period.
  EXPECT_EQ(entriesOf(expenseId), (std::vector<std::string>{"out syp 750000 2026-12-01"}));

  const QJsonArray trail = audit(id);
  ASSERT_EQ(trail.size(), 1);
  const QJsonObject created = trail[0].toObject();
  EXPECT_EQ(created.value(QStringLiteral("action")).toString(), QStringLiteral("created"));
  EXPECT_EQ(created.value(QStringLiteral("actor_name")).toString(), managerName);
  // A creation row has nothing before it and no reason; after_data holds only amount, currency,
  // type and status.
  EXPECT_TRUE(created.value(QStringLiteral("before_data")).isNull());
  EXPECT_TRUE(created.value(QStringLiteral("reason")).isNull());
  EXPECT_EQ(created.value(QStringLiteral("after_data")).toObject(),
            (QJsonObject{{QStringLiteral("amount"), QStringLiteral("750000")},
                         {QStringLiteral("currency"), QStringLiteral("syp")},
                         {QStringLiteral("payment_type"), QStringLiteral("salary")},
                         {QStringLiteral("status"), QStringLiteral("active")}}));
  EXPECT_FALSE(created.value(QStringLiteral("occurred_at")).toString().isEmpty());

  // Dollars in a pound workshop, without a period: its expense is in dollars, and nothing is summed
  // across the two.
  QJsonObject usd = payment(QStringLiteral("120.5"), QStringLiteral("usd"), QStringLiteral("bonus"),
                            QStringLiteral("2026-12-02"));
  // The body still carries the November period dates, yet with period type "none" the reply
  // returns both bounds as null.
  usd.insert(QStringLiteral("period_type"), QStringLiteral("none"));
  const QJsonObject b = paid(usd);
  // Dollar amounts are always given two decimals: "120.5" comes back as "120.50" and is posted as
  // 12050 cents.
  EXPECT_EQ(b.value(QStringLiteral("amount")).toString(), QStringLiteral("120.50"));
  EXPECT_TRUE(b.value(QStringLiteral("period_start")).isNull());
  EXPECT_TRUE(b.value(QStringLiteral("period_end")).isNull());
  EXPECT_EQ(
      entriesOf(expenseOf(b.value(QStringLiteral("id")).toInteger()).value(QStringLiteral("id")).toInteger()),
      (std::vector<std::string>{"out usd 12050 2026-12-02"}));
  EXPECT_LEDGER_CONSISTENT(f.db());
}

TEST_F(Payroll, RefusedPaymentsNameTheFieldAndWriteNothing) {
  const QJsonObject good = payment(QStringLiteral("1000"), QStringLiteral("syp"), QStringLiteral("advance"),
                                   QStringLiteral("2026-12-01"));
  // Each case swaps one key of an otherwise valid body and names the field that the 422 reply must
  // point at; two of the dates are impossible calendar days, and a payment method of 81 characters
  // or notes of 4001 characters are refused.
  const struct {
    const char* key;
    QJsonValue value;
    const char* field;
  } cases[] = {
      {"amount", 0, "amount"},
      {"amount", QStringLiteral("-5"), "amount"},
      {"amount", QStringLiteral("abc"), "amount"},
      {"amount", QJsonValue(), "amount"},
      {"amount", QStringLiteral("12.5"), "amount"},  // pounds have no fractions
      {"currency", QStringLiteral("eur"), "currency"},
      {"payment_type", QStringLiteral("loan"), "payment_type"},
      {"period_type", QStringLiteral("year"), "period_type"},
      {"period_start", QJsonValue(), "period_start"},
      {"period_end", QStringLiteral("2026-10-31"), "period_end"},  // before the start
      {"period_end", QStringLiteral("2026-11-31"), "period_end"},
      {"payment_date", QJsonValue(), "payment_date"},
      {"payment_date", QStringLiteral("2024-02-30"), "payment_date"},
      {"payment_method", QString(81, u'a'), "payment_method"},
      {"notes", QString(4001, u'a'), "notes"},
  };
  for (const auto& k : cases) {
    // The value is cut to 20 characters in the trace so the long method and notes strings do not
    // flood the failure output.
    SCOPED_TRACE(std::string(k.key) + " = " +
                 QJsonValue(k.value).toVariant().toString().left(20).toStdString());
    expectRefused(pay(with(good, QLatin1String(k.key), k.value)), 422, k.field);
  }
  // "1.234" dollars has too many decimals.
  expectRefused(pay(with(with(good, QStringLiteral("currency"), QStringLiteral("usd")),
                         QStringLiteral("amount"), QStringLiteral("1.234"))),
                422, "amount");
  // An unknown employee id gives 404; the counts below then show that none of the refused requests
  // left a payment, expense or cashbox row behind.
  expectRefused(pay(good, token, 987654), 404);
  EXPECT_EQ(count("employee_payments"), 0);
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("cashbox_entries"), 0);
  // An inactive employee may still be paid (what was owed before the stop).
  ASSERT_EQ(
      c.put(path("/employees/", employee),
            {{QStringLiteral("status"), QStringLiteral("inactive")}, {QStringLiteral("version"), 1}}, token)
          .status,
      200);
  // Only the employee's status was changed, from version 1, and the same valid body now goes
  // through.
  EXPECT_EQ(pay(good).status, 200);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// A correction keeps the payment id and its expense id but changes both to the new figures,
// reverses the old cashbox entry, posts a new one and appends an audit row; stale or unversioned
// corrections change nothing.
TEST_F(Payroll, ACorrectionRewritesThePaymentItsExpenseAndCashboxWithAnAuditRow) {
  const QJsonObject body = payment(QStringLiteral("500000"), QStringLiteral("syp"), QStringLiteral("salary"),
                                   QStringLiteral("2026-12-01"), QStringLiteral("k-fix"));
  const QJsonObject p = paid(body);
  const qint64 id = p.value(QStringLiteral("id")).toInteger();
  const std::string route = path("/employee-payments/", id);
  const qint64 expenseId = expenseOf(id).value(QStringLiteral("id")).toInteger();

  // The reason counts characters once trimmed: four are refused, five accepted.
  QJsonObject fixed = with(with(with(body, QStringLiteral("amount"), QStringLiteral("40")),
                                QStringLiteral("currency"), QStringLiteral("usd")),
                           QStringLiteral("payment_date"), QStringLiteral("2026-12-03"));
  fixed.insert(QStringLiteral("payment_type"), QStringLiteral("advance"));
  // Trimmed, these reasons are 0, 0, 3 and 4 characters long, all below the five needed; the
  // accepted reason further down trims to five.
  for (const char* reason : {"", "   ", "خطأ ", "  abcd  "}) {
    SCOPED_TRACE(reason);
    expectRefused(c.put(route, correction(fixed, 1, QString::fromUtf8(reason)), token), 422, "reason");
  }
  // After the four refusals the listed payment is still exactly the original reply.
  EXPECT_EQ(c.get(path("/employees/", employee, "/payments"), token)
                .data()
                .value(QStringLiteral("items"))
                .toArray()[0]
                .toObject(),
            p);

  // The reason is sent padded with spaces and must be stored trimmed in the audit row.
  ApiReply r = c.put(route, correction(fixed, 1, QStringLiteral("  سهواً  ")), token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject now = r.data();
  EXPECT_EQ(now.value(QStringLiteral("id")).toInteger(), id);
  EXPECT_EQ(now.value(QStringLiteral("amount")).toString(), QStringLiteral("40.00"));
  EXPECT_EQ(now.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_EQ(now.value(QStringLiteral("payment_type")).toString(), QStringLiteral("advance"));
  EXPECT_EQ(now.value(QStringLiteral("payment_date")).toString(), QStringLiteral("2026-12-03"));
  EXPECT_EQ(now.value(QStringLiteral("version")).toInteger(), 2);
  // Still one payment: a correction rewrites the existing row rather than adding another.
  EXPECT_EQ(payments().value(QStringLiteral("total")).toInteger(), 1);

  // The same expense, now of the new figures; its old cashbox entry reversed, one new entry posted.
  const QJsonObject e = expenseOf(id);
  EXPECT_EQ(e.value(QStringLiteral("id")).toInteger(), expenseId);
  EXPECT_EQ(e.value(QStringLiteral("amount")).toString(), QStringLiteral("40.00"));
  EXPECT_EQ(e.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_EQ(e.value(QStringLiteral("expense_date")).toString(), QStringLiteral("2026-12-03"));
  EXPECT_EQ(e.value(QStringLiteral("category")).toString(), QStringLiteral("سلف الموظفين"));
  // The reversal is an incoming entry in the old currency and amount; the replacement goes out in
  // dollars, 40.00 posted as 4000 cents, on the corrected date. The expense category followed the
  // type change from salary to advance.
  EXPECT_EQ(entriesOf(expenseId),
            (std::vector<std::string>{"out syp 500000 2026-12-01", "in syp 500000 reversal",
                                      "out usd 4000 2026-12-03"}));

  const QJsonArray trail = audit(id);
  ASSERT_EQ(trail.size(), 2);
  const QJsonObject updated = trail[1].toObject();
  EXPECT_EQ(updated.value(QStringLiteral("action")).toString(), QStringLiteral("updated"));
  EXPECT_EQ(updated.value(QStringLiteral("actor_name")).toString(), managerName);
  // The stored reason is the trimmed text, without the surrounding spaces that were sent.
  EXPECT_EQ(updated.value(QStringLiteral("reason")).toString(), QStringLiteral("سهواً"));
  EXPECT_EQ(
      updated.value(QStringLiteral("before_data")).toObject().value(QStringLiteral("amount")).toString(),
      QStringLiteral("500000"));
  EXPECT_EQ(
      updated.value(QStringLiteral("before_data")).toObject().value(QStringLiteral("currency")).toString(),
      QStringLiteral("syp"));
  EXPECT_EQ(updated.value(QStringLiteral("after_data")).toObject(),
            (QJsonObject{{QStringLiteral("amount"), QStringLiteral("40.00")},
                         {QStringLiteral("currency"), QStringLiteral("usd")},
                         {QStringLiteral("payment_type"), QStringLiteral("advance")},
                         {QStringLiteral("status"), QStringLiteral("active")}}));

  // A correction made on the old version is refused and changes nothing.
  r = c.put(route, correction(body, 1, QStringLiteral("تصحيح ثانٍ")), token);
  // The payment is at version 2 now, so a correction claiming version 1 is refused with 409 and
  // the STALE_DATA code.
  expectRefused(r, 409);
  EXPECT_EQ(codeOf(r), QStringLiteral("STALE_DATA"));
  // Removing the version key altogether is a validation error on "version", not a stale conflict.
  expectRefused(
      c.put(route,
            with(correction(body, 1, QStringLiteral("تصحيح ثانٍ")), QStringLiteral("version"), QJsonValue()),
            token),
      422, "version");
  // Neither refusal added an audit row or touched the expense.
  EXPECT_EQ(audit(id).size(), 2);
  EXPECT_EQ(expenseOf(id), e);
  expectRefused(c.put("/employee-payments/987654", correction(body, 1, QStringLiteral("لا يوجد")), token),
                404);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// Cancellation keeps the payment row, marks it and its expense cancelled, reverses the cashbox
// entry and records the reason; after that, neither cancelling again nor correcting is accepted.
TEST_F(Payroll, ACancellationReversesTheExpenseAndCashboxAndKeepsThePayment) {
  const QJsonObject body = payment(QStringLiteral("300000"), QStringLiteral("syp"), QStringLiteral("salary"),
                                   QStringLiteral("2026-12-05"));
  const qint64 id = paid(body).value(QStringLiteral("id")).toInteger();
  const std::string cancel = path("/employee-payments/", id, "/cancel");
  // A reason of three characters is below the five-character minimum and is refused before any
  // version check.
  expectRefused(
      c.post(cancel, {{QStringLiteral("version"), 1}, {QStringLiteral("reason"), QStringLiteral("خطأ")}},
             token),
      422, "reason");
  // The payment is still at version 1, so claiming version 2 is stale.
  ApiReply r = c.post(
      cancel, {{QStringLiteral("version"), 2}, {QStringLiteral("reason"), QStringLiteral("دفعة مكررة")}},
      token);
  expectRefused(r, 409);
  EXPECT_EQ(codeOf(r), QStringLiteral("STALE_DATA"));

  r = c.post(cancel,
             {{QStringLiteral("version"), 1}, {QStringLiteral("reason"), QStringLiteral("دفعة مكررة")}},
             token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
  // Cancelling bumps the version from 1 to 2, like a correction does.
  EXPECT_EQ(r.data().value(QStringLiteral("version")).toInteger(), 2);
  const QJsonObject e = expenseOf(id);
  EXPECT_EQ(e.value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
  EXPECT_EQ(e.value(QStringLiteral("employee_payment_status")).toString(), QStringLiteral("cancelled"));
  // Only the original outgoing entry and its reversal: cancelling posts no replacement.
  EXPECT_EQ(entriesOf(e.value(QStringLiteral("id")).toInteger()),
            (std::vector<std::string>{"out syp 300000 2026-12-05", "in syp 300000 reversal"}));
  const QJsonArray trail = audit(id);
  ASSERT_EQ(trail.size(), 2);
  const QJsonObject cancelled = trail[1].toObject();
  EXPECT_EQ(cancelled.value(QStringLiteral("action")).toString(), QStringLiteral("cancelled"));
  EXPECT_EQ(cancelled.value(QStringLiteral("reason")).toString(), QStringLiteral("دفعة مكررة"));
  EXPECT_EQ(
      cancelled.value(QStringLiteral("before_data")).toObject().value(QStringLiteral("status")).toString(),
      QStringLiteral("active"));
  EXPECT_EQ(
      cancelled.value(QStringLiteral("after_data")).toObject().value(QStringLiteral("status")).toString(),
      QStringLiteral("cancelled"));

  // A cancelled payment is neither corrected nor cancelled again; it stays in the list.
  expectRefused(
      c.post(cancel, {{QStringLiteral("version"), 2}, {QStringLiteral("reason"), QStringLiteral("مرة أخرى")}},
             token),
      409);
  // Even with the current version 2, a cancelled payment refuses correction with 409.
  expectRefused(
      c.put(path("/employee-payments/", id), correction(body, 2, QStringLiteral("تصحيح بعد الإلغاء")), token),
      409);
  EXPECT_EQ(audit(id).size(), 2);
  // The cancelled payment still counts as a listed row.
  EXPECT_EQ(payments().value(QStringLiteral("total")).toInteger(), 1);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// Six active payments and one cancelled one, spread over months, years, currencies and types, are
// filtered in several ways; rows include the cancelled payment but totals never do.
TEST_F(Payroll, TotalsArePerCurrencyAndTypeOverTheActiveMatchingPayments) {
  const auto add = [&](const char* amount, const char* currency, const char* type, const char* date) {
    return paid(payment(QLatin1String(amount), QLatin1String(currency), QLatin1String(type),
                        QLatin1String(date)))
        .value(QStringLiteral("id"))
        .toInteger();
  };
  // An October 2026 salary, outside the November filter but inside the unfiltered and yearly
  // views.
  add("500000", "syp", "salary", "2026-10-01");
  add("100000", "syp", "advance", "2026-11-10");
  add("500000", "syp", "salary", "2026-11-30");
  // An "other" payment adds to the pound total but has no column of its own in totalsOf, so
  // 1125000 = 500000 + 100000 + 500000 + 25000.
  add("25000", "syp", "other", "2026-11-15");
  add("50", "usd", "bonus", "2026-11-20");
  add("12.25", "usd", "salary", "2025-11-20");
  // 999000 would stand out in any total; cancelling it shows that it is left out of every sum.
  const qint64 cancelled = add("999000", "syp", "salary", "2026-11-05");
  ASSERT_EQ(
      c.post(path("/employee-payments/", cancelled, "/cancel"),
             {{QStringLiteral("version"), 1}, {QStringLiteral("reason"), QStringLiteral("أُدخلت خطأ")}}, token)
          .status,
      200);

  using Totals = std::map<std::string, std::string>;  // "syp total" -> "625000"
  // Flattens the per-currency totals into "currency key" -> amount; a currency with no matching
  // rows produces no keys at all.
  const auto totalsOf = [](const QJsonObject& data) {
    Totals out;
    for (const auto& t : data.value(QStringLiteral("totals_by_currency")).toArray()) {
      const QJsonObject o = t.toObject();
      const std::string currency = o.value(QStringLiteral("currency")).toString().toStdString();
      for (const char* key : {"total", "salary", "advance", "bonus"})
        out[currency + " " + key] = o.value(QLatin1String(key)).toString().toStdString();
    }
    return out;
  };
  // Expected row counts and totals per query; pound zeros read "0" and dollar zeros "0.00",
  // following each currency's decimals.
  const struct {
    const char* query;
    qint64 rows;
    Totals totals;
  } cases[] = {
      {"",
       7,
       {{"syp total", "1125000"},
        {"syp salary", "1000000"},
        {"syp advance", "100000"},
        {"syp bonus", "0"},
        {"usd total", "62.25"},
        {"usd salary", "12.25"},
        {"usd advance", "0.00"},
        {"usd bonus", "50.00"}}},
      // November 2026: the cancelled one is a row but adds nothing.
      {"?month=11&year=2026",
       5,
       {{"syp total", "625000"},
        {"syp salary", "500000"},
        {"syp advance", "100000"},
        {"syp bonus", "0"},
        {"usd total", "50.00"},
        {"usd salary", "0.00"},
        {"usd advance", "0.00"},
        {"usd bonus", "50.00"}}},
      {"?year=2025",
       1,
       {{"usd total", "12.25"}, {"usd salary", "12.25"}, {"usd advance", "0.00"}, {"usd bonus", "0.00"}}},
      {"?from=2026-11-10&to=2026-11-30&payment_type=salary",
       1,
       {{"syp total", "500000"}, {"syp salary", "500000"}, {"syp advance", "0"}, {"syp bonus", "0"}}},
      {"?from=&to=&payment_type=&month=&year=&page=1",
       7,
       {{"syp total", "1125000"},
        {"syp salary", "1000000"},
        {"syp advance", "100000"},
        {"syp bonus", "0"},
        {"usd total", "62.25"},
        {"usd salary", "12.25"},
        {"usd advance", "0.00"},
        {"usd bonus", "50.00"}}},
      {"?payment_type=advance&year=2025", 0, {}},
  };
  // Both "total" and the number of items are checked, so every case fits on the first page.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    const ApiReply r = c.get(path("/employees/", employee, "/payments") + k.query, token);
    ASSERT_EQ(r.status, 200) << r.body;
    // For November 2026, five rows (advance, both late-November payments, the cancelled salary,
    // the dollar bonus) give a pound total of 100000 + 500000 + 25000 = 625000. The from/to case
    // keeps the salary paid on 2026-11-30, so "to" includes its own day.
    EXPECT_EQ(r.data().value(QStringLiteral("total")).toInteger(), k.rows);
    EXPECT_EQ(r.data().value(QStringLiteral("items")).toArray().size(), k.rows);
    EXPECT_EQ(totalsOf(r.data()), k.totals);
  }
  // Newest payment date first.
  EXPECT_EQ(payments()
                .value(QStringLiteral("items"))
                .toArray()[0]
                .toObject()
                .value(QStringLiteral("payment_date"))
                .toString(),
            QStringLiteral("2026-11-30"));
  // A month needs its year; impossible filters are named.
  const std::string route = path("/employees/", employee, "/payments");
  // A month without a year is refused on "year", and out-of-range months, impossible dates and
  // unknown types each name their own parameter.
  expectRefused(c.get(route + "?month=11", token), 422, "year");
  expectRefused(c.get(route + "?month=13&year=2026", token), 422, "month");
  expectRefused(c.get(route + "?from=2026-13-01", token), 422, "from");
  expectRefused(c.get(route + "?payment_type=loan", token), 422, "payment_type");
  expectRefused(c.get("/employees/987654/payments", token), 404);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// A payment's request key makes retries return that same payment, from any session, even after it
// has been corrected or cancelled; the same key with a different body or employee is refused.
TEST_F(Payroll, TheSameRequestKeyGivesBackTheFirstPaymentAsItIsNow) {
  const QJsonObject body =
      payment(QStringLiteral("200000"), QStringLiteral("syp"), QStringLiteral("salary"),
              QStringLiteral("2026-12-01"), QStringLiteral("0123456789abcdef0123456789abcdef"));
  // The key is 32 characters, within the editor's range; a 201-character key is refused further
  // down.
  const QJsonObject first = paid(body);
  const qint64 id = first.value(QStringLiteral("id")).toInteger();
  // A retry (the amount typed as a number this time), and the same request from the accountant's
  // session: one payment.
  ApiReply r = pay(with(body, QStringLiteral("amount"), 200000));
  // The retry sent the amount as a JSON number, not a string, yet it still matches the first
  // request and returns identical data together with a non-empty message.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data(), first);
  EXPECT_FALSE(r.message().isEmpty());
  // A different user in the same workshop reusing the key gets the same payment, so the key is not
  // tied to the session that first used it.
  r = pay(body, f.signIn(w, jobs::kAccountant));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("id")).toInteger(), id);
  EXPECT_EQ(count("employee_payments"), 1);
  EXPECT_EQ(count("expenses"), 1);

  // Another body, or another employee, under the same key: refused.
  r = pay(with(body, QStringLiteral("amount"), QStringLiteral("200001")));
  // One extra unit in the amount is enough to count as a different request, and the key is refused
  // with REQUEST_KEY_REUSED.
  expectRefused(r, 409);
  EXPECT_EQ(codeOf(r), QStringLiteral("REQUEST_KEY_REUSED"));
  // A freshly created employee with an otherwise identical body also conflicts: the key is bound
  // to the first employee.
  r = pay(body, token, addEmployee(QStringLiteral("وسيم")));
  expectRefused(r, 409);
  EXPECT_EQ(codeOf(r), QStringLiteral("REQUEST_KEY_REUSED"));

  // After a correction and after a cancellation the retry answers the payment as it is now.
  ASSERT_EQ(c.put(path("/employee-payments/", id),
                  correction(with(body, QStringLiteral("amount"), QStringLiteral("210000")), 1,
                             QStringLiteral("زيادة متفق عليها")),
                  token)
                .status,
            200);
  // The original body, amount 200000, is still accepted as a retry, and the reply shows the
  // current corrected figures: 210000 at version 2.
  r = pay(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("amount")).toString(), QStringLiteral("210000"));
  EXPECT_EQ(r.data().value(QStringLiteral("version")).toInteger(), 2);
  ASSERT_EQ(
      c.post(path("/employee-payments/", id, "/cancel"),
             {{QStringLiteral("version"), 2}, {QStringLiteral("reason"), QStringLiteral("لم تُصرف")}}, token)
          .status,
      200);
  r = pay(body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("status")).toString(), QStringLiteral("cancelled"));
  EXPECT_EQ(count("employee_payments"), 1);
  EXPECT_EQ(count("expenses"), 1);
  // Three audit rows (created, updated, cancelled): none of the retries added one.
  EXPECT_EQ(audit(id).size(), 3);
  // A key longer than any the editor makes is refused, not cut.
  expectRefused(pay(with(body, QStringLiteral("request_key"), QString(201, u'k'))), 422, "request_key");
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// Eight threads held at a latch send the same keyed payment at once; all get the same payment, and
// exactly one row is written to each table involved.
TEST_F(Payroll, EightRequestsWithOneKeyMakeOnePayment) {
  constexpr int kThreads = 8;
  const QJsonObject body = payment(QStringLiteral("150000"), QStringLiteral("syp"), QStringLiteral("advance"),
                                   QStringLiteral("2026-12-04"), QStringLiteral("k-parallel"));
  std::vector<ApiReply> replies(kThreads);
  // Each thread waits here until all eight have arrived, so the requests start as close together
  // as possible.
  std::latch ready(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      // Each thread writes only its own slot in replies, and join() below finishes before any slot
      // is read.
      replies[i] = pay(body);
    });
  }
  for (auto& t : threads) t.join();
  // The first reply's id is the reference; the loop then requires every reply to be 200 with that
  // same id.
  const qint64 id = replies[0].data().value(QStringLiteral("id")).toInteger();
  EXPECT_GT(id, 0);
  for (const ApiReply& r : replies) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.data().value(QStringLiteral("id")).toInteger(), id);
  }
  // Only one payment, one expense, one cashbox entry and one audit row exist after all eight
  // requests.
  EXPECT_EQ(count("employee_payments"), 1);
  EXPECT_EQ(count("expenses"), 1);
  EXPECT_EQ(count("cashbox_entries"), 1);
  EXPECT_EQ(count("employee_payment_audit"), 1);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// The accountant may pay and read but gets 403 on correcting or cancelling; technicians and plain
// employees get 403 on every payment route, while the employee options list stays open to them.
TEST_F(Payroll, TheAccountantPaysOnlyTheManagerCorrectsOrCancels) {
  const QString accountant = f.signIn(w, jobs::kAccountant);
  const QJsonObject body = payment(QStringLiteral("1000"), QStringLiteral("syp"), QStringLiteral("bonus"),
                                   QStringLiteral("2026-12-01"));
  ApiReply r = pay(body, accountant);
  ASSERT_EQ(r.status, 200) << r.body;
  const qint64 id = r.data().value(QStringLiteral("id")).toInteger();
  // The payment records the accountant, not the manager, as its creator.
  EXPECT_EQ(r.data().value(QStringLiteral("created_by_name")).toString(),
            f.db()
                .selectOne(QStringLiteral("SELECT name FROM users WHERE id = ?"),
                           {w.staff.at(jobs::kAccountant).id})
                ->text(QStringLiteral("name")));
  EXPECT_EQ(c.get(path("/employees/", employee, "/payments"), accountant).status, 200);
  EXPECT_EQ(c.get(path("/employee-payments/", id, "/audit"), accountant).status, 200);
  expectRefused(c.put(path("/employee-payments/", id), correction(body, 1, QStringLiteral("تصحيح المحاسب")),
                      accountant),
                403);
  expectRefused(
      c.post(path("/employee-payments/", id, "/cancel"),
             {{QStringLiteral("version"), 1}, {QStringLiteral("reason"), QStringLiteral("إلغاء المحاسب")}},
             accountant),
      403);
  // Every payment route is refused for these two jobs, both reads and writes.
  for (const QString& job : {jobs::kTechnician, jobs::kEmployee}) {
    SCOPED_TRACE(job.toStdString());
    const QString t = f.signIn(w, job);
    expectRefused(pay(body, t), 403);
    expectRefused(c.get(path("/employees/", employee, "/payments"), t), 403);
    expectRefused(c.get(path("/employee-payments/", id, "/audit"), t), 403);
    expectRefused(c.put(path("/employee-payments/", id), correction(body, 1, QStringLiteral("تصحيح")), t),
                  403);
    expectRefused(
        c.post(path("/employee-payments/", id, "/cancel"),
               {{QStringLiteral("version"), 1}, {QStringLiteral("reason"), QStringLiteral("إلغاء")}}, t),
        403);
    // The employee options route used by maintenance orders stays readable for these jobs despite
    // the payment refusals above.
    EXPECT_EQ(c.get("/maintenance-orders/employee-options", t).status, 200);
  }
  // Still one payment with one audit row, so none of the refused attempts wrote anything.
  EXPECT_EQ(count("employee_payments"), 1);
  EXPECT_EQ(audit(id).size(), 1);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// With the workshop's subscription ended, payments and their audit stay readable but new payments
// and cancellations are refused for both the manager and the accountant.
TEST_F(Payroll, AnExpiredSubscriptionLeavesPaymentsReadableOnly) {
  const QJsonObject body = payment(QStringLiteral("1000"), QStringLiteral("syp"), QStringLiteral("salary"),
                                   QStringLiteral("2026-12-01"));
  const qint64 id = paid(body).value(QStringLiteral("id")).toInteger();
  // Dates are taken relative to the real current day so the subscription has always ended 35 days
  // before the test runs.
  const QDate today = QDate::currentDate();
  // Platform-level access is used to change the workshop's subscription dates directly, outside
  // any workshop user's session.
  kivo::service::workshops::setSubscriptionDates(f.db(), kivo::service::SystemAccess::platform(), w.id,
                                                 today.addDays(-400).toString(Qt::ISODate),
                                                 today.addDays(-35).toString(Qt::ISODate));
  for (const QString& job : {jobs::kManager, jobs::kAccountant}) {
    SCOPED_TRACE(job.toStdString());
    const QString t = f.signIn(w, job);
    const ApiReply refused = pay(body, t);
    expectRefused(refused, 403);
    // The refusal message must contain the workshop's subscription-ended text, not just a bare
    // 403.
    EXPECT_TRUE(refused.message().contains(QStringLiteral("انتهى اشتراك الورشة"))) << refused.body;
    EXPECT_EQ(c.get(path("/employees/", employee, "/payments"), t).status, 200);
    EXPECT_EQ(c.get(path("/employee-payments/", id, "/audit"), t).status, 200);
  }
  // Cancelling, a manager-only action, is refused as well once the subscription has ended.
  expectRefused(
      c.post(path("/employee-payments/", id, "/cancel"),
             {{QStringLiteral("version"), 1}, {QStringLiteral("reason"), QStringLiteral("بعد الانتهاء")}},
             f.signIn(w, jobs::kManager)),
      403);
  EXPECT_EQ(count("employee_payments"), 1);
  EXPECT_EQ(audit(id).size(), 1);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

// Writes made directly to the payments table, bypassing the service, must be reported by the
// invariant checker under the named rules.
TEST_F(Payroll, TheCheckerNoticesAPaymentThatDriftedFromItsExpenseOrAudit) {
  const qint64 id = paid(payment(QStringLiteral("1000"), QStringLiteral("syp"), QStringLiteral("salary"),
                                 QStringLiteral("2026-12-01")))
                        .value(QStringLiteral("id"))
                        .toInteger();
  EXPECT_LEDGER_CONSISTENT(f.db());
  // Collects the names of the broken rules into a set, so duplicate reports of one rule count once
  // and order does not matter.
  const auto rulesBroken = [&] {
    std::set<std::string> out;
    for (const auto& v : ledger::checkInvariants(f.db())) out.insert(v.rule.toStdString());
    return out;
  };
  // An amount written past the ledger: the expense and the audit no longer agree with it.
  f.db().exec(QStringLiteral("UPDATE employee_payments SET amount_minor = 2000 WHERE id = ?"), {id});
  // Changing only the payment's amount breaks both rules: its expense and its last audit row still
  // hold the old figures.
  EXPECT_EQ(rulesBroken(), (std::set<std::string>{"an employee payment has one expense of its figures",
                                                  "an employee payment's audit ends with its figures"}));
  // A cancellation written past the ledger: the expense still stands.
  f.db().exec(
      QStringLiteral("UPDATE employee_payments SET amount_minor = 1000, status = 'cancelled' WHERE id = ?"),
      {id});
  // With the amount restored but the status set to cancelled, the still-active expense violates
  // the expense rule; other rules may be reported too, so only its presence is checked.
  EXPECT_EQ(rulesBroken().count("an employee payment has one expense of its figures"), 1u);
}

// With demo data enabled, every workshop gets a mixed staff and payments across types, currencies
// and months, including one cancellation and one correction, and the ledger stays consistent.
TEST(DemoPayroll, EveryBranchGetsAStaffAndMonthsOfPaymentsInStepWithTheLedger) {
  KIVO_REQUIRE_ENGINE();
  // The demo data is requested by passing an extra command-line flag to the service process.
  kivo::test::ServiceProcess::Options options;
  options.extraArgs = {QStringLiteral("--demo")};
  ServiceFixture f(options);
  ASSERT_TRUE(f.start()) << f.error().toStdString();
  // Runs a single-parameter COUNT query bound to the given workshop id and reads its "n" column.
  const auto countOf = [&](const char* sql, qint64 branch) {
    return f.db().selectOne(QLatin1String(sql), {branch})->integer(QStringLiteral("n"));
  };
  // Workshops are checked one by one, with the id in the trace so a failure names its workshop.
  for (const auto& b : f.db().select(QStringLiteral("SELECT id FROM workshops ORDER BY id"))) {
    const qint64 id = b.integer(QStringLiteral("id"));
    SCOPED_TRACE(id);
    EXPECT_GE(countOf("SELECT COUNT(*) AS n FROM employees WHERE workshop_id = ?", id), 6);
    EXPECT_EQ(
        countOf("SELECT COUNT(*) AS n FROM employees WHERE workshop_id = ? AND status = 'inactive'", id), 1);
    EXPECT_EQ(
        countOf("SELECT COUNT(*) AS n FROM employees WHERE workshop_id = ? AND status = 'probation'", id), 1);
    EXPECT_GE(
        countOf("SELECT COUNT(DISTINCT payment_type) AS n FROM employee_payments WHERE workshop_id = ?", id),
        3);
    EXPECT_EQ(
        countOf("SELECT COUNT(DISTINCT currency) AS n FROM employee_payments WHERE workshop_id = ?", id), 2);
    // The first seven characters of an ISO date are "YYYY-MM", so this counts distinct payment
    // months.
    EXPECT_GE(countOf("SELECT COUNT(DISTINCT substr(payment_date, 1, 7)) AS n FROM employee_payments WHERE "
                      "workshop_id = ?",
                      id),
              3);
    EXPECT_EQ(
        countOf("SELECT COUNT(*) AS n FROM employee_payments WHERE workshop_id = ? AND status = 'cancelled'",
                id),
        1);
    EXPECT_EQ(
        countOf(
            "SELECT COUNT(*) AS n FROM employee_payment_audit WHERE workshop_id = ? AND action = 'updated'",
            id),
        1);
  }
  // One consistency check over the whole database covers every demo workshop at once.
  EXPECT_LEDGER_CONSISTENT(f.db());
}

}  // namespace
