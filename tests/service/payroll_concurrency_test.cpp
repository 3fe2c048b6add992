// Employee payments under retries and parallel clients, over HTTP on each database engine: one request
// key sent by eight clients at once makes one payment; a retry after the payment was corrected or
// cancelled answers its current record and writes nothing; parallel corrections, a correction racing a
// cancellation, two cancellations and parallel edits of one employee on one version let exactly one
// through; one key sent with two bodies at once belongs to whichever lands first. Every scenario ends with
// the ledger's invariants holding.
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

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::payroll::integer;
using kivo::test::payroll::path;
using kivo::test::payroll::text;
using kivo::test::payroll::together;
namespace jobs = kivo::service::jobs;

// Reads the error code from a reply's data, which tells a REQUEST_KEY_REUSED refusal from a
// STALE_DATA one, since both arrive as 409.
QString code(const ApiReply& r) {
  return text(r.data(), "code");
}

// A month's salary as the payment editor sends it.
QJsonObject salary(const QString& amount, const QString& key) {
  // Every field except amount and key is fixed, so two calls with the same amount and key give
  // equal bodies. A retry therefore counts as the same body, and a different amount under one key
  // counts as another body.
  return {{QStringLiteral("amount"), amount},
          {QStringLiteral("currency"), QStringLiteral("syp")},
          {QStringLiteral("payment_type"), QStringLiteral("salary")},
          {QStringLiteral("period_type"), QStringLiteral("month")},
          {QStringLiteral("period_start"), QStringLiteral("2026-03-01")},
          {QStringLiteral("period_end"), QStringLiteral("2026-03-31")},
          {QStringLiteral("payment_date"), QStringLiteral("2026-03-31")},
          {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
          {QStringLiteral("notes"), QStringLiteral("راتب آذار")},
          {QStringLiteral("request_key"), key}};
}

// A correction of `payment` (a record as the service sent it) to `amount`.
QJsonObject correction(const QJsonObject& payment, const QString& amount) {
  // Built from salary and then stripped of request_key, so a correction carries no key at all. The
  // version is copied from the given record, so every correction built from one record competes
  // for that same version.
  QJsonObject body = salary(amount, {});
  body.remove(QStringLiteral("request_key"));
  body.insert(QStringLiteral("version"), payment.value(QStringLiteral("version")));
  body.insert(QStringLiteral("reason"), QStringLiteral("خطأ في المبلغ المدخل"));
  return body;
}

// Holds only the record's version and a reason. Two cancellations, or a cancellation and a
// correction, built from one record therefore name the same version and race for it.
QJsonObject cancellation(const QJsonObject& payment) {
  return {{QStringLiteral("version"), payment.value(QStringLiteral("version"))},
          {QStringLiteral("reason"), QStringLiteral("سُجلت الدفعة مرتين")}};
}

// What the payroll wrote in one branch: compared before and after a request that must write nothing.
struct Written {
  // One row count per table, each filtered by the branch. The defaulted == compares all five, so
  // EXPECT_EQ(written(), before) catches a stray row in any of them, including a newly claimed
  // request key.
  qint64 payments = 0, expenses = 0, cashbox = 0, audit = 0, keys = 0;
  bool operator==(const Written&) const = default;
};

// gtest finds this overload by name and uses it to print a Written in failure messages instead of
// its raw bytes.
void PrintTo(const Written& w, std::ostream* os) {
  *os << "payments " << w.payments << ", expenses " << w.expenses << ", cashbox " << w.cashbox << ", audit "
      << w.audit << ", request keys " << w.keys;
}

// A branch in pounds with an employee; its manager signed in.
class PayrollConcurrency : public ::testing::Test {
 protected:
  // The steps run in order: each needs the one before. The client needs a started service, the
  // token needs the branch, and the employee is posted with that token. started is set only after
  // start succeeded, so TearDown never checks a service that did not come up.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    started = true;
    c = f.client();
    w = f.createWorkshop(QStringLiteral("cedar"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    employee = addEmployee(QStringLiteral("سامر الحلبي"));
    ASSERT_GT(employee, 0);
  }

  // Runs whether the test passed or failed, so every scenario ends with the ledger invariants
  // checked once more on the branch's database.
  void TearDown() override {
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // A failed post only records a non-fatal EXPECT failure and still returns the reply's id field.
  // SetUp therefore asserts that the id is positive.
  qint64 addEmployee(const QString& name) {
    const ApiReply r = c.post("/employees",
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("phone"), QStringLiteral("0944123456")},
                               {QStringLiteral("specialty"), QStringLiteral("ميكانيك")},
                               {QStringLiteral("base_salary"), QStringLiteral("1500000")},
                               {QStringLiteral("salary_currency"), QStringLiteral("syp")},
                               {QStringLiteral("salary_frequency"), QStringLiteral("month")},
                               {QStringLiteral("start_date"), QStringLiteral("2025-01-01")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("notes"), QString()}},
                              token);
    EXPECT_EQ(r.status, 200) << r.body;
    return integer(r.data(), "id");
  }

  // Built from the current employee id, so it must not be used before SetUp has set employee.
  std::string paymentsRoute() const { return path("/employees/", employee, "/payments"); }

  // Uses the fixture's shared client and the manager token. It returns the reply data even when
  // the status check failed, so callers assert that the id is positive next.
  QJsonObject pay(const QString& amount, const QString& key) {
    const ApiReply r = c.post(paymentsRoute(), salary(amount, key), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // The caller's text is appended after "SELECT COUNT(*) AS n FROM ", so it passes a table with
  // its WHERE clause, e.g. "expenses WHERE workshop_id = ?" with {w.id}, and reads back the n
  // column.
  qint64 count(const QString& sql, const QVariantList& params = {}) {
    return f.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM ") + sql, params)
        ->integer(QStringLiteral("n"));
  }

  // The initializers fill the fields in declaration order: payments, expenses, cashbox, audit and
  // then request keys.
  Written written() {
    return {count(QStringLiteral("employee_payments WHERE workshop_id = ?"), {w.id}),
            count(QStringLiteral("expenses WHERE workshop_id = ?"), {w.id}),
            count(QStringLiteral("cashbox_entries WHERE workshop_id = ?"), {w.id}),
            count(QStringLiteral("employee_payment_audit WHERE workshop_id = ?"), {w.id}),
            count(QStringLiteral("request_keys WHERE workshop_id = ?"), {w.id})};
  }

  // The payment's cashbox entries that still stand (no reversal, not reversed), as "direction amount",
  // whether the entry names the payment's expense or the payment itself as its source.
  std::multiset<QString> standingCash(qint64 paymentId) {
    std::multiset<QString> out;
    // Both conditions together drop a reversal and the entry it reverses. When a cancellation
    // reverses a payment's only outgoing entry, the set becomes empty, and whatever a correction
    // reverses leaves only the entries still in force.
    for (const auto& row : f.db().select(
             QStringLiteral(
                 "SELECT e.direction, e.amount_minor FROM cashbox_entries e WHERE e.workshop_id = ? AND "
                 "((e.source_type = 'expense' AND e.source_id IN (SELECT x.id FROM expenses x WHERE "
                 "x.workshop_id = e.workshop_id AND x.employee_payment_id = ?)) OR "
                 "(e.source_type = 'employee_payment' AND e.source_id = ?)) AND e.reverses_id IS NULL AND "
                 "NOT EXISTS (SELECT 1 FROM cashbox_entries r WHERE r.reverses_id = e.id)"),
             {w.id, paymentId, paymentId})) {
      // An outgoing entry of 250000 minor units becomes "out 250000". The multiset keeps
      // duplicates, so a payment paid out twice would show two equal strings rather than one.
      out.insert(row.text(QStringLiteral("direction")) + u' ' + row.text(QStringLiteral("amount_minor")));
    }
    return out;
  }

  // The actions of the payment's audit trail, as GET /employee-payments/{id}/audit lists them.
  std::multiset<QString> auditActions(qint64 paymentId) {
    // The trail is read through the endpoint rather than the table, so the tests also check what
    // the API shows. The actions are kept in a multiset, so their order does not affect
    // comparisons, but a repeated action still counts twice.
    const ApiReply r = c.get(path("/employee-payments/", paymentId, "/audit"), token);
    EXPECT_EQ(r.status, 200) << r.body;
    std::multiset<QString> out;
    for (const QJsonValue& entry : r.list()) out.insert(text(entry.toObject(), "action"));
    return out;
  }

  // The payment's record as the employee's payment list shows it.
  QJsonObject listed(qint64 paymentId) {
    // Scans the whole list for the id. If the payment is missing, this records a failure and
    // returns an empty object, so the version and amount comparisons that follow also fail.
    const ApiReply r = c.get(paymentsRoute(), token);
    EXPECT_EQ(r.status, 200) << r.body;
    for (const QJsonValue& item : r.data().value(QStringLiteral("items")).toArray()) {
      if (integer(item.toObject(), "id") == paymentId) return item.toObject();
    }
    ADD_FAILURE() << "payment " << paymentId << " is not listed: " << r.body;
    return {};
  }

  ServiceFixture f;
  // Guards TearDown's ledger check, which only makes sense once the service has started.
  bool started = false;
  // Starts with port zero; SetUp replaces it with a client of the running service before any
  // request is sent.
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  // The manager's session token, used by the shared client and by most of the parallel clients.
  QString token;
  // Stays 0 until SetUp adds the employee that every payment route and edit targets.
  qint64 employee = 0;
};

TEST_F(PayrollConcurrency, OneKeyFromEightClientsAtOnceMakesOnePayment) {
  // A key belongs to the branch, whoever sends it: the manager and the accountant (the same editor
  // retried from another session) share it.
  const QString accountant = f.signIn(w, jobs::kAccountant);
  ASSERT_FALSE(accountant.isEmpty());
  // Several rounds, each key raced by eight clients, so a window between claiming the key and writing
  // the payment has more than one chance to show.
  for (int round = 0; round < 3; ++round) {
    // Tags every failure inside the loop with the round number.
    SCOPED_TRACE(round);
    // A fresh key each round, so no round can be answered from a key that an earlier round already
    // claimed.
    const QString key = QStringLiteral("race-%1-0123456789abcdef0123456789").arg(round);
    const Written before = written();
    // Each of the eight callbacks builds its own client, because the shared one belongs to the
    // main thread. Even indices send the manager token and odd ones the accountant's, four each.
    const auto replies = together(8, [&](int i) {
      const ApiClient own = f.client();
      return own.post(paymentsRoute(), salary(QStringLiteral("250000"), key),
                      i % 2 == 0 ? token : accountant);
    });
    // A set of ids collapses eight replies naming one payment to size 1. A second payment written
    // in the race would make it 2.
    std::set<qint64> ids;
    for (const ApiReply& r : replies) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_TRUE(r.success()) << r.body;
      EXPECT_EQ(text(r.data(), "amount"), QStringLiteral("250000")) << r.body;
      ids.insert(integer(r.data(), "id"));
    }
    ASSERT_EQ(ids.size(), 1u);
    const qint64 id = *ids.begin();
    ASSERT_GT(id, 0);
    const Written after = written();
    // Each table grew by exactly one row: one payment, its expense, one cashbox entry and one
    // audit row, no matter how many of the eight clients got in.
    EXPECT_EQ(after.payments, before.payments + 1);
    EXPECT_EQ(after.expenses, before.expenses + 1);
    EXPECT_EQ(after.cashbox, before.cashbox + 1);
    EXPECT_EQ(after.audit, before.audit + 1);
    // Counted by payment id across all branches, so exactly one expense row points at this
    // payment.
    EXPECT_EQ(count(QStringLiteral("expenses WHERE employee_payment_id = ?"), {id}), 1);
    EXPECT_EQ(standingCash(id), (std::multiset<QString>{QStringLiteral("out 250000")}));
    EXPECT_EQ(auditActions(id), (std::multiset<QString>{QStringLiteral("created")}));
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

TEST_F(PayrollConcurrency, OneKeyWithTwoBodiesAtOnceMakesThePaymentOfOneAndRefusesTheOther) {
  // Two editors that happen to hold one key, four attempts each: whichever body lands first owns the
  // key; every attempt with it gets that payment, every attempt with the other body a 409.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const QString key = QStringLiteral("two-bodies-%1").arg(round);
    const Written before = written();
    // Even indices send 260000 and odd ones 270000, so four clients carry each body under the same
    // key.
    const auto amountOf = [](int i) { return QString::number(i % 2 == 0 ? 260000 : 270000); };
    const auto replies = together(8, [&](int i) {
      const ApiClient own = f.client();
      return own.post(paymentsRoute(), salary(amountOf(i), key), token);
    });
    std::set<qint64> ids;
    std::set<QString> landed, refused;
    // The loop indexes replies by i so each reply can be paired with the amount that client sent.
    for (int i = 0; i < 8; ++i) {
      const ApiReply& r = replies[static_cast<std::size_t>(i)];
      // A 200 must echo this client's own amount. A 200 answered with the other body's payment
      // would fail here.
      if (r.status == 200) {
        ids.insert(integer(r.data(), "id"));
        landed.insert(amountOf(i));
        EXPECT_EQ(text(r.data(), "amount"), amountOf(i)) << r.body;
      } else {
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(code(r), QStringLiteral("REQUEST_KEY_REUSED")) << r.body;
        refused.insert(amountOf(i));
      }
    }
    // Example: if a 260000 body lands first, every even client gets that payment and every odd one
    // a 409. That gives one id, landed {260000} and refused {270000}, and the two sets differ.
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(landed.size(), 1u);
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_NE(landed, refused);
    const Written after = written();
    EXPECT_EQ(after.payments, before.payments + 1);
    EXPECT_EQ(after.expenses, before.expenses + 1);
    EXPECT_EQ(after.cashbox, before.cashbox + 1);
    EXPECT_EQ(after.audit, before.audit + 1);
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

TEST_F(PayrollConcurrency, DifferentKeysFromEightClientsAtOnceAllLand) {
  const Written before = written();
  const auto replies = together(8, [&](int i) {
    const ApiClient own = f.client();
    // Amounts run 1000 to 8000 and keys run own-0 to own-7, all distinct, so no request can be
    // answered from another's key.
    return own.post(paymentsRoute(), salary(QString::number(1000 * (i + 1)), QStringLiteral("own-%1").arg(i)),
                    token);
  });
  std::set<qint64> ids;
  for (const ApiReply& r : replies) {
    EXPECT_EQ(r.status, 200) << r.body;
    ids.insert(integer(r.data(), "id"));
  }
  // Eight distinct ids mean no two parallel inserts were merged or answered with the same payment.
  EXPECT_EQ(ids.size(), 8u);
  const Written after = written();
  EXPECT_EQ(after.payments - before.payments, 8);
  EXPECT_EQ(after.expenses - before.expenses, 8);
  EXPECT_EQ(after.cashbox - before.cashbox, 8);
  // The list's totals are the sum of the eight: 1000 × (1 + ... + 8).
  const ApiReply list = c.get(paymentsRoute(), token);
  ASSERT_EQ(list.status, 200) << list.body;
  const QJsonArray totals = list.data().value(QStringLiteral("totals_by_currency")).toArray();
  // A single entry, because every payment here is in syp.
  ASSERT_EQ(totals.size(), 1) << list.body;
  EXPECT_EQ(text(totals.first().toObject(), "total"), QStringLiteral("36000")) << list.body;
  // The salary subtotal equals the total, since all eight payments are of the salary type.
  EXPECT_EQ(text(totals.first().toObject(), "salary"), QStringLiteral("36000")) << list.body;
}

TEST_F(PayrollConcurrency, ARetryAfterACorrectionOrCancellationAnswersTheCurrentRecordAndWritesNothing) {
  const QString key = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  // A first attempt that was refused leaves the key free for the corrected one.
  {
    const Written before = written();
    // 300000.5 is refused with 422 on the amount field. The unchanged counts show the refusal
    // claimed no key, which leaves the key free for the next post.
    const ApiReply refused = c.post(paymentsRoute(), salary(QStringLiteral("300000.5"), key), token);
    EXPECT_EQ(refused.status, 422) << refused.body;
    EXPECT_EQ(text(refused.data(), "field"), QStringLiteral("amount")) << refused.body;
    EXPECT_EQ(written(), before);
  }
  // The same key now claims a real payment of 300000.
  const QJsonObject first = pay(QStringLiteral("300000"), key);
  const qint64 id = integer(first, "id");
  ASSERT_GT(id, 0);

  // The first reply was lost; the editor sends the same body with the same key again later.
  const auto retry = [&](const QString& amount, const QString& status, qint64 version) {
    const Written before = written();
    const auto audit = auditActions(id);
    const auto cash = standingCash(id);
    const ApiReply r = c.post(paymentsRoute(), salary(QStringLiteral("300000"), key), token);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(integer(r.data(), "id"), id) << r.body;
    EXPECT_EQ(text(r.data(), "amount"), amount) << r.body;
    EXPECT_EQ(text(r.data(), "status"), status) << r.body;
    EXPECT_EQ(integer(r.data(), "version"), version) << r.body;
    EXPECT_EQ(written(), before);
    EXPECT_EQ(auditActions(id), audit);
    EXPECT_EQ(standingCash(id), cash);
    EXPECT_LEDGER_CONSISTENT(f.db());
    return r.data();
  };

  // Before any change, the retry answers exactly the first reply.
  const QJsonObject same =
      retry(QStringLiteral("300000"), QStringLiteral("active"), integer(first, "version"));
  EXPECT_EQ(same, first);

  // The correction uses the version from the first reply, which is still current.
  const ApiReply corrected =
      c.put(path("/employee-payments/", id), correction(first, QStringLiteral("320000")), token);
  ASSERT_EQ(corrected.status, 200) << corrected.body;
  // The version after the correction is read back from the list and must have advanced.
  const QJsonObject current = listed(id);
  ASSERT_GT(integer(current, "version"), integer(first, "version"));
  // The retry now answers 320000 even though its body still says 300000.
  const QJsonObject afterCorrection =
      retry(QStringLiteral("320000"), QStringLiteral("active"), integer(current, "version"));
  // Only the corrected amount stays in force in the cashbox.
  EXPECT_EQ(standingCash(id), (std::multiset<QString>{QStringLiteral("out 320000")}));

  // The same key with another body, or for another employee, is refused and writes nothing either.
  const qint64 other = addEmployee(QStringLiteral("وسيم العلي"));
  struct Reuse {
    const char* what;
    std::string route;
    QString amount;
  };
  // The first case changes the body on the same route. The second sends the identical body to
  // another employee. Both are refused, so a key is bound to the employee as well as to the body.
  const Reuse reuses[] = {
      {"another amount", paymentsRoute(), QStringLiteral("999000")},
      {"another employee", path("/employees/", other, "/payments"), QStringLiteral("300000")},
  };
  for (const Reuse& reuse : reuses) {
    SCOPED_TRACE(reuse.what);
    const Written before = written();
    const ApiReply r = c.post(reuse.route, salary(reuse.amount, key), token);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_FALSE(r.success());
    EXPECT_EQ(code(r), QStringLiteral("REQUEST_KEY_REUSED")) << r.body;
    EXPECT_EQ(written(), before);
  }

  // Built from afterCorrection, whose version is current because the retry returned the present
  // record. The first reply's version would now be stale.
  const ApiReply cancelled =
      c.post(path("/employee-payments/", id, "/cancel"), cancellation(afterCorrection), token);
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  const QJsonObject now = listed(id);
  ASSERT_GT(integer(now, "version"), integer(afterCorrection, "version"));
  // After cancellation the retry still answers, now with status cancelled and the last amount.
  retry(QStringLiteral("320000"), QStringLiteral("cancelled"), integer(now, "version"));
  EXPECT_TRUE(standingCash(id).empty());
  // One action each for the create, the correction and the cancellation. None of the retries or
  // refused reuses added an audit row.
  EXPECT_EQ(auditActions(id), (std::multiset<QString>{QStringLiteral("created"), QStringLiteral("updated"),
                                                      QStringLiteral("cancelled")}));
}

TEST_F(PayrollConcurrency, ParallelCorrectionsOnOneVersionLetExactlyOneThrough) {
  const QJsonObject payment = pay(QStringLiteral("400000"), QStringLiteral("to-correct"));
  const qint64 id = integer(payment, "id");
  ASSERT_GT(id, 0);
  // Four managers' screens showed the same version; each corrects to its own amount.
  const auto replies = together(4, [&](int i) {
    const ApiClient own = f.client();
    return own.put(path("/employee-payments/", id), correction(payment, QString::number(410000 + 10000 * i)),
                   token);
  });
  // won holds the winning index. For example, if i = 2 wins, the stored amount must be 430000.
  int won = -1, stale = 0;
  for (int i = 0; i < 4; ++i) {
    const ApiReply& r = replies[static_cast<std::size_t>(i)];
    if (r.status == 200) {
      // A second 200 means two writers passed the version check.
      EXPECT_EQ(won, -1) << "two corrections on one version went through";
      won = i;
    } else {
      EXPECT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(code(r), QStringLiteral("STALE_DATA")) << r.body;
      EXPECT_EQ(text(r.data(), "field"), QStringLiteral("version")) << r.body;
      ++stale;
    }
  }
  ASSERT_NE(won, -1);
  EXPECT_EQ(stale, 3);
  const QString amount = QString::number(410000 + 10000 * won);
  const QJsonObject now = listed(id);
  EXPECT_EQ(text(now, "amount"), amount);
  // The version advanced exactly once, by the winner alone.
  EXPECT_EQ(integer(now, "version"), integer(payment, "version") + 1);
  EXPECT_EQ(auditActions(id), (std::multiset<QString>{QStringLiteral("created"), QStringLiteral("updated")}));
  // Counted in the table directly, in addition to the endpoint, so exactly one updated row exists.
  EXPECT_EQ(count(QStringLiteral("employee_payment_audit WHERE payment_id = ? AND action = 'updated'"), {id}),
            1);
  EXPECT_EQ(standingCash(id), (std::multiset<QString>{QStringLiteral("out ") + amount}));
  // The payment's expense must follow the winning correction in both amount and status.
  const auto expense = f.db().selectOne(
      QStringLiteral("SELECT amount_minor, status FROM expenses WHERE employee_payment_id = ?"), {id});
  ASSERT_TRUE(expense);
  EXPECT_EQ(expense->text(QStringLiteral("amount_minor")), amount);
  EXPECT_EQ(expense->text(QStringLiteral("status")), QStringLiteral("active"));
}

TEST_F(PayrollConcurrency, ACorrectionRacingACancellationOrTwoCancellationsLetOneWin) {
  enum class Op { Correct, Cancel };
  struct Race {
    const char* what;
    Op first, second;
  };
  const Race races[] = {
      {"a correction, then a cancellation", Op::Correct, Op::Cancel},
      {"a cancellation, then a correction", Op::Cancel, Op::Correct},
      // A second cancellation must not reverse the cashbox entry again.
      {"two cancellations", Op::Cancel, Op::Cancel},
  };
  // Each race several times on its own payment: which side wins varies, and the ledger must hold
  // either way.
  int round = 0;
  for (const Race& race : races) {
    for (int again = 0; again < 3; ++again, ++round) {
      SCOPED_TRACE(race.what);
      SCOPED_TRACE(again);
      const QJsonObject payment = pay(QStringLiteral("500000"), QStringLiteral("race-%1").arg(round));
      const qint64 id = integer(payment, "id");
      ASSERT_GT(id, 0);
      // ops[i] says what thread i does. Both operations are built from the same payment version,
      // so whichever commits first makes the other stale.
      const Op ops[] = {race.first, race.second};
      const auto replies = together(2, [&](int i) {
        const ApiClient own = f.client();
        if (ops[i] == Op::Correct) {
          return own.put(path("/employee-payments/", id), correction(payment, QStringLiteral("550000")),
                         token);
        }
        return own.post(path("/employee-payments/", id, "/cancel"), cancellation(payment), token);
      });
      for (const ApiReply& r : replies)
        EXPECT_TRUE(r.status == 200 || r.status == 409) << r.status << " " << r.body;
      // Comparing the two booleans for inequality requires exactly one 200.
      ASSERT_NE(replies[0].status == 200, replies[1].status == 200) << replies[0].body << "\n"
                                                                    << replies[1].body;
      const Op won = replies[0].status == 200 ? ops[0] : ops[1];

      const QJsonObject now = listed(id);
      // The version moved by one, whichever side won.
      EXPECT_EQ(integer(now, "version"), integer(payment, "version") + 1);
      const auto expense =
          f.db().selectOne(QStringLiteral("SELECT status FROM expenses WHERE employee_payment_id = ?"), {id});
      ASSERT_TRUE(expense);
      // A winning correction keeps the payment and its expense active at 550000, with an audit of
      // created and updated.
      if (won == Op::Correct) {
        EXPECT_EQ(text(now, "status"), QStringLiteral("active"));
        EXPECT_EQ(text(now, "amount"), QStringLiteral("550000"));
        EXPECT_EQ(expense->text(QStringLiteral("status")), QStringLiteral("active"));
        EXPECT_EQ(standingCash(id), (std::multiset<QString>{QStringLiteral("out 550000")}));
        EXPECT_EQ(auditActions(id),
                  (std::multiset<QString>{QStringLiteral("created"), QStringLiteral("updated")}));
      } else {
        // A winning cancellation leaves nothing in force in the cashbox and exactly one cancelled
        // action. A second cancellation that got through would add another action.
        EXPECT_EQ(text(now, "status"), QStringLiteral("cancelled"));
        EXPECT_EQ(expense->text(QStringLiteral("status")), QStringLiteral("cancelled"));
        EXPECT_TRUE(standingCash(id).empty());
        EXPECT_EQ(auditActions(id),
                  (std::multiset<QString>{QStringLiteral("created"), QStringLiteral("cancelled")}));
      }
      EXPECT_LEDGER_CONSISTENT(f.db());
    }
  }
}

TEST_F(PayrollConcurrency, ParallelEditsOfOneEmployeeOnOneVersionLetExactlyOneThrough) {
  // The record is read first so that all four edits carry its current version.
  const ApiReply shown = c.get(path("/employees/", employee), token);
  ASSERT_EQ(shown.status, 200) << shown.body;
  const QJsonObject record = shown.data().value(QStringLiteral("employee")).toObject();
  ASSERT_FALSE(record.isEmpty()) << shown.body;
  const auto replies = together(4, [&](int i) {
    const ApiClient own = f.client();
    // Each full edit differs only in its name, which ends with the client's index.
    QJsonObject body{{QStringLiteral("name"), QStringLiteral("سامر %1").arg(i)},
                     {QStringLiteral("phone"), QStringLiteral("0944123456")},
                     {QStringLiteral("specialty"), QStringLiteral("ميكانيك")},
                     {QStringLiteral("base_salary"), QStringLiteral("1500000")},
                     {QStringLiteral("salary_currency"), QStringLiteral("syp")},
                     {QStringLiteral("salary_frequency"), QStringLiteral("month")},
                     {QStringLiteral("start_date"), QStringLiteral("2025-01-01")},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("notes"), QString()},
                     {QStringLiteral("version"), record.value(QStringLiteral("version"))}};
    // One of them is the status switch of the list, which sends only the status and the version.
    if (i == 3) {
      // The list's status switch sends only status and version. Its version check is the same as
      // for full edits.
      body = {{QStringLiteral("status"), QStringLiteral("inactive")},
              {QStringLiteral("version"), record.value(QStringLiteral("version"))}};
    }
    return own.put(path("/employees/", employee), body, token);
  });
  int won = -1;
  for (int i = 0; i < 4; ++i) {
    const ApiReply& r = replies[static_cast<std::size_t>(i)];
    if (r.status == 200) {
      EXPECT_EQ(won, -1) << "two edits on one version went through";
      won = i;
    } else {
      EXPECT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(code(r), QStringLiteral("STALE_DATA")) << r.body;
    }
  }
  ASSERT_NE(won, -1);
  const ApiReply after = c.get(path("/employees/", employee), token);
  ASSERT_EQ(after.status, 200) << after.body;
  const QJsonObject now = after.data().value(QStringLiteral("employee")).toObject();
  EXPECT_EQ(integer(now, "version"), integer(record, "version") + 1);
  // If the switch won, the name is unchanged and the status is inactive. Otherwise the name
  // carries the winner's index and the status stays active.
  if (won == 3) {
    EXPECT_EQ(text(now, "name"), text(record, "name"));
    EXPECT_EQ(text(now, "status"), QStringLiteral("inactive"));
  } else {
    EXPECT_EQ(text(now, "name"), QStringLiteral("سامر %1").arg(won));
    EXPECT_EQ(text(now, "status"), QStringLiteral("active"));
  }
}

}  // namespace
