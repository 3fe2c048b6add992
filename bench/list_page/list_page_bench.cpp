// The customers list page holding 10,000 customers: one search keystroke until the page is repainted,
// and one page turn until repainted, in the table layout (1280 wide) and the card layout (480 wide).
// The records come once from a scripted local service; each iteration changes the search text (or the
// page), lets the posted layout requests run and repaints the whole window synchronously.
// Runs on the offscreen platform unless another one is chosen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>

#include "core/auth/auth_controller.h"
#include "core/components/entity_list_page.h"
#include "core/network/api_client.h"
#include "core/state/platform_services_provider.h"
#include "core/storage/storage_provider.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/ui_resources.h"
#include "features/customers/ui/customers_screens.h"
#include "scripted_server.h"

namespace {

using namespace Qt::StringLiterals;

// Reports every print and save as done at once with true, and every address as opened, so nothing
// reaches the system; `done` is still called exactly once, as the platform contract asks.
class NoPlatform : public kivo::PlatformServices {
 public:
  void printPdf(const QByteArray&, const QString&, Done done) override { done(true); }
  void saveFile(const QByteArray&, const QString&, Done done) override { done(true); }
  bool openUrl(const QUrl&) override { return true; }
};

// Wraps `count` customers, ids 1 to `count`, in a success envelope; for i = 12 the phone is
// "0944100012" and debt 18000, paid 12000, remaining 6000, so remaining always equals debt minus
// paid.
QByteArray customers(int count) {
  QJsonArray list;
  for (int i = 1; i <= count; ++i) {
    list.append(QJsonObject{{u"id"_s, i},
                            {u"full_name"_s, u"محمد عبد الله الأحمد %1"_s.arg(i)},
                            {u"phone"_s, u"0944%1"_s.arg(100000 + i)},
                            {u"address"_s, u"دمشق - المزة"_s},
                            {u"email"_s, u"c%1@example.org"_s.arg(i)},
                            {u"total_debt"_s, i * 1500},
                            {u"total_paid"_s, i * 1000},
                            {u"remaining_balance"_s, i * 500},
                            {u"credit_balance"_s, 0},
                            {u"created_at"_s, u"2024-05-01 10:30:00"_s}});
  }
  return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"data"_s, list}}).toJson(QJsonDocument::Compact);
}

// One page with 10,000 customers loaded, at `width`.
struct Fixture {
  // Fonts, locale, resources and theme are set before the page exists, and the server is started
  // with its reply queued before the container, so the page's first fetch gets the 10,000
  // customers.
  explicit Fixture(int width) {
    kivo::AppFonts::ensureLoaded();
    QApplication::setFont(kivo::AppFonts::font(14));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Arabic));
    kivo::initUiResources();
    kivo::AppTheme::apply(kivo::AppTheme::light());
    server.start();
    server.reply(kivo::test::ScriptedReply::json(200, customers(10000)));
    store = kivo::PreferencesStore::openBlocking(dir.path() + u"/prefs.json"_s);
    container = std::make_unique<kivo::ProviderContainer>(
        std::vector<kivo::Override>{kivo::sharedPreferencesProvider.overrideWithValue(store),
                                    kivo::builtInApiUrlProvider.overrideWithValue(server.baseUrl()),
                                    kivo::platformServicesProvider.overrideWithValue(&platform)});
    // The auth state holds a signed-in user before the page is made.
    container->read(kivo::authProvider)
        ->replaceUser({{u"id"_s, 1},
                       {u"role"_s, u"staff"_s},
                       {u"job_role"_s, u"مدير"_s},
                       {u"workshop_name"_s, u"ورشة"_s}});
    kivo::ScreenContext context;
    context.container = container.get();
    context.platform = &platform;
    context.location = u"/customers"_s;
    page = std::make_unique<kivo::CustomersScreen>(context);
    // Lets show() make the page visible and lay it out without putting a window on the screen.
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(width, 800);
    page->show();
    while (page->shown() != kivo::EntityListPage::Shown::list) QCoreApplication::processEvents();
    // One more pass for the events posted by the switch to the list.
    QCoreApplication::processEvents();
  }
  void repaint() {
    // Only the pending layout requests are delivered, so the repaint below paints the new layout
    // and other posted events stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->repaint();
  }

  // Members are destroyed in reverse order, so the page goes first, while the container, store,
  // platform and server it uses still exist.
  QTemporaryDir dir;
  kivo::test::ScriptedServer server;
  NoPlatform platform;
  std::shared_ptr<kivo::PreferencesStore> store;
  std::unique_ptr<kivo::ProviderContainer> container;
  std::unique_ptr<kivo::CustomersScreen> page;
};

void BM_SearchKeystroke(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  // Cycled with i % 4; the last entry widens the search again after the narrower ones.
  const QString queries[] = {u"الأحمد 12"_s, u"الأحمد 123"_s, u"0944"_s, u"الأحمد 1"_s};
  int i = 0;
  qsizetype matched = 0;
  for (auto _ : state) {
    f.page->searchField()->setText(queries[i++ % 4]);
    f.repaint();
    // Kept from the last iteration only, reported as the "matched" counter.
    matched = f.page->pageWindow().total;
  }
  state.counters["matched"] = double(matched);
  // Names the layout the width chose, table or cards.
  state.SetLabel(f.page->showsTable() ? "table" : "cards");
}
BENCHMARK(BM_SearchKeystroke)->Arg(1280)->Arg(480)->Unit(benchmark::kMillisecond);

void BM_PageTurn(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    // i = 1 gives 500, i = 2 gives 501, so each iteration moves to a different page rather than
    // staying on the current one.
    f.page->goToPage(++i % 2 ? 500 : 501);
    f.repaint();
  }
  state.SetLabel(f.page->showsTable() ? "table" : "cards");
}
BENCHMARK(BM_PageTurn)->Arg(1280)->Arg(480)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is the default; a platform already chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // After QApplication has taken its own arguments out of argc and argv, the benchmark library
  // reads the rest.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
