// kivo_shots: signs in as the platform operator and as each workshop job of the demonstration data and
// saves a PNG of every screen at three window sizes, light and dark. Off screen; the service must be
// running with its --demo data (./kivo shots starts one and passes its log here).
//
//   kivo_shots --demo-log FILE --out DIR      (the service address comes from KIVO_API_URL)
//
// What is shot: for each account, every route of the table that has a registered screen, takes no id and
// that the guard lets that account open; then every row of extraShots() below. Screens that need an id,
// a signed-out visitor or a dialog opened on top are added as rows of that one table. A page taller than
// the window is also saved whole, as NAME-WxH-LOOK-full.png.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/auth/auth_controller.h"
#include "core/components/app_shell.h"
#include "core/network/crud_providers.h"
#include "core/router/app_router.h"
#include "core/router/app_routes.h"
#include "core/router/route_table.h"
#include "core/router/ui/router_view.h"
#include "core/router/ui/screen_registry.h"
#include "core/theme/theme_mode_provider.h"
#include "core/theme/theme_switcher.h"
#include "features/customers/ui/customers_screens.h"
#include "features/employees/employee_providers.h"
#include "features/employees/staff_rules.h"
#include "features/employees/ui/employee_details_screen.h"
#include "features/employees/ui/employees_screen.h"
#include "features/invoices/ui/invoices_screen.h"
#include "features/orders/ui/invoice_issue_dialog.h"
#include "features/orders/ui/order_details_screen.h"
#include "features/orders/ui/order_employees.h"
#include "features/orders/ui/orders_screens.h"
#include "features/purchases/ui/purchases_screens.h"
#include "features/suppliers/ui/suppliers_screens.h"
#include "kivo_app.h"
#include "module_entry.h"

