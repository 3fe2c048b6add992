// Renders the sign-in pages, their dialogs and the settings screen into build/shots/signin (or
// $KIVO_SHOTS_DIR) for people to look at, against a real service with a signed-in workshop manager.
#include "sign_in_shots.h"

#include <QDir>

#include "screen_fixture.h"

namespace kivo {
namespace {

QString shotsDir() {
  const QByteArray env = qgetenv("KIVO_SHOTS_DIR");
  return env.isEmpty() ? QStringLiteral(KIVO_SHOTS_DIR)
                       : QString::fromLocal8Bit(env) + QStringLiteral("/signin");
}

class SignInShots : public test::ScreenTest {};

TEST_F(SignInShots, RenderEveryEntry) {
  const auto w = service_.createWorkshop(QStringLiteral("alsham"));
  ASSERT_TRUE(
      test::await(auth()->login(w.manager().username, w.manager().password, QStringLiteral("alsham"))));
  shots::ShotContext context{this->context(QStringLiteral("/settings")), w.manager().password};
  QList<shots::ShotEntry> entries = shots::signInShotEntries();
  entries += shots::settingsShotEntries();
  for (const shots::ShotEntry& entry : entries) {
    EXPECT_TRUE(shots::renderShot(entry, context, shotsDir())) << entry.name.toStdString();
  }
  AppTheme::apply(AppTheme::light());
}

}  // namespace
}  // namespace kivo
