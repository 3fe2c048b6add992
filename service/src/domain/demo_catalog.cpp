/*
 * Fills each branch that has a manager with the same demonstration services, suppliers, products
 * and expenses, priced in that branch's currency. seedCatalogs finds each workshop row together
 * with the lowest-id manager of its group and builds a manager scope for it. seedBranch then works
 * through the four static tables in order: services first, then suppliers written straight to
 * their table. Products come next and point at those suppliers by list index. Expenses come last,
 * dated back from today. The tables hold dollar cents that price() converts, and product stock
 * varies slightly with the branch's position.
 */
#include "domain/demo_catalog.h"

#include <QList>

#include "core/clock.h"
#include "domain/catalog.h"
#include "domain/expenses.h"
#include "domain/job_access.h"
#include "domain/portal_settings.h"

namespace kivo::service::demo {
namespace {

// Prices are written in dollar cents; a pound branch gets them at 130 pounds a cent (13,000 a dollar).
Money price(Currency currency, qint64 cents) {
  // For example, 500 cents stays 500 in dollars but becomes 65,000 in any other currency.
  return currency == Currency::Usd ? Money(currency, cents) : Money(currency, cents * 130);
}

struct DemoService {
  const char* name;
  // nullptr means the service has no description; optionalOf turns it into nullopt.
  const char* description;
  qint64 cents;
};

struct DemoSupplier {
  const char* name;
  const char* phone;
  const char* address;
};

struct DemoProduct {
  const char* name;
  const char* category;
  // Valid values are 0 to 3, in kSuppliers order. Reordering kSuppliers changes which supplier
  // each product names, and an index outside the list fails at suppliers.at().
  int supplier;  // index into the suppliers
  qint64 milli;  // stock in thousandths
  qint64 buyCents;
  qint64 sellCents;
};

struct DemoExpense {
  int daysAgo;
  const char* category;
  qint64 cents;
  // Stored as written, as the expense's payment method text.
  const char* method;
  const char* description;
};

const DemoService kServices[] = {
    {"تغيير زيت المحرك", "تغيير الزيت مع فحص مستوى السوائل", 500},
    {"تغيير فلتر الزيت", nullptr, 300},
    {"فحص كمبيوتر شامل", "قراءة أعطال الحساسات ومسح الأكواد", 1500},
    {"ضبط زوايا وترصيص", "ضبط الأذرع وترصيص العجلات الأربع", 2000},
    {"تبديل فحمات الفرامل الأمامية", nullptr, 1200},
    {"خرط ديسكات الفرامل", "خرط الديسكين الأماميين", 1800},
    {"صيانة دورية كاملة", "زيت وفلاتر وفحص الفرامل والتعليق", 4500},
    {"تنظيف بخاخات البنزين", "تنظيف بالأمواج فوق الصوتية", 2500},
    {"شحن غاز المكيف", "تفريغ وشحن مع فحص التسريب", 3000},
    {"تبديل بطارية", "فك وتركيب وفحص الشاحن", 500},
    {"فحص كهرباء السيارة", nullptr, 1000},
    {"تبديل سير الدينامو", nullptr, 800},
    {"تبديل زيت القير الأوتوماتيك", "غسيل القير وتبديل الزيت", 3500},
    {"إصلاح ثقب إطار", nullptr, 200},
    {"فحص ما قبل الشراء", "فحص ميكانيك وكهرباء وهيكل مع تقرير", 4000},
};

const DemoSupplier kSuppliers[] = {
    {"مؤسسة النجم لقطع الغيار", "0944112233", "دمشق - الحريقة، سوق قطع الغيار"},
    {"شركة الفرات للزيوت", "0933445566", "ريف دمشق - عدرا الصناعية"},
    {"مستودع الأمانة للإطارات", "0955778899", "حمص - طريق حماة"},
    {"كهربائيات الشرق", "0988001122", "دمشق - الزبلطاني"},
};

// Stock is in thousandths, so 18000 means 18 units.
const DemoProduct kProducts[] = {
    {"زيت محرك 5W-30 (4 لتر)", "زيوت", 1, 18000, 2200, 2800},
    {"زيت محرك 10W-40 (4 لتر)", "زيوت", 1, 12000, 1800, 2400},
    {"زيت قير أوتوماتيك ATF (1 لتر)", "زيوت", 1, 2000, 700, 1000},
    {"زيت فرامل DOT4", "زيوت", 1, 9000, 400, 650},
    {"سائل تبريد (غالون)", "زيوت", 1, 7500, 500, 800},
    {"فلتر زيت تويوتا", "فلاتر", 0, 25000, 350, 600},
    {"فلتر زيت هيونداي", "فلاتر", 0, 20000, 300, 550},
    {"فلتر هواء كيا ريو", "فلاتر", 0, 8000, 450, 750},
    {"فلتر مكيف", "فلاتر", 0, 1000, 400, 700},
    {"فلتر بنزين", "فلاتر", 0, 6000, 500, 850},
    {"فحمات فرامل أمامية", "فرامل", 0, 10000, 1500, 2300},
    {"فحمات فرامل خلفية", "فرامل", 0, 7000, 1300, 2000},
    {"ديسك فرامل أمامي", "فرامل", 0, 2000, 3000, 4200},
    {"بطانة فرامل خلفية", "فرامل", 0, 4000, 1100, 1700},
    {"بطارية 70 أمبير", "كهرباء", 3, 5000, 6500, 8500},
    {"بطارية 55 أمبير", "كهرباء", 3, 1500, 5200, 7000},
    {"بواجي إيريديوم (طقم)", "كهرباء", 3, 9000, 2400, 3400},
    {"لمبة ضوء أمامي H4", "كهرباء", 3, 30000, 150, 300},
    {"حساس أكسجين", "كهرباء", 3, 3000, 2800, 4000},
    {"سير دينامو", "كهرباء", 0, 6000, 900, 1400},
    {"إطار 185/65 R15", "إطارات", 2, 16000, 4200, 5500},
    {"إطار 205/55 R16", "إطارات", 2, 12000, 5200, 6800},
    {"إطار 195/60 R15", "إطارات", 2, 2000, 4500, 5900},
    {"صمام إطار (بلف)", "إطارات", 2, 100000, 20, 50},
    {"رصاص ترصيص (علبة)", "إطارات", 2, 1500, 600, 900},
};

const DemoExpense kExpenses[] = {
    {6, "إيجار", 30000, "تحويل بنكي", "إيجار المحل لشهر كامل"},
    {6, "ضيافة", 300, "نقداً", "شاي وقهوة وسكر"},
    {5, "تنظيف", 500, "نقداً", "مواد تنظيف وأكياس"},
    {5, "كهرباء", 4500, "نقداً", "فاتورة الكهرباء"},
    {4, "مياه", 800, "نقداً", "فاتورة المياه"},
    {4, "ضيافة", 250, "نقداً", nullptr},
    {3, "مازوت المولدة", 3500, "نقداً", "40 ليتر للمولدة"},
    {3, "إنترنت", 1500, "نقداً", "اشتراك شهري"},
    {2, "صيانة معدات", 2000, "نقداً", "إصلاح رافعة هيدروليك"},
    {1, "قرطاسية", 400, "نقداً", "دفاتر فواتير وأقلام"},
    {1, "ضيافة", 300, "نقداً", nullptr},
    {0, "تنظيف", 600, "نقداً", "غسيل أرضية الورشة"},
};

// A null pointer gives a null QString; every required field in the tables above is non-null.
QString textOf(const char* s) {
  return s ? QString::fromUtf8(s) : QString();
}

// Unlike textOf, this keeps a missing text apart from an empty one, so the service or expense gets
// no description at all.
std::optional<QString> optionalOf(const char* s) {
  return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

// Suppliers belong to the purchasing resource; the demo writes its four rows directly.
qint64 insertSupplier(db::Db& db, qint64 branchId, const DemoSupplier& s) {
  // One timestamp fills both created_at and updated_at, so a new supplier row starts unchanged.
  const QString now = clock::nowMoment();
  // The supplier is keyed to the branch id, so each branch gets its own four suppliers.
  return db.insert(QStringLiteral("INSERT INTO suppliers (workshop_id, name, phone, address, created_at, "
                                  "updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {branchId, textOf(s.name), textOf(s.phone), textOf(s.address), now, now});
}

void seedBranch(db::Db& db, const TenantScope& scope, int branchIndex) {
  const Currency currency = portal_settings::workshopCurrency(db, scope);
  for (const DemoService& s : kServices) {
    catalog::createService(db, scope, {textOf(s.name), optionalOf(s.description), price(currency, s.cents)});
  }
  QList<qint64> suppliers;
  // The ids are appended in kSuppliers order, which is what lets p.supplier index them.
  for (const DemoSupplier& s : kSuppliers) suppliers << insertSupplier(db, scope.branchId(), s);
  int n = 0;
  for (const DemoProduct& p : kProducts) {
    catalog::ProductInput in;
    in.supplierId = suppliers.at(p.supplier);
    in.name = textOf(p.name);
    in.category = textOf(p.category);
    // The branches differ a little; the items stocked at two or less stay low everywhere.
    const qint64 milli = p.milli > 2000 ? p.milli + (branchIndex * (n % 3) * 1000) : p.milli;
    in.quantity = Quantity(milli);
    in.purchasePrice = price(currency, p.buyCents);
    in.sellingPrice = price(currency, p.sellCents);
    catalog::createProduct(db, scope, in);
    // n counts every product, including those left unchanged, so the n % 3 pattern follows table
    // position.
    ++n;
  }
  const QDate today = clock::workshopToday();
  for (const DemoExpense& e : kExpenses) {
    expenses::ExpenseInput in;
    // A daysAgo of 0 dates the expense today; 6 dates it six days earlier.
    in.expenseDate = clock::dateText(today.addDays(-e.daysAgo));
    in.category = textOf(e.category);
    in.amount = price(currency, e.cents);
    in.paymentMethod = textOf(e.method);
    in.description = optionalOf(e.description);
    expenses::create(db, scope, in);
  }
}

}  // namespace

void seedCatalogs(db::Db& db) {
  // manager_id is the lowest-id manager in the workshop's group, so a second branch is seeded
  // under its head office's manager. Ordering by id keeps the branch index stable.
  const auto branches = db.select(QStringLiteral("SELECT w.id, w.group_id, (SELECT MIN(u.id) FROM users u "
                                                 "WHERE u.group_id = w.group_id AND u.job_role = "
                                                 "?) AS manager_id FROM workshops w ORDER BY w.id"),
                                  {jobs::kManager});
  int index = 0;
  for (const auto& b : branches) {
    // A workshop whose group has no manager is skipped and does not use up an index.
    if (b.isNull(QStringLiteral("manager_id"))) continue;
    seedBranch(db,
               SystemAccess::tenant(b.integer(QStringLiteral("group_id")), b.integer(QStringLiteral("id")),
                                    b.integer(QStringLiteral("manager_id")), jobs::kManager),
               index++);
  }
}

}  // namespace kivo::service::demo