namespace kivo {
namespace {

enum class Who { signedOut, platformOperator, manager, accountant, technician, employee };

struct Account {
  Who who;
  const char* folder;
  QString job;  // the job word in the demonstration log; empty for the operator and for nobody
  QString username;
  QString password;
  QString workshop;
};

struct ShotContext {
  KivoApp* app;
  ProviderContainer* container;
  AppRouter* router;
};

struct Shot {
  const char* name;  // file name stem
  QList<Who> who;    // accounts that take it
  QString location;  // route to open first
  // Optional: opens what is to be shot (a dialog, a tab) and returns the widget to grab; null grabs the
  // window. Runs after the page has settled. A row with it is shot even when its route has no screen.
  std::function<QWidget*(const ShotContext&)> prepare = {};
};

void wait(int ms);
void runVoid(QCoro::Task<void> task, int timeoutMs);

// Opens the editor of the first record `provider` holds (as loaded by the list page just shown); grabs the
// window. Without a record it stays on the list.
std::function<QWidget*(const ShotContext&)> editFirst(const CrudProvider* provider, const char* editBase) {
  return [provider, editBase](const ShotContext& c) -> QWidget* {
    const QList<Record> items = c.container->read(*provider)->state().items;
    if (items.isEmpty()) return nullptr;
    c.router->go(QString::fromLatin1(editBase) + RawValue(items.first().value(QStringLiteral("id"))).text());
    wait(900);
    return nullptr;
  };
}

// The dialog a page opens in `open` (at once, or after its read), or the window when none opened.
template <typename Page>
std::function<QWidget*(const ShotContext&)> pageDialog(std::function<void(Page*)> open) {
  return [open](const ShotContext& c) -> QWidget* {
    auto* page = c.app->routerView()->findChild<Page*>();
    if (page == nullptr) return nullptr;
    QWidget* dialog = nullptr;
    QObject::connect(page, &Page::dialogOpened, page, [&dialog](QDialog* d) { dialog = d; });
    open(page);
    for (int i = 0; i < 40 && dialog == nullptr; ++i) wait(50);
    return dialog;
  };
}

// Opens the file of the first employee the service lists, waits for it, and hands it to `then` (which
// may open a section or a dialog and returns what to grab: null for the window). Without an employee it
// stays on the list.
std::function<QWidget*(const ShotContext&)> employeeFile(
    std::function<QWidget*(EmployeeDetailsScreen*)> then) {
  return [then](const ShotContext& c) -> QWidget* {
    ResourceHolder* list = c.container->read(employeeListProvider(EmployeeListQuery{}));
    if (list == nullptr) return nullptr;
    for (int i = 0; i < 100 && list->state().isLoading; ++i) wait(50);
    const QList<StaffRecord> rows =
        staffRows(staffMap(list->state().data.value_or(QJsonValue())).value(QStringLiteral("items")));
    if (rows.isEmpty()) return nullptr;
    c.router->go(AppRoutes::employeeDetailsPath(rows.first().value(QStringLiteral("id"))));
    wait(900);
    auto* page = c.app->routerView()->findChild<EmployeeDetailsScreen*>();
    return page == nullptr ? nullptr : then(page);
  };
}

// The payments section of an employee's file, shown and settled.
EmployeePaymentsSection* showPayments(EmployeeDetailsScreen* page) {
  page->showSection(EmployeeDetailsScreen::Section::payments);
  wait(900);
  return page->paymentsSection();
}

// The dialog `open` makes `page` show, or null when none opened.
QWidget* fileDialog(EmployeeDetailsScreen* page, const std::function<void()>& open) {
  QWidget* dialog = nullptr;
  QObject::connect(page, &EmployeeDetailsScreen::dialogOpened, page, [&dialog](QDialog* d) { dialog = d; });
  open();
  for (int i = 0; i < 40 && dialog == nullptr; ++i) wait(50);
  wait(500);
  return dialog;
}

// The new-order form's technician selector once its options have loaded (null without the form).
EmployeeSelector* readySelector(const ShotContext& c) {
  auto* form = c.app->routerView()->findChild<MaintenanceOrderFormScreen*>();
  EmployeeSelector* selector = form == nullptr ? nullptr : form->employeeSelector();
  for (int i = 0; selector != nullptr && i < 100 && !selector->isReady(); ++i) wait(50);
  return selector;
}

// The first two technicians offered, as chosen ids.
OrderRules::EmployeeIds firstTechnicians(const EmployeeSelector* selector) {
  OrderRules::EmployeeIds ids;
  for (const Record& e : selector->knownEmployees()) {
    if (ids.size() == 2) break;
    if (const std::optional<qint64> id = OrderRules::employeeId(e); id && !OrderRules::isInactive(e))
      ids.append(*id);
  }
  return ids;
}

QCoro::Task<void> openOrder(QPointer<CrudController> orders, QJsonObject body) {
  if (orders) co_await orders->create(body);
}

// Opens the details of the newest order the service lists (one is opened for the first car when there is
// none yet), waits for it, and hands it to `then` (which may open a dialog and returns what to grab: null
// for the window).
std::function<QWidget*(const ShotContext&)> orderDetails(
    std::function<QWidget*(MaintenanceOrderDetailsScreen*)> then) {
  return [then](const ShotContext& c) -> QWidget* {
    CrudController* orders = c.container->read(maintenanceOrdersProvider);
    runVoid(orders->fetch(), 20000);
    if (orders->state().items.isEmpty()) {
      CrudController* cars = c.container->read(carsProvider);
      runVoid(cars->fetch(), 20000);
      if (cars->state().items.isEmpty()) return nullptr;
      const QJsonObject body{
          {QStringLiteral("car_id"), cars->state().items.first().value(QStringLiteral("id"))},
          {QStringLiteral("problem_description"), QStringLiteral(u"صوت في المحرك عند التشغيل")}};
      runVoid(openOrder(orders, body), 20000);
      runVoid(orders->fetch(), 20000);
      if (orders->state().items.isEmpty()) return nullptr;
    }
    c.router->go(
        AppRoutes::maintenanceOrderDetailsPath(orders->state().items.first().value(QStringLiteral("id"))));
    wait(1200);
    auto* page = c.app->routerView()->findChild<MaintenanceOrderDetailsScreen*>();
    return page == nullptr ? nullptr : then(page);
  };
}

// The dialog `open` makes the order page show, or null when none opened.
QWidget* orderDialog(MaintenanceOrderDetailsScreen* page, const std::function<void()>& open) {
  QWidget* dialog = nullptr;
  QObject::connect(page, &MaintenanceOrderDetailsScreen::dialogOpened, page,
                   [&dialog](QDialog* d) { dialog = d; });
  open();
  for (int i = 0; i < 60 && dialog == nullptr; ++i) {
    wait(50);
    if (dialog == nullptr) dialog = page->findChild<InvoiceIssueDialog*>();
  }
  wait(500);
  return dialog;
}

// Screens the automatic pass cannot reach by itself. One row per screen or dialog.
const QList<Shot>& extraShots() {
  static const QList<Shot> shots{
      {"login", {Who::signedOut}, QStringLiteral("/login")},
      {"manage", {Who::signedOut}, QStringLiteral("/manage")},
      {"track", {Who::signedOut}, QStringLiteral("/track")},
      // The splash moves on as soon as it finds no session: shoot one built apart, with no container
      // to restore a session from, at the window's size.
      {"splash",
       {Who::signedOut},
       QStringLiteral("/splash"),
       [](const ShotContext& c) -> QWidget* {
         const ScreenFactory* factory = ScreenRegistry::instance().find(RouteName::splash);
         if (factory == nullptr) return nullptr;
         ScreenContext still;
         still.location = QStringLiteral("/splash");
         still.go = [](const QString&) {};
         QWidget* splash = (*factory)(still, nullptr);
         splash->setAttribute(Qt::WA_DeleteOnClose);
         splash->setLayoutDirection(Qt::RightToLeft);
         splash->resize(c.app->window()->size());
         splash->show();
         return splash;
       }},
      // The shell around each home page, whether or not the home screen exists yet.
      {"shell-home",
       {Who::manager, Who::accountant, Who::technician, Who::employee},
       QStringLiteral("/dashboard"),
       [](const ShotContext&) { return nullptr; }},
      {"shell-home",
       {Who::platformOperator},
       QStringLiteral("/platform"),
       [](const ShotContext&) { return nullptr; }},
      // The narrow layout's menu drawer, opened (the guard takes the operator to /platform).
      {"drawer",
       {Who::manager, Who::platformOperator},
       QStringLiteral("/dashboard"),
       [](const ShotContext& c) -> QWidget* {
         if (AppShell* shell = c.app->routerView()->shell()) shell->openDrawer();
         return nullptr;
       }},
      // Editors of a record and the supplier dialogs, over the demonstration data.
      {"services-edit",
       {Who::manager},
       QStringLiteral("/services"),
       editFirst(&servicesProvider, "/services/edit/")},
      {"products-edit",
       {Who::manager},
       QStringLiteral("/products"),
       editFirst(&productsProvider, "/products/edit/")},
      {"suppliers-edit",
       {Who::manager},
       QStringLiteral("/suppliers"),
       editFirst(&suppliersProvider, "/suppliers/edit/")},
      {"suppliers-return-dialog",
       {Who::manager},
       QStringLiteral("/suppliers"),
       pageDialog<SuppliersScreen>([](SuppliersScreen* page) {
         const QList<Record> shown = page->shownRecords();
         if (!shown.isEmpty()) page->openReturnDialog(shown.first());
       })},
      {"supplier-debts-payments-dialog",
       {Who::manager},
       QStringLiteral("/supplier-debts"),
       pageDialog<SupplierDebtsScreen>([](SupplierDebtsScreen* page) { page->openPayments(0); })},
      {"supplier-debts-pay-dialog",
       {Who::manager},
       QStringLiteral("/supplier-debts"),
       pageDialog<SupplierDebtsScreen>([](SupplierDebtsScreen* page) { page->openPayment(0); })},
      // The employee editor, empty and filled with the first employee of the list.
      {"employees-add-dialog",
       {Who::manager},
       QStringLiteral("/employees"),
       pageDialog<EmployeesScreen>([](EmployeesScreen* page) { page->openEditor(std::nullopt); })},
      {"employees-edit-dialog",
       {Who::manager},
       QStringLiteral("/employees"),
       pageDialog<EmployeesScreen>([](EmployeesScreen* page) {
         if (!page->rows().isEmpty()) page->openEditor(page->rows().first());
       })},
      // An employee's file, both sections, and the payment dialogs opened from it.
      {"employee-file",
       {Who::manager, Who::accountant},
       QStringLiteral("/employees"),
       employeeFile([](EmployeeDetailsScreen*) -> QWidget* { return nullptr; })},
      {"employee-file-payments",
       {Who::manager, Who::accountant},
       QStringLiteral("/employees"),
       employeeFile([](EmployeeDetailsScreen* page) -> QWidget* {
         showPayments(page);
         return nullptr;
       })},
      {"employee-payment-new",
       {Who::manager},
       QStringLiteral("/employees"),
       employeeFile([](EmployeeDetailsScreen* page) -> QWidget* {
         return fileDialog(page, [page] { page->openPaymentEditor(); });
       })},
      {"employee-payment-correction",
       {Who::manager},
       QStringLiteral("/employees"),
       employeeFile([](EmployeeDetailsScreen* page) -> QWidget* {
         EmployeePaymentsSection* section = showPayments(page);
         if (section == nullptr || section->rows().isEmpty()) return nullptr;
         return fileDialog(page, [section] { section->openEditor(section->rows().first()); });
       })},
      {"employee-payment-audit",
       {Who::manager},
       QStringLiteral("/employees"),
       employeeFile([](EmployeeDetailsScreen* page) -> QWidget* {
         EmployeePaymentsSection* section = showPayments(page);
         if (section == nullptr || section->rows().isEmpty()) return nullptr;
         // A corrected payment, when the page has one, so the trail shows more than its creation.
         const QList<Record> rows = section->rows();
         const auto corrected = std::find_if(rows.begin(), rows.end(), [](const Record& r) {
           return r.value(QStringLiteral("version")).toInteger() > 1;
         });
         const Record shown = corrected != rows.end() ? *corrected : rows.first();
         return fileDialog(page, [section, shown] { section->openAudit(shown); });
       })},
      {"employee-payment-cancel",
       {Who::manager},
       QStringLiteral("/employees"),
       employeeFile([](EmployeeDetailsScreen* page) -> QWidget* {
         EmployeePaymentsSection* section = showPayments(page);
         if (section == nullptr || section->rows().isEmpty()) return nullptr;
         return fileDialog(page, [section] { section->openCancel(section->rows().first()); });
       })},
      // The new-order form with two technicians chosen, and the technicians' choice dialog over it.
      {"orders-add-technicians",
       {Who::manager, Who::technician},
       QStringLiteral("/maintenance-orders/add"),
       [](const ShotContext& c) -> QWidget* {
         if (EmployeeSelector* selector = readySelector(c))
           selector->setSelectedIds(firstTechnicians(selector));
         return nullptr;
       }},
      {"orders-technicians-choice-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders/add"),
       [](const ShotContext& c) -> QWidget* {
         EmployeeSelector* selector = readySelector(c);
         if (selector == nullptr) return nullptr;
         selector->setSelectedIds(firstTechnicians(selector));
         QWidget* dialog = nullptr;
         QObject::connect(selector, &EmployeeSelector::dialogOpened, selector,
                          [&dialog](QDialog* d) { dialog = d; });
         selector->openChoice();
         for (int i = 0; i < 40 && dialog == nullptr; ++i) wait(50);
         return dialog;
       }},
      // The assignment editor of an order's technicians card, over the first order listed (or an order
      // with nobody assigned when the demonstration has none).
      {"orders-edit-technicians-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders"),
       [](const ShotContext& c) -> QWidget* {
         auto* list = c.app->routerView()->findChild<MaintenanceOrdersScreen*>();
         if (list == nullptr) return nullptr;
         Record order{{QStringLiteral("id"), 0}};
         const QList<Record> shown = list->shownRecords();
         if (!shown.isEmpty()) {
           CrudController* orders = c.container->read(maintenanceOrdersProvider);
           QCoro::Task<std::optional<Record>> reading =
               orders->find(shown.first().value(QStringLiteral("id")));
           for (int i = 0; i < 100 && orders->state().isLoading; ++i) wait(50);
           if (orders->state().selected) order = *orders->state().selected;
         }
         // The card lives hidden on the list page, which takes it along when it goes.
         auto* card = new OrderEmployeesSection(c.container, order, nullptr, false, list);
         card->hide();
         QWidget* dialog = nullptr;
         QObject::connect(card, &OrderEmployeesSection::dialogOpened, card,
                          [&dialog](QDialog* d) { dialog = d; });
         card->openEditor();
         for (int i = 0; i < 40 && dialog == nullptr; ++i) wait(50);
         wait(600);  // the options' read
         return dialog;
       }},
      // The invoices still owed, the discount of the first invoice, and the customers' payment dialogs.
      {"invoices-unpaid",
       {Who::manager, Who::accountant},
       QStringLiteral("/invoices"),
       [](const ShotContext& c) -> QWidget* {
         if (auto* page = c.app->routerView()->findChild<InvoicesScreen*>()) page->setFilterOn(true);
         wait(300);
         return nullptr;
       }},
      {"invoices-discount-dialog",
       {Who::manager},
       QStringLiteral("/invoices"),
       pageDialog<InvoicesScreen>([](InvoicesScreen* page) {
         const QList<Record> shown = page->shownRecords();
         if (shown.isEmpty()) return;
         QCoro::Task<void> task = page->changeDiscount(shown.first());
         Q_UNUSED(task);
       })},
      {"customers-payment-dialog",
       {Who::manager},
       QStringLiteral("/customers"),
       pageDialog<CustomersScreen>([](CustomersScreen* page) {
         const QList<Record> shown = page->shownRecords();
         if (!shown.isEmpty()) page->openPaymentDialog(shown.first());
       })},
      {"customers-payment-history",
       {Who::manager},
       QStringLiteral("/customers"),
       pageDialog<CustomersScreen>([](CustomersScreen* page) {
         const QList<Record> shown = page->shownRecords();
         if (!shown.isEmpty()) page->openPaymentHistory(shown.first());
       })},
      // The correction of the newest payment, when the workshop has one.
      {"customers-payment-correction",
       {Who::manager},
       QStringLiteral("/customers"),
       [](const ShotContext& c) -> QWidget* {
         CrudController* payments = c.container->read(customerPaymentsProvider);
         if (payments == nullptr) return nullptr;
         runVoid(payments->fetch(), 20000);
         if (payments->state().items.isEmpty()) return nullptr;
         const Record payment = payments->state().items.first();
         const QString owner = RawValue(payment.value(QStringLiteral("customer_id"))).text();
         auto* page = c.app->routerView()->findChild<CustomersScreen*>();
         if (page == nullptr) return nullptr;
         for (const Record& customer : c.container->read(customersProvider)->state().items) {
           if (RawValue(customer.value(QStringLiteral("id"))).text() != owner) continue;
           return pageDialog<CustomersScreen>(
               [customer, payment](CustomersScreen* p) { p->openPaymentDialog(customer, payment); })(c);
         }
         return nullptr;
       }},
      // The order details (as the manager and as a technician, who sees no prices) and its dialogs.
      {"order-details",
       {Who::manager, Who::technician},
       QStringLiteral("/maintenance-orders"),
       orderDetails([](MaintenanceOrderDetailsScreen*) -> QWidget* { return nullptr; })},
      {"order-add-service-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders"),
       orderDetails([](MaintenanceOrderDetailsScreen* page) -> QWidget* {
         return orderDialog(page, [page] { page->openAddDialog(OrderLines::Kind::services); });
       })},
      {"order-add-product-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders"),
       orderDetails([](MaintenanceOrderDetailsScreen* page) -> QWidget* {
         return orderDialog(page, [page] { page->openAddDialog(OrderLines::Kind::products); });
       })},
      {"order-add-code-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders"),
       orderDetails([](MaintenanceOrderDetailsScreen* page) -> QWidget* {
         return orderDialog(page, [page] { page->openAddDialog(OrderLines::Kind::codes); });
       })},
      {"order-issue-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders"),
       orderDetails([](MaintenanceOrderDetailsScreen* page) -> QWidget* {
         return orderDialog(page, [page] { page->openIssueDialog(); });
       })},
      {"order-delivery-dialog",
       {Who::manager},
       QStringLiteral("/maintenance-orders"),
       orderDetails([](MaintenanceOrderDetailsScreen* page) -> QWidget* {
         return orderDialog(page, [page] { page->chooseStatus(OrderRules::deliveredStatus()); });
       })},
      // The purchase form with the special kind chosen: no supplier field, the note under the kinds.
      {"purchase-special",
       {Who::manager, Who::accountant},
       QStringLiteral("/purchases/add"),
       [](const ShotContext& c) -> QWidget* {
         if (auto* form = c.app->findChild<PurchaseFormScreen*>())
           form->setKind(PurchaseRules::specialKind());
         return nullptr;
       }},
  };
  return shots;
}

