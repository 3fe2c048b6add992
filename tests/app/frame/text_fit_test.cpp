// Every screen that exists, against the real service, at the three window sizes people use (desktop,
// small desktop, phone) in both looks: no text may be cut off or run into another. The sign-in pages are
// checked signed out; the shell's pages as the operator and as each job of one workshop with two branches
// and one customer with a car (so the edit and details pages have a record).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <exception>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/auth/auth_controller.h"
#include "core/components/app_shell.h"
#include "core/components/branch_switcher.h"
#include "core/components/page_frame.h"
#include "core/components/state_views.h"
#include "core/router/app_router.h"
#include "core/router/route_guard.h"
#include "core/router/route_table.h"
#include "core/router/shell_slide_motion.h"
#include "core/router/ui/router_view.h"
#include "core/router/ui/screen_registry.h"
#include "core/theme/theme_mode_provider.h"
#include "core/theme/theme_switcher.h"
#include "kivo_app.h"
#include "module_entry.h"
#include "service_fixture.h"
#include "text_fit_check.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::await;
using test::spinUntil;

const QList<QSize> kSizes{{1280, 720}, {900, 700}, {480, 800}};

// One workshop for the whole suite: seeding and the service's start are the slow part.
struct Seed {
  test::ServiceFixture service;
  test::SeededWorkshop workshop;
  test::SeededCustomer customer;
  qint64 serviceId = 0;
  qint64 productId = 0;
  qint64 supplierId = 0;
  qint64 employeeId = 0;
  qint64 orderId = 0;
  QString operatorPassword;
  QString skipReason;  // no database engine here
  QString failure;     // the seed could not be made
};

Seed* seed = nullptr;

