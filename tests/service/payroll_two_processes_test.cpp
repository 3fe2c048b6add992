// Employee payments served by two service processes on one database, as behind a balancer: a request
// key sent to both at once makes one payment, payments with their own keys all land, and a version one
// process has moved is stale in the other. What keeps them apart is the database (the key's row, the
// employee's lock), never a process's memory.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <latch>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "domain/job_access.h"
#include "ledger_checks.h"
#include "payroll_test_support.h"
#include "service_fixture.h"
#include "service_process.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using kivo::test::payroll::integer;
using kivo::test::payroll::path;
using kivo::test::payroll::text;
using kivo::test::payroll::together;
namespace jobs = kivo::service::jobs;

// Builds a full payment body as the form sends it: an advance in pounds with no period and a fixed
// payment date. The amount stays text so replies can be compared back against it with text().
// `key` becomes request_key, and the first test expects concurrent sends that share one key to
// collapse into one payment.
QJsonObject salary(const QString& amount, const QString& key) {
  return {{QStringLiteral("amount"), amount},
          {QStringLiteral("currency"), QStringLiteral("syp")},
          {QStringLiteral("payment_type"), QStringLiteral("advance")},
          {QStringLiteral("period_type"), QStringLiteral("none")},
          {QStringLiteral("period_start"), QJsonValue()},
          {QStringLiteral("period_end"), QJsonValue()},
          {QStringLiteral("payment_date"), QStringLiteral("2026-04-02")},
          {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
          {QStringLiteral("notes"), QString()},
          {QStringLiteral("request_key"), key}};
}

// Starts from the same body as salary() but drops request_key, so corrections carry no key. It
// then copies `version` from the object the caller last read, which is how these tests send an
// out-of-date version: they pass an object older than the stored payment. The version goes back as
// the same QJsonValue the service sent, number or text.
QJsonObject correction(const QJsonObject& payment, const QString& amount) {
  QJsonObject body = salary(amount, {});
  body.remove(QStringLiteral("request_key"));
  body.insert(QStringLiteral("version"), payment.value(QStringLiteral("version")));
  body.insert(QStringLiteral("reason"), QStringLiteral("تصحيح من الفرع الآخر"));
  return body;
}

// Process A (with the fixture's database access) and process B on A's database; a branch in pounds with
// one employee and its manager signed in (one session, valid in both).
class PayrollTwoProcesses : public ::testing::Test {
 protected:
  // A has to start first because B's options take A's database URL. `started` is set straight
  // after, so TearDown skips the ledger check when A never came up. The workshop, the manager's
  // session and the employee are all created through A, and the tests then use the same token
  // against B. The employee id is read with integer(), which takes a number or a numeric text.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(a.start()) << a.error().toStdString();
    started = true;
    b = std::make_unique<ServiceProcess>(ServiceProcess::Options{{}, false, a.process().databaseUrl()});
    ASSERT_TRUE(b->start()) << b->error().toStdString();
    w = a.createWorkshop(QStringLiteral("twin"));
    token = a.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    const ApiReply r = a.client().post("/employees",
                                       {{QStringLiteral("name"), QStringLiteral("رامي الخطيب")},
                                        {QStringLiteral("salary_currency"), QStringLiteral("syp")},
                                        {QStringLiteral("status"), QStringLiteral("active")}},
                                       token);
    ASSERT_EQ(r.status, 200) << r.body;
    employee = integer(r.data(), "id");
    ASSERT_GT(employee, 0);
  }

  // A's database is the one B writes to as well, so this single check covers what both processes
  // wrote.
  void TearDown() override {
    if (started) EXPECT_LEDGER_CONSISTENT(a.db());
  }

  // Process 0 is A, process 1 is B.
  ApiClient in(int process) const { return process == 0 ? a.client() : ApiClient(b->host(), b->port()); }

  // For employee 42 this gives "/employees/42/payments", a route that both processes serve.
  std::string paymentsRoute() const { return path("/employees/", employee, "/payments"); }

  // `sql` is everything after FROM, so "employee_payments WHERE workshop_id = ?" runs SELECT
  // COUNT(*) AS n FROM employee_payments WHERE workshop_id = ?. The result row is dereferenced
  // directly; COUNT(*) yields one row even when nothing matches.
  qint64 count(const QString& sql, const QVariantList& params = {}) {
    return a.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM ") + sql, params)
        ->integer(QStringLiteral("n"));
  }

  ServiceFixture a;
  // Held behind a pointer because its options need A's database URL, which is known only after A
  // has started.
  std::unique_ptr<ServiceProcess> b;
  bool started = false;
  SeededWorkshop w;
  QString token;
  // Stays 0 until SetUp reads the created employee's id and asserts that it is positive.
  qint64 employee = 0;
};