const QList<QSize>& sizes() {
  static const QList<QSize> s{{1280, 720}, {900, 700}, {480, 800}};
  return s;
}

void wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Waits for a coroutine's end by polling a flag it sets.
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = 20000) {
  bool done = false;
  std::optional<T> result;
  auto driver = [](QCoro::Task<T> t, bool* d, std::optional<T>* r) -> QCoro::Task<void> {
    *r = co_await std::move(t);
    *d = true;
  };
  auto pending = driver(std::move(task), &done, &result);
  for (int waited = 0; !done && waited < timeoutMs; waited += 20) wait(20);
  return result.value_or(T{});
}

void runVoid(QCoro::Task<void> task, int timeoutMs = 20000) {
  bool done = false;
  auto driver = [](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
    co_await std::move(t);
    *d = true;
  };
  auto pending = driver(std::move(task), &done);
  for (int waited = 0; !done && waited < timeoutMs; waited += 20) wait(20);
}

// The operator and the first workshop's four users, read from the service's demonstration log.
QList<Account> accountsFrom(const QString& log) {
  QList<Account> accounts{{Who::signedOut, "signed-out", {}, {}, {}, {}}};
  static const QRegularExpression op(
      QStringLiteral(R"(platform operator \(/manage\): username (\S+)\s+password (\S+))"));
  static const QRegularExpression workshop(QStringLiteral(R"(workshop "[^"]*": workshop code (\S+))"));
  static const QRegularExpression staff(QStringLiteral(R"(^\s+(\S+): username (\S+)\s+password (\S+))"));
  const auto m = op.match(log);
  if (m.hasMatch())
    accounts.append({Who::platformOperator, "operator", {}, m.captured(1), m.captured(2), {}});
  const struct {
    Who who;
    const char* folder;
    QString job;
  } jobs[] = {{Who::manager, "manager", QStringLiteral(u"مدير")},
              {Who::accountant, "accountant", QStringLiteral(u"محاسب")},
              {Who::technician, "technician", QStringLiteral(u"فني")},
              {Who::employee, "employee", QStringLiteral(u"موظف")}};
  QString slug;
  for (const QString& line : log.split(u'\n')) {
    const auto w = workshop.match(line);
    if (w.hasMatch()) {
      if (!slug.isEmpty()) break;  // the first workshop is enough
      slug = w.captured(1);
      continue;
    }
    const auto s = staff.match(line);
    if (!s.hasMatch() || slug.isEmpty()) continue;
    for (const auto& j : jobs) {
      if (s.captured(1) == j.job)
        accounts.append({j.who, j.folder, j.job, s.captured(2), s.captured(3), slug});
    }
  }
  return accounts;
}

bool signIn(AuthController* auth, const Account& a) {
  if (a.who == Who::signedOut) {
    runVoid(auth->restoreSession());  // no stored session: signed out
    return auth->state().status == AuthStatus::unauthenticated;
  }
  return run(auth->login(a.username, a.password, a.workshop));
}

class Driver {
 public:
  Driver(QWidget* window, KivoApp* app, QString out) : window_(window), app_(app), out_(std::move(out)) {}

  int shots() const { return count_; }
  int failures() const { return failures_; }

  void runAccount(const Account& account) {
    AuthController* auth = app_->container()->read(authProvider);
    if (auth->state().status == AuthStatus::authenticated) runVoid(auth->logout());
    if (!signIn(auth, account)) {
      std::fprintf(stderr, "kivo_shots: could not sign in as %s: %s\n", account.folder,
                   qPrintable(auth->state().error.value_or(QString())));
      ++failures_;
      return;
    }
    const GuardContext context = app_->router()->context();
    for (const RouteDef& route : routeTable()) {
      const QString path = route.pattern.toString();
      if (account.who == Who::signedOut || path.contains(u':')) continue;
      if (ScreenRegistry::instance().find(route.name) == nullptr) continue;
      if (guardRedirect(context, path)) continue;
      shoot(account, QString(path).mid(1).replace(u'/', u'-'), path, {});
    }
    for (const Shot& shot : extraShots()) {
      if (!shot.who.contains(account.who)) continue;
      const auto match = matchRoute(shot.location);
      if (!shot.prepare && (!match || ScreenRegistry::instance().find(match->route->name) == nullptr))
        continue;
      shoot(account, QString::fromLatin1(shot.name), shot.location, shot.prepare);
    }
  }

 private:
  void shoot(const Account& account, const QString& name, const QString& location,
             const std::function<QWidget*(const ShotContext&)>& prepare) {
    ThemeModeController* theme = app_->container()->read(themeModeProvider);
    for (const bool dark : {false, true}) {
      run(theme->setDark(dark));
      for (const QSize& size : sizes()) {
        window_->resize(size);
        app_->router()->go(location);
        wait(900);  // the page's first load and the theme's cross-fade
        QWidget* target = window_;
        if (prepare) {
          if (QWidget* w = prepare({app_, app_->container(), app_->router()})) target = w;
          wait(300);
        }
        const QString dir = out_ + u'/' + QString::fromLatin1(account.folder);
        QDir().mkpath(dir);
        const QString file = QStringLiteral("%1/%2-%3x%4-%5.png")
                                 .arg(dir, name)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        save(target->grab(), file);
        if (target == window_) shootWholePage(file);
        if (target != window_) target->close();
        if (AppShell* shell = app_->routerView()->shell()) shell->closeDrawer();
      }
    }
  }

  void save(const QPixmap& picture, const QString& file) {
    if (picture.save(file)) {
      ++count_;
    } else {
      std::fprintf(stderr, "kivo_shots: could not write %s\n", qPrintable(file));
      ++failures_;
    }
  }

  // How much taller than its view the page's longest scrolling content is (0 when all of it shows).
  int pageOverflow() const {
    QWidget* page = app_->routerView()->page();
    if (page == nullptr) return 0;
    QList<QScrollArea*> areas = page->findChildren<QScrollArea*>();
    if (auto* self = qobject_cast<QScrollArea*>(page)) areas.append(self);
    int overflow = 0;
    for (QScrollArea* area : areas) {
      if (!area->isVisible() || area->widget() == nullptr) continue;
      overflow = std::max(overflow, area->widget()->height() - area->viewport()->height());
    }
    return overflow;
  }

  // A page taller than the window gets a second picture, "-full", of the window stretched to the whole
  // page, so the rows, cards and pagination below the fold can be looked at too.
  void shootWholePage(const QString& file) {
    constexpr int kMaxHeight = 8000;
    const int overflow = pageOverflow();
    if (overflow <= 0) return;
    const QSize size = window_->size();
    window_->resize(size.width(), std::min(kMaxHeight, size.height() + overflow));
    wait(300);
    // The page may lay itself out again at the new height: stretch once more if it grew.
    if (const int more = pageOverflow(); more > 0)
      window_->resize(size.width(), std::min(kMaxHeight, window_->height() + more));
    wait(100);
    save(window_->grab(), QString(file).replace(QStringLiteral(".png"), QStringLiteral("-full.png")));
    window_->resize(size);
    wait(100);
  }

  QWidget* window_;
  KivoApp* app_;
  QString out_;
  int count_ = 0;
  int failures_ = 0;
};

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const auto option = [&](const char* name) {
    const qsizetype at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
  };
  const QString logPath = option("--demo-log");
  const QString out = option("--out");
  QFile logFile(logPath);
  if (out.isEmpty() || !logFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "usage: kivo_shots --demo-log FILE --out DIR (KIVO_API_URL names the service)\n");
    return 2;
  }
  const QList<kivo::Account> accounts = kivo::accountsFrom(QString::fromUtf8(logFile.readAll()));
  if (accounts.size() < 6) {
    std::fprintf(stderr, "kivo_shots: the log does not list the demonstration accounts\n");
    return 2;
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Kivo Auto"));
  kivo::ModuleHost host;
  host.window = &window;
  if (!kivo::startApplication(&host)) return 1;
  auto* app = window.findChild<kivo::KivoApp*>();
  app->routerView()->setAnimated(false);
  window.resize(1280, 720);
  window.show();

  kivo::Driver driver(&window, app, out);
  for (const kivo::Account& account : accounts) driver.runAccount(account);
  std::printf("kivo_shots: %d screenshots in %s\n", driver.shots(), qPrintable(out));
  return driver.failures() == 0 ? 0 : 1;
}
