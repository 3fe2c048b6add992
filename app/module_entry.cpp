// The module's entry: called once by the host program with its empty window.
#include "module_entry.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "core/router/app_router.h"
#include "core/state/platform_services_provider.h"
#include "core/storage/preferences_store.h"
#include "core/storage/storage_provider.h"
#include "core/theme/app_fonts.h"
#include "core/theme/ui_resources.h"
#include "features/auth/ui/login_screen.h"
#include "features/cars/ui/cars_screens.h"
#include "features/catalog/ui/catalog_screens.h"
#include "features/customers/ui/customers_screens.h"
#include "features/employees/ui/employees_screen.h"
#include "features/expenses/ui/expenses_screen.h"
#include "features/invoices/ui/invoices_screen.h"
#include "features/notifications/ui/workshop_notification_screen.h"
#include "features/orders/ui/orders_screens.h"
#include "features/purchases/ui/purchases_screens.h"
#include "features/settings/ui/settings_screen.h"
#include "features/suppliers/ui/suppliers_screens.h"
#include "kivo_app.h"

namespace kivo {

// The one place that says which screens exist. Each feature registers its routes with the screen
// registry; routes left out show their page header only.
void registerAppScreens() {
  registerSignInScreens();
  registerSettingsScreens();
  registerNotificationScreens();
  registerCustomerScreens();
  registerCarScreens();
  registerCatalogScreens();
  registerSupplierScreens();
  registerPurchaseScreens();
  registerExpenseScreens();
  registerEmployeeScreens();
  registerOrderScreens();
  registerInvoiceScreens();
  // The workshop features register here as they arrive, one call each.
}

bool startApplication(ModuleHost* host) {
  if (host == nullptr || host->window == nullptr) return false;
  QLocale::setDefault(QLocale(QLocale::Arabic));

  // Nothing runs without the preferences (the session and the theme live there): a store that cannot be
  // opened stops start-up.
  std::shared_ptr<PreferencesStore> preferences;
  try {
    preferences = PreferencesStore::openBlocking(PreferencesStore::defaultPath());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kivo Auto: the preferences cannot be opened: %s\n", e.what());
    return false;
  }

  // Qt's own texts (dialog buttons, pickers) in Arabic; without the file they stay in English.
  auto* qtTexts = new QTranslator(qApp);
  if (qtTexts->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qtTexts);
  }
  if (!AppFonts::ensureLoaded()) return false;
  initUiResources();
  QApplication::setFont(AppFonts::font(14));
  // The host made its window before the application font was set, and Qt gives an unpolished window a new
  // application font only when it is polished: too late for the first page, which would take the old
  // default font from it and keep it.
  host->window->setFont(QApplication::font());
  QApplication::setLayoutDirection(Qt::RightToLeft);
  host->window->setLayoutDirection(Qt::RightToLeft);
  registerAppScreens();

  // The desktop's start-up hook has nothing to do, so nothing waits for one here.
  std::vector<Override> overrides{
      sharedPreferencesProvider.overrideWithValue(preferences),
      launchArgumentsProvider.overrideWithValue(host->arguments),
  };
  if (host->platform != nullptr)
    overrides.push_back(platformServicesProvider.overrideWithValue(host->platform));
  auto* container = new ProviderContainer(std::move(overrides));
  auto* layout = new QVBoxLayout(host->window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* app = new KivoApp(container, host->platform, host->window);
  // Deleted after every page of the view, which may still hold its providers' values.
  container->setParent(app);
  layout->addWidget(app);

  // Posted, so it runs once the event loop has polished and laid out the first page.
  if (host->firstFrameReady) QTimer::singleShot(0, host->window, host->firstFrameReady);
  return true;
}

}  // namespace kivo

extern "C" __attribute__((visibility("default"))) bool kivo_module_start(kivo::ModuleHost* host) {
  return kivo::startApplication(host);
}
