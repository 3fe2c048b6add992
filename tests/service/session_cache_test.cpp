// The session cache is only as correct as its invalidation: these cases pin down when a cached session
// or user record may be used, and when the database's write generation moves.
#include "domain/session_cache.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <thread>

#include "core/clock.h"
#include "db/database.h"

namespace {

using kivo::service::Session;
using kivo::service::SessionCache;
namespace db = kivo::service::db;
namespace clock = kivo::service::clock;

// Builds a session for user 7 that runs out at the given second, counted like clock::nowSeconds().
// The cases vary only the id and the expiry.
Session sessionEnding(qint64 id, std::int64_t expiresAt) {
  Session s;
  s.id = id;
  s.userId = 7;
  s.expiresAt = clock::moment(expiresAt);
  return s;
}

// The single cache key used by most cases. The cache is handed these bytes as they are, and the
// tests hash nothing themselves.
const QByteArray kKey = QByteArrayLiteral("hash-of-token");

// The second argument of session() and storeSession() is the write generation the entry was read
// in. A lookup succeeds only with the same key and the same generation, so generation 6 and the
// key "other" both miss after a store at 5.
TEST(SessionCache, UsesAnEntryOnlyInTheGenerationItWasReadIn) {
  SessionCache cache;
  const Session s = sessionEnding(1, clock::nowSeconds() + 3600);
  EXPECT_FALSE(cache.session(kKey, 5));
  cache.storeSession(kKey, 5, s);
  ASSERT_TRUE(cache.session(kKey, 5));
  EXPECT_EQ(cache.session(kKey, 5)->id, 1);
  EXPECT_FALSE(cache.session(kKey, 6)) << "a write committed since the read makes the entry stale";
  EXPECT_FALSE(cache.session(QByteArrayLiteral("other"), 5));
}

// Two separate ways to run out: the cache's own maximum age, given to the constructor as 30 ms and
// slept past with 60 ms, and the session's expiresAt, which is checked even inside the default
// maximum age.
TEST(SessionCache, ForgetsEntriesOlderThanTheMaximumAgeAndExpiredSessions) {
  SessionCache shortLived(std::chrono::milliseconds(30));
  shortLived.storeSession(kKey, 1, sessionEnding(1, clock::nowSeconds() + 3600));
  ASSERT_TRUE(shortLived.session(kKey, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(shortLived.session(kKey, 1));

  SessionCache cache;
  // Expired one second before now, so the lookup misses at once, with no waiting.
  cache.storeSession(kKey, 1, sessionEnding(1, clock::nowSeconds() - 1));
  EXPECT_FALSE(cache.session(kKey, 1)) << "a session that has run out is not served from the cache";
}

// Once an entry is past its maximum age, the first lookup misses so that its caller reads from the
// database, while later lookups in the same generation are still answered until the entry is
// stored again.
TEST(SessionCache, SendsOnlyOneRequestToTheDatabaseWhenAnEntryAgesOut) {
  SessionCache cache(std::chrono::milliseconds(30));
  const QJsonObject record{{QStringLiteral("name"), QStringLiteral("ليلى")}};
  cache.storeSession(kKey, 1, sessionEnding(1, clock::nowSeconds() + 3600));
  cache.storeUserRecord(kKey, 1, record);
  // 40 ms is past the 30 ms maximum age but well inside kRefreshGrace, which the second half of
  // this test waits for separately.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));

  // This miss marks the entry as being refreshed. The next lookup in generation 1 is then answered
  // from the old entry.
  EXPECT_FALSE(cache.session(kKey, 1)) << "the first to find it aged out reads again";
  EXPECT_TRUE(cache.session(kKey, 1)) << "the others are answered meanwhile";
  EXPECT_TRUE(cache.userRecord(kKey, 1));
  // A lookup at generation 2 misses even while a refresh is pending, because the generation rule
  // comes before the refresh rule.
  EXPECT_FALSE(cache.session(kKey, 2)) << "but never across a write";

  // Storing the session again renews its age and drops the user record that was stored beside it.
  cache.storeSession(kKey, 1, sessionEnding(1, clock::nowSeconds() + 3600));
  EXPECT_TRUE(cache.session(kKey, 1));
  EXPECT_FALSE(cache.userRecord(kKey, 1)) << "the record is read again with its session";

  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  // The entry has aged out again, so this miss starts a second refresh that is never completed by
  // a store.
  EXPECT_FALSE(cache.session(kKey, 1));
  std::this_thread::sleep_for(SessionCache::kRefreshGrace);
  // After kRefreshGrace has passed with no store, lookups miss again instead of being answered
  // from the old entry indefinitely.
  EXPECT_FALSE(cache.session(kKey, 1)) << "a refresh that never came back does not keep the entry alive";
}

// A user record is returned only when it was stored in the same generation as the session already
// held for that key.
TEST(SessionCache, KeepsAUserRecordOnlyBesideTheSessionOfTheSameGeneration) {
  SessionCache cache;
  const QJsonObject record{{QStringLiteral("name"), QStringLiteral("سامر")}};
  cache.storeUserRecord(kKey, 1, record);
  EXPECT_FALSE(cache.userRecord(kKey, 1)) << "no session stored: nothing to attach the record to";

  cache.storeSession(kKey, 1, sessionEnding(1, clock::nowSeconds() + 3600));
  // The session is at generation 1 and the record is at generation 2, so the record is refused,
  // and neither generation's lookup finds it.
  cache.storeUserRecord(kKey, 2, record);
  EXPECT_FALSE(cache.userRecord(kKey, 1)) << "read in a later generation than its session";
  EXPECT_FALSE(cache.userRecord(kKey, 2));

  cache.storeUserRecord(kKey, 1, record);
  ASSERT_TRUE(cache.userRecord(kKey, 1));
  EXPECT_EQ(cache.userRecord(kKey, 1)->value(QStringLiteral("name")).toString(), QStringLiteral("سامر"));

  // A session stored at generation 3 replaces the entry, and the record stored with generation 1
  // does not carry over.
  cache.storeSession(kKey, 3, sessionEnding(1, clock::nowSeconds() + 3600));
  EXPECT_FALSE(cache.userRecord(kKey, 3)) << "a session read again drops the record read before";
}

// Each test gets a fresh SQLite file in its own temporary directory, with one table t. local() is
// the calling thread's connection, and releaseLocal() gives it back.
class WriteGeneration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QString error;
    database_ = db::Database::open("sqlite://" + dir_.filePath(QStringLiteral("g.db")).toStdString(), &error);
    ASSERT_TRUE(database_) << error.toStdString();
    database_->local().execRaw(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
  }
  void TearDown() override {
    // This is guarded because SetUp may have stopped at an assertion before database_ was set.
    if (database_) database_->releaseLocal();
  }
  quint64 generation() const { return database_->generation(); }
  // This returns the connection of the thread that calls it, which here is the test's main thread.
  db::Db& conn() { return database_->local(); }

  QTemporaryDir dir_;
  std::unique_ptr<db::Database> database_;
};

// before is read again ahead of each write, so each EXPECT_GT shows that this one statement alone
// moved the generation.
TEST_F(WriteGeneration, MovesAfterEveryVisibleWriteAndNeverForReads) {
  quint64 before = generation();
  conn().select(QStringLiteral("SELECT id FROM t"));
  EXPECT_EQ(generation(), before) << "reads";

  conn().exec(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("a")});
  EXPECT_GT(generation(), before) << "a write outside a transaction";

  before = generation();
  // insert() goes through a select (INSERT ... RETURNING), and it must still count as a write,
  // unlike the plain select above.
  conn().insert(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("b")});
  EXPECT_GT(generation(), before) << "INSERT ... RETURNING through a select";

