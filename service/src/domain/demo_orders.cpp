#include "domain/demo_orders.h"

#include <QByteArray>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/money.h"
#include "domain/customer_payments.h"
#include "domain/invoices.h"
#include "domain/job_access.h"
#include "domain/orders.h"
#include "domain/portal_settings.h"

namespace kivo::service::demo {
namespace {

// How an order is billed: not yet, paid in full when issued, issued unpaid and paid in part by a
// customer payment some days later, issued and left unpaid.
enum class Bill { None, PaidInFull, PartLater, Unpaid };

struct PartLine {
  int product;   // index into the branch's products that have stock to spare
  qint64 milli;  // quantity used, in thousandths
};

struct DemoOrder {
  int daysAgo;
  const char* status;
  const char* problem;
  const char* notes;
  int customer;  // index into the branch's customers (from the end when negative)
  std::vector<int> services;
  std::vector<PartLine> parts;
  std::vector<const char*> codes;
  std::vector<int> technicians;  // indexes into the branch's staff (active ones first, one on probation)
  Bill bill;
  const char* customService = nullptr;  // a service made for this order only, priced at one catalog service
};

const QString kDelivered = QStringLiteral("تم التسليم");

// Oldest first. The first is the customer's who ends with credit (from the last customer of the branch,
// who has no other invoice): paid in full, then given a discount.
const std::vector<DemoOrder>& orders() {
  static const std::vector<DemoOrder> list = {
      {24,
       "تم التسليم",
       "صيانة دورية وتغيير زيت المحرك",
       "العميل يفضّل الزيت الصناعي بالكامل",
       -1,
       {0, 1},
       {{0, 4000}},
       {},
       {0},
       Bill::PaidInFull},
      {20,
       "تم التسليم",
       "صوت طقطقة في الفرامل الأمامية عند التوقف",
       nullptr,
       0,
       {4, 5},
       {{1, 1000}},
       {"C0035"},
       {1, 2},
       Bill::PartLater},
      {17, "جاهزة للتسليم", "ضعف في تبريد المكيف بعد الظهر", nullptr, 0, {8}, {}, {}, {3}, Bill::Unpaid},
      {14, "ملغاة", "فحص قبل الشراء", "ألغى العميل الطلب بعد معرفة الكلفة", 1, {}, {}, {}, {}, Bill::None},
      {10,
       "بانتظار قطعة",
       "ضوء فحص المحرك مضاء مع استهلاك زائد للوقود",
       "بانتظار وصول حساس الأكسجين من المورد",
       1,
       {2},
       {},
       {"P0135", "P0171"},
       {2},
       Bill::None},
      {7,
       "قيد الصيانة",
       "تسريب زيت من غطاء صبابات المحرك",
       nullptr,
       0,
       {6},
       {{2, 1000}},
       {},
       {0, 4},
       Bill::None,
       "تنظيف حجرة المحرك بعد التسريب"},
      {5,
       "جاهزة للتسليم",
       "تبديل فلاتر وفحص شامل قبل السفر",
       nullptr,
       0,
       {2, 1},
       {{3, 1000}},
       {"P0420"},
       {1},
       Bill::PaidInFull},
      {3, "قيد الفحص", "اهتزاز في المقود على السرعات العالية", nullptr, 2, {3}, {}, {}, {5}, Bill::None},
      {1,
       "قيد الانتظار",
       "صعوبة في تشغيل المحرك صباحاً",
       "السيارة في الموقف الخلفي",
       1,
       {},
       {},
       {},
       {},
       Bill::None},
  };
  return list;
}

struct Branch {
  TenantScope scope;
  Currency currency;
  std::vector<qint64> customerCars;  // one car per customer, in customer order
  std::vector<qint64> services;
  std::vector<qint64> parts;  // products with stock to spare
  std::vector<qint64> staff;  // active first, then on probation; stopped employees left out
};

template <typename T>
T pick(const std::vector<T>& from, int index) {
  const int n = static_cast<int>(from.size());
  return from[static_cast<std::size_t>(((index % n) + n) % n)];
}

// A share of an amount, down to a whole dollar or a hundred pounds (100 minor units either way), and at
// least one of them.
Money shareOf(const Money& total, int parts) {
  return Money(total.currency(), std::max<qint64>(100, total.minor() / parts / 100 * 100));
}

QJsonValue textOf(const Money& m) {
  return m.toText();
}

qint64 openOrder(db::Db& db, const Branch& b, const DemoOrder& o, const QDate& today) {
  orders::CreateInput in;
  in.carId = pick(b.customerCars, o.customer);
  in.receiveDate = today.addDays(-o.daysAgo);
  in.problemDescription = QString::fromUtf8(o.problem);
  in.notes = o.notes ? QString::fromUtf8(o.notes) : QString();
  for (const int t : o.technicians) in.employeeIds.push_back(pick(b.staff, t));
  const qint64 id = orders::create(db, b.scope, in);
  for (const int s : o.services) orders::addService(db, b.scope, id, {pick(b.services, s), {}, {}});
  if (o.customService) {
    // Fifteen dollars, or their price in pounds as the demo catalog counts them (130 pounds a cent).
    const Money price = b.currency == Currency::Usd ? Money(b.currency, 1500) : Money(b.currency, 1500 * 130);
    orders::addService(db, b.scope, id, {std::nullopt, QString::fromUtf8(o.customService), textOf(price)});
  }
  for (const PartLine& p : o.parts)
    orders::addProduct(db, b.scope, id, {pick(b.parts, p.product), Quantity(p.milli)});
  for (const char* code : o.codes) orders::addCode(db, b.scope, id, QString::fromUtf8(code));
  return id;
}

// The order's total as its record shows it (services and parts), in the branch's currency.
Money totalOf(db::Db& db, const Branch& b, qint64 order) {
  const QJsonObject record =
      QJsonDocument::fromJson(QByteArray::fromStdString(orders::recordJson(db, b.scope, order))).object();
  const auto services = Money::parse(record.value(QStringLiteral("services_total")), b.currency);
  const auto products = Money::parse(record.value(QStringLiteral("products_total")), b.currency);
  return *services + *products;
}

qint64 issue(db::Db& db, const Branch& b, qint64 order, Bill bill) {
  const Money zero = Money::zero(b.currency);
  invoices::IssueInput in;
  in.orderId = order;
  in.discount = textOf(zero);
  in.paid = textOf(bill == Bill::PaidInFull ? totalOf(db, b, order) : zero);
  in.paymentMethod = QStringLiteral("نقداً");
  return invoices::issue(db, b.scope, in, {});
}

void seedBranch(db::Db& db, const Branch& b) {
  const QDate today = clock::workshopToday();
  std::vector<qint64> ids;
  for (const DemoOrder& o : orders()) ids.push_back(openOrder(db, b, o, today));

  // Invoices in the order the work was done; a part payment follows its invoice.
  std::vector<qint64> invoiceOf(ids.size(), 0);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const DemoOrder& o = orders()[i];
    if (o.bill == Bill::None) continue;
    invoiceOf[i] = issue(db, b, ids[i], o.bill);
    if (o.bill == Bill::PartLater) {
      const auto figures = invoices::read(db, b.scope, invoiceOf[i]);
      customer_payments::PaymentInput pay;
      pay.customerId = figures->customerId;
      pay.amount = shareOf(figures->total, 2);
      pay.method = QStringLiteral("نقداً");
      pay.notes = QStringLiteral("دفعة أولى على الفاتورة");
      customer_payments::create(db, b.scope, pay, {});
    }
  }

