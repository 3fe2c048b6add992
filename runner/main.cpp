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

namespace {

// 1280 x 720 logical pixels at (10, 10), scaled by the DPI of the screen at that point. Where Qt maps
// the DPI to a device pixel ratio (Windows, Wayland) the logical DPI stays 96 and Qt does the scaling;
// where it only reports a larger logical DPI (X11's Xft.dpi) the fonts grow with it, so the window must too.
QRect initialGeometry() {
  const QPoint origin(10, 10);
  QScreen* screen = QGuiApplication::screenAt(origin);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const qreal scale = screen != nullptr ? screen->logicalDotsPerInch() / 96.0 : 1.0;
  return QRect((QPointF(origin) * scale).toPoint(), (QSizeF(1280, 720) * scale).toSize());
}

}  // namespace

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
  window.setGeometry(initialGeometry());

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
