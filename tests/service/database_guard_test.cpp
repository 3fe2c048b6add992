// The data-access layer on the engine chosen by the environment: which writes move the write
// generation, how a failed statement ends its transaction, exact sums of money, what a database error
// says (never the row's values), the PostgreSQL limits and the connection budget.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>

#include "db/database.h"
#include "db/dialect.h"
#include "service_process.h"

namespace {

namespace db = kivo::service::db;
using kivo::test::TestDatabase;

// Opens the database named by a test store for each test, creates a small table t with a unique
// text code and an integer amount, and seeds one row with code 'a'. Tests then use the calling
// thread's local connection to check when the write generation counter moves, what a failed
// statement does to its transaction, exact money sums and the text of database errors. Two
// subclasses change options_ before calling the shared SetUp: one adds PostgreSQL-only limit
// checks with a short lock timeout, and the other caps the pool at two connections with a short
// wait. TearDown gives the local connection back.
class DatabaseGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(store_.create()) << store_.error().toStdString();
    database_ = open(options_);
    ASSERT_TRUE(database_);
    // The id column type differs by engine: BIGSERIAL on PostgreSQL, and AUTOINCREMENT syntax on
    // the other engine.
    conn().execRaw(QStringLiteral("CREATE TABLE t (id %1, code TEXT NOT NULL UNIQUE, amount BIGINT NOT NULL)")
                       .arg(store_.postgres() ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                              : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")));
    // Every test starts with exactly one row, code 'a' with amount 1, which the counts below rely
    // on.
    conn().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES ('a', 1)"));
  }
  void TearDown() override {
    if (database_) database_->releaseLocal();
  }
  // Opens a Database from the store's URL. On failure it records the error text and returns null,
  // which callers assert on.
  std::unique_ptr<db::Database> open(const db::DatabaseOptions& options) {
    QString error;
    auto d = db::Database::open(store_.url().toStdString(), &error, options);
    EXPECT_TRUE(d) << error.toStdString();
    return d;
  }
  db::Db& conn() { return database_->local(); }
  // Dereferences the row without a check; COUNT(*) returns one row even on an empty table.
  qint64 count() {
    return conn().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM t"))->integer(QStringLiteral("n"));
  }

  // Left at defaults here; subclasses set fields on it before calling DatabaseGuard::SetUp.
  db::DatabaseOptions options_;
  TestDatabase store_;
  std::unique_ptr<db::Database> database_;
};

TEST_F(DatabaseGuard, WriteGenerationMovesOnlyWhenACommittedStatementChangedRows) {
  struct Case {
    const char* what;
    std::function<void(db::Db&)> work;  // inside a transaction unless `outside`
    bool outside;
    bool moves;
  };
  // The cases run in order on the same table, so later cases see earlier writes. The INSERT of 'b'
  // is what the later DELETE outside a transaction removes, and code 'zz' never exists, so the
  // statements that name it match nothing.
  const Case cases[] = {
      {"an empty transaction", [](db::Db&) {}, false, false},
      {"a transaction that only reads", [](db::Db& d) { d.select(QStringLiteral("SELECT id FROM t")); },
       false, false},
      {"an UPDATE that matched nothing",
       [](db::Db& d) {
         d.exec(QStringLiteral("UPDATE t SET amount = 2 WHERE code = ?"), {QStringLiteral("zz")});
       },
       false, false},
      {"an UPDATE ... RETURNING that returned nothing",
       [](db::Db& d) { d.select(QStringLiteral("UPDATE t SET amount = 2 WHERE code = 'zz' RETURNING id")); },
       false, false},
      {"an UPDATE that changed a row",
       [](db::Db& d) { d.exec(QStringLiteral("UPDATE t SET amount = amount + 1 WHERE code = 'a'")); }, false,
       true},
      {"an INSERT ... RETURNING",
       [](db::Db& d) { d.insert(QStringLiteral("INSERT INTO t (code, amount) VALUES ('b', 1)")); }, false,
       true},
      {"a DELETE outside a transaction that matched nothing",
       [](db::Db& d) { d.exec(QStringLiteral("DELETE FROM t WHERE code = 'zz'")); }, true, false},
      {"a DELETE outside a transaction that removed a row",
       [](db::Db& d) { d.exec(QStringLiteral("DELETE FROM t WHERE code = 'b'")); }, true, true},
      {"a schema change", [](db::Db& d) { d.execRaw(QStringLiteral("CREATE INDEX t_amount ON t (amount)")); },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const quint64 before = database_->generation();
    if (c.outside) {
      c.work(conn());
    } else {
      // Cases not marked outside run inside transact, so the generation is compared after the
      // transaction ends.
      conn().transact([&] { c.work(conn()); });
    }
    EXPECT_EQ(database_->generation() != before, c.moves);
  }

  // A transaction that changed a row and was rolled back must not move the generation either.
  const quint64 before = database_->generation();
  conn().beginWrite();
  conn().exec(QStringLiteral("UPDATE t SET amount = 5"));
  conn().rollback();
  EXPECT_EQ(database_->generation(), before) << "a rolled back transaction";
}

TEST_F(DatabaseGuard, AFailedStatementMakesTheWholeTransactionFail) {
  const quint64 before = database_->generation();
  conn().beginWrite();
  conn().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES ('c', 1)"));
  try {
    // Code 'a' already exists, so the UNIQUE constraint fails this insert while the transaction is
    // open.
    conn().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES ('a', 1)"));
    ADD_FAILURE() << "the duplicate was accepted";
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Unique);
  }
  // The failure was caught above, as a careless caller might: the transaction must still not commit.
  try {
    conn().commit();
    ADD_FAILURE() << "a transaction with a failed statement committed";
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Unique) << "the kind of the first failure is kept";
  }
  // The failed commit also ended the transaction. The 'c' row inserted before the failure is not
  // kept, leaving only 'a'.
  EXPECT_FALSE(conn().inTransaction());
  EXPECT_EQ(count(), 1) << "the row written before the failure is gone too";
  EXPECT_EQ(database_->generation(), before);

