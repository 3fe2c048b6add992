// The real-user test: the built KivoAuto program, on its own X server, against a real demonstration
// service, driven only by keys typed from outside the process (xdotool), as a user runs it. It signs in
// as the manager, opens every screen of the workshop menu, adds a customer and a car through the forms,
// records a purchase and an expense, adds an employee and pays, corrects, cancels and audits a salary from
// the employee's file, opens a maintenance order for the new car by typing, switches branch, signs out,
// signs in as each other job, as the platform operator and as a car owner, and checks after every step where
// the program stands and that it is still running.
//
// The program folder (KivoAuto, data/app.so, kivo-service) comes from KIVO_E2E_BIN_DIR. Evidence of a
// failure (screenshot, program output) goes to KIVO_E2E_OUTPUT_DIR.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <algorithm>

#include "core/router/navigation_menu.h"
#include "desktop_session.h"
#include "service_process.h"

namespace kivo::e2e {
namespace {

struct Account {
  QString workshop;
  QString username;
  QString password;
};

struct DemoAccounts {
  Account manager, accountant, technician, employee, operatorAccount;
  QString portalWorkshop, portalPlate, portalPhone;
};

// The first workshop's sign-ins, as the demonstration service printed them.
std::optional<DemoAccounts> readDemoAccounts(const QString& log) {
  DemoAccounts d;
  const auto op =
      QRegularExpression(QStringLiteral(R"(platform operator \(/manage\): username (\S+)\s+password (\S+))"))
          .match(log);
  if (!op.hasMatch()) return std::nullopt;
  d.operatorAccount = {QString(), op.captured(1), op.captured(2)};
  const auto workshop =
      QRegularExpression(QStringLiteral(R"(workshop "[^"]*": workshop code (\S+))")).match(log);
  if (!workshop.hasMatch()) return std::nullopt;
  const QString slug = workshop.captured(1);
  // Staff lines until the next workshop's heading.
  const QString first = log.mid(workshop.capturedEnd()).section(QStringLiteral("workshop \""), 0, 0);
  static const QRegularExpression staff(QStringLiteral(R"(^\s+\S+: username (\S+)\s+password (\S+))"),
                                        QRegularExpression::MultilineOption);
  for (auto it = staff.globalMatch(first); it.hasNext();) {
    const auto m = it.next();
    const Account a{slug, m.captured(1), m.captured(2)};
    if (a.username == QLatin1String("manager")) d.manager = a;
    if (a.username == QLatin1String("accountant")) d.accountant = a;
    if (a.username == QLatin1String("tech")) d.technician = a;
    if (a.username == QLatin1String("frontdesk")) d.employee = a;
  }
  const auto portal =
      QRegularExpression(
          QStringLiteral(R"(customer portal: workshop code (\S+)\s+plate (\S+)\s+phone (\S+))"))
          .match(first);
  if (!portal.hasMatch() || d.manager.username.isEmpty() || d.employee.username.isEmpty())
    return std::nullopt;
  d.portalWorkshop = portal.captured(1);
  d.portalPlate = portal.captured(2);
  d.portalPhone = portal.captured(3);
  return d;
}

// The menus as the shell lists them; which items each job must not see is this test's own expectation.
using MenuItem = NavigationItem;

const QList<MenuItem>& workshopMenu() {
  return NavigationMenu::workshopItems();
}

// The workshop menu without the items a job may not open.
QList<MenuItem> menuWithout(const QStringList& paths) {
  QList<MenuItem> out;
  for (const MenuItem& item : workshopMenu()) {
    if (!paths.contains(item.path)) out.append(item);
  }
  return out;
}

const QList<MenuItem>& operatorMenu() {
  return NavigationMenu::operatorItems();
}

// Where an entry stands in its menu (the workshop's or the operator's); -1 for none.
qsizetype menuOrder(const QString& label) {
  for (const QList<MenuItem>* menu : {&workshopMenu(), &operatorMenu()}) {
    const auto it =
        std::find_if(menu->begin(), menu->end(), [&](const MenuItem& m) { return m.label == label; });
    if (it != menu->end()) return it - menu->begin();
  }
  return -1;
}

// Menu entries are plain buttons; the page's own buttons never carry a menu label.
const QString kMenuClass = QStringLiteral("QAbstractButton");

class RealUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binDir_ = qEnvironmentVariable("KIVO_E2E_BIN_DIR");
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    if (binDir_.isEmpty() || !QFileInfo(QDir(binDir_).filePath(QStringLiteral("KivoAuto"))).isExecutable() ||
        !QFileInfo::exists(QDir(binDir_).filePath(QStringLiteral("data/app.so")))) {
      const std::string why = "no built program in \"" + binDir_.toStdString() + "\" (KIVO_E2E_BIN_DIR)";
      if (ci) GTEST_FAIL() << why;
      GTEST_SKIP() << why;
    }
    qputenv("KIVO_SERVICE_BIN", QDir(binDir_).filePath(QStringLiteral("kivo-service")).toLocal8Bit());
    qputenv("KIVO_TEST_ENGINE", "sqlite");
    kivo::test::ServiceProcess::Options options;
    options.extraArgs = {QStringLiteral("--demo")};
    service_ = std::make_unique<kivo::test::ServiceProcess>(options);
    ASSERT_TRUE(service_->start()) << service_->error().toStdString();
    const auto accounts = readDemoAccounts(service_->log());
    ASSERT_TRUE(accounts) << "the demonstration sign-ins are missing from the service log:\n"
                          << service_->log().toStdString();
    accounts_ = *accounts;

    const QString output = qEnvironmentVariable("KIVO_E2E_OUTPUT_DIR", QDir::currentPath());
    session_ = std::make_unique<DesktopSession>(binDir_, output);
    ASSERT_TRUE(session_->startDisplay()) << session_->error().toStdString();
  }

  void TearDown() override {
    if (session_ && HasFailure()) {
      const QString folder = session_->saveEvidence(QStringLiteral("real_user_failure"));
      std::fprintf(stderr, "evidence (screen, program output) in %s\n", qPrintable(folder));
      std::fprintf(stderr, "--- program output (end) ---\n%s\n",
                   qPrintable(session_->programOutput().right(6000)));
      if (service_) {
        std::fprintf(stderr, "--- service log (end; %s) ---\n%s\n", service_->running() ? "running" : "ended",
                     qPrintable(service_->log().right(4000)));
      }
    }
  }

  // One step of the scenario: it must succeed and leave the program running.
  void step(const char* what, bool ok) {
    ASSERT_TRUE(ok) << what << ": " << session_->error().toStdString();
    ASSERT_TRUE(session_->programAlive()) << what << ": the program " << session_->programEnd().toStdString();
  }

  void signIn(const Account& a, const QString& home) {
    ASSERT_NO_FATAL_FAILURE(step("the sign-in page", session_->waitForLocation(QStringLiteral("/login"))));
    ASSERT_NO_FATAL_FAILURE(step("workshop code field", session_->focusNamed(QStringLiteral(u"رمز الورشة"))));
    ASSERT_NO_FATAL_FAILURE(step("type the workshop code", session_->type(a.workshop)));
    ASSERT_NO_FATAL_FAILURE(step("user name field", session_->focusNamed(QStringLiteral(u"اسم المستخدم"))));
    ASSERT_NO_FATAL_FAILURE(step("type the user name", session_->type(a.username)));
    ASSERT_NO_FATAL_FAILURE(step("password field", session_->focusNamed(QStringLiteral(u"كلمة المرور"))));
    ASSERT_NO_FATAL_FAILURE(step("type the password", session_->type(a.password)));
    ASSERT_NO_FATAL_FAILURE(step("press Enter", session_->key(QStringLiteral("Return"))));
    ASSERT_NO_FATAL_FAILURE(step("signed in", session_->waitForLocation(home)));
  }

  void openMenu(const QList<MenuItem>& menu) {
    for (const MenuItem& item : menu) {
      SCOPED_TRACE(item.path.toStdString());
      // From a menu entry below the wanted one, the way back up the menu is the short one.
      const ProgramStatus now = session_->status();
      const auto walk = now.focusClass == kMenuClass && menuOrder(now.focus) > menuOrder(item.label)
                            ? DesktopSession::Walk::backward
                            : DesktopSession::Walk::forward;
      ASSERT_NO_FATAL_FAILURE(
          step("reach the menu entry", session_->focusNamed(item.label, kMenuClass, walk)));
      ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
      ASSERT_NO_FATAL_FAILURE(step("the screen opens", session_->waitForLocation(item.path)));
    }
  }

  void signOut() {
    ASSERT_NO_FATAL_FAILURE(
        step("the sign-out button", session_->focusNamed(QStringLiteral(u"تسجيل الخروج"))));
    ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
    ASSERT_NO_FATAL_FAILURE(step("signed out", session_->waitForLocation(QStringLiteral("/login"))));
  }

  void fill(const QString& field, const QString& text,
            DesktopSession::Walk walk = DesktopSession::Walk::forward) {
    SCOPED_TRACE(field.toStdString());
    ASSERT_NO_FATAL_FAILURE(step("reach the field", session_->focusNamed(field, QString(), walk)));
    ASSERT_NO_FATAL_FAILURE(step("type", session_->type(text)));
  }

  // Saves the open form with Enter: the program goes back to `list` and the service stored `request`.
  void saveForm(const QString& list, const QString& request) {
    const qsizetype before = accepted(request);
    ASSERT_NO_FATAL_FAILURE(step("save with Enter", session_->key(QStringLiteral("Return"))));
    ASSERT_NO_FATAL_FAILURE(step("saved, back at the list", session_->waitForLocation(list)));
    EXPECT_TRUE(serviceAccepted(request, before)) << "the service stored nothing:\n"
                                                  << service_->log().right(3000).toStdString();
  }

  // Confirms the open dialog with its button `confirm` (Space): the service must answer `request` (as its
  // log names it: "PUT /employee-payments/{id}") with success once more, and the dialog must close.
  void confirmDialog(const QString& confirm, const QString& request) {
    const qsizetype before = accepted(request);
    ASSERT_NO_FATAL_FAILURE(step("the confirm button", session_->focusNamed(confirm)));
    const QString buttonClass = session_->status().focusClass;
    ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
    EXPECT_TRUE(serviceAccepted(request, before))
        << "the service did not accept " << request.toStdString() << ":\n"
        << service_->log().right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(step("the dialog closes", session_->waitForFocusLeaving(buttonClass)));
    // The page reads again what the change touched and rebuilds those parts; keys sent meanwhile may go
    // to widgets that are about to be replaced.
    QThread::msleep(2500);
  }

  // How many `request` ("POST /customers") the service has answered with success so far.
  qsizetype accepted(const QString& request) const {
    const QRegularExpression line(QStringLiteral(R"(\] %1 2\d\d )").arg(QRegularExpression::escape(request)));
    qsizetype count = 0;
    for (auto it = line.globalMatch(service_->log()); it.hasNext(); it.next()) ++count;
    return count;
  }
  // Waits until the service has answered `request` with success once more than `before` times.
  bool serviceAccepted(const QString& request, qsizetype before) const {
    const QDeadlineTimer deadline(8000);
    while (accepted(request) <= before) {
      if (deadline.hasExpired()) return false;
      QThread::msleep(50);
    }
    return true;
  }

  QString binDir_;
  DemoAccounts accounts_;
  std::unique_ptr<kivo::test::ServiceProcess> service_;
  std::unique_ptr<DesktopSession> session_;
};

TEST_F(RealUserTest, EveryKindOfUserWorksThroughTheProgramByKeyboard) {
  const QString api = QString::fromStdString(service_->baseUrl());
  ASSERT_NO_FATAL_FAILURE(step("start the program", session_->startProgram(api)));

  // The manager: every screen of the menu.
  ASSERT_NO_FATAL_FAILURE(signIn(accounts_.manager, QStringLiteral("/dashboard")));
  ASSERT_NO_FATAL_FAILURE(openMenu(workshopMenu()));

  // A new customer, then a car for that customer, typed into the forms.
  ASSERT_NO_FATAL_FAILURE(openMenu({{QStringLiteral(u"العملاء"), QStringLiteral("/customers")}}));
  ASSERT_NO_FATAL_FAILURE(step("the add button", session_->focusNamed(QStringLiteral(u"إضافة عميل"))));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the customer form", session_->waitForLocation(QStringLiteral("/customers/add"))));
  const QString customer = QStringLiteral("Salim Typed Customer");
  // A new page leaves the focus in the side bar; its form is nearer going backward.
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"الاسم الكامل"), customer, DesktopSession::Walk::backward));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"رقم الهاتف"), QStringLiteral("0999123457")));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"العنوان"), QStringLiteral("Damascus, Typed Street 7")));
  ASSERT_NO_FATAL_FAILURE(saveForm(QStringLiteral("/customers"), QStringLiteral("POST /customers")));

  ASSERT_NO_FATAL_FAILURE(openMenu({{QStringLiteral(u"السيارات"), QStringLiteral("/cars")}}));
  ASSERT_NO_FATAL_FAILURE(step("the add button", session_->focusNamed(QStringLiteral(u"إضافة سيارة"))));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("the car form", session_->waitForLocation(QStringLiteral("/cars/add"))));
  // The owner: the picker opens on Space, its search narrows the list to the new customer.
  ASSERT_NO_FATAL_FAILURE(step("the owner field", session_->focusNamed(QStringLiteral(u"العميل"), QString(),
                                                                       DesktopSession::Walk::backward)));
  ASSERT_NO_FATAL_FAILURE(step("open the picker", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("the picker's search", session_->focusWidget([](const ProgramStatus& s) {
    return s.focus == QStringLiteral(u"بحث");
  })));
  ASSERT_NO_FATAL_FAILURE(step("search the owner", session_->type(customer)));
  ASSERT_NO_FATAL_FAILURE(step("the picker's list", session_->focusWidget([](const ProgramStatus& s) {
    return s.focusClass == QLatin1String("QListWidget");
  })));
  ASSERT_NO_FATAL_FAILURE(step("choose the owner", session_->key(QStringLiteral("Return"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the picker closes", session_->waitForFocusLeaving(QStringLiteral("QListWidget"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"رقم اللوحة"), QStringLiteral("909192")));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"الشركة"), QStringLiteral("Toyota")));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"الموديل"), QStringLiteral("Yaris")));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"سنة الصنع"), QStringLiteral("2017")));
  ASSERT_NO_FATAL_FAILURE(saveForm(QStringLiteral("/cars"), QStringLiteral("POST /cars")));

  // The catalog, purchasing and expenses screens, each reached again from the menu on its own.
  for (const QString& path :
       {QStringLiteral("/services"), QStringLiteral("/products"), QStringLiteral("/suppliers"),
        QStringLiteral("/supplier-debts"), QStringLiteral("/purchases"), QStringLiteral("/expenses")}) {
    const QList<MenuItem>& menu = workshopMenu();
    const auto item =
        std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return m.path == path; });
    ASSERT_NE(item, menu.end()) << path.toStdString();
    ASSERT_NO_FATAL_FAILURE(openMenu({*item}));
  }

  // An expense: the form stays on the screen, emptied, once the service stored it.
  ASSERT_NO_FATAL_FAILURE(openMenu({{QStringLiteral(u"المصاريف والموازنة"), QStringLiteral("/expenses")}}));
  ASSERT_NO_FATAL_FAILURE(
      fill(QStringLiteral(u"التصنيف"), QStringLiteral("Typed electricity"), DesktopSession::Walk::backward));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"المبلغ"), QStringLiteral("2500")));
  const qsizetype expenses = accepted(QStringLiteral("POST /expenses"));
  ASSERT_NO_FATAL_FAILURE(step("save with Enter", session_->key(QStringLiteral("Return"))));
  EXPECT_TRUE(serviceAccepted(QStringLiteral("POST /expenses"), expenses))
      << "the service stored no expense:\n"
      << service_->log().right(3000).toStdString();
  ASSERT_NO_FATAL_FAILURE(
      step("still on the expenses", session_->waitForLocation(QStringLiteral("/expenses"))));

  // A purchase from a supplier of the demonstration data, typed into its form.
  ASSERT_NO_FATAL_FAILURE(openMenu({{QStringLiteral(u"المشتريات"), QStringLiteral("/purchases")}}));
  ASSERT_NO_FATAL_FAILURE(step("the add button", session_->focusNamed(QStringLiteral(u"عملية شراء"))));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the purchase form", session_->waitForLocation(QStringLiteral("/purchases/add"))));
  ASSERT_NO_FATAL_FAILURE(step("the kind", session_->focusNamed(QStringLiteral(u"من مورد"), QString(),
                                                                DesktopSession::Walk::backward)));
  ASSERT_NO_FATAL_FAILURE(step("choose from a supplier", session_->key(QStringLiteral("space"))));
  // The suppliers and products arrive right after the form opens; the first of each is picked with Down.
  QThread::msleep(1000);
  ASSERT_NO_FATAL_FAILURE(step("the supplier field", session_->focusNamed(QStringLiteral(u"المورد"))));
  ASSERT_NO_FATAL_FAILURE(step("pick a supplier", session_->key(QStringLiteral("Down"))));
  ASSERT_NO_FATAL_FAILURE(step("the product field", session_->focusNamed(QStringLiteral(u"المنتج"))));
  ASSERT_NO_FATAL_FAILURE(step("pick a product", session_->key(QStringLiteral("Down"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"الكمية"), QStringLiteral("2")));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"سعر الوحدة"), QStringLiteral("1500")));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"المبلغ المدفوع"), QStringLiteral("1000")));
  ASSERT_NO_FATAL_FAILURE(saveForm(QStringLiteral("/purchases"), QStringLiteral("POST /purchases")));

  // An employee added by typing, then a salary paid to them, corrected, cancelled and audited from their
  // file; every change checked in the service's request log.
  ASSERT_NO_FATAL_FAILURE(openMenu({{QStringLiteral(u"الموظفون والفنيون"), QStringLiteral("/employees")}}));
  ASSERT_NO_FATAL_FAILURE(step("the add button", session_->focusNamed(QStringLiteral(u"إضافة موظف"))));
  ASSERT_NO_FATAL_FAILURE(step("open the editor", session_->key(QStringLiteral("space"))));
  const QString employee = QStringLiteral("Typed Technician Karim");
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"اسم الموظف *"), employee));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"الهاتف (اختياري)"), QStringLiteral("0933000111")));
  ASSERT_NO_FATAL_FAILURE(confirmDialog(QStringLiteral(u"حفظ الموظف"), QStringLiteral("POST /employees")));
  ASSERT_NO_FATAL_FAILURE(step("the new row", session_->focusNamed(employee)));
  ASSERT_NO_FATAL_FAILURE(step("open the file", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the employee's file", session_->waitForLocationMatching(QStringLiteral(R"(/employees/\d+)"))));
  const QString file = session_->status().location;

  ASSERT_NO_FATAL_FAILURE(
      step("the pay button",
           session_->focusNamed(QStringLiteral(u"تسجيل دفعة"), QString(), DesktopSession::Walk::backward)));
  ASSERT_NO_FATAL_FAILURE(step("open the payment editor", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"مبلغ الدفعة *"), QStringLiteral("150000")));
  ASSERT_NO_FATAL_FAILURE(
      confirmDialog(QStringLiteral(u"تأكيد تسجيل الدفعة"), QStringLiteral("POST /employees/{id}/payments")));
  ASSERT_NO_FATAL_FAILURE(step("still in the file", session_->waitForLocation(file)));

  ASSERT_NO_FATAL_FAILURE(
      step("the payments section", session_->focusNamed(QStringLiteral(u"الرواتب والدفعات"))));
  ASSERT_NO_FATAL_FAILURE(step("show the payments", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the correction action", session_->focusNamed(QStringLiteral(u"تصحيح الدفعة"))));
  ASSERT_NO_FATAL_FAILURE(step("open the correction", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("the amount", session_->focusNamed(QStringLiteral(u"مبلغ الدفعة *"))));
  ASSERT_NO_FATAL_FAILURE(step("select the old amount", session_->key(QStringLiteral("ctrl+a"))));
  ASSERT_NO_FATAL_FAILURE(step("type the new amount", session_->type(QStringLiteral("175000"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"سبب التصحيح *"), QStringLiteral("Typed amount fix")));
  ASSERT_NO_FATAL_FAILURE(
      confirmDialog(QStringLiteral(u"تأكيد التصحيح"), QStringLiteral("PUT /employee-payments/{id}")));

  ASSERT_NO_FATAL_FAILURE(step("the cancel action", session_->focusNamed(QStringLiteral(u"إلغاء الدفعة"))));
  ASSERT_NO_FATAL_FAILURE(step("open the cancel dialog", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"سبب الإلغاء *"), QStringLiteral("Typed by mistake")));
  ASSERT_NO_FATAL_FAILURE(
      confirmDialog(QStringLiteral(u"تأكيد الإلغاء"), QStringLiteral("POST /employee-payments/{id}/cancel")));

  const qsizetype audits = accepted(QStringLiteral("GET /employee-payments/{id}/audit"));
  ASSERT_NO_FATAL_FAILURE(step("the audit action", session_->focusNamed(QStringLiteral(u"سجل التدقيق"))));
  ASSERT_NO_FATAL_FAILURE(step("open the audit", session_->key(QStringLiteral("space"))));
  EXPECT_TRUE(serviceAccepted(QStringLiteral("GET /employee-payments/{id}/audit"), audits))
      << "the audit trail was not read:\n"
      << service_->log().right(3000).toStdString();
  ASSERT_NO_FATAL_FAILURE(step("the close button", session_->focusNamed(QStringLiteral(u"إغلاق"))));
  ASSERT_NO_FATAL_FAILURE(step("close the audit", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("back in the file", session_->waitForLocation(file)));

  // A maintenance order for the typed car, opened by typing. Working it further (its details, the
  // customer's payment, the invoice's print) starts from a list row's action, which the wide table draws
  // and the keyboard cannot reach yet.
  ASSERT_NO_FATAL_FAILURE(
      openMenu({{QStringLiteral(u"طلبات الصيانة"), QStringLiteral("/maintenance-orders")}}));
  ASSERT_NO_FATAL_FAILURE(step("the new-order button", session_->focusNamed(QStringLiteral(u"طلب جديد"))));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the order form", session_->waitForLocation(QStringLiteral("/maintenance-orders/add"))));
  ASSERT_NO_FATAL_FAILURE(step("the car field", session_->focusNamed(QStringLiteral(u"السيارة"), QString(),
                                                                     DesktopSession::Walk::backward)));
  ASSERT_NO_FATAL_FAILURE(step("open the picker", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("the picker's search", session_->focusWidget([](const ProgramStatus& s) {
    return s.focus == QStringLiteral(u"بحث");
  })));
  ASSERT_NO_FATAL_FAILURE(step("search the plate", session_->type(QStringLiteral("909192"))));
  ASSERT_NO_FATAL_FAILURE(step("the picker's list", session_->focusWidget([](const ProgramStatus& s) {
    return s.focusClass == QLatin1String("QListWidget");
  })));
  ASSERT_NO_FATAL_FAILURE(step("choose the car", session_->key(QStringLiteral("Return"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the picker closes", session_->waitForFocusLeaving(QStringLiteral("QListWidget"))));
  ASSERT_NO_FATAL_FAILURE(
      fill(QStringLiteral(u"وصف المشكلة"), QStringLiteral("Typed: engine knocks when cold")));
  // Enter in the one-line date field saves (in the description it would start a new line).
  ASSERT_NO_FATAL_FAILURE(step(
      "the date field",
      session_->focusNamed(QStringLiteral(u"تاريخ الاستلام"), QString(), DesktopSession::Walk::backward)));
  ASSERT_NO_FATAL_FAILURE(
      saveForm(QStringLiteral("/maintenance-orders"), QStringLiteral("POST /maintenance-orders")));
  ASSERT_NO_FATAL_FAILURE(openMenu({{QStringLiteral(u"السيارات"), QStringLiteral("/cars")}}));

  // The second branch, picked with the keyboard in the side bar's drop-down.
  ASSERT_NO_FATAL_FAILURE(step("the branch drop-down", session_->focusWidget([](const ProgramStatus& s) {
    return s.focusClass == QLatin1String("QComboBox") && s.location.startsWith(QStringLiteral("/cars"));
  })));
  // The active branch may be listed first or last: the arrow towards the other one switches.
  const qsizetype switches = accepted(QStringLiteral("POST /branches/switch"));
  ASSERT_NO_FATAL_FAILURE(step("pick the next branch", session_->key(QStringLiteral("Down"))));
  if (!serviceAccepted(QStringLiteral("POST /branches/switch"), switches))
    ASSERT_NO_FATAL_FAILURE(step("pick the other branch", session_->key(QStringLiteral("Up"))));
  EXPECT_TRUE(serviceAccepted(QStringLiteral("POST /branches/switch"), switches))
      << "no branch switch reached the service:\n"
      << service_->log().right(3000).toStdString();
  ASSERT_NO_FATAL_FAILURE(
      step("the shell after the switch", session_->waitForLocation(QStringLiteral("/cars"))));
  ASSERT_NO_FATAL_FAILURE(
      step("still usable after the switch", session_->focusNamed(QStringLiteral(u"العملاء"), kMenuClass)));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(
      step("customers of the branch", session_->waitForLocation(QStringLiteral("/customers"))));
  ASSERT_NO_FATAL_FAILURE(signOut());

  // Every other job, each with its own menu.
  ASSERT_NO_FATAL_FAILURE(signIn(accounts_.accountant, QStringLiteral("/dashboard")));
  ASSERT_NO_FATAL_FAILURE(openMenu(menuWithout({QStringLiteral("/roadside")})));
  ASSERT_NO_FATAL_FAILURE(signOut());
  const QStringList backOffice{QStringLiteral("/employees"), QStringLiteral("/suppliers"),
                               QStringLiteral("/purchases"), QStringLiteral("/supplier-debts"),
                               QStringLiteral("/expenses"),  QStringLiteral("/invoices"),
                               QStringLiteral("/reports")};
  ASSERT_NO_FATAL_FAILURE(signIn(accounts_.technician, QStringLiteral("/dashboard")));
  ASSERT_NO_FATAL_FAILURE(openMenu(menuWithout(backOffice)));
  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signIn(accounts_.employee, QStringLiteral("/dashboard")));
  ASSERT_NO_FATAL_FAILURE(openMenu(
      menuWithout(backOffice + QStringList{QStringLiteral("/services"), QStringLiteral("/products")})));
  ASSERT_NO_FATAL_FAILURE(signOut());

  // The platform operator, through the link on the sign-in page.
  ASSERT_NO_FATAL_FAILURE(
      step("the operator link", session_->focusNamed(QStringLiteral(u"دخول مدير المنصة"))));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("the operator sign-in", session_->waitForLocation(QStringLiteral("/manage"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"اسم المستخدم"), accounts_.operatorAccount.username));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"كلمة المرور"), accounts_.operatorAccount.password));
  ASSERT_NO_FATAL_FAILURE(step("press Enter", session_->key(QStringLiteral("Return"))));
  ASSERT_NO_FATAL_FAILURE(
      step("the operator's home", session_->waitForLocation(QStringLiteral("/platform"))));
  ASSERT_NO_FATAL_FAILURE(openMenu(operatorMenu()));
  ASSERT_NO_FATAL_FAILURE(signOut());

  // A car owner in the portal.
  ASSERT_NO_FATAL_FAILURE(step("the portal link", session_->focusNamed(QStringLiteral(u"متابعة سيارتي"))));
  ASSERT_NO_FATAL_FAILURE(step("press Space", session_->key(QStringLiteral("space"))));
  ASSERT_NO_FATAL_FAILURE(step("the portal sign-in", session_->waitForLocation(QStringLiteral("/track"))));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"رمز الورشة"), accounts_.portalWorkshop));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"رقم اللوحة"), accounts_.portalPlate));
  ASSERT_NO_FATAL_FAILURE(fill(QStringLiteral(u"رقم الهاتف"), accounts_.portalPhone));
  ASSERT_NO_FATAL_FAILURE(step("press Enter", session_->key(QStringLiteral("Return"))));
  ASSERT_NO_FATAL_FAILURE(step("the owner's car", session_->waitForLocation(QStringLiteral("/my-car"))));

  // Still running, its window showing the portal.
  ASSERT_NO_FATAL_FAILURE(step("the window is shown", session_->windowShown()));
  EXPECT_EQ(session_->status().location, QStringLiteral("/my-car"));
}

}  // namespace
}  // namespace kivo::e2e

int main(int argc, char** argv) {
  // Started again by a failing test to photograph the X server's screen.
  if (argc == 3 && qstrcmp(argv[1], "--grab-screen") == 0) {
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
