// The router's transaction around a request, on the engine chosen by the environment: refusals come
// before the write lock, only real writes move the write generation, a serialization failure runs the
// transaction once more, and a database failure reaches the log without the row's values.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "core/messages.h"
#include "db/database.h"
#include "db/migrations.h"
#include "domain/context.h"
#include "http/router.h"
#include "service_process.h"

namespace {

namespace db = kivo::service::db;
using kivo::service::Access;
using kivo::service::IncomingRequest;
using kivo::service::Method;
using kivo::service::Reply;
using kivo::service::RequestContext;
using kivo::service::Router;
using kivo::service::Transaction;

class RouterTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(store_.create()) << store_.error().toStdString();
    QString error;
    database_ = db::Database::open(store_.url().toStdString(), &error);
    ASSERT_TRUE(database_) << error.toStdString();
    ASSERT_TRUE(db::migrate(database_->local(), &error)) << error.toStdString();
    // The UNIQUE constraint on code is what makes /duplicate fail on its second insert. The table
    // is made outside the migrations, so only this fixture has it.
    database_->local().execRaw(QStringLiteral("CREATE TABLE probe (code TEXT NOT NULL UNIQUE)"));
    // The fixture's own connection is handed back before any dispatch, so the router can take a
    // connection for each request.
    database_->releaseLocal();
    service_.database = database_.get();

    const auto insert = [](RequestContext& ctx, const QString& code) {
      ctx.db.get().exec(QStringLiteral("INSERT INTO probe (code) VALUES (?)"), {code});
    };
    router_.add({Method::Post, QStringLiteral("/write"), Access::open(), [insert](RequestContext& ctx) {
                   // The code is "w" followed by the current row count. With an empty table it is
                   // "w0", then "w1", so repeated /write calls never break the UNIQUE constraint.
                   insert(ctx, QStringLiteral("w%1").arg(
                                   ctx.db.get()
                                       .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM probe"))
                                       ->integer(QStringLiteral("n"))));
                   return Reply::ok();
                 }});
    router_.add({Method::Post, QStringLiteral("/read"), Access::open(), [](RequestContext& ctx) {
                   ctx.db.get().select(QStringLiteral("SELECT code FROM probe"));
                   return Reply::ok();
                 }});
    // Access::account() needs a valid session. With no token, or a made-up one, the router answers
    // 401 and this insert is never reached.
    router_.add({Method::Post, QStringLiteral("/guarded"), Access::account(), [insert](RequestContext& ctx) {
                   insert(ctx, QStringLiteral("guarded"));
                   return Reply::ok();
                 }});
    // Writes a row, then fails with a serialization failure while `failures` lasts.
    const auto flaky = [this, insert](RequestContext& ctx) {
      // calls_ counts every attempt, including attempts whose transaction is later rolled back.
      ++calls_;
      insert(ctx, QStringLiteral("flaky"));
      // This is a post-decrement. With failures_ at 1, the first call sees 1 and conflicts, and
      // the second sees 0 and succeeds. With failures_ at 2, both calls conflict.
      if (failures_-- > 0) conflict(ctx.db.get());
      return Reply::ok();
    };
    router_.add({Method::Post, QStringLiteral("/flaky"), Access::open(), flaky});
    // Transaction::Manual leaves the router without a transaction of its own. The handler opens
    // one with transact, so a conflict thrown inside it is not retried.
    router_.add({Method::Post, QStringLiteral("/flaky-manual"), Access::open(),
                 [flaky](RequestContext& ctx) {
                   Reply reply;
                   ctx.db.transact([&] { reply = flaky(ctx); });
                   return reply;
                 },
                 Transaction::Manual});
    router_.add({Method::Post, QStringLiteral("/duplicate"), Access::open(), [insert](RequestContext& ctx) {
                   // Inserting the same value twice breaks the UNIQUE constraint. kSecret is used
                   // so the log test can check that the value is not printed.
                   insert(ctx, kSecret);
                   insert(ctx, kSecret);
                   return Reply::ok();
                 }});
  }
  void TearDown() override {
    // The connection is released here too, in case a failed assertion left a test still holding
    // it.
    if (database_) database_->releaseLocal();
  }

  // A real serialization failure from PostgreSQL; SQLite has none, so the error is made by hand.
  void conflict(db::Db& d) {
    if (store_.postgres()) {
      // On PostgreSQL the server itself raises the serialization error code on this connection.
      // The throw below gives both engines the same Conflict error at the router.
      d.execRaw(QStringLiteral("DO $$ BEGIN RAISE EXCEPTION 'x' USING ERRCODE = '40001'; END $$"));
    }
    throw db::DbError(db::ErrorKind::Conflict, "serialization failure");
  }

  Reply post(const std::string& path, const std::string& token = {}) {
    IncomingRequest in;
    in.method = Method::Post;
    in.path = path;
    // Only the X-Auth-Token header is answered. An empty token looks to the router like a missing
    // header.
    in.header = [token](const std::string& name) { return name == "X-Auth-Token" ? token : std::string(); };
    return router_.dispatch(in, service_).reply;
  }

  qint64 rows(const QString& code) {
    // The count is read on the fixture's connection and released at once, so the next dispatch can
    // find a free connection.
    const auto r = database_->local().selectOne(
        QStringLiteral("SELECT COUNT(*) AS n FROM probe WHERE code = ?"), {code});
    database_->releaseLocal();
    return r->integer(QStringLiteral("n"));
  }

  static inline const QString kSecret = QStringLiteral("secret-27182818");
  kivo::test::TestDatabase store_;
  std::unique_ptr<db::Database> database_;
  kivo::service::ServiceContext service_;
  Router router_;
  // calls_ and failures_ are reset by each retry case before its request.
  int calls_ = 0;
  int failures_ = 0;
};

