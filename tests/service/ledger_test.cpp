// The ledger on each database engine, driven through its domain functions on the service's own
// database: customer credit posted and reversed with its stored balance in step, the invariant
// checker, stale expectations, request keys, the customer credit confirmation, the lock order, and
// postings from several connections at once that must not lose an update.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/api_error.h"
#include "core/money.h"
#include "db/database.h"
#include "domain/job_access.h"
#include "domain/ledger/credit.h"
#include "domain/ledger/invariants.h"
#include "domain/ledger/stale.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace kivo::service {
// Amounts in failure messages as people read them.
void PrintTo(const Money& m, std::ostream* os) {
  *os << m.toText().toStdString() << ' ' << currencyCode(m.currency()).toStdString();
}
}  // namespace kivo::service

namespace {

using kivo::service::ApiError;
using kivo::service::Currency;
using kivo::service::Money;
using kivo::service::SystemAccess;
using kivo::service::TenantScope;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
namespace db = kivo::service::db;
namespace jobs = kivo::service::jobs;
namespace ledger = kivo::service::ledger;
namespace credit = kivo::service::ledger::credit;
using ledger::LockKind;
using Source = credit::Source;

// Amounts here are in minor units: usd(1250) is 12.50, as the customer record check below reads it
// back.
Money usd(qint64 cents) {
  return Money(Currency::Usd, cents);
}

// Refusals carry their machine code under "code" in their data object; an error without one gives
// an empty string, so a comparison fails instead of throwing.
QString codeOf(const ApiError& e) {
  return e.data().toObject().value(QStringLiteral("code")).toString();
}

// The refusal a call ended with; nullopt when it went through.
std::optional<ApiError> refusalOf(const std::function<void()>& call) {
  // Only ApiError is caught; any other exception, such as the std::logic_error of the lock-order
  // checks, still leaves the call and fails the test.
  try {
    call();
  } catch (const ApiError& e) {
    return e;
  }
  return std::nullopt;
}

// Each test gets a fresh service with one workshop, one customer of it and a manager's tenant
// scope on that workshop; every ledger call below runs under that scope.
class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    // Set before the workshop is made so TearDown checks the ledger only once the service is up;
    // if start fails the ASSERT returns early and this stays false.
    started = true;
    w = f.createWorkshop(QStringLiteral("cedar"), QStringLiteral("usd"));
    customer = f.createCustomer(w, w.id, QStringLiteral("12345"), QStringLiteral("0944123456")).customerId;
    // The scope can only be built once the workshop and its manager exist, which is why it is held
    // in an optional and filled here.
    scope.emplace(SystemAccess::tenant(w.id, w.id, w.manager().id, jobs::kManager));
  }

  // Every scenario ends with every stored balance equal to its rows.
  void TearDown() override {
    // EXPECT rather than ASSERT, so a drifted balance is reported alongside whatever the test body
    // already reported.
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // Posts one credit entry in a transaction of its own and returns what credit::post returns, used
  // below as the entry's id; Undefined expectations are left unchecked.
  qint64 post(qint64 customerId, const Money& amount, Source source, qint64 sourceId,
              const QJsonValue& expectedBalance = QJsonValue(QJsonValue::Undefined),
              const QJsonValue& expectedVersion = QJsonValue(QJsonValue::Undefined)) {
    return ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
      return credit::post(tx, {customerId, amount, source, sourceId, expectedBalance, expectedVersion});
    });
  }

  // Reads through a transaction too: the last lines of the lock-order test show that a Tx cannot
  // be built outside one.
  credit::Balance balanceOf(qint64 customerId, Currency currency) {
    return ledger::transact(f.db(), *scope,
                            [&](ledger::Tx& tx) { return credit::balance(tx, customerId, currency); });
  }

  // Counts rows of every workshop and customer; tests compare the count before and after a step to
  // show that a refusal wrote nothing.
  qint64 entryCount() {
    return f.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM customer_credit_entries"))
        ->integer(QStringLiteral("n"));
  }

  // Runs `work` in a write transaction that is rolled back afterwards, whatever happens.
  void rolledBack(const std::function<void()>& work) {
    // Opens the outer write transaction that ledger::Tx needs; rolling back on both paths lets
    // every case of a table start from the same rows, so tamperings and trial postings reach
    // neither the next case nor TearDown's check.
    f.db().beginWrite();
    try {
      work();
    } catch (...) {
      f.db().rollback();
      throw;
    }
    f.db().rollback();
  }

  ServiceFixture f;
  bool started = false;
  SeededWorkshop w;
  qint64 customer = 0;
  std::optional<TenantScope> scope;
};

