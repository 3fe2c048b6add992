// KivoAuto's pieces: arguments, loading the real module, and the program's exit codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "command_line.h"
#include "module_loader.h"

namespace {

// Every platform service succeeds at once. printPdf and saveFile call their completion with true
// before returning, and openUrl returns true, so the module never waits on a printer, a save
// dialog or a browser.
class RecordingPlatform final : public kivo::PlatformServices {
 public:
  void printPdf(const QByteArray&, const QString&, Done done) override { done(true); }
  void saveFile(const QByteArray&, const QString&, Done done) override { done(true); }
  bool openUrl(const QUrl&) override { return true; }
};

// Five argv entries give four arguments, because the first entry, the program's own name, is
// dropped.
TEST(ModuleArguments, DecodesUtf8AndBlanksWhatCannotBeConverted) {
  const char* argv[] = {"KivoAuto", "--manage", "\xd9\x83\xd9\x8a\xd9\x81\xd9\x88", "bad\xff\xfe", ""};
  const QStringList args = kivo::runner::moduleArguments(5, argv);
  ASSERT_EQ(args.size(), 4);
  EXPECT_EQ(args[0], QStringLiteral("--manage"));
  EXPECT_EQ(args[1], QString::fromUtf8("كيفو"));
  // Bytes that are not valid UTF-8 give a null QString in their own slot instead of being dropped,
  // so later arguments keep their positions.
  EXPECT_EQ(args[2], QString());
  EXPECT_EQ(args[3], QString());
}

TEST(ModuleLoader, HandsTheArgumentsToTheModuleAndReportsTheFirstFrame) {
  struct Case {
    QStringList args;
    const char* route;
  };
  // Each case loads the module into a new window. With --manage it must open on /manage, and with
  // no arguments on /splash.
  for (const Case& c : {Case{{QStringLiteral("--manage")}, "/manage"}, Case{{}, "/splash"}}) {
    kivo::runner::ModuleLoader loader(kivo::runner::moduleFilePath(QStringLiteral(KIVO_MODULE_DIR)));
    ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();

    QWidget window;
    RecordingPlatform platform;
    bool frameReady = false;
    kivo::ModuleHost host;
    host.window = &window;
    host.arguments = c.args;
    host.platform = &platform;
    // Only this callback shows the window, so the check just below can prove that starting the
    // module did not show it.
    host.firstFrameReady = [&] {
      frameReady = true;
      window.show();
    };
    ASSERT_TRUE(loader.start(&host));
    EXPECT_FALSE(window.isVisible()) << "the window shows only once the first page is ready";
    // The first frame is reported after start has returned, so qWaitFor keeps processing events
    // for up to 5000 ms until the callback runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameReady; }, 5000));

    auto* root = window.findChild<QWidget*>(QStringLiteral("KivoApp"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("initialRoute").toString(), QString::fromLatin1(c.route));
    EXPECT_EQ(root->layoutDirection(), Qt::RightToLeft);
    // The module draws with its bundled Arabic font, whatever the machine has installed — the first
    // page too, although the host made its window before the module set the application font.
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Sans Arabic")));
    EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Noto Sans Arabic"));
    // Lets pending font-change events reach widgets made before the application font changed.
    // Every label must then report the bundled font first, and a failure names the route and the
    // label's text.
    QCoreApplication::processEvents();
    for (const QLabel* label : window.findChildren<QLabel*>()) {
      EXPECT_EQ(label->font().families().value(0).toStdString(), "Noto Sans Arabic")
          << c.route << ": " << label->text().toStdString();
    }
  }
}

TEST(ModuleLoader, MissingModuleIsAnError) {
  QTemporaryDir empty;
  kivo::runner::ModuleLoader loader(kivo::runner::moduleFilePath(empty.path()));
  EXPECT_FALSE(loader.load());
  EXPECT_FALSE(loader.errorString().isEmpty());
}

TEST(KivoAutoProgram, ExitsWithOneWhenTheModuleIsMissing) {
  // A copy of the program without its data folder beside it.
  QTemporaryDir dir;
  const QString copy = dir.filePath(QStringLiteral("KivoAuto"));
  // Copies the runner binary into an empty temporary folder so nothing lies beside it. It must
  // then exit normally with code 1 within 30 s, not crash or hang.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KIVO_RUNNER_BIN), copy));
  QProcess p;
  p.start(copy, {});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
}

}  // namespace
