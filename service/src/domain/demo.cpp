#include "domain/demo.h"

#include <QStringList>

#include "core/clock.h"
#include "core/crypto.h"
#include "domain/accounts.h"
#include "domain/customers.h"
#include "domain/job_access.h"
#include "domain/workshops.h"

namespace kivo::service::demo {
namespace {

struct DemoCustomer {
  QString name;
  QString phone;
  customers::NewCar car;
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

QString password() {
  return crypto::randomText(12);
}

}  // namespace

std::optional<QString> seed(db::Db& db, const ServiceContext&) {
  if (db.selectOne(QStringLiteral("SELECT id FROM users LIMIT 1")) ||
      db.selectOne(QStringLiteral("SELECT id FROM workshops LIMIT 1"))) {
    return std::nullopt;
  }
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
         {QStringLiteral("123456"), QStringLiteral("تويوتا"), QStringLiteral("كورولا"),
          QStringLiteral("2018"), QStringLiteral("أبيض"), QStringLiteral("JTDBR32E720123456")}},
        {QStringLiteral("ليلى حداد"),
         QStringLiteral("0933222333"),
         {QStringLiteral("654321"), QStringLiteral("كيا"), QStringLiteral("سيراتو"), QStringLiteral("2020"),
          QStringLiteral("رمادي"), QString()}}}},
      {QStringLiteral("ورشة حلب الحديثة"),
       QStringLiteral("aleppo-auto"),
       QStringLiteral("مروان شيخو"),
       QStringLiteral("0955000002"),
       QStringLiteral("usd"),
       QString(),
       QString(),
       {{QStringLiteral("خالد نعسان"),
         QStringLiteral("0966333444"),
         {QStringLiteral("778899"), QStringLiteral("هيونداي"), QStringLiteral("إلنترا"),
          QStringLiteral("2016"), QStringLiteral("أسود"), QString()}}}},
  };
  const QList<QPair<QString, QString>> jobUsers = {{jobs::kManager, QStringLiteral("manager")},
                                                   {jobs::kAccountant, QStringLiteral("accountant")},
                                                   {jobs::kTechnician, QStringLiteral("tech")},
                                                   {jobs::kEmployee, QStringLiteral("frontdesk")}};

  QStringList lines;
  lines << QStringLiteral(
      "Kivo Auto demonstration data (passwords generated for this database, shown once):");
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
      nw.subscriptionStartsAt = clock::dateText(today.addDays(-30));
      nw.subscriptionEndsAt = clock::dateText(today.addDays(335));
      nw.adminName = w.owner;
      nw.adminUsername = jobUsers.front().second;
      nw.adminPassword = managerPassword;
      const auto created = workshops::create(db, SystemAccess::platform(), nw);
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
        workshops::createBranch(db, hq, {w.branchName, w.branchSlug, QString()});
        lines << QStringLiteral(
                     "    second branch \"%1\": code %2 (the manager switches to it, or signs in with it)")
                     .arg(w.branchName, w.branchSlug);
      }
      for (const DemoCustomer& c : w.customers) {
        const qint64 customer = customers::create(db, hq, c.name, c.phone);
        customers::createCar(db, hq, customer, c.car);
        lines << QStringLiteral("    customer portal: workshop code %1  plate %2  phone %3")
                     .arg(w.slug, c.car.plateNumber, c.phone);
      }
    }
  });
  return lines.join(u'\n');
}

}  // namespace kivo::service::demo