TEST_F(LedgerTest, PostingAndReversingCreditKeepTheStoredBalanceInStep) {
  enum Kind { Post, ReverseSource };
  struct Step {
    const char* what;
    Kind kind;
    qint64 cents;  // Post: the signed amount
    Source source;
    qint64 sourceId;
    const char* refusedWith;  // nullptr: done
    qint64 balanceAfter;
  };
  // Traced: 0+1250=1250, +500=1750, -300=1450; taking 2000 would go below zero and is refused;
  // cancelling payment 1 takes its 1250 back, 1450-1250=200; cancelling payment 2 needs 500 while
  // only 200 is held, so it is refused; cancelling invoice 7 returns its 300, giving 500; then
  // payment 2 can go, leaving 0; a last cancel finds nothing left and writes no row.
  const Step steps[] = {
      {"surplus of a payment", Post, 1250, Source::CustomerPayment, 1, nullptr, 1250},
      {"another surplus", Post, 500, Source::CustomerPayment, 2, nullptr, 1750},
      {"used on an invoice", Post, -300, Source::Invoice, 7, nullptr, 1450},
      {"more than held", Post, -2000, Source::Invoice, 8, "INSUFFICIENT_CREDIT", 1450},
      {"first payment cancelled", ReverseSource, 0, Source::CustomerPayment, 1, nullptr, 200},
      {"second payment: its credit was used", ReverseSource, 0, Source::CustomerPayment, 2,
       "CREDIT_ALREADY_USED", 200},
      {"invoice cancelled: its use comes back", ReverseSource, 0, Source::Invoice, 7, nullptr, 500},
      {"second payment cancelled", ReverseSource, 0, Source::CustomerPayment, 2, nullptr, 0},
      {"nothing left to cancel", ReverseSource, 0, Source::CustomerPayment, 2, nullptr, 0},
  };
  // Rows written so far; the balance version rises by one per row, so after the nine steps it is 6
  // (three postings, three cancellations).
  qint64 written = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const qint64 before = entryCount();
    std::vector<qint64> ids;
    // The whole step runs in one transaction, so a refusal thrown inside it must leave the entry
    // count as it was.
    const auto refusal = refusalOf([&] {
      ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
        if (s.kind == Post) {
          ids.push_back(credit::post(tx, {customer, usd(s.cents), s.source, s.sourceId, {}, {}}));
        } else {
          // Returns the ids of the cancelling rows it wrote; the last step gets none back, which
          // keeps both the count and the version unchanged.
          ids = credit::reverseSource(tx, s.source, s.sourceId);
        }
      });
    });
    if (s.refusedWith) {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->status(), 409);
      EXPECT_EQ(codeOf(*refusal), QString::fromLatin1(s.refusedWith));
      EXPECT_TRUE(kivo::test::hasArabic(refusal->message()));
      EXPECT_EQ(entryCount(), before);  // the refusal wrote nothing
    } else {
      // The streamed message is only built when the assertion fails, that is when a refusal is
      // present, so dereferencing it here is fine.
      ASSERT_FALSE(refusal) << refusal->message().toStdString();
      written += static_cast<qint64>(ids.size());
      EXPECT_EQ(entryCount(), before + static_cast<qint64>(ids.size()));
    }
    const credit::Balance b = balanceOf(customer, Currency::Usd);
    EXPECT_EQ(b.amount, usd(s.balanceAfter));
    EXPECT_EQ(b.version, written);  // one step up per row written
    EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // The first rows stand as they were written; cancellations are rows of their own.
  std::vector<qint64> originals;
  // Rows without reverses_id are the originals; in id order they must still read as the three
  // accepted postings.
  for (const auto& row : f.db().select(QStringLiteral(
           "SELECT amount_minor FROM customer_credit_entries WHERE reverses_id IS NULL ORDER BY id"))) {
    originals.push_back(row.integer(QStringLiteral("amount_minor")));
  }
  EXPECT_EQ(originals, (std::vector<qint64>{1250, 500, -300}));

  // A row already cancelled, or a cancelling row, cannot be cancelled (again).
  const auto firstId = f.db().selectOne(QStringLiteral("SELECT MIN(id) AS id FROM customer_credit_entries"));
  // MIN(id) is the 1250 posting that step five already cancelled; the first row with reverses_id
  // is that cancellation itself.
  const auto reversalId = f.db().selectOne(
      QStringLiteral("SELECT MIN(id) AS id FROM customer_credit_entries WHERE reverses_id IS NOT NULL"));
  for (const qint64 id :
       {firstId->integer(QStringLiteral("id")), reversalId->integer(QStringLiteral("id"))}) {
    const auto refusal = refusalOf(
        [&] { ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) { credit::reverse(tx, id); }); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(codeOf(*refusal), QStringLiteral("ALREADY_REVERSED"));
  }
}

