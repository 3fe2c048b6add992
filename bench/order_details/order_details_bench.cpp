// The maintenance order details screen showing an order of 200 lines (80 services, 80 products, 40
// codes): from the service's reply to the repainted window. The reply is a recorded one
// (order_200_lines.json); a scripted local service sends it, alternating two versions whose line texts
// differ so every iteration refills the three tables. Each iteration reads the order again through the
// orders controller, lets the posted layout requests run and repaints the whole window synchronously;
// the time counted runs from the local service sending the reply to the end of that repaint. Goal: 50 ms.
// Runs on the offscreen platform unless another one is chosen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "core/auth/auth_controller.h"
#include "core/network/crud_providers.h"
#include "core/state/platform_services_provider.h"
#include "core/storage/storage_provider.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/ui_resources.h"
#include "features/orders/ui/order_details_screen.h"
#include "scripted_server.h"

namespace {

using namespace Qt::StringLiterals;

class NoPlatform : public kivo::PlatformServices {
 public:
  void printPdf(const QByteArray&, const QString&, Done done) override { done(true); }
  void saveFile(const QByteArray&, const QString&, Done done) override { done(true); }
  bool openUrl(const QUrl&) override { return true; }
};

QByteArray recordedReply() {
  QFile file(QStringLiteral(KIVO_BENCH_DIR "/order_200_lines.json"));
  if (!file.open(QIODevice::ReadOnly)) qFatal("the recorded reply is missing");
  return file.readAll();
}

// The same reply with every line's text marked, so the tables change.
QByteArray marked(const QByteArray& reply) {
  QJsonObject envelope = QJsonDocument::fromJson(reply).object();
  QJsonObject order = envelope.value(u"data"_s).toObject();
  for (const auto& [key, name] :
       {std::pair{u"services"_s, u"service_name"_s}, std::pair{u"products"_s, u"product_name"_s},
        std::pair{u"maintenance_codes"_s, u"code"_s}}) {
    QJsonArray lines = order.value(key).toArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      QJsonObject line = lines.at(i).toObject();
      line.insert(name, line.value(name).toString() + u" *"_s);
      lines.replace(i, line);
    }
    order.insert(key, lines);
  }
  envelope.insert(u"data"_s, order);
  return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

struct Fixture {
  explicit Fixture(int width) {
    kivo::AppFonts::ensureLoaded();
    QApplication::setFont(kivo::AppFonts::font(14));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Arabic));
    kivo::initUiResources();
    kivo::AppTheme::apply(kivo::AppTheme::light());
    const QByteArray plain = recordedReply();
    const QByteArray other = marked(plain);
    server.start();
    // The order alternates between its two versions; every other read (catalog, technicians) is empty.
    server.setHandler([plain, other, this](const kivo::test::RecordedRequest& r) {
      if (r.target.contains("/maintenance-orders/7")) {
        sentAt.start();
        return kivo::test::ScriptedReply::json(200, (served++ % 2) ? other : plain);
      }
      return kivo::test::ScriptedReply::json(200, R"({"success":true,"data":[]})");
    });
    store = kivo::PreferencesStore::openBlocking(dir.path() + u"/prefs.json"_s);
    container = std::make_unique<kivo::ProviderContainer>(
        std::vector<kivo::Override>{kivo::sharedPreferencesProvider.overrideWithValue(store),
                                    kivo::builtInApiUrlProvider.overrideWithValue(server.baseUrl()),
                                    kivo::platformServicesProvider.overrideWithValue(&platform)});
    container->read(kivo::authProvider)
        ->replaceUser({{u"id"_s, 1},
                       {u"role"_s, u"staff"_s},
                       {u"job_role"_s, u"مدير"_s},
                       {u"workshop_name"_s, u"ورشة"_s}});
    kivo::ScreenContext context;
    context.container = container.get();
    context.platform = &platform;
    context.location = u"/maintenance-orders/7"_s;
    context.id = u"7"_s;
    page = std::make_unique<kivo::MaintenanceOrderDetailsScreen>(context);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(width, 800);
    page->show();
    while (page->shown() != kivo::MaintenanceOrderDetailsScreen::Shown::order)
      QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // Reads the order again and waits for the controller to take the reply.
  void readAgain() {
    kivo::CrudController* orders = container->read(kivo::maintenanceOrdersProvider);
    const int before = served;
    QCoro::Task<std::optional<kivo::Record>> task = orders->find(u"7"_s);
    Q_UNUSED(task);
    while (served == before || orders->state().isLoading) QCoreApplication::processEvents();
  }
  void repaint() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->repaint();
  }

  QTemporaryDir dir;
  kivo::test::ScriptedServer server;
  NoPlatform platform;
  int served = 0;
  QElapsedTimer sentAt;  // started as the order's reply is sent
  std::shared_ptr<kivo::PreferencesStore> store;
  std::unique_ptr<kivo::ProviderContainer> container;
  std::unique_ptr<kivo::MaintenanceOrderDetailsScreen> page;
};

void BM_OrderOf200Lines(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  // Timed from the moment the local service sends the reply to the end of the repaint; the request's
  // way there is not the screen's.
  for (auto _ : state) {
    f.readAgain();
    f.repaint();
    state.SetIterationTime(double(f.sentAt.nsecsElapsed()) / 1e9);
  }
  state.SetLabel(f.page->linesInTwoColumns() ? "two columns" : "one column");
}
BENCHMARK(BM_OrderOf200Lines)->Arg(1280)->Arg(480)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