class TextFit : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::prepareUi();
    registerAppScreens();
    seed = new Seed;
    QString reason;
    if (!test::ServiceProcess::engineAvailable(&reason)) {
      seed->skipReason = reason;
      return;
    }
    if (!seed->service.start()) {
      seed->failure = u"the service did not start: "_s + seed->service.error();
      return;
    }
    test::ServiceFixture& s = seed->service;
    // Names as long as real ones: a workshop's full name, a second branch (so the manager's side bar
    // offers the branch drop-down) and a customer with a car.
    try {
      seed->workshop = s.createWorkshop(u"alsham"_s);
      s.db().exec(u"UPDATE workshops SET name = ? WHERE id = ?"_s,
                  {u"مركز الشام لصيانة السيارات"_s, seed->workshop.id});
      const QString manager = s.signIn(seed->workshop, u"مدير"_s);
      const auto branch = s.client().post(
          "/branches", QJsonObject{{u"name"_s, u"فرع المزة"_s}, {u"slug"_s, u"alsham-mezzeh"_s}}, manager);
      if (branch.status != 200) seed->failure = u"no second branch: "_s + branch.message();
      seed->customer = s.createCustomer(seed->workshop, seed->workshop.id, u"123456"_s, u"0944111222"_s);
      seedCatalog(s, manager);
      seed->operatorPassword = s.setupOperator();
    } catch (const std::exception& e) {
      seed->failure = QString::fromUtf8(e.what());
    }
  }
  // A supplier with a product bought from it and owed in part, and a service.
  static void seedCatalog(test::ServiceFixture& s, const QString& manager) {
    const auto idOf = [](const test::ApiReply& reply, const char* what) -> qint64 {
      if (reply.status != 200) throw std::runtime_error(std::string("no ") + what + ": " + reply.body);
      return reply.data().value(u"id"_s).toInteger();
    };
    seed->supplierId = idOf(s.client().post("/suppliers",
                                            QJsonObject{{u"name"_s, u"شركة الفرات لقطع غيار السيارات"_s},
                                                        {u"phone"_s, u"0944333444"_s},
                                                        {u"address"_s, u"دمشق - الزاهرة"_s}},
                                            manager),
                            "supplier");
    seed->serviceId = idOf(s.client().post("/services",
                                           QJsonObject{{u"name"_s, u"تبديل زيت المحرك مع الفلتر"_s},
                                                       {u"description"_s, u"زيت صناعي بالكامل"_s},
                                                       {u"price"_s, u"125000"_s}},
                                           manager),
                           "service");
    seed->productId = idOf(s.client().post("/products",
                                           QJsonObject{{u"supplier_id"_s, QString::number(seed->supplierId)},
                                                       {u"name"_s, u"فلتر زيت أصلي"_s},
                                                       {u"category"_s, u"فلاتر"_s},
                                                       {u"quantity"_s, u"24"_s},
                                                       {u"purchase_price"_s, u"18500"_s},
                                                       {u"selling_price"_s, u"25000"_s}},
                                           manager),
                           "product");
    idOf(s.client().post("/purchases",
                         QJsonObject{{u"supplier_id"_s, QString::number(seed->supplierId)},
                                     {u"purchase_date"_s, u"2026-12-01"_s},
                                     {u"total_amount"_s, u"370000"_s},
                                     {u"paid_amount"_s, u"120000"_s},
                                     {u"items"_s, QJsonArray{QJsonObject{
                                                      {u"product_id"_s, QString::number(seed->productId)},
                                                      {u"quantity"_s, u"20"_s},
                                                      {u"unit_price"_s, u"18500"_s}}}}},
                         manager),
         "purchase");
    // An employee with a salary and a month's pay, so the employee's file shows every part.
    seed->employeeId = idOf(s.client().post("/employees",
                                            QJsonObject{{u"name"_s, u"عبد الرحمن الخطيب"_s},
                                                        {u"specialty"_s, u"صيانة ناقل الحركة"_s},
                                                        {u"status"_s, u"active"_s},
                                                        {u"base_salary"_s, u"1500000"_s},
                                                        {u"salary_currency"_s, u"syp"_s},
                                                        {u"salary_frequency"_s, u"month"_s},
                                                        {u"start_date"_s, u"2024-01-15"_s}},
                                            manager),
                            "employee");
    idOf(s.client().post("/employees/" + std::to_string(seed->employeeId) + "/payments",
                         QJsonObject{{u"amount"_s, u"1500000"_s},
                                     {u"currency"_s, u"syp"_s},
                                     {u"payment_type"_s, u"salary"_s},
                                     {u"period_type"_s, u"month"_s},
                                     {u"period_start"_s, u"2026-11-01"_s},
                                     {u"period_end"_s, u"2026-11-30"_s},
                                     {u"payment_date"_s, u"2026-12-01"_s},
                                     {u"payment_method"_s, u"نقداً"_s},
                                     {u"notes"_s, u"راتب تشرين الثاني"_s},
                                     {u"request_key"_s, u"0123456789abcdef0123456789abcdef"_s}},
                         manager),
         "employee payment");
    // An order of the customer's car with the employee assigned and a long description.
    seed->orderId =
        idOf(s.client().post("/maintenance-orders",
                             QJsonObject{{u"car_id"_s, seed->customer.carId},
                                         {u"problem_description"_s,
                                          u"صوت طقطقة من الجهة الأمامية عند الانعطاف وتسريب زيت خفيف"_s},
                                         {u"notes"_s, u"العميل ينتظر في الصالة"_s},
                                         {u"employee_ids"_s, QJsonArray{seed->employeeId}}},
                             manager),
             "maintenance order");
    // A service and two parts on it, and its invoice partly paid, so the order, the invoices list and
    // the customer's figures show real amounts.
    const std::string orderPath = "/maintenance-orders/" + std::to_string(seed->orderId);
    idOf(s.client().post(orderPath + "/services", QJsonObject{{u"service_id"_s, seed->serviceId}}, manager),
         "order service");
    idOf(s.client().post(orderPath + "/products",
                         QJsonObject{{u"product_id"_s, seed->productId}, {u"quantity_used"_s, u"2"_s}},
                         manager),
         "order product");
    idOf(s.client().post("/invoices",
                         QJsonObject{{u"order_id"_s, seed->orderId},
                                     {u"discount_amount"_s, u"0"_s},
                                     {u"paid_amount"_s, u"100000"_s},
                                     {u"payment_method"_s, u"نقداً"_s},
                                     {u"payment_notes"_s, u"دفعة أولى عند الاستلام"_s}},
                         manager),
         "invoice");
  }
  static void TearDownTestSuite() {
    delete seed;
    seed = nullptr;
  }

 protected:
  void SetUp() override {
    test::prepareUi();
    ASSERT_TRUE(seed->failure.isEmpty()) << seed->failure.toStdString();
    if (!seed->skipReason.isEmpty()) {
      if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << seed->skipReason.toStdString();
      GTEST_SKIP() << seed->skipReason.toStdString();
    }
    ShellSlideMotion::reset();
    client_.start(QString::fromStdString(seed->service.process().baseUrl()));
    app_ = std::make_unique<KivoApp>(&client_.container(), nullptr);
    app_->routerView()->setAnimated(false);
    app_->resize(kSizes.first());
    app_->show();
    // The stored session (none) is examined first.
    ASSERT_TRUE(spinUntil([&] { return auth()->state().status != AuthStatus::unknown; }));
  }
  void TearDown() override {
    app_.reset();
    AppTheme::apply(AppTheme::light());
    test::flushDeferredDeletes();
  }

  AuthController* auth() { return client_.container().read(authProvider); }
  AppRouter* router() { return app_->router(); }

  // The location to open for a route that has a screen, with the seeded record's id for ":id"; empty
  // when the route has no screen, the guard turns this user away, or no record fits.
  QString locationFor(const RouteDef& route) {
    if (ScreenRegistry::instance().find(route.name) == nullptr) return {};
    QString path = route.pattern.toString();
    if (path.contains(u":id"_s)) {
      const qint64 id = path.startsWith(u"/customers"_s)            ? seed->customer.customerId
                        : path.startsWith(u"/cars"_s)               ? seed->customer.carId
                        : path.startsWith(u"/services"_s)           ? seed->serviceId
                        : path.startsWith(u"/products"_s)           ? seed->productId
                        : path.startsWith(u"/suppliers"_s)          ? seed->supplierId
                        : path.startsWith(u"/employees"_s)          ? seed->employeeId
                        : path.startsWith(u"/maintenance-orders"_s) ? seed->orderId
                                                                    : 0;
      if (id == 0) {
        ADD_FAILURE() << "no seeded record for " << path.toStdString() << ": add one to the seed";
        return {};
      }
      path.replace(u":id"_s, QString::number(id));
    }
    if (guardRedirect(router()->context(), path)) return {};
    return path;
  }

  // Lets the page load its data and lay itself out, and the page's slide and the look's cross-fade end.
  void settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::processEvents();
      test::flushDeferredDeletes();
    }
    spinUntil(
        [&] {
          if (app_->themeSwitcher()->isTransitioning()) return false;
          if (AppShell* shell = app_->routerView()->shell(); shell && shell->pageFrame()->isAnimating())
            return false;
          for (const LoadingView* loading : app_->findChildren<LoadingView*>()) {
            if (loading->isVisible()) return false;
          }
          return true;
        },
        std::chrono::seconds(5));
    test::spinFor(std::chrono::milliseconds(20));
  }

  void report(const char* who, const QString& what, const QSize& size, bool dark) {
    const auto issues = test::findTextFitIssues(app_.get());
    if (issues.isEmpty()) return;
    ADD_FAILURE() << who << " " << what.toStdString() << " at " << size.width() << "x" << size.height() << " "
                  << (dark ? "dark" : "light") << ":\n"
                  << test::describe(issues).toStdString();
  }

  // Opens, in both looks at every size, where this user lands (for shell users: the shell around the home
  // page, whether or not that has its screen yet, and its drawer on a phone) and every route with a screen
  // the user may open, and reports what does not fit.
  void checkEveryScreen(const char* who, bool signedOut) {
    QStringList locations;
    if (!signedOut) locations << router()->location();
    for (const RouteDef& route : routeTable()) {
      if (route.inShell == signedOut) continue;
      const QString location = locationFor(route);
      if (!location.isEmpty() && !locations.contains(location)) locations << location;
    }
    int checked = 0;
    for (const bool dark : {false, true}) {
      await(client_.container().read(themeModeProvider)->setDark(dark));
      for (const QString& location : locations) {
        for (const QSize& size : kSizes) {
          app_->resize(size);
          if (router()->location() != location) router()->go(location);
          settle();
          if (router()->location() != location) continue;  // a page that moves on by itself (the splash)
          ++checked;
          report(who, location, size, dark);
          AppShell* shell = app_->routerView()->shell();
          if (location == locations.first() && shell != nullptr &&
              shell->layoutMode() == AppShell::Layout::mobile) {
            shell->openDrawer();
            settle();
            report(who, location + u" with the menu drawer open"_s, size, dark);
            shell->closeDrawer();
            settle();
          }
        }
      }
    }
    EXPECT_GT(checked, 0) << who << " saw no screen at all";
  }

  // The side bar's branch list opens wide enough for its longest name, inside the window (the walker
  // sees no pop-ups).
  void checkBranchList() {
    app_->resize(kSizes.first());
    router()->go(u"/customers"_s);
    settle();
    AppShell* shell = app_->routerView()->shell();
    ASSERT_NE(shell, nullptr);
    auto* switcher = shell->navigation()->findChild<BranchSwitcher*>(u"kivoBranchSwitcher"_s);
    ASSERT_NE(switcher, nullptr);
    QComboBox* combo = switcher->comboBox();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    combo->showPopup();
    ASSERT_TRUE(spinUntil([&] { return combo->view()->isVisible(); }));
    QAbstractItemView* list = combo->view();
    for (int row = 0; row < combo->count(); ++row) {
      const QString text = combo->itemText(row);
      EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(list->model()->index(row, 0)).width())
          << text.toStdString() << " is cut in the opened list";
    }
    // ... and stays inside the program's window.
    const QRect window = app_->window()->geometry();
    const QRect opened = list->window()->geometry();
    EXPECT_TRUE(window.contains(opened))
        << "the list at " << opened.x() << "," << opened.y() << " " << opened.width() << "x"
        << opened.height() << " leaves the window at " << window.x() << "," << window.y() << " "
        << window.width() << "x" << window.height();
    combo->hidePopup();
  }

  void signInAs(const QString& job) {
    const test::StaffAccount& a = seed->workshop.staff.at(job);
    ASSERT_TRUE(await(auth()->login(a.username, a.password, seed->workshop.slug)))
        << auth()->state().error.value_or(QString()).toStdString();
  }

  test::ClientFixture client_;
  std::unique_ptr<KivoApp> app_;
};