  // Statuses last: a delivery needs its invoice; the one with a balance left is the manager's exception.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const DemoOrder& o = orders()[i];
    const QString status = QString::fromUtf8(o.status);
    if (status == orders::kWaiting) continue;
    const bool balanceLeft =
        status == kDelivered && invoices::read(db, b.scope, invoiceOf[i])->remaining.isPositive();
    orders::setStatus(
        db, b.scope, ids[i],
        {status, balanceLeft ? QStringLiteral("عميل دائم، يسدّد المتبقي نهاية الشهر") : QString()});
  }

  // After paying in full, the first customer was granted a discount on the services: what was paid
  // beyond the new total becomes the customer's credit, once the confirmation's figures are accepted.
  const auto paid = invoices::read(db, b.scope, invoiceOf.front());
  invoices::DiscountInput discount;
  discount.discount = textOf(shareOf(paid->servicesTotal, 10));
  discount.expectedDiscount = textOf(paid->discount);
  try {
    invoices::changeDiscount(db, b.scope, paid->id, discount);
  } catch (const ApiError& asked) {
    if (asked.status() != 409) throw;
    discount.confirmation.confirmCredit = true;
    discount.confirmation.expectedCreditBalance =
        asked.data().toObject().value(QStringLiteral("credit_balance"));
    invoices::changeDiscount(db, b.scope, paid->id, discount);
  }
}

Branch branchOf(db::Db& db, const TenantScope& scope) {
  Branch b{scope, portal_settings::workshopCurrency(db, scope), {}, {}, {}, {}};
  const QVariantList branch{scope.branchId()};
  qint64 lastCustomer = 0;
  for (const auto& r : db.select(
           QStringLiteral("SELECT id, customer_id FROM cars WHERE workshop_id = ? ORDER BY customer_id, id"),
           branch)) {
    if (r.integer(QStringLiteral("customer_id")) == lastCustomer) continue;
    lastCustomer = r.integer(QStringLiteral("customer_id"));
    b.customerCars.push_back(r.integer(QStringLiteral("id")));
  }
  for (const auto& r : db.select(
           QStringLiteral("SELECT id FROM services WHERE workshop_id = ? AND deleted_at IS NULL ORDER BY id"),
           branch))
    b.services.push_back(r.integer(QStringLiteral("id")));
  // Parts with at least five in stock, so the orders never take the last pieces of the shelf.
  for (const auto& r :
       db.select(QStringLiteral("SELECT id FROM products WHERE workshop_id = ? AND deleted_at IS "
                                "NULL AND quantity_milli >= 5000 ORDER BY id"),
                 branch))
    b.parts.push_back(r.integer(QStringLiteral("id")));
  for (const auto& r :
       db.select(QStringLiteral("SELECT id FROM employees WHERE workshop_id = ? AND status <> "
                                "'inactive' ORDER BY CASE status WHEN 'active' THEN 0 ELSE 1 END, id"),
                 branch))
    b.staff.push_back(r.integer(QStringLiteral("id")));
  return b;
}

}  // namespace

void seedOrders(db::Db& db) {
  const auto branches = db.select(QStringLiteral("SELECT w.id, w.group_id, (SELECT MIN(u.id) FROM users u "
                                                 "WHERE u.group_id = w.group_id AND u.job_role = "
                                                 "?) AS manager_id FROM workshops w ORDER BY w.id"),
                                  {jobs::kManager});
  for (const auto& row : branches) {
    if (row.isNull(QStringLiteral("manager_id"))) continue;
    const Branch b = branchOf(
        db, SystemAccess::tenant(row.integer(QStringLiteral("group_id")), row.integer(QStringLiteral("id")),
                                 row.integer(QStringLiteral("manager_id")), jobs::kManager));
    if (b.customerCars.empty() || b.services.empty() || b.parts.empty() || b.staff.empty()) continue;
    seedBranch(db, b);
  }
}

}  // namespace kivo::service::demo