TEST_F(RouterTransactions, OnlyARequestThatWroteMovesTheWriteGeneration) {
  struct Case {
    const char* path;
    std::string token;
    int status;
    bool moves;
  };
  const Case cases[] = {
      {"/guarded", "", 401, false},
      {"/guarded", "not-a-session-token", 401, false},
      {"/read", "", 200, false},
      {"/write", "", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (" " + c.token));
    // The generation is read before the request, so only a change made by this request counts.
    const quint64 before = database_->generation();
    EXPECT_EQ(post(c.path, c.token).status, c.status);
    EXPECT_EQ(database_->generation() != before, c.moves);
  }
}

TEST_F(RouterTransactions, ARefusedWriteNeverWaitsForTheWriteLock) {
  // Another connection (as another process would) holds SQLite's write lock. A refusal must be
  // answered at once: had the request begun its write transaction first, it would have waited out
  // the busy timeout and answered 503.
  QString error;
  auto other = db::Database::open(store_.url().toStdString(), &error);
  ASSERT_TRUE(other) << error.toStdString();
  // This opens a write transaction on a second connection and holds it with an insert that is not
  // committed. On SQLite that holds the write lock for the rest of the loop.
  other->local().beginWrite();
  other->local().exec(QStringLiteral("INSERT INTO probe (code) VALUES ('held')"));
  for (const std::string& token : {std::string(), std::string("not-a-session-token")}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(post("/guarded", token).status, 401);
  }
  // Rolling back means the held row never lands, and the lock is freed before the fixture tears
  // down.
  other->local().rollback();
  other->releaseLocal();
}

TEST_F(RouterTransactions, RunsTheTransactionOnceMoreAfterASerializationFailure) {
  struct Case {
    const char* path;
    int failures;
    int status;
    int calls;
    qint64 rows;
  };
  // With failures 2, the first attempt and the retry both conflict. Both are rolled back, so the
  // answer is 409 with 2 calls and 0 rows.
  const Case cases[] = {
      {"/flaky", 0, 200, 1, 1},
      {"/flaky", 1, 200, 2, 1},  // the first attempt's row was rolled back
      {"/flaky", 2, 409, 2, 0},
      // A route that makes its own transactions is not run again: its earlier writes may have committed.
      {"/flaky-manual", 1, 409, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " failing " + std::to_string(c.failures));
    failures_ = c.failures;
    calls_ = 0;
    const Reply reply = post(c.path);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(rows(QStringLiteral("flaky")), c.rows);
    if (c.status == 409) EXPECT_FALSE(reply.message.isEmpty());
    // The table is emptied between cases, so each row count starts at zero.
    auto cleanup = database_->local().exec(QStringLiteral("DELETE FROM probe"));
    (void)cleanup;
    database_->releaseLocal();
  }
}

TEST_F(RouterTransactions, AnswersBusyWhenNoConnectionComesFreeInTime) {
  db::DatabaseOptions tight;
  // The pool has a single connection and a request waits only 100 ms for it, so one held
  // connection is enough to starve the next request.
  tight.connections = 1;
  tight.wait = std::chrono::milliseconds(100);
  QString error;
  auto small = db::Database::open(store_.url().toStdString(), &error, tight);
  ASSERT_TRUE(small) << error.toStdString();
  service_.database = small.get();
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    // The holder thread takes the pool's only connection through LazyDb. It keeps it until done is
    // set, then gives it back when busy is destroyed.
    db::LazyDb busy(*small);
    busy.get();
    holding = true;
    while (!done) std::this_thread::yield();
  });
  while (!holding) std::this_thread::yield();
  const Reply waited = post("/read");
  EXPECT_EQ(waited.status, 503);
  EXPECT_EQ(waited.message, kivo::service::messages::serverBusy());
  done = true;
  holder.join();
  EXPECT_EQ(post("/read").status, 200) << "the connection given back serves the next request";
  // The service is pointed back at the fixture database, because small is destroyed when this test
  // ends.
  service_.database = database_.get();
}

TEST_F(RouterTransactions, LogsADatabaseFailureWithoutTheValuesOfTheRow) {
  // The router's failure log is captured from stdout for the checks below.
  testing::internal::CaptureStdout();
  const Reply reply = post("/duplicate");
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.status, 409);
  EXPECT_NE(log.find("database:"), std::string::npos) << log;
  EXPECT_EQ(log.find("27182818"), std::string::npos) << log;
  // On PostgreSQL the server's error code should reach the log, while the row's value must not.
  if (store_.postgres()) EXPECT_NE(log.find("23505"), std::string::npos) << log;
  // The whole request transaction was rolled back, so even the first insert of kSecret is gone.
  EXPECT_EQ(rows(kSecret), 0);
}

}  // namespace