// Twenty rounds, each with its own key and amount; for example, round 3 sends 10300 = 10000 + 100
// × 3. A reply that carried another round's payment would therefore show the wrong amount. Within
// a round all four replies must be 200 with one shared id. Across rounds the ids must be twenty
// distinct ones, and each of the four tables must hold exactly one row per key for this workshop.
TEST_F(PayrollTwoProcesses, OneKeySentToBothProcessesAtOnceMakesOnePayment) {
  constexpr int kKeys = 20;
  std::set<qint64> all;
  for (int k = 0; k < kKeys; ++k) {
    SCOPED_TRACE(k);
    const QString key = QStringLiteral("twin-%1-5f1d0c2b9e8a7f6e5d4c3b2a").arg(k);
    const QString amount = QString::number(10000 + 100 * k);
    // Two clients on each process.
    const auto replies =
        together(4, [&](int i) { return in(i % 2).post(paymentsRoute(), salary(amount, key), token); });
    // Collects the id from each of the four replies; a single element means A and B both answered
    // with the same payment.
    std::set<qint64> ids;
    for (const ApiReply& r : replies) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(text(r.data(), "amount"), amount) << r.body;
      ids.insert(integer(r.data(), "id"));
    }
    EXPECT_EQ(ids.size(), 1u);
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(count(QStringLiteral("employee_payments WHERE workshop_id = ?"), {w.id}), kKeys);
  EXPECT_EQ(count(QStringLiteral("expenses WHERE workshop_id = ?"), {w.id}), kKeys);
  EXPECT_EQ(count(QStringLiteral("cashbox_entries WHERE workshop_id = ?"), {w.id}), kKeys);
  EXPECT_EQ(count(QStringLiteral("employee_payment_audit WHERE workshop_id = ?"), {w.id}), kKeys);
}

TEST_F(PayrollTwoProcesses, PaymentsWithTheirOwnKeysOnBothProcessesAllLand) {
  // Four clients (two per process), five payments each, all on one employee.
  const auto replies = together(4, [&](int i) {
    // Each thread returns its first non-200 reply, or its fifth reply when all five pass, so a
    // failure anywhere reaches the check below. Keys such as "own-2-4" (thread 2, fifth payment)
    // are all distinct, so 4 × 5 = 20 payments must land, each writing one row in each of the four
    // tables.
    ApiReply last;
    for (int n = 0; n < 5; ++n) {
      last = in(i % 2).post(paymentsRoute(),
                            salary(QStringLiteral("1000"), QStringLiteral("own-%1-%2").arg(i).arg(n)), token);
      if (last.status != 200) return last;
    }
    return last;
  });
  for (const ApiReply& r : replies) EXPECT_EQ(r.status, 200) << r.body;
  for (const char* table : {"employee_payments", "expenses", "cashbox_entries", "employee_payment_audit"}) {
    EXPECT_EQ(count(QLatin1String(table) + QStringLiteral(" WHERE workshop_id = ?"), {w.id}), 20) << table;
  }
  // The list is read through B, yet half the payments went through A, so its total of 20 counts
  // both processes' writes. All payments are in pounds, so one currency total is expected, and its
  // advance sum is 20 × 1000 = 20000.
  const ApiReply list = in(1).get(paymentsRoute(), token);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(integer(list.data(), "total"), 20) << list.body;
  const QJsonArray totals = list.data().value(QStringLiteral("totals_by_currency")).toArray();
  ASSERT_EQ(totals.size(), 1) << list.body;
  EXPECT_EQ(text(totals.first().toObject(), "advance"), QStringLiteral("20000")) << list.body;
}

