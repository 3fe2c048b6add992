// The preferences store: immediate in-memory changes, persistence, owner-only files, damaged files, and
// atomic writes under SIGKILL.
#include "core/storage/preferences_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "async_wait.h"

namespace kivo {
namespace {

using test::await;

mode_t modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { test::flushDeferredDeletes(); }
  QString path() const { return dir_.path() + QStringLiteral("/conf/kivo-auto/preferences.json"); }
  QTemporaryDir dir_;
};

TEST_F(PreferencesStoreTest, ChangesAreVisibleAtOnceAndSurviveReopening) {
  auto store = await(PreferencesStore::open(path()));
  EXPECT_FALSE(store->string(QStringLiteral("a")).has_value());

  auto pending = store->setString(QStringLiteral("a"), QStringLiteral(u"نص"));
  EXPECT_EQ(store->string(QStringLiteral("a")), QStringLiteral(u"نص"));  // before the disk write
  EXPECT_TRUE(await(std::move(pending)));
  EXPECT_TRUE(await(store->setBool(QStringLiteral("dark"), true)));
  EXPECT_TRUE(await(store->setString(QStringLiteral("gone"), QStringLiteral("x"))));
  EXPECT_TRUE(await(store->remove(QStringLiteral("gone"))));
  EXPECT_TRUE(await(store->remove(QStringLiteral("never-there"))));

  // Types are kept apart: a text is not a boolean and the other way round.
  EXPECT_FALSE(store->boolean(QStringLiteral("a")).has_value());
  EXPECT_FALSE(store->string(QStringLiteral("dark")).has_value());

  auto reopened = PreferencesStore::openBlocking(path());
  EXPECT_EQ(reopened->string(QStringLiteral("a")), QStringLiteral(u"نص"));
  EXPECT_EQ(reopened->boolean(QStringLiteral("dark")), true);
  EXPECT_FALSE(reopened->contains(QStringLiteral("gone")));

  // It holds the session token: the file and its folder are the user's alone.
  EXPECT_EQ(modeOf(path()), 0600u);
  EXPECT_EQ(modeOf(QFileInfo(path()).absolutePath()), 0700u);
}

TEST_F(PreferencesStoreTest, QuickWritesAllCompleteAndTheLastOneWins) {
  auto store = PreferencesStore::openBlocking(path());
  std::vector<QCoro::Task<bool>> writes;
  for (int i = 0; i < 50; ++i) writes.push_back(store->setString(QStringLiteral("k"), QString::number(i)));
  for (auto& w : writes) EXPECT_TRUE(await(std::move(w)));
  EXPECT_EQ(PreferencesStore::openBlocking(path())->string(QStringLiteral("k")), QStringLiteral("49"));
}

TEST_F(PreferencesStoreTest, AnOpenStoreFileIsTightenedAndForeignValuesIgnored) {
  QDir().mkpath(QFileInfo(path()).absolutePath());
  QFile f(path());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"({"t":"x","b":false,"n":5,"o":{"a":1}})");
  f.close();
  QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

  auto store = PreferencesStore::openBlocking(path());
  EXPECT_EQ(store->string(QStringLiteral("t")), QStringLiteral("x"));
  EXPECT_EQ(store->boolean(QStringLiteral("b")), false);
  EXPECT_FALSE(store->contains(QStringLiteral("n")));
  EXPECT_FALSE(store->contains(QStringLiteral("o")));
  EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(PreferencesStoreTest, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  for (const QByteArray& junk : {QByteArray("{\"t\":"), QByteArray("[1,2]"), QByteArray("")}) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
    f.close();
    auto store = PreferencesStore::openBlocking(path());
    EXPECT_FALSE(store->contains(QStringLiteral("t")));
    EXPECT_TRUE(QFile::exists(path() + QStringLiteral(".damaged")));
    EXPECT_TRUE(await(store->setBool(QStringLiteral("ok"), true)));
    EXPECT_EQ(PreferencesStore::openBlocking(path())->boolean(QStringLiteral("ok")), true);
  }
}

