// The module's entry: called once by the host program with its empty window.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "kivo/module_api.h"
#include "core/theme/app_fonts.h"
#include "core/theme/ui_resources.h"
#include "kivo_app.h"

namespace {

bool startModule(kivo::ModuleHost* host) {
  if (host == nullptr || host->window == nullptr) return false;
  QLocale::setDefault(QLocale(QLocale::Arabic));
  // Qt's own texts (dialog buttons, pickers) in Arabic; without the file they stay in English.
  auto* qtTexts = new QTranslator(qApp);
  if (qtTexts->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qtTexts);
  }
  if (!kivo::AppFonts::ensureLoaded()) return false;
  kivo::initUiResources();
  QApplication::setFont(kivo::AppFonts::font(14));
  QApplication::setLayoutDirection(Qt::RightToLeft);
  host->window->setLayoutDirection(Qt::RightToLeft);

  auto* layout = new QVBoxLayout(host->window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new kivo::KivoApp(host->arguments, host->window));

  // Posted, so it runs once the event loop has polished and laid out the first page.
  if (host->firstFrameReady) QTimer::singleShot(0, host->window, host->firstFrameReady);
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool kivo_module_start(kivo::ModuleHost* host) {
  return startModule(host);
}