struct Account {
  const char* name;
  const char16_t* job;  // empty for the operator and for nobody
  bool signedOut;
  // Pages slide in as for people and are measured once the slide has ended (one account is enough to
  // catch a transition that leaves a page out of place; it costs half a second a page).
  bool animated = false;
};

void PrintTo(const Account& a, std::ostream* out) {
  *out << a.name;
}

std::string accountName(const ::testing::TestParamInfo<Account>& p) {
  return p.param.name;
}

class TextFitCase : public TextFit, public ::testing::WithParamInterface<Account> {};

TEST_P(TextFitCase, EveryScreenAtEverySize) {
  const Account& a = GetParam();
  app_->routerView()->setAnimated(a.animated);
  if (!a.signedOut) {
    if (std::u16string_view(a.job).empty()) {
      ASSERT_TRUE(await(auth()->login(u"operator"_s, seed->operatorPassword)))
          << auth()->state().error.value_or(QString()).toStdString();
    } else {
      signInAs(QString::fromUtf16(a.job));
    }
  }
  checkEveryScreen(a.name, a.signedOut);
  if (std::u16string_view(a.job) == u"مدير") checkBranchList();
}

INSTANTIATE_TEST_SUITE_P(Accounts, TextFitCase,
                         ::testing::Values(Account{"signed_out", u"", true}, Account{"operator", u"", false},
                                           Account{"manager", u"مدير", false, true},
                                           Account{"accountant", u"محاسب", false},
                                           Account{"technician", u"فني", false},
                                           Account{"employee", u"موظف", false}),
                         accountName);

}  // namespace
}  // namespace kivo
