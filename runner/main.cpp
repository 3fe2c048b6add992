// KivoAuto: opens the main window, loads the application module from data/ beside the program, hands it
// the arguments and the platform services, and runs until the window is closed.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "command_line.h"
#include "desktop_platform_services.h"
#include "module_loader.h"

#ifdef _WIN32
#include <QAbstractNativeEventFilter>

#include "windows/win_startup.h"

namespace {
// Re-applies the title-bar theme when the user changes the system's colours.
class TitleBarThemeFilter final : public QAbstractNativeEventFilter {
 public:
  explicit TitleBarThemeFilter(void* hwnd) : hwnd_(hwnd) {}
  bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
    if (kivo::win::isColourisationChange(message)) kivo::win::applyTitleBarTheme(hwnd_);
    return false;
  }

 private:
  void* hwnd_;
};
}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  kivo::win::attachConsoleForDebugger();
  kivo::win::ComApartment com;
  QStringList arguments;
  for (const auto& argument : kivo::win::utf8CommandLineArguments()) arguments.append(QString::fromStdString(argument));
#else
  const QStringList arguments = kivo::runner::moduleArguments(argc, argv);
#endif
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kivo Auto"));

  QWidget window;
  window.setWindowTitle(QStringLiteral("Kivo Auto"));
  // Logical pixels: Qt scales them by the DPI of the screen the window opens on.
  window.setGeometry(10, 10, 1280, 720);

  kivo::runner::DesktopPlatformServices platform(&window);
  kivo::runner::ModuleLoader loader(
      kivo::runner::moduleFilePath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"))));
  if (!loader.load()) {
    std::fprintf(stderr, "KivoAuto: cannot load the application module: %s\n", qPrintable(loader.errorString()));
    return 1;
  }

  kivo::ModuleHost host;
  host.window = &window;
  host.arguments = arguments;
  host.platform = &platform;
  host.firstFrameReady = [&window] {
    window.show();
#ifdef _WIN32
    const auto hwnd = reinterpret_cast<void*>(window.winId());
    kivo::win::enableNonClientDpiScaling(hwnd);
    kivo::win::applyTitleBarTheme(hwnd);
    static TitleBarThemeFilter filter(hwnd);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
#endif
  };
  if (!loader.start(&host)) {
    std::fprintf(stderr, "KivoAuto: the application module could not start\n");
    return 1;
  }
  return application.exec() == 0 ? 0 : 1;
}