  // The connection is clean for the next transaction.
  conn().transact([&] { conn().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES ('d', 1)")); });
  EXPECT_EQ(count(), 2);
}

TEST_F(DatabaseGuard, SumsMoneyExactlyBeyondTheRangeOfADouble) {
  // Three amounts whose sum (and the amounts themselves) a double cannot hold exactly.
  const qint64 amounts[] = {(qint64{1} << 61) + 1, (qint64{1} << 60) + 3, (qint64{1} << 55) + 5};
  qint64 expected = 0;
  conn().transact([&] {
    conn().exec(QStringLiteral("DELETE FROM t"));
    int i = 0;
    for (qint64 a : amounts) {
      conn().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES (?, ?)"), {QString::number(i++), a});
      expected += a;
    }
  });
  // Guards the test itself: if the sum survived a round trip through a double, the checks below
  // would prove nothing.
  ASSERT_NE(static_cast<qint64>(static_cast<double>(expected)), expected) << "the case must defeat a double";

  // sumMoney builds the engine's sum expression for a column, and the result must read back as the
  // exact integer sum.
  const auto sum = conn().selectOne(
      QStringLiteral("SELECT %1 AS s FROM t").arg(db::dialect::sumMoney(QStringLiteral("amount"))));
  EXPECT_EQ(sum->integer(QStringLiteral("s")), expected);
  // A plain SUM is NUMERIC on PostgreSQL: still read exactly, never through a double.
  const auto plain = conn().selectOne(QStringLiteral("SELECT SUM(amount) AS s FROM t"));
  EXPECT_EQ(plain->integer(QStringLiteral("s")), expected);

  // A plain SUM over no rows is NULL; the expression from sumMoney must give 0 instead.
  const auto none = conn().selectOne(QStringLiteral("SELECT %1 AS s FROM t WHERE code = 'zz'")
                                         .arg(db::dialect::sumMoney(QStringLiteral("amount"))));
  EXPECT_FALSE(none->isNull(QStringLiteral("s")));
  EXPECT_EQ(none->integer(QStringLiteral("s")), 0) << "no rows: zero, not NULL";
}

TEST_F(DatabaseGuard, ErrorTextsKeepTheCodeAndConstraintButNotTheValues) {
  // A marker value that the error texts must not repeat; the checks search for its digits.
  const QString secret = QStringLiteral("v-48151623");
  conn().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES (?, 1)"), {secret});
  conn().execRaw(
      QStringLiteral("CREATE TABLE child (id BIGINT PRIMARY KEY, t_id BIGINT REFERENCES t(id), "
                     "note TEXT CONSTRAINT note_short CHECK (length(note) < 5))"));
  struct Case {
    const char* what;
    QString sql;
    QVariantList params;
    db::ErrorKind kind;
    // The expected names are the default PostgreSQL names for t.code's UNIQUE and for child.t_id's
    // REFERENCES, plus the name given to the CHECK.
    const char* mentions;  // on PostgreSQL: the constraint's name
  };
  const Case cases[] = {
      {"unique",
       QStringLiteral("INSERT INTO t (code, amount) VALUES (?, 1)"),
       {secret},
       db::ErrorKind::Unique,
       "t_code_key"},
      {"foreign key",
       QStringLiteral("INSERT INTO child (id, t_id) VALUES (1, ?)"),
       {qint64{48151623}},
       db::ErrorKind::ForeignKey,
       "child_t_id_fkey"},
      {"check",
       QStringLiteral("INSERT INTO child (id, note) VALUES (2, ?)"),
       {secret},
       db::ErrorKind::Other,
       "note_short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      conn().exec(c.sql, c.params);
      ADD_FAILURE() << "accepted";
    } catch (const db::DbError& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.kind(), c.kind) << text;
      // The marker's digits must not appear, whether they came in as text or as the missing parent
      // id.
      EXPECT_EQ(text.find("48151623"), std::string::npos) << text;
      if (store_.postgres()) EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    }
  }
  if (store_.postgres()) {
    // Data exceptions quote the input on their first line.
    try {
      // Casting this text to BIGINT fails with SQLSTATE 22P02. The error must keep that code but
      // drop the quoted input.
      conn().select(QStringLiteral("SELECT CAST(? AS BIGINT) AS n"), {secret});
      ADD_FAILURE() << "accepted";
    } catch (const db::DbError& e) {
      EXPECT_EQ(std::string(e.what()).find("48151623"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("22P02"), std::string::npos) << e.what();
    }
  }
}

TEST(ExactInteger, ReadsIntegersWithoutPassingThroughADouble) {
  struct Case {
    QVariant value;
    bool ok;
    qint64 expected;
  };
  // 9007199254740993 is 2^53+1, the first integer a double cannot hold exactly. Text with only
  // zeros after the point is accepted, but "12.50" is refused, and so is a value beyond the qint64
  // range. A null QVariant reads as 0. A double passes only while it is whole and exactly held:
  // 12.0 passes, but 2^55 does not.
  const Case cases[] = {
      {QVariant(qint64{9007199254740993}), true, 9007199254740993},
      {QVariant(QStringLiteral("9007199254740993")), true, 9007199254740993},
      {QVariant(QStringLiteral("-9007199254740993.000")), true, -9007199254740993},
      {QVariant(QStringLiteral("12.50")), false, 0},
      {QVariant(QStringLiteral("abc")), false, 0},
      {QVariant(QStringLiteral("99999999999999999999")), false, 0},
      {QVariant(12.0), true, 12},
      {QVariant(9007199254740992.0 * 4), false, 0},
      {QVariant(), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    if (c.ok) {
      EXPECT_EQ(db::exactInteger(c.value), c.expected);
    } else {
      EXPECT_THROW(db::exactInteger(c.value), db::DbError);
    }
  }
}

class PostgresLimits : public DatabaseGuard {
 protected:
  // Skips before the base SetUp, so other engines open no database. The 300 ms lock timeout keeps
  // the lock test short.
  void SetUp() override {
    if (kivo::test::ServiceProcess::engineFromEnvironment() != QLatin1String("postgresql")) {
      GTEST_SKIP() << "PostgreSQL only";
    }
    options_.lockTimeoutMs = 300;
    DatabaseGuard::SetUp();
  }
};

TEST_F(PostgresLimits, ConnectionsRunWithLockAndStatementLimits) {
  // A second Database with default options shows the default limits, a 5 s lock timeout and a 30 s
  // statement timeout, whatever this fixture's 300 ms setting.
  std::unique_ptr<db::Database> defaults = open({});
  ASSERT_TRUE(defaults);
  db::Db& d = defaults->local();
  const auto setting = [&d](const char* name) {
    return d.selectOne(QStringLiteral("SELECT current_setting(?) AS v"), {QLatin1String(name)})
        ->text(QStringLiteral("v"));
  };
  EXPECT_EQ(setting("lock_timeout"), QStringLiteral("5s"));
  EXPECT_EQ(setting("statement_timeout"), QStringLiteral("30s"));
  // Its local connection is handed back before the Database object is destroyed at the end of the
  // test.
  defaults->releaseLocal();
}

TEST_F(PostgresLimits, ALockHeldTooLongIsBusyAndAConflictIsTold) {
  // Another connection holds the row; this one gives up after its lock timeout.
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  // The holder takes its own pool connection, updates row 'a' in an open transaction, and keeps
  // the row lock until the main thread sets done.
  std::thread holder([&] {
    db::Db& other = database_->acquire();
    other.beginWrite();
    other.exec(QStringLiteral("UPDATE t SET amount = 2 WHERE code = 'a'"));
    holding = true;
    while (!done) std::this_thread::yield();
    other.rollback();
    database_->release(other);
  });
  while (!holding) std::this_thread::yield();
  try {
    // Waits on the row lock until the 300 ms lock timeout fires, which must surface as Busy.
    conn().exec(QStringLiteral("UPDATE t SET amount = 3 WHERE code = 'a'"));
    ADD_FAILURE() << "the locked row was written";
  } catch (const db::DbError& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Busy) << e.what();
  }
  // Only after the failure may the holder roll back, so the lock was held for the whole attempt.
  done = true;
  holder.join();

  // 40001 and 40P01 are the serialization failure and deadlock SQLSTATEs. Raising each directly
  // shows both are classed as Conflict.
  for (const char* code : {"40001", "40P01"}) {
    SCOPED_TRACE(code);
    try {
      conn().execRaw(QStringLiteral("DO $$ BEGIN RAISE EXCEPTION 'x' USING ERRCODE = '%1'; END $$")
                         .arg(QLatin1String(code)));
      ADD_FAILURE() << "no failure";
    } catch (const db::DbError& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Conflict) << e.what();
    }
  }
}

class ConnectionBudget : public DatabaseGuard {
 protected:
  void SetUp() override {
    // At most two connections, and a request waits 200 ms for one to come free before giving up.
    options_.connections = 2;
    options_.wait = std::chrono::milliseconds(200);
    DatabaseGuard::SetUp();
  }
};

TEST_F(ConnectionBudget, RequestsShareABoundedPoolAndAreToldWhenNoneComesFree) {
  database_->releaseLocal();  // the fixture's connection goes back to the pool
  {
    // first and second each hold a connection while their scopes last, so the third request, made
    // while both are held, can only wait and fail.
    db::LazyDb first(*database_);
    first.get();
    db::Db* taken = nullptr;
    std::thread other([&] {
      db::LazyDb second(*database_);
      // Kept to compare with the connection that the next request receives.
      taken = &second.get();
      // Both connections are in use: a third request waits, then is told the database is busy.
      std::thread third([&] {
        db::LazyDb late(*database_);
        try {
          late.get();
          ADD_FAILURE() << "a connection beyond the budget was opened";
        } catch (const db::DbError& e) {
          EXPECT_EQ(e.kind(), db::ErrorKind::Busy);
        }
      });
      third.join();
    });
    other.join();
    // The failed request opened no connection beyond the budget.
    EXPECT_LE(database_->openConnections(), 2);
    // The second request ended and gave its connection back: the next one gets it.
    std::thread next([&] {
      db::LazyDb again(*database_);
      // second's scope has ended while first still holds its connection, so the only free one is
      // the one second used.
      EXPECT_EQ(&again.get(), taken);
    });
    next.join();
  }
  // Both connections stay open in the pool after their requests let them go.
  EXPECT_EQ(database_->openConnections(), 2);

  // A transaction left open by a request is rolled back when its connection goes back.
  std::thread careless([&] {
    // This LazyDb leaves its scope with a transaction open and the 'left-open' row inserted.
    db::LazyDb d(*database_);
    d.get().beginWrite();
    d.get().exec(QStringLiteral("INSERT INTO t (code, amount) VALUES ('left-open', 1)"));
  });
  careless.join();
  // Only the seed row remains, so handing the connection back rolled back the open write.
  EXPECT_EQ(count(), 1);
}

}  // namespace
