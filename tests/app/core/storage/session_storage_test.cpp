// The stored session and the service address rule.
#include "core/storage/session_storage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "async_wait.h"

namespace kivo {
namespace {

using test::await;

// store_ and session_ are set up from dir_ in their member initializers. They depend on dir_ being
// declared first, because members are initialized in declaration order.
class SessionStorageTest : public ::testing::Test {
 protected:
  void TearDown() override { test::flushDeferredDeletes(); }
  QString path() const { return dir_.path() + QStringLiteral("/preferences.json"); }
  QTemporaryDir dir_;
  std::shared_ptr<PreferencesStore> store_ = PreferencesStore::openBlocking(path());
  SessionStorage session_{store_};
};

// Saving updates the in-memory session synchronously and writes later. The user is stored as
// compact JSON text under userKey, and a freshly opened store reads it back.
TEST_F(SessionStorageTest, SavedSessionIsReadableAtOnceAndAfterRestart) {
  const QJsonObject user{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral(u"ليلى")}};
  auto saving = session_.saveSession(QStringLiteral("abc"), user);
  EXPECT_EQ(session_.token(), QStringLiteral("abc"));  // before the disk write
  EXPECT_EQ(session_.user(), user);
  EXPECT_TRUE(await(std::move(saving)));

  SessionStorage restarted(PreferencesStore::openBlocking(path()));
  EXPECT_EQ(restarted.token(), QStringLiteral("abc"));
  EXPECT_EQ(restarted.user(), user);
  EXPECT_EQ(store_->string(SessionStorage::userKey()), QStringLiteral(R"({"id":7,"name":"ليلى"})"));

  EXPECT_TRUE(await(session_.clearSession()));
  EXPECT_FALSE(session_.token().has_value());
  EXPECT_FALSE(session_.user().has_value());
  EXPECT_FALSE(SessionStorage(PreferencesStore::openBlocking(path())).token().has_value());
}

TEST_F(SessionStorageTest, ClearingAnEmptyStoreIsFine) {
  EXPECT_TRUE(await(session_.clearSession()));
  EXPECT_FALSE(session_.token().has_value());
}

TEST_F(SessionStorageTest, DamagedUserReadsAsNone) {
  // Any stored text that does not parse as a JSON object reads as no user: arrays, scalars, null,
  // empty or cut-off text.
  for (const char* raw : {"[]", "", "not json", "\"text\"", "42", "null", "{\"a\":"}) {
    await(store_->setString(SessionStorage::userKey(), QString::fromUtf8(raw)));
    EXPECT_FALSE(session_.user().has_value()) << raw;
  }
  await(store_->setString(SessionStorage::userKey(), QStringLiteral("{}")));
  // An empty object still counts as a user, unlike absence.
  EXPECT_EQ(session_.user(), QJsonObject());
}

// The cases show the rules. Whitespace and one trailing slash are trimmed, and a path ending in
// /api gains /index.php. Otherwise only the first "localhost" becomes 127.0.0.1. "/api//" loses
// just one slash and so no longer ends in /api. Blank input gives no address.
TEST(SessionStorageStatic, NormalizeApiUrl) {
  struct Case {
    const char* in;
    const char* out;  // null: no address
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/index.php", "http://127.0.0.1:8080/api/index.php"},
      {"https://kivo.example/api/index.php", "https://kivo.example/api/index.php"},
      {"  https://kivo.example/api/index.php/  ", "https://kivo.example/api/index.php"},
      {"https://kivo.example/api", "https://kivo.example/api/index.php"},
      {"https://kivo.example/api/", "https://kivo.example/api/index.php"},
      {"http://localhost:8080/api/index.php", "http://127.0.0.1:8080/api/index.php"},
      // Ending in /api takes precedence: localhost stays.
      {"http://localhost:8080/api", "http://localhost:8080/api/index.php"},
      {"https://localhost/api/index.php", "https://localhost/api/index.php"},
      {"http://localhost/a/http://localhost", "http://127.0.0.1/a/http://localhost"},
      {"https://kivo.example/api//", "https://kivo.example/api/"},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = SessionStorage::normalizeApiUrl(QString::fromUtf8(c.in));
    // A null expected output means the function must return nullopt.
    if (c.out == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.in;
    } else {
      EXPECT_EQ(got, QString::fromUtf8(c.out)) << c.in;
    }
  }
}

}  // namespace
}  // namespace kivo