TEST_F(LedgerTest, CreditIsPerBranchAndPerCurrencyAndReachesTheCustomerRecord) {
  // The syp posting goes to a separate account of the same customer; the usd balance stays 12.50.
  post(customer, usd(1250), Source::CustomerPayment, 1);
  post(customer, Money(Currency::Syp, 1500), Source::CustomerPayment, 2);

  // A customer of another workshop is answered like a missing one, and nothing is written.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"));
  const qint64 stranger =
      f.createCustomer(other, other.id, QStringLiteral("999"), QStringLiteral("0933000111")).customerId;
  // 987654 names no customer; it and the other workshop's customer must both give 404 so the two
  // answers cannot be told apart.
  for (const qint64 id : {stranger, qint64{987654}}) {
    const auto refusal = refusalOf([&] { post(id, usd(100), Source::CustomerPayment, 3); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status(), 404);
  }
  // Only the two postings at the top; the four refused ones wrote nothing.
  EXPECT_EQ(entryCount(), 2);

  const QString token = f.signIn(w, jobs::kManager);
  const auto reply = f.client().get("/customers/" + std::to_string(customer), token);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const QJsonObject record = reply.data();
  // The top-level credit_balance is the usd account the workshop was created with;
  // currency_accounts lists usd first and then syp, whose 1500 minor units print without decimals.
  EXPECT_EQ(record.value(QStringLiteral("credit_balance")).toString(), QStringLiteral("12.50"));
  EXPECT_EQ(record.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  const QJsonArray accounts = record.value(QStringLiteral("currency_accounts")).toArray();
  ASSERT_EQ(accounts.size(), 2) << reply.body;
  EXPECT_EQ(accounts[0].toObject().value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_EQ(accounts[1].toObject().value(QStringLiteral("currency")).toString(), QStringLiteral("syp"));
  EXPECT_EQ(accounts[1].toObject().value(QStringLiteral("credit_balance")).toString(),
            QStringLiteral("1500"));

  // Money rows keep the customer: without a car left, its deletion is still refused and changes nothing.
  const auto cars = f.client().get("/cars?customer_id=" + std::to_string(customer), token);
  // Every car of the customer is deleted first, so only the credit rows are left to hold the
  // customer back.
  for (const auto& car : cars.list()) {
    ASSERT_EQ(
        f.client()
            .del("/cars/" + std::to_string(car.toObject().value(QStringLiteral("id")).toInteger()), token)
            .status,
        200);
  }
  kivo::test::expectRefused(f.client().del("/customers/" + std::to_string(customer), token), 409);
  // The refused delete left the usd balance as it was posted.
  EXPECT_EQ(balanceOf(customer, Currency::Usd).amount, usd(1250));
}

// Requests reach the same strict reader: an amount typed with more decimals than the currency has
// is a 422 naming the field, never a rounded amount.
TEST_F(LedgerTest, TheServiceRefusesAmountsTypedWithMoreDecimalsThanTheCurrency) {
  const QString token = f.signIn(w, jobs::kManager);
  struct Case {
    QJsonValue fee;
    int status;
    const char* stored;
  };
  // Three decimals are one too many for usd whether sent as text or as a JSON number, so 1.005 is
  // neither rounded up nor down; a trailing zero as in 7.100 is allowed and stored as 7.10, and
  // the third case, in another spelling, is stored as 12.50.
  const Case cases[] = {
      {QStringLiteral("1.234"), 422, nullptr},
      {1.005, 422, nullptr},
      {QStringLiteral("١٢٫٥"), 200, "12.50"},
      {QStringLiteral("7.100"), 200, "7.10"},
  };
  for (const Case& c : cases) {
    // toVariant makes both the text and the number cases printable in the trace.
    SCOPED_TRACE(c.fee.toVariant().toString().toStdString());
    const auto reply = f.client().put("/portal-settings", {{QStringLiteral("roadside_fee"), c.fee}}, token);
    if (c.status != 200) {
      // Besides the status, the refusal must name roadside_fee as its field.
      kivo::test::expectRefused(reply, c.status, "roadside_fee");
      continue;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.data().value(QStringLiteral("roadside_fee")).toString(), QString::fromLatin1(c.stored));
  }
}

TEST_F(LedgerTest, InvariantCheckerReportsEveryTamperedRow) {
  // The id of this 10.00 entry; the last tamper points its partial reversal at it.
  const qint64 entry = post(customer, usd(1000), Source::CustomerPayment, 1);
  // A clean start, so each violation found below comes from the tamper that precedes it.
  ASSERT_TRUE(ledger::checkInvariants(f.db()).empty());
  struct Tamper {
    const char* what;
    QString sql;
    QVariantList params;
    QString rule;
    QString table;
    QString row;
  };
  // The checker names a balance row by workshop, customer and currency, as written here.
  const QString account =
      QStringLiteral("workshop_id=%1 customer_id=%2 currency=usd").arg(w.id).arg(customer);
  // Traced against the single 1000-cent entry: stored 1001 against a sum of 1000; no stored
  // balance against 1000; an unposted 5-cent row makes the sum 1005 against a stored 1000; a -400
  // reversal of a +1000 entry does not mirror it.
  const Tamper tampers[] = {
      {"stored balance off by a cent",
       QStringLiteral("UPDATE customer_credit_balances SET balance_minor = balance_minor + 1"),
       {},
       QStringLiteral("customer credit = sum of credit entries"),
       QStringLiteral("customer_credit_balances"),
       account},
      {"stored balance lost",
       QStringLiteral("DELETE FROM customer_credit_balances"),
       {},
       QStringLiteral("customer credit = sum of credit entries"),
       QStringLiteral("customer_credit_balances"),
       account},
      {"a row written without its balance",
       QStringLiteral(
           "INSERT INTO customer_credit_entries (workshop_id, customer_id, currency, amount_minor, "
           "source_type, source_id, created_at) VALUES (?, ?, 'usd', 5, 'customer_payment', 9, 'x')"),
       {w.id, customer},
       QStringLiteral("customer credit = sum of credit entries"),
       QStringLiteral("customer_credit_balances"),
       account},
      {"a reversal that cancels only part",
       QStringLiteral(
           "INSERT INTO customer_credit_entries (workshop_id, customer_id, currency, amount_minor, "
           "source_type, source_id, reverses_id, created_at) VALUES (?, ?, 'usd', -400, "
           "'customer_payment', 1, ?, 'x') RETURNING id"),
       {w.id, customer, entry},
       QStringLiteral("a credit reversal mirrors its original"),
       QStringLiteral("customer_credit_entries"),
       QString()},  // the new row's id
  };
  for (const Tamper& t : tampers) {
    SCOPED_TRACE(t.what);
    rolledBack([&] {
      QString row = t.row;
      // A statement with RETURNING is run as a select so the new row's id can be read; the checker
      // names entry rows as id=<n>.
      if (t.sql.contains(QLatin1String("RETURNING"))) {
        row = QStringLiteral("id=%1").arg(f.db().selectOne(t.sql, t.params)->integer(QStringLiteral("id")));
      } else {
        f.db().exec(t.sql, t.params);
      }
      const auto violations = ledger::checkInvariants(f.db());
      bool found = false;
      // A tamper may produce more than one violation; the test only needs the expected rule, table
      // and row among them.
      for (const auto& v : violations) {
        found = found || (v.rule == t.rule && v.table == t.table && v.row == row);
      }
      EXPECT_TRUE(found) << "row " << row.toStdString() << " not reported; "
                         << ::testing::PrintToString(violations.size()) << " violation(s)";
    });
  }
}

TEST_F(LedgerTest, ExpectedValuesAreComparedAfterTheLockAndAbsentOnesAreNotChecked) {
  post(customer, usd(1000), Source::CustomerPayment, 1);  // balance 10.00, version 1
  const QJsonValue absent(QJsonValue::Undefined);
  const QJsonValue null(QJsonValue::Null);
  struct Case {
    QJsonValue balance;
    QJsonValue version;
    int status;  // 0: posted
    const char* field;
  };
  // Against the stored 10.00 at version 1: absent, null and blank values are not checked; any
  // spelling of 10 with version 1 matches; 9.99 or version 2 is stale; version 0 means no balance
  // yet, which is no longer true; 10.001, v1 and -1 do not read as values at all.
  const Case cases[] = {
      {absent, absent, 0, nullptr},
      {null, null, 0, nullptr},
      {QStringLiteral(" "), QStringLiteral(""), 0, nullptr},
      {QStringLiteral("10.00"), 1, 0, nullptr},
      {QStringLiteral("10"), QStringLiteral("1"), 0, nullptr},
      {10.0, 1.0, 0, nullptr},
      {QStringLiteral("١٠٫٠٠"), QStringLiteral("١"), 0, nullptr},
      {QStringLiteral("9.99"), absent, 409, "expected_credit_balance"},
      {QStringLiteral("10.00"), 2, 409, "version"},
      {absent, 0, 409, "version"},  // 0: "no balance yet", which is no longer true
      {QStringLiteral("10.001"), absent, 422, "expected_credit_balance"},
      {absent, QStringLiteral("v1"), 422, "version"},
      {absent, -1, 422, "version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balance.toVariant().toString().toStdString() + " / " +
                 c.version.toVariant().toString().toStdString());
    // Each posting of one cent is rolled back; otherwise the first case would leave 10.01 at
    // version 2 and every matching case after it would turn stale.
    rolledBack([&] {
      const auto refusal =
          refusalOf([&] { post(customer, usd(1), Source::CustomerPayment, 2, c.balance, c.version); });
      if (c.status == 0) {
        EXPECT_FALSE(refusal) << refusal->message().toStdString();
        return;
      }
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->status(), c.status);
      // Both 409 and 422 refusals name the field that failed.
      EXPECT_EQ(refusal->data().toObject().value(QStringLiteral("field")).toString(),
                QString::fromLatin1(c.field));
      // The 422 cases are not checked for a code, only for their field.
      if (c.status == 409) EXPECT_EQ(codeOf(*refusal), QStringLiteral("STALE_DATA"));
    });
  }
  // All cases were rolled back, so only the first posting remains.
  EXPECT_EQ(balanceOf(customer, Currency::Usd).amount, usd(1000));

  // An operation may require the value: then its absence is a 422 naming the field.
  const ledger::Seen missing{QStringLiteral("expected_paid_amount"), QStringLiteral("المدفوع"), null};
  // With Presence::Required a null value is refused as 422 naming the field, instead of being
  // skipped.
  const auto required = refusalOf([&] { ledger::checkAmount(missing, usd(0), ledger::Presence::Required); });
  ASSERT_TRUE(required);
  EXPECT_EQ(required->status(), 422);
  EXPECT_EQ(required->data().toObject().value(QStringLiteral("field")).toString(),
            QStringLiteral("expected_paid_amount"));
  // Under the default presence the same null is simply not checked.
  EXPECT_FALSE(refusalOf([&] { ledger::checkAmount(missing, usd(0)); }));
}

TEST_F(LedgerTest, ParallelPostingsToOneCustomerLoseNoUpdate) {
  QString why;
  // A second handle on the same database, so each thread below takes a connection of its own with
  // local() and returns it with releaseLocal().
  const auto database = db::Database::open(f.process().databaseUrl().toStdString(), &why);
  ASSERT_TRUE(database) << why.toStdString();
  // The race starts from 10.00 at version 1.
  post(customer, usd(1000), Source::CustomerPayment, 1);
  constexpr int kThreads = 8;
  std::mutex failuresLock;
  std::vector<std::string> failures;
  // Worker threads record failures under the mutex; they are checked on the main thread after
  // every join.
  const auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> guard(failuresLock);
    failures.push_back(what);
  };
  // Runs `body` on kThreads threads with their index and connection, then joins them all;
  // releaseLocal is called even after a caught exception.
  const auto run = [&](const std::function<void(int, db::Db&)>& body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        try {
          body(i, database->local());
        } catch (const std::exception& e) {
          fail(e.what());
        }
        database->releaseLocal();
      });
    }
    for (auto& t : threads) t.join();
  };

  // Everyone read the same balance and version, then posts with them: one wins, the others are told
  // their figures are stale.
  std::latch allRead(kThreads);
  std::atomic<int> won{0};
  std::atomic<int> stale{0};
  run([&](int i, db::Db& db) {
    const credit::Balance seen = ledger::transact(
        db, *scope, [&](ledger::Tx& tx) { return credit::balance(tx, customer, Currency::Usd); });
    allRead.arrive_and_wait();
    const auto refusal = refusalOf([&] {
      ledger::transact(db, *scope, [&](ledger::Tx& tx) {
        credit::post(
            tx, {customer, usd(100), Source::CustomerPayment, 100 + i, seen.amount.toText(), seen.version});
      });
    });
    if (!refusal) {
      ++won;
    } else if (refusal->status() == 409 && codeOf(*refusal) == QStringLiteral("STALE_DATA")) {
      ++stale;
    } else {
      fail(refusal->message().toStdString());
    }
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(stale.load(), kThreads - 1);
  // Only the winner's 1.00 was added: 10.00 + 1.00 = 11.00.
  EXPECT_EQ(balanceOf(customer, Currency::Usd).amount, usd(1100));

  // Without expectations every posting counts: each thread adds 3 cents and takes 1, ten times.
  run([&](int i, db::Db& db) {
    for (int n = 0; n < 10; ++n) {
      // Even passes add 3 and odd passes take 1: 5*3 - 5*1 = 10 cents per thread, so 80 across
      // eight threads, giving 1100 + 80 = 1180.
      const qint64 cents = n % 2 == 0 ? 3 : -1;
      ledger::transact(db, *scope, [&](ledger::Tx& tx) {
        // Source ids 1000 + i*100 + n are distinct for every thread and pass.
        credit::post(tx, {customer, usd(cents), Source::CustomerPayment, 1000 + i * 100 + n, {}, {}});
      });
    }
  });
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  const credit::Balance end = balanceOf(customer, Currency::Usd);
  EXPECT_EQ(end.amount, usd(1100 + kThreads * 10));
  // Two rows before this round plus 80 now, one version step each.
  EXPECT_EQ(end.version, 2 + kThreads * 10);
  EXPECT_EQ(entryCount(), 2 + kThreads * 10);
}

TEST_F(LedgerTest, RequestKeysRecogniseRetriesAndRefuseAReusedKey) {
  const qint64 accountant = w.staff.at(jobs::kAccountant).id;
  qint64 nextSource = 1;
  // A payment-like operation: posts `amount` of credit once per request key.
  const auto pay = [&](db::Db& db, qint64 userId, const QString& operation, const QString& key,
                       const QString& amount) {
    // The scope carries the user, so the same key from another user counts as new work.
    const TenantScope as = SystemAccess::tenant(w.id, w.id, userId, jobs::kManager);
    const QJsonObject body{{QStringLiteral("amount"), amount}, {QStringLiteral("request_key"), key}};
    // A fresh source id for every call, retries included, so a replay is recognised by the key and
    // not by the source.
    const qint64 source = nextSource++;
    return ledger::transact(db, as, [&](ledger::Tx& tx) {
      // once() runs the work only when this user has no finished `operation` with `key`; the
      // OnceResult tells the row id and whether it was replayed.
      return tx.once(operation, key, body, [&] {
        const Money m =
            Money::readField(body.value(QStringLiteral("amount")), Currency::Usd, QStringLiteral("amount"),
                             QStringLiteral("المبلغ"), kivo::service::Sign::Any);
        return credit::post(tx, {customer, m, Source::CustomerPayment, source, {}, {}});
      });
    });
  };
  const qint64 manager = w.manager().id;
  const QString pays = QStringLiteral("customer_payment");
  struct Step {
    const char* what;
    qint64 user;
    QString operation;
    QString key;
    QString amount;
    int sameAsStep;  // -1: new work; otherwise the step whose result comes back
    const char* refusedWith;
  };
  // Traced balance: +5 (k-1), the retry adds nothing, 6.00 under k-1 is refused, +5 for another
  // operation, +5 for another user, so 15.00; taking 50.00 is refused and k-2 stays free; -5.00
  // under k-2 gives 10.00; two keyless 1.00 postings give 12.00.
  const Step steps[] = {
      {"first", manager, pays, QStringLiteral("k-1"), QStringLiteral("5.00"), -1, nullptr},
      {"retry", manager, pays, QStringLiteral("k-1"), QStringLiteral("5.00"), 0, nullptr},
      {"same key, other body", manager, pays, QStringLiteral("k-1"), QStringLiteral("6.00"), -1,
       "REQUEST_KEY_REUSED"},
      {"same key, other operation", manager, QStringLiteral("employee_payment"), QStringLiteral("k-1"),
       QStringLiteral("5.00"), -1, nullptr},
      {"same key, other user", accountant, pays, QStringLiteral("k-1"), QStringLiteral("5.00"), -1, nullptr},
      {"a refused first attempt keeps no key", manager, pays, QStringLiteral("k-2"), QStringLiteral("-50.00"),
       -1, "INSUFFICIENT_CREDIT"},
      {"so the corrected request may use the key", manager, pays, QStringLiteral("k-2"),
       QStringLiteral("-5.00"), -1, nullptr},
      {"no key: runs every time", manager, pays, QString(), QStringLiteral("1.00"), -1, nullptr},
      {"no key again", manager, pays, QString(), QStringLiteral("1.00"), -1, nullptr},
  };
  std::vector<qint64> results;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const qint64 before = entryCount();
    std::optional<ledger::OnceResult> result;
    const auto refusal = refusalOf([&] { result = pay(f.db(), s.user, s.operation, s.key, s.amount); });
    if (s.refusedWith) {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->status(), 409);
      EXPECT_EQ(codeOf(*refusal), QString::fromLatin1(s.refusedWith));
      EXPECT_EQ(entryCount(), before);
      // A placeholder keeps `results` indexed by step number, which sameAsStep relies on.
      results.push_back(0);
      continue;
    }
    ASSERT_FALSE(refusal) << refusal->message().toStdString();
    results.push_back(result->resultId);
    if (s.sameAsStep >= 0) {
      EXPECT_TRUE(result->replayed);
      EXPECT_EQ(result->resultId, results[static_cast<size_t>(s.sameAsStep)]);
      EXPECT_EQ(entryCount(), before);
    } else {
      EXPECT_FALSE(result->replayed);
      EXPECT_EQ(entryCount(), before + 1);
    }
  }

  // Eight connections send the same request at once: it is recorded once, and all get that result.
  QString why;
  const auto database = db::Database::open(f.process().databaseUrl().toStdString(), &why);
  ASSERT_TRUE(database) << why.toStdString();
  const qint64 before = entryCount();
  constexpr int kThreads = 8;
  std::latch ready(kThreads);
  std::mutex lock;
  std::vector<ledger::OnceResult> seen;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      db::Db& db = database->local();
      // Each thread takes its connection before the latch, so all eight send their request at the
      // same moment.
      ready.arrive_and_wait();
      try {
        const auto r = pay(db, manager, pays, QStringLiteral("k-parallel"), QStringLiteral("2.00"));
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(r);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(lock);
        failures.push_back(e.what());
      }
      database->releaseLocal();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads));
  std::set<qint64> ids;
  int firsts = 0;
  for (const auto& r : seen) {
    ids.insert(r.resultId);
    firsts += r.replayed ? 0 : 1;
  }
  // One row id for all eight and a single first run: seven threads got the recorded result back.
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(entryCount(), before + 1);
}

