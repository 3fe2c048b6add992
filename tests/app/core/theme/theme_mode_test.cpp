// The dark-mode choice: read from the store at start, changed at once, kept across restarts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "async_wait.h"
#include "core/storage/storage_provider.h"
#include "core/theme/theme_mode_provider.h"

namespace kivo {
namespace {

using test::await;

class ThemeModeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    container_.reset();
    test::flushDeferredDeletes();
  }
  QString path() const { return dir_.path() + QStringLiteral("/preferences.json"); }
  // A fresh start over the store as it is on disk.
  ThemeModeController* start() {
    container_.reset();
    store_ = PreferencesStore::openBlocking(path());
    container_ = std::make_unique<ProviderContainer>(
        std::vector<Override>{sharedPreferencesProvider.overrideWithValue(store_)});
    return container_->read(themeModeProvider);
  }

  QTemporaryDir dir_;
  std::shared_ptr<PreferencesStore> store_;
  std::unique_ptr<ProviderContainer> container_;
};

TEST_F(ThemeModeTest, InitialModeFollowsTheStoredBoolean) {
  EXPECT_FALSE(start()->isDark());  // absent: light
  await(store_->setString(ThemeModeController::preferenceKey(), QStringLiteral("true")));
  EXPECT_FALSE(start()->isDark());  // not a boolean: light
  await(store_->setBool(ThemeModeController::preferenceKey(), true));
  EXPECT_TRUE(start()->isDark());
  await(store_->setBool(ThemeModeController::preferenceKey(), false));
  EXPECT_FALSE(start()->isDark());
}

TEST_F(ThemeModeTest, SwitchingIsImmediateAndSurvivesARestart) {
  ThemeModeController* theme = start();
  int changes = 0;
  QObject::connect(theme, &ThemeModeController::changed, [&] { ++changes; });
  auto writing = theme->setDark(true);
  EXPECT_TRUE(theme->isDark());  // before the write completes
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(await(std::move(writing)));
  EXPECT_TRUE(start()->isDark());
}

TEST_F(ThemeModeTest, AFailedWriteKeepsTheModeOnScreen) {
  ThemeModeController* theme = start();
  ASSERT_TRUE(QDir().mkpath(path()));  // a folder where the file belongs: the write fails
  EXPECT_FALSE(await(theme->setDark(true)));
  EXPECT_TRUE(theme->isDark());
  QDir(path()).removeRecursively();
}

}  // namespace
}  // namespace kivo