TEST_F(PayrollTwoProcesses, AVersionMovedByOneProcessIsStaleInTheOther) {
  const ApiReply created =
      in(0).post(paymentsRoute(), salary(QStringLiteral("70000"), QStringLiteral("stale")), token);
  ASSERT_EQ(created.status, 200) << created.body;
  // `payment` keeps the version as created; every stale request below reuses it.
  const QJsonObject payment = created.data();
  const qint64 id = integer(payment, "id");

  // One after the other: B corrects, then A sends a correction and a cancellation on the version it showed.
  ASSERT_EQ(
      in(1).put(path("/employee-payments/", id), correction(payment, QStringLiteral("75000")), token).status,
      200);
  // B's correction has already moved the version. A's correction on the created version must
  // therefore be refused as STALE_DATA, and so must A's cancellation, which carries the same
  // version.
  const ApiReply late =
      in(0).put(path("/employee-payments/", id), correction(payment, QStringLiteral("80000")), token);
  EXPECT_EQ(late.status, 409) << late.body;
  EXPECT_EQ(text(late.data(), "code"), QStringLiteral("STALE_DATA")) << late.body;
  const ApiReply lateCancel =
      in(0).post(path("/employee-payments/", id, "/cancel"),
                 {{QStringLiteral("version"), payment.value(QStringLiteral("version"))},
                  {QStringLiteral("reason"), QStringLiteral("إلغاء على نسخة قديمة")}},
                 token);
  EXPECT_EQ(lateCancel.status, 409) << lateCancel.body;
  EXPECT_EQ(text(lateCancel.data(), "code"), QStringLiteral("STALE_DATA")) << lateCancel.body;

  // At once: each process corrects the current version, ten rounds; one wins each round.
  QJsonObject current;
  // The current payment is read back from B's list by id, so the concurrent rounds start from the
  // version that B's correction produced. The assertion below stops the test if the id is missing
  // from the list.
  for (const QJsonValue& item :
       in(1).get(paymentsRoute(), token).data().value(QStringLiteral("items")).toArray()) {
    if (integer(item.toObject(), "id") == id) current = item.toObject();
  }
  ASSERT_FALSE(current.isEmpty());
  qint64 amount = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // Process 0 and process 1 send at once with the same version. Their amounts encode the round
    // and the sender: round 3 from process 1 sends 93001.
    const auto replies = together(2, [&](int i) {
      return in(i).put(path("/employee-payments/", id),
                       correction(current, QString::number(90000 + 1000 * round + i)), token);
    });
    // won stays -1 when both were refused. When both succeeded it ends at 1, and the assertion
    // below catches that by comparing the two statuses.
    int won = -1;
    for (int i = 0; i < 2; ++i) {
      const ApiReply& r = replies[static_cast<std::size_t>(i)];
      if (r.status == 200) {
        won = i;
      } else {
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(text(r.data(), "code"), QStringLiteral("STALE_DATA")) << r.body;
      }
    }
    // Requires exactly one 200. Two refusals leave won at -1, and two acceptances make the
    // statuses equal.
    ASSERT_TRUE(won != -1 && replies[0].status != replies[1].status) << replies[0].body << "\n"
                                                                     << replies[1].body;
    // The winner's amount, for example 93000 when process 0 wins round 3, is what the payment must
    // hold after the last round.
    amount = 90000 + 1000 * round + won;
    QJsonObject next;
    // Reads back through the winner's own process. The version must be one above the version both
    // senders used, so the refused correction left no version step of its own.
    for (const QJsonValue& item :
         in(won).get(paymentsRoute(), token).data().value(QStringLiteral("items")).toArray()) {
      if (integer(item.toObject(), "id") == id) next = item.toObject();
    }
    EXPECT_EQ(integer(next, "version"), integer(current, "version") + 1);
    current = next;
  }
  EXPECT_EQ(text(current, "amount"), QString::number(amount));
  // One audit row for the creation, one for B's first correction and one per winning round. The
  // two stale requests and the ten losing corrections add no rows.
  EXPECT_EQ(count(QStringLiteral("employee_payment_audit WHERE workshop_id = ?"), {w.id}), 1 + 1 + 10);

  // The employee's own version, the same way: an edit through A makes B's copy stale.
  const ApiReply shown = in(1).get(path("/employees/", employee), token);
  ASSERT_EQ(shown.status, 200) << shown.body;
  const QJsonValue version =
      shown.data().value(QStringLiteral("employee")).toObject().value(QStringLiteral("version"));
  const QJsonObject pause{{QStringLiteral("status"), QStringLiteral("inactive")},
                          {QStringLiteral("version"), version}};
  // The identical body goes to both processes, so the only thing that makes B's request stale is
  // that A's edit has already moved the employee's version.
  EXPECT_EQ(in(0).put(path("/employees/", employee), pause, token).status, 200);
  const ApiReply again = in(1).put(path("/employees/", employee), pause, token);
  EXPECT_EQ(again.status, 409) << again.body;
  EXPECT_EQ(text(again.data(), "code"), QStringLiteral("STALE_DATA")) << again.body;
}

}  // namespace
