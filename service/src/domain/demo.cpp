/*
 * Seeds an empty database with demonstration data and returns the text of every sign-in it
 * created. seed() leaves the database alone if it already holds a user or a workshop. Otherwise it
 * does all of its work inside one db.transact call. It creates the platform operator, then builds
 * each listed workshop with its manager and three more staff users. A workshop with a branch slug
 * also gets a branch holding one customer and car. Each workshop's own customers and cars go under
 * its head-office scope. The catalog, payroll and order seeding, plus a platform notice, run last,
 * because seedCatalogs reads the workshop and manager rows the loop has just written.
 */
#include "domain/demo.h"

#include <QStringList>

#include "core/clock.h"
#include "core/crypto.h"
#include "domain/accounts.h"
#include "domain/customers.h"
#include "domain/demo_catalog.h"
#include "domain/demo_orders.h"
#include "domain/demo_payroll.h"
#include "domain/job_access.h"
#include "domain/notices.h"
#include "domain/workshops.h"

namespace kivo::service::demo {
namespace {

struct DemoCar {
  QString plate;
  QString brand;
  QString model;
  QString year;
  QString color;
  QString chassis;
  // A demo car is not offered for sale unless its entry sets this flag.
  bool forSale = false;
};

struct DemoCustomer {
  QString name;
  QString phone;
  QString address;
  QString email;
  QList<DemoCar> cars;
};

struct DemoWorkshop {
  QString name;
  QString slug;
  QString owner;
  QString phone;
  QString currency;
  QString branchName;  // empty: no second branch
  QString branchSlug;
  QList<DemoCustomer> customers;
};

// Each call returns 12 new random characters, so no two accounts share a password and none is
// stored in the code.
QString password() {
  return crypto::randomText(12);
}

}  // namespace

// The first probe is enough to stop on its own: one row in users or in workshops makes seed()
// return nullopt before anything is written.
std::optional<QString> seed(db::Db& db, const ServiceContext&) {
  if (db.selectOne(QStringLiteral("SELECT id FROM users LIMIT 1")) ||
      db.selectOne(QStringLiteral("SELECT id FROM workshops LIMIT 1"))) {
    return std::nullopt;
  }
  // The first workshop uses syp and has a second branch; the second uses usd and has none. Phones
  // and plates must not repeat inside a workshop, or customers::create and createCar refuse them
  // with 409.
  const QList<DemoWorkshop> demoWorkshops = {
      {QStringLiteral("مركز الشام لصيانة السيارات"),
       QStringLiteral("alsham"),
       QStringLiteral("سامر الخطيب"),
       QStringLiteral("0944000001"),
       QStringLiteral("syp"),
       QStringLiteral("فرع المزة"),
       QStringLiteral("alsham-mezzeh"),
       {{QStringLiteral("أحمد درويش"),
         QStringLiteral("0944111222"),
         QStringLiteral("دمشق - المزة، شارع الجلاء"),
         QStringLiteral("ahmad.darwish@example.com"),
         {{QStringLiteral("123456"), QStringLiteral("تويوتا"), QStringLiteral("كورولا"),
           QStringLiteral("2018"), QStringLiteral("أبيض"), QStringLiteral("JTDBR32E720123456"), false},
          {QStringLiteral("224466"), QStringLiteral("نيسان"), QStringLiteral("صني"), QStringLiteral("2012"),
           QStringLiteral("فضي"), QString(), true}}},
        {QStringLiteral("ليلى حداد"),
         QStringLiteral("0933222333"),
         QStringLiteral("دمشق - باب توما"),
         QString(),
         {{QStringLiteral("654321"), QStringLiteral("كيا"), QStringLiteral("سيراتو"), QStringLiteral("2020"),
           QStringLiteral("رمادي"), QString(), false}}},
        {QStringLiteral("يوسف العلي"),
         QStringLiteral("0988777666"),
         QString(),
         QStringLiteral("yousef.ali@example.com"),
         {{QStringLiteral("335577"), QStringLiteral("هيونداي"), QStringLiteral("توسان"),
           QStringLiteral("2019"), QStringLiteral("أزرق"), QStringLiteral("KM8J33A46KU987654"), true}}}}},
      {QStringLiteral("ورشة حلب الحديثة"),
       QStringLiteral("aleppo-auto"),
       QStringLiteral("مروان شيخو"),
       QStringLiteral("0955000002"),
       QStringLiteral("usd"),
       QString(),
       QString(),
       {{QStringLiteral("خالد نعسان"),
         QStringLiteral("0966333444"),
         QStringLiteral("حلب - الفرقان"),
         QString(),
         {{QStringLiteral("778899"), QStringLiteral("هيونداي"), QStringLiteral("إلنترا"),
           QStringLiteral("2016"), QStringLiteral("أسود"), QString(), false}}},
        {QStringLiteral("رنا قباني"),
         QStringLiteral("0955444555"),
         QStringLiteral("حلب - الجميلية"),
         QStringLiteral("rana.qabbani@example.com"),
         {{QStringLiteral("889900"), QStringLiteral("مرسيدس"), QStringLiteral("C200"), QStringLiteral("2015"),
           QStringLiteral("أبيض"), QString(), true}}}}},
  };
  const QList<QPair<QString, QString>> jobUsers = {{jobs::kManager, QStringLiteral("manager")},
                                                   {jobs::kAccountant, QStringLiteral("accountant")},
                                                   {jobs::kTechnician, QStringLiteral("tech")},
                                                   {jobs::kEmployee, QStringLiteral("frontdesk")}};

  QStringList lines;
  lines << QStringLiteral(
      "Kivo Auto demonstration data (passwords generated for this database, shown once):");
  // Every write, including the catalog, payroll, order and notice seeding, happens inside this one
  // lambda.
  db.transact([&] {
    const QString operatorPassword = password();
    accounts::setupOperator(db, QStringLiteral("مدير المنصة"), QStringLiteral("admin"), operatorPassword);
    lines
        << QStringLiteral("  platform operator (/manage): username admin  password %1").arg(operatorPassword);

    const QDate today = clock::workshopToday();
    for (const DemoWorkshop& w : demoWorkshops) {
      const QString managerPassword = password();
      workshops::NewWorkshop nw;
      nw.name = w.name;
      nw.slug = w.slug;
      nw.ownerName = w.owner;
      nw.phone = w.phone;
      nw.currency = w.currency;
      // The subscription began 30 days before today and ends 335 days after it, a span of 365
      // days.
      nw.subscriptionStartsAt = clock::dateText(today.addDays(-30));
      nw.subscriptionEndsAt = clock::dateText(today.addDays(335));
      nw.adminName = w.owner;
      nw.adminUsername = jobUsers.front().second;
      nw.adminPassword = managerPassword;
      const auto created = workshops::create(db, SystemAccess::platform(), nw);
      // The new workshop id is both the group and the branch of this scope: the workshop itself
      // serves as its head office.
      const TenantScope hq =
          SystemAccess::tenant(created.workshopId, created.workshopId, created.managerId, jobs::kManager);

      lines << QStringLiteral("  workshop \"%1\": workshop code %2").arg(w.name, w.slug);
      lines << QStringLiteral("    %1: username %2  password %3")
                   .arg(jobUsers.front().first, jobUsers.front().second, managerPassword);
      for (qsizetype i = 1; i < jobUsers.size(); ++i) {
        const QString pw = password();
        accounts::createStaffUser(
            db, created.workshopId,
            {jobUsers[i].second, jobUsers[i].second, pw, jobUsers[i].first, created.workshopId});
        lines << QStringLiteral("    %1: username %2  password %3")
                     .arg(jobUsers[i].first, jobUsers[i].second, pw);
      }
      if (!w.branchSlug.isEmpty()) {
        // The new branch's id is read from the "id" member of what createBranch returns.
        const qint64 branchId = workshops::createBranch(db, hq, {w.branchName, w.branchSlug, QString()})
                                    .value(QStringLiteral("id"))
                                    .toInteger();
        // The branch keeps its own customers.
        const TenantScope branch =
            SystemAccess::tenant(created.workshopId, branchId, created.managerId, jobs::kManager);
        const qint64 customer = customers::create(db, branch,
                                                  {QStringLiteral("نور الهدى سليمان"),
                                                   QStringLiteral("0933999888"),
                                                   QStringLiteral("دمشق - المزة"),
                                                   {}});
        // The empty braces leave the chassis number not given, and the car is not offered for
        // sale.
        customers::createCar(db, branch,
                             {customer,
                              QStringLiteral("445566"),
                              QStringLiteral("شيفروليه"),
                              QStringLiteral("أوبترا"),
                              QStringLiteral("2011"),
                              QStringLiteral("أحمر"),
                              {},
                              false});
        lines << QStringLiteral(
                     "    second branch \"%1\": code %2 (the manager switches to it, or signs in with it)")
                     .arg(w.branchName, w.branchSlug);
      }
      for (const DemoCustomer& c : w.customers) {
        // These customers and cars are created under the head-office scope. Under the branch
        // contract they cannot be seen from the second branch, and the branch's customer cannot be
        // seen from here.
        const qint64 customer = customers::create(db, hq, {c.name, c.phone, c.address, c.email});
        for (const DemoCar& car : c.cars) {
          customers::createCar(
              db, hq,
              {customer, car.plate, car.brand, car.model, car.year, car.color, car.chassis, car.forSale});
        }
        lines << QStringLiteral("    customer portal: workshop code %1  plate %2  phone %3")
                     .arg(w.slug, c.cars.front().plate, c.phone);
      }
    }
    // seedCatalogs reads every workshop row, so the second branch gets its own catalog as well.
    seedCatalogs(db);
    seedPayroll(db);
    seedOrders(db);
    notices::send(db, SystemAccess::platform(),
                  {QStringLiteral("صيانة مجدولة للمنصة"),
                   QStringLiteral("ستتوقف المنصة عن العمل للصيانة ليلة الجمعة من الساعة 2 حتى 3 صباحاً.\n"
                                  "نعتذر عن الإزعاج."),
                   true,
                   {}});
  });
  // The heading line comes first, then one line per sign-in, joined with newlines.
  return lines.join(u'\n');
}

}  // namespace kivo::service::demo