TEST_F(LedgerTest, CreditConfirmationGivesFreshFiguresUntilConfirmedWithThem) {
  // The customer holds 5.00 before any case.
  post(customer, usd(500), Source::CustomerPayment, 1);  // the customer holds 5.00
  qint64 nextSource = 10;
  // An operation that turns `increase` into credit after the confirmation step.
  const auto operate = [&](const Money& increase, bool confirm, const QJsonValue& expected,
                           std::optional<Money> remainingBefore = std::nullopt) {
    return ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
      // confirm checks the confirmation against the balance the increase would leave; only when it
      // passes does the posting below run, so every refusal rolls the whole transaction back.
      const auto figures = credit::confirm(tx, customer, increase, {confirm, expected}, remainingBefore);
      credit::post(tx, {customer, increase, Source::CustomerPayment, nextSource++, {}, {}});
      return figures;
    });
  };
  const QJsonValue absent(QJsonValue::Undefined);
  struct Case {
    const char* what;
    qint64 increase;
    bool confirm;
    QJsonValue expected;
    std::optional<qint64> remainingBefore;
    int status;  // 0: done
    const char* remainingText;
    const char* creditBalanceText;
  };
  // With 5.00 held, an increase of 12.50 would leave 17.50, which is the figure the client must
  // confirm; remaining_before is reported as 0.00 unless the caller passes one (30.00 here); an
  // increase of 0 needs no confirmation and leaves 5.00; the confirmed 12.50 gives 17.50 and a
  // further 1.00 gives 18.50.
  const Case cases[] = {
      {"not confirmed", 1250, false, absent, std::nullopt, 409, "0.00", "17.50"},
      {"confirmed without the figure", 1250, true, absent, std::nullopt, 409, "0.00", "17.50"},
      {"the figure without confirming", 1250, false, QStringLiteral("17.50"), std::nullopt, 409, "0.00",
       "17.50"},
      {"a stale figure", 1250, true, QStringLiteral("15.00"), std::nullopt, 409, "0.00", "17.50"},
      {"what the operation owed", 1250, false, absent, 3000, 409, "30.00", "17.50"},
      {"a figure that does not read", 1250, true, QStringLiteral("17.501"), std::nullopt, 422, nullptr,
       nullptr},
      {"no increase needs no confirmation", 0, false, absent, std::nullopt, 0, "0.00", "5.00"},
      {"confirmed with the figure sent", 1250, true, QStringLiteral("17.50"), std::nullopt, 0, "0.00",
       "17.50"},
      {"the figure in another spelling", 100, true, QStringLiteral("١٨٫٥"), std::nullopt, 0, "0.00", "18.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qint64 before = entryCount();
    std::optional<credit::Figures> figures;
    std::optional<Money> remaining;
    if (c.remainingBefore) remaining = usd(*c.remainingBefore);
    const auto refusal =
        refusalOf([&] { figures = operate(usd(c.increase), c.confirm, c.expected, remaining); });
    if (c.status == 0) {
      ASSERT_FALSE(refusal) << refusal->message().toStdString();
      EXPECT_EQ(figures->remainingBefore.toText(), QString::fromLatin1(c.remainingText));
      EXPECT_EQ(figures->creditBalance.toText(), QString::fromLatin1(c.creditBalanceText));
      EXPECT_EQ(balanceOf(customer, Currency::Usd).amount.toText(), QString::fromLatin1(c.creditBalanceText));
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status(), c.status);
    EXPECT_EQ(entryCount(), before);  // refused: nothing was written
    // A figure that does not read is a 422 naming the field, with no code or figures in its data.
    if (c.status != 409) {
      EXPECT_EQ(refusal->data().toObject().value(QStringLiteral("field")).toString(),
                QStringLiteral("expected_credit_balance"));
      continue;
    }
    EXPECT_TRUE(kivo::test::hasArabic(refusal->message()));
    // A 409 carries everything the client needs to ask and resend: the code and the remaining,
    // increase, balance and currency figures as text.
    const QJsonObject expectedData{
        {QStringLiteral("code"), QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED")},
        {QStringLiteral("remaining_before"), QString::fromLatin1(c.remainingText)},
        {QStringLiteral("credit_increase"), usd(c.increase).toText()},
        {QStringLiteral("credit_balance"), QString::fromLatin1(c.creditBalanceText)},
        {QStringLiteral("currency"), QStringLiteral("usd")},
    };
    EXPECT_EQ(refusal->data().toObject(), expectedData);
  }

  // The client's round: asked, it resends with the figure it was given; when the credit moved in
  // between it is asked again with the new figure, and that one goes through.
  const auto first = refusalOf([&] { operate(usd(200), false, absent); });
  ASSERT_TRUE(first);
  // 18.50 held plus the 2.00 increase gives the offered 20.50.
  const QJsonValue offered = first->data().toObject().value(QStringLiteral("credit_balance"));
  EXPECT_EQ(offered.toString(), QStringLiteral("20.50"));
  // The balance moves to 19.50, so the confirmed 20.50 is now stale.
  post(customer, usd(100), Source::CustomerPayment, 99);  // another payment meanwhile
  const auto again = refusalOf([&] { operate(usd(200), true, offered); });
  ASSERT_TRUE(again);
  EXPECT_EQ(codeOf(*again), QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED"));
  EXPECT_NE(again->message(), first->message());  // says the balance changed
  const QJsonValue fresh = again->data().toObject().value(QStringLiteral("credit_balance"));
  // 19.50 + 2.00 = 21.50.
  EXPECT_EQ(fresh.toString(), QStringLiteral("21.50"));
  EXPECT_FALSE(refusalOf([&] { operate(usd(200), true, fresh); }));
  // The last operation's 2.00 on top of 19.50.
  EXPECT_EQ(balanceOf(customer, Currency::Usd).amount, usd(2150));
}

TEST_F(LedgerTest, RowsAreLockedInOneOrderAndAnyOtherIsRefused) {
  const qint64 second =
      f.createCustomer(w, w.id, QStringLiteral("777"), QStringLiteral("0955111222")).customerId;
  ASSERT_LT(customer, second);
  const qint64 shop = w.id;
  struct Case {
    const char* what;
    std::vector<std::pair<LockKind, qint64>> locks;
    bool keyAfterwards;  // claim a request key after the locks
    bool refused;
  };
  // The order the cases show: customers by ascending id, then the workshop, with any request key
  // claimed before the first lock; locking a row already held is allowed.
  const Case cases[] = {
      {"customers by ascending id",
       {{LockKind::Customer, customer}, {LockKind::Customer, second}},
       false,
       false},
      {"customers by descending id",
       {{LockKind::Customer, second}, {LockKind::Customer, customer}},
       false,
       true},
      {"owner, then the workshop", {{LockKind::Customer, second}, {LockKind::Workshop, shop}}, false, false},
      {"the workshop, then an owner",
       {{LockKind::Workshop, shop}, {LockKind::Customer, customer}},
       false,
       true},
      {"a held row again",
       {{LockKind::Customer, customer}, {LockKind::Customer, second}, {LockKind::Customer, customer}},
       false,
       false},
      {"a request key after a lock", {{LockKind::Customer, customer}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool refused = false;
    rolledBack([&] {
      // The Tx is built inside the write transaction rolledBack opened.
      ledger::Tx tx(f.db(), *scope);
      try {
        // lock returns true for rows it found; an out-of-order call throws std::logic_error
        // instead, which ends the case as refused.
        for (const auto& [kind, id] : c.locks) EXPECT_TRUE(tx.lock(kind, id));
        if (c.keyAfterwards)
          tx.once(QStringLiteral("customer_payment"), QStringLiteral("k"), {}, [] { return 1; });
      } catch (const std::logic_error&) {
        refused = true;
      }
    });
    EXPECT_EQ(refused, c.refused);
  }

  // A step that opens its own Tx inside the operation shares the operation's order.
  rolledBack([&] {
    ledger::Tx outer(f.db(), *scope);
    ASSERT_TRUE(outer.lock(LockKind::Workshop, shop));
    // Reading the customer's balance would lock the customer after the workshop, so it throws.
    EXPECT_THROW(credit::balance(outer, customer, Currency::Usd), std::logic_error);
    ledger::Tx inner(f.db(), *scope);
    // A second Tx on the same database sees the workshop lock held by the outer one and refuses
    // the customer too.
    EXPECT_THROW(inner.lock(LockKind::Customer, customer), std::logic_error);
  });
  // Rows outside the branch are not there to lock; money work outside a transaction is refused.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"));
  const qint64 stranger =
      f.createCustomer(other, other.id, QStringLiteral("999"), QStringLiteral("0933000111")).customerId;
  rolledBack([&] {
    ledger::Tx tx(f.db(), *scope);
    // Rows of another workshop lock as not found, so lock returns false instead of throwing.
    EXPECT_FALSE(tx.lock(LockKind::Customer, stranger));
    EXPECT_FALSE(tx.lock(LockKind::Workshop, other.id));
  });
  // Outside rolledBack no write transaction is open, so building a Tx throws.
  EXPECT_THROW(ledger::Tx(f.db(), *scope), std::logic_error);
}

}  // namespace