TEST_F(PreferencesStoreTest, AStoreThatCannotBeOpenedFails) {
  QFile blocker(dir_.path() + QStringLiteral("/file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString impossible = blocker.fileName() + QStringLiteral("/sub/preferences.json");
  EXPECT_THROW(PreferencesStore::openBlocking(impossible), PreferencesError);
  EXPECT_THROW(await(PreferencesStore::open(impossible)), PreferencesError);
}

TEST_F(PreferencesStoreTest, AFailedWriteKeepsTheInMemoryChangeAndReportsFalse) {
  auto store = PreferencesStore::openBlocking(path());
  ASSERT_TRUE(QDir().mkpath(path()));  // a folder where the file should be: nothing can replace it
  EXPECT_FALSE(await(store->setString(QStringLiteral("a"), QStringLiteral("b"))));
  EXPECT_EQ(store->string(QStringLiteral("a")), QStringLiteral("b"));
  ASSERT_TRUE(QDir(path()).removeRecursively());
  EXPECT_TRUE(await(store->setString(QStringLiteral("a"), QStringLiteral("c"))));  // later writes go on
  EXPECT_EQ(PreferencesStore::openBlocking(path())->string(QStringLiteral("a")), QStringLiteral("c"));
}

// A writer killed at random moments: every time, the store reads back as one whole snapshot, either the
// last one the writer reported done or the one it was writing.
TEST_F(PreferencesStoreTest, AKilledWriterNeverLeavesADamagedStore) {
  const QString file = path();
  qint64 known = 0;  // the snapshot the store held before this round
  int killedMidWrite = 0;
  const int rounds = 30;
  for (int round = 0; round < rounds; ++round) {
    QProcess writer;
    writer.start(QStringLiteral(KIVO_PREFS_WRITER), {file});
    ASSERT_TRUE(writer.waitForStarted());
    // Let it finish one write first (a loaded machine may be slow to start it), then kill it at a random
    // moment of the writes that follow.
    QByteArray output;
    const QDeadlineTimer firstWrite(std::chrono::seconds(30));
    while (!QRegularExpression(QStringLiteral("(^|\\n)[0-9]+\\n"))
                .match(QString::fromLatin1(output))
                .hasMatch()) {
      ASSERT_FALSE(firstWrite.hasExpired()) << writer.readAllStandardError().toStdString();
      writer.waitForReadyRead(100);
      output += writer.readAllStandardOutput();
    }
    QThread::msleep(QRandomGenerator::global()->bounded(0, 40));
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(10000));
    output += writer.readAllStandardOutput();

    qint64 lastDone = known;
    bool writing = false;  // the last line announced a write that never reported done
    for (const QByteArray& raw : output.split('\n')) {
      const QByteArray line = raw.trimmed();
      bool ok = false;
      if (line.startsWith('w')) {
        writing = true;
      } else if (const qint64 n = line.toLongLong(&ok); ok) {
        lastDone = n;
        writing = false;
      }
    }
    if (writing) ++killedMidWrite;

    std::shared_ptr<PreferencesStore> store;
    ASSERT_NO_THROW(store = PreferencesStore::openBlocking(file)) << "round " << round;
    ASSERT_FALSE(QFile::exists(file + QStringLiteral(".damaged"))) << "round " << round;
    const qint64 n = store->string(QStringLiteral("n")).value_or(QStringLiteral("0")).toLongLong();
    ASSERT_TRUE(n == lastDone || n == lastDone + 1)
        << "round " << round << ": read " << n << ", done " << lastDone;
    if (n > 0) {
      const QString text = QString::number(n);
      ASSERT_EQ(store->string(QStringLiteral("payload")), text.repeated(300000 / text.size()))
          << "round " << round;
      ASSERT_EQ(store->boolean(QStringLiteral("even")), n % 2 == 0) << "round " << round;
      ASSERT_EQ(modeOf(file), 0600u);
    }
    known = n;
  }
  // Not a check of the store, but of the test: it must have interrupted writes in progress.
  RecordProperty("killed_mid_write", killedMidWrite);
  EXPECT_GT(killedMidWrite, 0);
}

}  // namespace
}  // namespace kivo