  conn().beginWrite();
  conn().exec(QStringLiteral("UPDATE t SET v = ?"), {QStringLiteral("c")});
  // before is read after the UPDATE but inside the open transaction, so the increase is attributed
  // to commit().
  before = generation();
  conn().commit();
  EXPECT_GT(generation(), before) << "a transaction's writes count when it commits";
}

TEST_F(WriteGeneration, StaysWhenATransactionIsRolledBack) {
  conn().beginWrite();
  // This is captured after beginWrite(), so neither opening the transaction nor the uncommitted
  // UPDATE may move the generation.
  const quint64 before = generation();
  conn().exec(QStringLiteral("UPDATE t SET v = ?"), {QStringLiteral("c")});
  EXPECT_EQ(generation(), before) << "not visible before COMMIT";
  conn().rollback();
  EXPECT_EQ(generation(), before);
}

TEST_F(WriteGeneration, IsSharedByTheConnectionsOfEveryThread) {
  const quint64 before = generation();
  // The writer thread uses its own local() connection and releases it before the thread ends.
  // join() comes before the read, so the increase it caused can be seen from the main thread's
  // side.
  std::thread writer([this] {
    database_->local().exec(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("x")});
    database_->releaseLocal();
  });
  writer.join();
  EXPECT_GT(generation(), before);
}

}  // namespace
