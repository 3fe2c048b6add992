// Maintenance orders over HTTP, on each database engine: opening an order (its refusals, code, owner
// and currency), the list and the record, the status flow and its locks, the technicians (stale sets,
// stopped employees), the lines (catalog and custom services, parts from stock priced exactly, codes),
// who may remove lines, deleting an order, and the employee files' work figures. Every scenario ends
// with the ledger's invariants holding.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/money.h"
#include "domain/job_access.h"
#include "domain/ledger/invariants.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"
#include "ledger_checks.h"
#include "payroll_test_support.h"
#include "service_fixture.h"

namespace {

using kivo::service::Quantity;
using kivo::service::SystemAccess;
using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededCustomer;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
using kivo::test::payroll::path;
using kivo::test::payroll::text;
namespace jobs = kivo::service::jobs;
namespace ledger = kivo::service::ledger;

// Label every newly opened order starts with. markDelivered writes it back when it undoes a
// delivery, so the order leaves the delivered state before TearDown checks the ledger.
const QString kWaiting = QStringLiteral("قيد الانتظار");
const QString kDelivered = QStringLiteral("تم التسليم");
// The seven labels an order can carry. The status loop skips the delivered one. The last label is
// not the delivered one, so the last pair the loop sets leaves the order on kStatuses.last().
const QStringList kStatuses{QStringLiteral("قيد الانتظار"),  QStringLiteral("قيد الفحص"),
                            QStringLiteral("قيد الصيانة"),   QStringLiteral("بانتظار قطعة"),
                            QStringLiteral("جاهزة للتسليم"), QStringLiteral("تم التسليم"),
                            QStringLiteral("ملغاة")};

// QJsonValue::toInteger gives 0 when "id" is missing or not a number. A failed reply therefore
// yields id 0, not an exception.
qint64 idOf(const QJsonObject& o) {
  return o.value(QStringLiteral("id")).toInteger();
}

// Machine-readable error code from a reply's data, such as "ORDER_LOCKED" or "STALE_DATA". It is
// an empty string when the key is absent, so comparisons with an expected code fail plainly.
QString code(const ApiReply& r) {
  return r.data().value(QStringLiteral("code")).toString();
}

// Collects the ids of an order's "employees" array into a set. Assignments are then compared
// without regard to the order the server lists them in, and duplicates collapse.
std::set<qint64> employeeIds(const QJsonObject& order) {
  std::set<qint64> out;
  for (const auto& e : order.value(QStringLiteral("employees")).toArray()) out.insert(idOf(e.toObject()));
  return out;
}

// Each test gets its own fixture. SetUp starts the service, creates the "maple" workshop priced in
// usd, signs in its manager, and seeds one customer with a car. Every helper below then posts
// through client c with that manager's token unless given another.
class Orders : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    // ASSERT inside SetUp returns early on failure. started stays false then, and TearDown skips
    // the ledger check on a service that never came up.
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    started = true;
    // Replaces the placeholder client built in the field initialiser with one pointing at the
    // running fixture.
    c = f.client();
    w = f.createWorkshop(QStringLiteral("maple"), QStringLiteral("usd"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    // The seeded car belongs to the workshop's own branch (w.id). Test bodies use car.carId,
    // car.customerId, car.plate and car.phone against the orders built on it.
    car = f.createCustomer(w, w.id, QStringLiteral("445566"), QStringLiteral("0944556677"));
  }

  void TearDown() override {
    // The ledger invariants must hold after every scenario. Tests that force a delivered status
    // straight in the table must set it back first, because a delivery without an invoice breaks
    // one of those invariants.
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // A body the service accepts: the given car, a fixed receive date, a description and notes.
  // Refusal cases take it and change one key, so each refusal is caused by that key alone.
  QJsonObject body(const QJsonValue& carId,
                   const QString& description = QStringLiteral("صوت في المحرك عند التشغيل")) {
    return {{QStringLiteral("car_id"), carId},
            {QStringLiteral("receive_date"), QStringLiteral("2026-03-02")},
            {QStringLiteral("problem_description"), description},
            {QStringLiteral("notes"), QStringLiteral("يحتاج فحص كهرباء")}};
  }

  // An empty object stands for "the default body". A deliberately empty body therefore cannot be
  // sent through open. The reply's data is returned even after a failed EXPECT, so a failed open
  // surfaces later as id 0.
  QJsonObject open(const QJsonObject& b = {}) {
    const ApiReply r = c.post("/maintenance-orders", b.isEmpty() ? body(car.carId) : b, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // Fetches one order record as the manager. The status is only EXPECTed, so the caller still gets
  // the (possibly empty) data to compare against.
  QJsonObject read(qint64 orderId) {
    const ApiReply r = c.get(path("/maintenance-orders/", orderId), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // Creates an employee through the API with the given status ("active" unless told otherwise) and
  // returns its id. Stopped employees are made by passing "inactive".
  qint64 addEmployee(const QString& name, const QString& status = QStringLiteral("active")) {
    const ApiReply r = c.post("/employees",
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("specialty"), QStringLiteral("ميكانيك")},
                               {QStringLiteral("status"), status}},
                              token);
    EXPECT_EQ(r.status, 200) << r.body;
    return idOf(r.data());
  }

  // The price is a QJsonValue so callers can send it either as text ("12.50") or as a number (10).
  // Both are accepted by the catalog route.
  qint64 addService(const QString& name, const QJsonValue& price) {
    const ApiReply r =
        c.post("/services", {{QStringLiteral("name"), name}, {QStringLiteral("price"), price}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return idOf(r.data());
  }

  // A product with its stock given by a count (the catalog's routes need a supplier; not the point here).
  qint64 addProduct(const QString& name, qint64 sellingMinor, qint64 stockMilli,
                    const QString& currency = QStringLiteral("usd"), qint64 branch = 0) {
    // The row is written with quantity 0 and given prices in minor units. For example sellingMinor
    // 115 is a unit price of 1.15, and stockMilli 3000 is three units.
    const QString now = kivo::service::clock::nowMoment();
    // Branch 0 means "this workshop's own branch". Passing another workshop's id puts the product
    // outside the signed-in tenant.
    if (branch == 0) branch = w.id;
    const qint64 id = f.db().insert(
        QStringLiteral(
            "INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, "
            "selling_price_minor, version, created_at, updated_at) VALUES (?, ?, 0, ?, 0, ?, 1, ?, ?)"),
        {branch, name, currency, sellingMinor, now, now});
    // The stock arrives as a StockCount move inside a ledger transaction rather than as a bare
    // column value. The quantity the API reports is then backed by a movement. A count of 0 skips
    // the move and leaves an empty product.
    if (stockMilli > 0) {
      // The move runs under a system scope for the product's branch, acting as the workshop
      // manager with the manager job.
      const auto scope = SystemAccess::tenant(w.id, branch, w.manager().id, jobs::kManager);
      ledger::transact(f.db(), scope, [&](ledger::Tx& tx) {
        ledger::stock::move(tx, id, Quantity(stockMilli), ledger::stock::Source::StockCount, id);
      });
    }
    return id;
  }

  // Quantity as the API writes it, in whole units with no trailing zeros. For example 3000 milli
  // reads "3" and 3500 reads "3.5".
  QString stock(qint64 productId) {
    return c.get(path("/products/", productId), token).data().value(QStringLiteral("quantity")).toString();
  }

  // The token defaults to the manager's.
  ApiReply setStatus(qint64 orderId, const QString& status, const QString& t = {},
                     const QString& reason = {}) {
    QJsonObject b{{QStringLiteral("status"), status}};
    // A null QString leaves "delivery_exception_reason" out of the body. An empty or blank string
    // is sent as given, so callers can test both a missing reason and a blank one.
    if (!reason.isNull()) b.insert(QStringLiteral("delivery_exception_reason"), reason);
    return c.put(path("/maintenance-orders/", orderId, "/status"), b, t.isEmpty() ? token : t);
  }

  // Only an invoice lets an order be delivered; invoices are another resource, so the tests that need
  // a delivered order set it directly and give it back before the ledger is checked.
  void markDelivered(qint64 orderId, bool delivered) {
    // Writes the status column directly. It needs no invoice and leaves the stock and lines
    // untouched, which is what the locked-order and statistics tests need. Passing false restores
    // the waiting label.
    f.db().exec(QStringLiteral("UPDATE maintenance_orders SET status = ? WHERE id = ?"),
                {delivered ? kDelivered : kWaiting, orderId});
  }

  // Owns the server and database for one test. f.db() gives direct SQL access used to set states
  // the API would refuse.
  ServiceFixture f;
  bool started = false;
  // Placeholder until SetUp assigns the real client from f.client().
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  SeededCustomer car;
  QString token;
};

// Every case must be refused with 422 naming the offending field. The final list check proves no
// refused request left an order behind.
TEST_F(Orders, OpeningRefusesWhatCannotBeAnOrder) {
  // A second tenant whose car and employee must be invisible to the maple manager.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("birch"), QStringLiteral("usd"));
  const SeededCustomer otherCar =
      f.createCustomer(other, other.id, QStringLiteral("990011"), QStringLiteral("0944990011"));
  // A second branch of this very workshop keeps its own cars.
  const ApiReply branch = c.post("/branches",
                                 {{QStringLiteral("name"), QStringLiteral("فرع المزة")},
                                  {QStringLiteral("slug"), QStringLiteral("maple-two")},
                                  {QStringLiteral("phone"), QStringLiteral("0944556600")}},
                                 token);
  ASSERT_EQ(branch.status, 200) << branch.body;
  const SeededCustomer branchCar =
      f.createCustomer(w, idOf(branch.data()), QStringLiteral("660011"), QStringLiteral("0944660011"));
  // Created inactive from the start, so naming it in employee_ids at opening is refused.
  const qint64 stopped = addEmployee(QStringLiteral("موظف متوقف"), QStringLiteral("inactive"));
  // Made with the other workshop's manager token, so the id exists but belongs elsewhere.
  const qint64 otherEmployee = [&] {
    const ApiReply r = c.post("/employees", {{QStringLiteral("name"), QStringLiteral("فني birch")}},
                              f.signIn(other, jobs::kManager));
    EXPECT_EQ(r.status, 200) << r.body;
    return idOf(r.data());
  }();
  // Each row names a scenario for SCOPED_TRACE, the body to send, and the field the refusal must
  // name.
  const struct {
    const char* what;
    QJsonObject body;
    const char* field;
  } cases[] = {
      {"no car", with(body(car.carId), QStringLiteral("car_id"), QJsonValue()), "car_id"},
      {"a car that does not exist", body(987654), "car_id"},
      {"another workshop's car", body(otherCar.carId), "car_id"},
      {"a car of another branch of the workshop", body(branchCar.carId), "car_id"},
      {"a description of four letters and spaces", body(car.carId, QStringLiteral("  عطل   ")),
       "problem_description"},
      {"no description", with(body(car.carId), QStringLiteral("problem_description"), QJsonValue()),
       "problem_description"},
      {"an impossible date",
       with(body(car.carId), QStringLiteral("receive_date"), QStringLiteral("2026-02-30")), "receive_date"},
      {"a stopped employee", with(body(car.carId), QStringLiteral("employee_ids"), QJsonArray{stopped}),
       "employee_ids"},
      {"another workshop's employee",
       with(body(car.carId), QStringLiteral("employee_ids"), QJsonArray{otherEmployee}), "employee_ids"},
      {"employee ids that are not a list", with(body(car.carId), QStringLiteral("employee_ids"), 5),
       "employee_ids"},
  };
  // SCOPED_TRACE labels any failure inside the loop with the case that caused it.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    // Checks the status and that the reply names the given field.
    expectRefused(c.post("/maintenance-orders", t.body, token), 422, t.field);
  }
  // Nothing was created by any refused request.
  EXPECT_TRUE(c.get("/maintenance-orders", token).list().isEmpty());
}

// Checks what opening fills in on its own: the code, the initial status, the currency, the owner
// and car details copied from the car, empty totals, and the technician set.
TEST_F(Orders, AnOpenedOrderCarriesItsCodeOwnerCurrencyAndTechnicians) {
  const qint64 samer = addEmployee(QStringLiteral("سامر"));
  const qint64 adel = addEmployee(QStringLiteral("عادل"));
  // adel is listed twice. The set check below expects exactly {samer, adel}, so duplicates
  // collapse into one assignment.
  const QJsonObject first =
      open(with(body(car.carId), QStringLiteral("employee_ids"), QJsonArray{adel, samer, adel}));
  const int year = kivo::service::clock::workshopToday().year();
  // Codes take the form M<year>-<four-digit counter>, with the year from the workshop's calendar.
  // The first order here is 0001.
  EXPECT_EQ(text(first, "maintenance_code"), QStringLiteral("M%1-0001").arg(year));
  EXPECT_EQ(text(first, "status"), kWaiting);
  EXPECT_EQ(text(first, "currency"), QStringLiteral("usd"));
  EXPECT_EQ(first.value(QStringLiteral("customer_id")).toInteger(), car.customerId);
  EXPECT_EQ(first.value(QStringLiteral("car_id")).toInteger(), car.carId);
  EXPECT_EQ(text(first, "plate_number"), car.plate);
  EXPECT_EQ(text(first, "customer_phone"), car.phone);
  EXPECT_EQ(text(first, "receive_date"), QStringLiteral("2026-03-02"));
  EXPECT_EQ(text(first, "problem_description"), QStringLiteral("صوت في المحرك عند التشغيل"));
  // A fresh order has no delivery date, no invoice and no delivery exception. invoice_has_balance
  // reads false instead of null.
  EXPECT_TRUE(first.value(QStringLiteral("delivery_date")).isNull());
  EXPECT_TRUE(first.value(QStringLiteral("invoice_id")).isNull());
  EXPECT_TRUE(first.value(QStringLiteral("invoice_remaining")).isNull());
  EXPECT_FALSE(first.value(QStringLiteral("invoice_has_balance")).toBool());
  EXPECT_TRUE(first.value(QStringLiteral("delivery_exception")).isNull());
  EXPECT_EQ(text(first, "services_total"), QStringLiteral("0.00"));
  EXPECT_EQ(text(first, "products_total"), QStringLiteral("0.00"));
  EXPECT_EQ(employeeIds(first), (std::set<qint64>{samer, adel}));

  // A blank date is today in the workshop's calendar; numbers go on per branch.
  const QJsonObject second = open(with(body(car.carId), QStringLiteral("receive_date"), QString()));
  EXPECT_EQ(text(second, "receive_date"),
            kivo::service::clock::dateText(kivo::service::clock::workshopToday()));
  // The counter goes on within the branch: the second order is 0002.
  EXPECT_EQ(text(second, "maintenance_code"), QStringLiteral("M%1-0002").arg(year));
  EXPECT_TRUE(second.value(QStringLiteral("employees")).toArray().isEmpty());
  // Notes come back as a string even though the body above carries the default notes.
  EXPECT_TRUE(second.value(QStringLiteral("notes")).isString());

  // The car and its owner stay while orders point at them.
  expectRefused(c.del(path("/cars/", car.carId), token), 409);
  expectRefused(c.del(path("/customers/", car.customerId), token), 409);
  EXPECT_EQ(read(idOf(first)).value(QStringLiteral("car_id")).toInteger(), car.carId);

  // A workshop created without a currency argument. Its order below comes back in "syp", so the
  // order takes its workshop's currency.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("birch"));
  const SeededCustomer otherCar =
      f.createCustomer(other, other.id, QStringLiteral("990011"), QStringLiteral("0944990011"));
  const ApiReply elsewhere =
      c.post("/maintenance-orders", body(otherCar.carId), f.signIn(other, jobs::kManager));
  ASSERT_EQ(elsewhere.status, 200) << elsewhere.body;
  // The other workshop's counter starts at 0001 of its own, so numbering is per tenant and not
  // global.
  EXPECT_EQ(text(elsewhere.data(), "maintenance_code"), QStringLiteral("M%1-0001").arg(year));
  EXPECT_EQ(text(elsewhere.data(), "currency"), QStringLiteral("syp"));
}

// Eight openings race on one car. Each must get its own code, so the counter cannot hand the same
// number out twice.
TEST_F(Orders, ParallelOpeningsGetDistinctCodes) {
  constexpr int kClients = 8;
  std::vector<QString> codes(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // Each thread writes only its own slot, so the vector needs no lock. A failed opening leaves
    // its slot as an empty QString.
    threads.emplace_back([&, i] {
      const ApiReply r = c.post("/maintenance-orders", body(car.carId), token);
      if (r.status == 200) codes[static_cast<size_t>(i)] = text(r.data(), "maintenance_code");
    });
  }
  for (auto& t : threads) t.join();
  const std::set<QString> distinct(codes.begin(), codes.end());
  // Eight distinct values require all eight openings to have succeeded with different codes.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kClients));
  // The empty string from a failed opening must not be among the codes.
  EXPECT_FALSE(distinct.count(QString()));
}

TEST_F(Orders, TheListIsNewestFirstAndTheRecordHasEveryKey) {
  // Opened first, so it must come second in the list.
  const qint64 older = idOf(open());
  // Texts the writer must escape as Qt does: quotes, a backslash, a line break, a tab.
  const qint64 newer = idOf(
      open(with(body(car.carId), QStringLiteral("notes"), QStringLiteral("\"زيت\" \\ سطر\nثانٍ\tنهاية"))));
  // The list route replies with the raw body kept in listed.body for the byte comparison below.
  const ApiReply listed = c.get("/maintenance-orders", token);
  // The list is written without QJsonDocument; its bytes are still exactly what QJsonDocument writes.
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(listed.body))
                .toJson(QJsonDocument::Compact)
                .toStdString(),
            listed.body);
  // The tricky notes survive the round trip unchanged.
  EXPECT_EQ(text(listed.list()[0].toObject(), "notes"), QStringLiteral("\"زيت\" \\ سطر\nثانٍ\tنهاية"));
  const QJsonArray list = listed.list();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(idOf(list[0].toObject()), newer);
  EXPECT_EQ(idOf(list[1].toObject()), older);
  // Keys every summary row in the list must carry, even when the value is null (delivery_date,
  // invoice_id).
  for (const char* key : {"id", "maintenance_code", "customer_name", "plate_number", "brand", "model",
                          "status", "receive_date", "delivery_date", "problem_description", "invoice_id"}) {
    EXPECT_TRUE(list[0].toObject().contains(QLatin1String(key))) << key;
  }
  const QJsonObject record = read(older);
  // Keys the full record carries, including the three line lists, both totals, the technicians and
  // the invoice and exception fields.
  for (const char* key : {"id",
                          "maintenance_code",
                          "car_id",
                          "customer_id",
                          "customer_name",
                          "customer_phone",
                          "plate_number",
                          "brand",
                          "model",
                          "status",
                          "receive_date",
                          "delivery_date",
                          "problem_description",
                          "notes",
                          "currency",
                          "services",
                          "products",
                          "maintenance_codes",
                          "services_total",
                          "products_total",
                          "employees",
                          "invoice_id",
                          "invoice_remaining",
                          "invoice_has_balance",
                          "delivery_exception",
                          "created_at"}) {
    EXPECT_TRUE(record.contains(QLatin1String(key))) << key;
  }
  // An id with no order behind it is 404, not an empty record.
  expectRefused(c.get("/maintenance-orders/987654", token), 404);
}

// Any label but delivery may follow any other, for the technician as well as the manager. Delivery
// is refused while there is no invoice.
TEST_F(Orders, StatusMovesBetweenAnyLabelsUntilDelivery) {
  const qint64 id = idOf(open());
  const QString technician = f.signIn(w, jobs::kTechnician);
  // Every label but delivery to every other, and back; the technician works orders too.
  for (const QString& from : kStatuses) {
    if (from == kDelivered) continue;
    for (const QString& to : kStatuses) {
      if (to == kDelivered) continue;
      SCOPED_TRACE((from + QStringLiteral(" -> ") + to).toStdString());
      ASSERT_EQ(setStatus(id, from, technician).status, 200);
      const ApiReply r = setStatus(id, to, technician);
      ASSERT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(text(r.data(), "status"), to);
      // A non-delivery status never sets a delivery date.
      EXPECT_TRUE(r.data().value(QStringLiteral("delivery_date")).isNull());
    }
  }
  // A label outside the seven is refused, and so is a body without any status.
  expectRefused(setStatus(id, QStringLiteral("منتهية")), 422, "status");
  expectRefused(c.put(path("/maintenance-orders/", id, "/status"), {}, token), 422, "status");

  // Delivery needs the invoice, whoever asks and whatever the reason.
  for (const QString& who : {token, technician}) {
    const ApiReply r = setStatus(id, kDelivered, who, QStringLiteral("العميل سيدفع لاحقاً"));
    expectRefused(r, 409);
    EXPECT_EQ(code(r), QStringLiteral("INVOICE_REQUIRED"));
    EXPECT_EQ(r.message(), QStringLiteral("يجب إصدار فاتورة قبل التسليم."));
  }
  // The refused deliveries left the last label the loop set in place.
  EXPECT_EQ(text(read(id), "status"), kStatuses.last());

  // The accountant reads orders but does not work them.
  const QString accountant = f.signIn(w, jobs::kAccountant);
  // The accountant may read the order (200) but gets 403 on a status change.
  EXPECT_EQ(c.get(path("/maintenance-orders/", id), accountant).status, 200);
  expectRefused(setStatus(id, kWaiting, accountant), 403);
}

// A delivered order refuses every change with 409 ORDER_LOCKED: status, technicians, adding or
// removing any kind of line, and deletion. Its lines and the stock stay as they were.
TEST_F(Orders, ADeliveredOrderIsLocked) {
  const qint64 employee = addEmployee(QStringLiteral("سامر"));
  const qint64 service = addService(QStringLiteral("تبديل زيت"), QStringLiteral("10"));
  // Three units of stock. The one taken below leaves "2", which the check after the refusals
  // relies on.
  const qint64 product = addProduct(QStringLiteral("فلتر"), 500, 3000);
  const qint64 id = idOf(open());
  // The reply to the last line added carries the whole order, so all three line lists can be read
  // from it.
  const QJsonObject withLines = [&] {
    EXPECT_EQ(c.post(path("/maintenance-orders/", id, "/services"), {{QStringLiteral("service_id"), service}},
                     token)
                  .status,
              200);
    EXPECT_EQ(c.post(path("/maintenance-orders/", id, "/codes"),
                     {{QStringLiteral("code"), QStringLiteral("P0300")}}, token)
                  .status,
              200);
    const ApiReply r =
        c.post(path("/maintenance-orders/", id, "/products"),
               {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 1}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }();
  // Delivered straight in the table, since there is no invoice. It is undone at the end before
  // TearDown checks the ledger.
  markDelivered(id, true);
  // Id of the first line in the named list, used to address the removal routes.
  const auto lineOf = [&](const char* list) {
    return idOf(withLines.value(QLatin1String(list)).toArray()[0].toObject());
  };
  // Each row pairs a label with the request to try. std::function lets the table hold different
  // calls.
  const struct {
    const char* what;
    std::function<ApiReply()> call;
  } changes[] = {
      {"status", [&] { return setStatus(id, kWaiting); }},
      {"delivery again", [&] { return setStatus(id, kDelivered); }},
      {"technicians",
       [&] {
         // expected_employee_ids matches the empty current set, so only the lock can refuse this
         // change.
         return c.put(path("/maintenance-orders/", id, "/employees"),
                      {{QStringLiteral("employee_ids"), QJsonArray{employee}},
                       {QStringLiteral("expected_employee_ids"), QJsonArray{}}},
                      token);
       }},
      {"a service",
       [&] {
         return c.post(path("/maintenance-orders/", id, "/services"),
                       {{QStringLiteral("service_id"), service}}, token);
       }},
      {"a product",
       [&] {
         return c.post(path("/maintenance-orders/", id, "/products"),
                       {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 1}},
                       token);
       }},
      {"a code",
       [&] {
         return c.post(path("/maintenance-orders/", id, "/codes"),
                       {{QStringLiteral("code"), QStringLiteral("X1")}}, token);
       }},
      {"removing a service", [&] { return c.del(path("/order-services/", lineOf("services")), token); }},
      {"removing a product", [&] { return c.del(path("/order-products/", lineOf("products")), token); }},
      {"removing a code",
       [&] { return c.del(path("/order-maintenance-codes/", lineOf("maintenance_codes")), token); }},
      {"deleting the order", [&] { return c.del(path("/maintenance-orders/", id), token); }},
  };
  for (const auto& t : changes) {
    SCOPED_TRACE(t.what);
    const ApiReply r = t.call();
    // Every one of them must be the lock refusal, not a validation or stale-data error.
    expectRefused(r, 409);
    EXPECT_EQ(code(r), QStringLiteral("ORDER_LOCKED"));
  }
  // The lock carries its own message text for the user.
  EXPECT_EQ(setStatus(id, kWaiting).message(), QStringLiteral("أُغلق الطلب بعد التسليم ولا يمكن تعديله"));
  const QJsonObject after = read(id);
  EXPECT_EQ(after.value(QStringLiteral("services")).toArray().size(), 1);
  EXPECT_EQ(after.value(QStringLiteral("products")).toArray().size(), 1);
  EXPECT_EQ(after.value(QStringLiteral("maintenance_codes")).toArray().size(), 1);
  // No technician was ever assigned, and the refused change did not add one.
  EXPECT_TRUE(after.value(QStringLiteral("employees")).toArray().isEmpty());
  // Still 2: neither the refused product line nor the refused removals moved stock.
  EXPECT_EQ(stock(product), QStringLiteral("2"));
  // Back to waiting so the ledger check in TearDown does not see a delivery without an invoice.
  markDelivered(id, false);
}

// Replacing the technicians needs the set the user last saw. Any other set is stale and changes
// nothing. Stopped employees may stay or be dropped but not be added.
TEST_F(Orders, TechniciansChangeOnlyFromWhatTheUserSaw) {
  const qint64 samer = addEmployee(QStringLiteral("سامر"));
  const qint64 adel = addEmployee(QStringLiteral("عادل"));
  const qint64 rami = addEmployee(QStringLiteral("رامي"));
  const qint64 id =
      idOf(open(with(body(car.carId), QStringLiteral("employee_ids"), QJsonArray{samer, adel})));
  // Sends employee_ids with expected_employee_ids. An undefined expected value leaves that key out
  // of the body. An empty token means the manager's.
  const auto put = [&](const QJsonValue& ids, const QJsonValue& expected, const QString& t = {}) {
    QJsonObject b{{QStringLiteral("employee_ids"), ids}};
    if (!expected.isUndefined()) b.insert(QStringLiteral("expected_employee_ids"), expected);
    return c.put(path("/maintenance-orders/", id, "/employees"), b, t.isEmpty() ? token : t);
  };

  // The set the user saw, in any order and as text, lets the change through.
  ApiReply r = put(QJsonArray{rami, samer}, QJsonArray{QString::number(adel), samer});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(employeeIds(r.data()), (std::set<qint64>{samer, rami}));

  // A set seen before that change is stale; nothing changes.
  for (const QJsonValue& stale : {QJsonValue(QJsonArray{samer, adel}), QJsonValue(QJsonArray{}),
                                  QJsonValue(QJsonArray{samer, rami, adel})}) {
    r = put(QJsonArray{adel}, stale);
    expectRefused(r, 409, "expected_employee_ids");
    EXPECT_EQ(code(r), QStringLiteral("STALE_DATA"));
  }
  // A name where an id belongs is malformed, so 422 rather than a stale-data refusal.
  expectRefused(put(QJsonArray{adel}, QJsonArray{QStringLiteral("سامر")}), 422, "expected_employee_ids");
  EXPECT_EQ(employeeIds(read(id)), (std::set<qint64>{samer, rami}));

  // A stopped employee stays assigned and may be taken off, but is not assigned anew.
  f.db().exec(QStringLiteral("UPDATE employees SET status = 'inactive' WHERE id IN (?, ?)"), {rami, adel});
  // Keeping the stopped rami is allowed because he is already assigned.
  r = put(QJsonArray{samer, rami}, QJsonArray{samer, rami});
  EXPECT_EQ(r.status, 200) << r.body;
  // Adding the stopped adel is refused, even alongside technicians already there.
  r = put(QJsonArray{samer, rami, adel}, QJsonArray{samer, rami});
  expectRefused(r, 422, "employee_ids");
  EXPECT_EQ(r.message(), QStringLiteral("لا يمكن إسناد موظف متوقف"));
  // An id with no employee behind it is refused the same way.
  expectRefused(put(QJsonArray{samer, 987654}, QJsonArray{samer, rami}), 422, "employee_ids");
  // Clearing every technician is allowed. The set is now empty, which is why the next expected set
  // is {}.
  r = put(QJsonArray{}, QJsonArray{samer, rami});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(employeeIds(r.data()).empty());
  // rami is no longer assigned, so putting him back counts as a new assignment of a stopped
  // employee and is refused.
  r = put(QJsonArray{rami}, QJsonArray{});
  expectRefused(r, 422, "employee_ids");

  // The front desk assigns; the accountant does not.
  EXPECT_EQ(put(QJsonArray{samer}, QJsonArray{}, f.signIn(w, jobs::kEmployee)).status, 200);
  expectRefused(put(QJsonArray{}, QJsonArray{samer}, f.signIn(w, jobs::kAccountant)), 403);
}

// Lines copy the name and price they were given, so later catalog edits leave the order alone.
// Parts leave the stock by exact thousandths. Totals are rounded once to cents.
TEST_F(Orders, LinesKeepTheirNamesAndPricesAndTakePartsFromStock) {
  const qint64 service = addService(QStringLiteral("تبديل زيت"), QStringLiteral("12.50"));
  const qint64 product = addProduct(QStringLiteral("زيت محرك"), 115, 5000);  // 1.15 $, 5 in stock
  const qint64 id = idOf(open());
  const std::string services = path("/maintenance-orders/", id, "/services");
  const std::string products = path("/maintenance-orders/", id, "/products");

  // A catalog service id sent as text is accepted like a number.
  ApiReply r = c.post(services, {{QStringLiteral("service_id"), QString::number(service)}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  // The "__custom__" service id takes a free name and price. The name is trimmed, and the price
  // written in Arabic-Indic digits is read as 7.25, as the record below shows.
  r = c.post(services,
             {{QStringLiteral("service_id"), QStringLiteral("__custom__")},
              {QStringLiteral("custom_name"), QStringLiteral("  لحام عادم  ")},
              {QStringLiteral("service_price"), QStringLiteral("٧٫٢٥")}},
             token);
  ASSERT_EQ(r.status, 200) << r.body;
  // 1.5 units of the 5 in stock.
  r = c.post(
      products,
      {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), QStringLiteral("1.5")}},
      token);
  ASSERT_EQ(r.status, 200) << r.body;
  // The code is stored trimmed, as "P0420".
  r = c.post(path("/maintenance-orders/", id, "/codes"),
             {{QStringLiteral("code"), QStringLiteral(" P0420 ")}}, token);
  ASSERT_EQ(r.status, 200) << r.body;

  // The catalog changes afterwards; the order keeps what it was given.
  ASSERT_EQ(c.put(path("/services/", service),
                  {{QStringLiteral("name"), QStringLiteral("زيت فقط")}, {QStringLiteral("price"), 99}}, token)
                .status,
            200);
  f.db().exec(QStringLiteral("UPDATE products SET name = 'زيت آخر', selling_price_minor = 999 WHERE id = ?"),
              {product});
  const QJsonObject order = read(id);
  const QJsonArray serviceLines = order.value(QStringLiteral("services")).toArray();
  ASSERT_EQ(serviceLines.size(), 2);
  // A catalog line keeps its service_id. The custom line below has a null service_id.
  EXPECT_EQ(serviceLines[0].toObject().value(QStringLiteral("service_id")).toInteger(), service);
  EXPECT_EQ(text(serviceLines[0].toObject(), "service_name"), QStringLiteral("تبديل زيت"));
  EXPECT_EQ(text(serviceLines[0].toObject(), "service_price"), QStringLiteral("12.50"));
  EXPECT_TRUE(serviceLines[1].toObject().value(QStringLiteral("service_id")).isNull());
  EXPECT_EQ(text(serviceLines[1].toObject(), "service_name"), QStringLiteral("لحام عادم"));
  EXPECT_EQ(text(serviceLines[1].toObject(), "service_price"), QStringLiteral("7.25"));
  // 12.50 + 7.25 = 19.75.
  EXPECT_EQ(text(order, "services_total"), QStringLiteral("19.75"));
  const QJsonObject part = order.value(QStringLiteral("products")).toArray()[0].toObject();
  EXPECT_EQ(part.value(QStringLiteral("product_id")).toInteger(), product);
  EXPECT_EQ(text(part, "product_name"), QStringLiteral("زيت محرك"));
  EXPECT_EQ(text(part, "quantity_used"), QStringLiteral("1.5"));
  EXPECT_EQ(text(part, "unit_price"), QStringLiteral("1.15"));
  EXPECT_EQ(text(part, "total_price"), QStringLiteral("1.73"));  // 1.725 rounded once, half away from zero
  EXPECT_EQ(text(order, "products_total"), QStringLiteral("1.73"));
  EXPECT_EQ(text(order.value(QStringLiteral("maintenance_codes")).toArray()[0].toObject(), "code"),
            QStringLiteral("P0420"));
  // 5 - 1.5 = 3.5 units left.
  EXPECT_EQ(stock(product), QStringLiteral("3.5"));

  // More than is left is refused and takes nothing.
  r = c.post(
      products,
      {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), QStringLiteral("3.501")}},
      token);
  expectRefused(r, 409);
  EXPECT_EQ(code(r), QStringLiteral("INSUFFICIENT_STOCK"));
  EXPECT_EQ(stock(product), QStringLiteral("3.5"));
  EXPECT_EQ(read(id).value(QStringLiteral("products")).toArray().size(), 1);
  // Exactly what is left goes through and empties the stock to "0".
  r = c.post(
      products,
      {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), QStringLiteral("3.5")}},
      token);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(stock(product), QStringLiteral("0"));
}

// Each case must be refused with the given status, the given field (when one is named) and the
// given code (when one is named). Afterwards the order has no lines and the stock is untouched.
TEST_F(Orders, LinesRefuseWhatTheOrderCannotTake) {
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("birch"), QStringLiteral("usd"));
  const qint64 otherService = [&] {
    const ApiReply r = c.post(
        "/services", {{QStringLiteral("name"), QStringLiteral("خدمة birch")}, {QStringLiteral("price"), 5}},
        f.signIn(other, jobs::kManager));
    EXPECT_EQ(r.status, 200) << r.body;
    return idOf(r.data());
  }();
  // Owned by the other workshop but priced in usd, so only its owner can be the reason for
  // refusal.
  const qint64 otherProduct =
      addProduct(QStringLiteral("منتج birch"), 100, 5000, QStringLiteral("usd"), other.id);
  // In this workshop but priced in syp, against the order's usd.
  const qint64 pounds = addProduct(QStringLiteral("منتج بالليرة"), 100, 5000, QStringLiteral("syp"));
  // Soft-deleted through deleted_at, which is what makes it retired here.
  const qint64 retired = addProduct(QStringLiteral("منتج متوقف"), 100, 5000);
  f.db().exec(QStringLiteral("UPDATE products SET deleted_at = '2026-01-01T00:00:00Z' WHERE id = ?"),
              {retired});
  // Made in usd through the API, then switched to syp in the table, giving a catalog service in
  // another currency.
  const qint64 poundService = addService(QStringLiteral("خدمة بالليرة"), 5);
  f.db().exec(QStringLiteral("UPDATE services SET currency = 'syp', price_minor = 5000 WHERE id = ?"),
              {poundService});
  const qint64 product = addProduct(QStringLiteral("فلتر"), 100, 5000);
  const qint64 id = idOf(open());
  const std::string services = path("/maintenance-orders/", id, "/services");
  const std::string products = path("/maintenance-orders/", id, "/products");
  const std::string codes = path("/maintenance-orders/", id, "/codes");
  // A custom service that would be accepted. Each custom case changes one key of it.
  const QJsonObject custom{{QStringLiteral("custom_name"), QStringLiteral("خدمة خاصة")},
                           {QStringLiteral("service_price"), QStringLiteral("10")}};
  // Per case: the route, the body, the expected status, and optionally the field and the error
  // code.
  const struct {
    const char* what;
    std::string route;
    QJsonObject body;
    int status;
    const char* field;
    const char* code;
  } cases[] = {
      {"another workshop's service",
       services,
       {{QStringLiteral("service_id"), otherService}},
       422,
       "service_id",
       nullptr},
      {"a service that does not exist",
       services,
       {{QStringLiteral("service_id"), 987654}},
       422,
       "service_id",
       nullptr},
      {"a service priced in pounds",
       services,
       {{QStringLiteral("service_id"), poundService}},
       422,
       nullptr,
       "CURRENCY_MISMATCH"},
      {"a custom service without a name", services,
       with(custom, QStringLiteral("custom_name"), QStringLiteral("  ")), 422, "custom_name", nullptr},
      {"a custom service without a price", services, with(custom, QStringLiteral("service_price"), QString()),
       422, "service_price", nullptr},
      {"a negative price", services, with(custom, QStringLiteral("service_price"), QStringLiteral("-1")), 422,
       "service_price", nullptr},
      {"a price finer than cents", services,
       with(custom, QStringLiteral("service_price"), QStringLiteral("10.005")), 422, "service_price",
       nullptr},
      {"another workshop's product",
       products,
       {{QStringLiteral("product_id"), otherProduct}, {QStringLiteral("quantity_used"), 1}},
       422,
       "product_id",
       nullptr},
      {"a retired product",
       products,
       {{QStringLiteral("product_id"), retired}, {QStringLiteral("quantity_used"), 1}},
       422,
       "product_id",
       nullptr},
      {"a product priced in pounds",
       products,
       {{QStringLiteral("product_id"), pounds}, {QStringLiteral("quantity_used"), 1}},
       422,
       nullptr,
       "CURRENCY_MISMATCH"},
      {"a quantity of zero",
       products,
       {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 0}},
       422,
       "quantity_used",
       nullptr},
      {"a quantity finer than thousandths",
       products,
       {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), QStringLiteral("0.0005")}},
       422,
       "quantity_used",
       nullptr},
      {"an empty code", codes, {{QStringLiteral("code"), QStringLiteral("   ")}}, 422, "code", nullptr},
      {"a line for an order that does not exist",
       "/maintenance-orders/987654/codes",
       {{QStringLiteral("code"), QStringLiteral("P1")}},
       404,
       nullptr,
       nullptr},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    const ApiReply r = c.post(t.route, t.body, token);
    expectRefused(r, t.status, t.field);
    // The code is checked only for rows that name one (the two currency mismatches).
    if (t.code) EXPECT_EQ(code(r), QLatin1String(t.code));
  }
  const QJsonObject order = read(id);
  EXPECT_TRUE(order.value(QStringLiteral("services")).toArray().isEmpty());
  EXPECT_TRUE(order.value(QStringLiteral("products")).toArray().isEmpty());
  EXPECT_TRUE(order.value(QStringLiteral("maintenance_codes")).toArray().isEmpty());
  // Still 5: no refused product line took stock.
  EXPECT_EQ(stock(product), QStringLiteral("5"));
  // A custom price of zero is a price.
  EXPECT_EQ(c.post(services, with(custom, QStringLiteral("service_price"), 0), token).status, 200);
}

// The employee job adds lines but only the technician and the manager remove them. The accountant
// does neither. A removed part goes back to stock and the totals drop with it.
TEST_F(Orders, OnlyTheManagerAndTechnicianTakeLinesOff) {
  const qint64 service = addService(QStringLiteral("تبديل زيت"), 10);
  // 2.50 a unit, four units in stock.
  const qint64 product = addProduct(QStringLiteral("فلتر"), 250, 4000);
  const qint64 id = idOf(open());
  const QString employee = f.signIn(w, jobs::kEmployee);
  const QString technician = f.signIn(w, jobs::kTechnician);
  const QString accountant = f.signIn(w, jobs::kAccountant);

  // The front desk adds lines; the accountant does not touch them.
  expectRefused(c.post(path("/maintenance-orders/", id, "/services"),
                       {{QStringLiteral("service_id"), service}}, accountant),
                403);
  ApiReply r = c.post(path("/maintenance-orders/", id, "/services"),
                      {{QStringLiteral("service_id"), service}}, employee);
  ASSERT_EQ(r.status, 200) << r.body;
  // Three of the four units, leaving "1".
  r = c.post(path("/maintenance-orders/", id, "/products"),
             {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 3}}, employee);
  ASSERT_EQ(r.status, 200) << r.body;
  r = c.post(path("/maintenance-orders/", id, "/codes"), {{QStringLiteral("code"), QStringLiteral("B1")}},
             employee);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(stock(product), QStringLiteral("1"));
  // The reply to the last line added lists all three kinds of line.
  const QJsonObject order = r.data();
  // Each line kind paired with the route that removes one of its lines.
  const struct {
    const char* list;
    std::string route;
  } lines[] = {
      {"services", "/order-services/"},
      {"products", "/order-products/"},
      {"maintenance_codes", "/order-maintenance-codes/"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.list);
    const qint64 lineId = idOf(order.value(QLatin1String(line.list)).toArray()[0].toObject());
    const std::string target = line.route + std::to_string(lineId);
    // The employee and the accountant are both refused before the technician's removal succeeds.
    expectRefused(c.del(target, employee), 403);
    expectRefused(c.del(target, accountant), 403);
    r = c.del(target, technician);
    ASSERT_EQ(r.status, 200) << r.body;
    // The removal reply is the order, whose list for that kind is now empty.
    EXPECT_TRUE(r.data().value(QLatin1String(line.list)).toArray().isEmpty());
    // The line is gone, so even the manager gets 404 on a second removal.
    expectRefused(c.del(target, token), 404);
  }
  // 1 + 3 returned = 4, back to the starting stock.
  EXPECT_EQ(stock(product), QStringLiteral("4"));
  EXPECT_EQ(text(read(id), "products_total"), QStringLiteral("0.00"));
}

// Deleting an order returns the stock of its standing lines only. A line removed earlier keeps its
// own return, and another order's line is untouched.
TEST_F(Orders, DeletingAnOrderGivesItsPartsBack) {
  // Lines whose products come in descending id order: the stock goes back under locks taken in order.
  const qint64 first = addProduct(QStringLiteral("فلتر"), 100, 4000);
  const qint64 second = addProduct(QStringLiteral("بواجي"), 100, 4000);
  const qint64 kept = idOf(open());
  const qint64 id = idOf(open());
  // Order id gets lines for second, first, second, and kept gets one for first. That leaves first
  // at 4 - 2 = 2 and second at 4 - 2 = 2.
  for (const auto& [productId, orderId] :
       std::vector<std::pair<qint64, qint64>>{{second, id}, {first, id}, {second, id}, {first, kept}}) {
    const ApiReply r =
        c.post(path("/maintenance-orders/", orderId, "/products"),
               {{QStringLiteral("product_id"), productId}, {QStringLiteral("quantity_used"), 1}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // A line taken off before keeps its own reversal.
  const qint64 removedLine = idOf(read(id).value(QStringLiteral("products")).toArray()[0].toObject());
  ASSERT_EQ(c.del(path("/order-products/", removedLine), token).status, 200);
  EXPECT_EQ(stock(first), QStringLiteral("2"));
  EXPECT_EQ(stock(second), QStringLiteral("3"));

  // The front desk may delete an order; the accountant may not.
  expectRefused(c.del(path("/maintenance-orders/", id), f.signIn(w, jobs::kAccountant)), 403);
  const ApiReply r = c.del(path("/maintenance-orders/", id), f.signIn(w, jobs::kEmployee));
  ASSERT_EQ(r.status, 200) << r.body;
  // The deletion returns only id's remaining lines: first 2 + 1 = 3 and second 3 + 1 = 4. The
  // earlier removal is not returned twice, and kept's line on first stays out.
  EXPECT_EQ(stock(first), QStringLiteral("3"));
  EXPECT_EQ(stock(second), QStringLiteral("4"));
  // Once deleted, the order answers 404 to reading, deleting again and status changes, and drops
  // from the list.
  expectRefused(c.get(path("/maintenance-orders/", id), token), 404);
  expectRefused(c.del(path("/maintenance-orders/", id), token), 404);
  expectRefused(setStatus(id, kWaiting), 404);
  const QJsonArray list = c.get("/maintenance-orders", token).list();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(idOf(list[0].toObject()), kept);
}

// Six requests race for one unit each of three in stock. Exactly three get lines, the other three
// get 409, and the stock ends at zero with three lines.
TEST_F(Orders, ParallelPartsNeverTakeMoreThanTheStock) {
  const qint64 product = addProduct(QStringLiteral("بطارية"), 5000, 3000);
  const qint64 id = idOf(open());
  constexpr int kClients = 6;
  std::vector<int> statuses(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // Each thread writes only its own slot, so the vector needs no lock.
    threads.emplace_back([&, i] {
      statuses[static_cast<size_t>(i)] =
          c.post(path("/maintenance-orders/", id, "/products"),
                 {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 1}}, token)
              .status;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 3);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kClients - 3);
  EXPECT_EQ(stock(product), QStringLiteral("0"));
  EXPECT_EQ(read(id).value(QStringLiteral("products")).toArray().size(), 3);
}

// An employee's file counts their orders by state and lists them. A deleted order is left out, and
// the list can be filtered by status and plate and paged.
TEST_F(Orders, AnEmployeesFileCountsAndListsTheirOrders) {
  const qint64 samer = addEmployee(QStringLiteral("سامر"));
  const qint64 idle = addEmployee(QStringLiteral("عادل"));
  const SeededCustomer second =
      f.createCustomer(w, w.id, QStringLiteral("778899"), QStringLiteral("0944778899"));
  // Opens an order on the given car with samer as the only technician and the given receive date,
  // returning its id.
  const auto assigned = [&](const SeededCustomer& who, const char* date) {
    QJsonObject b = with(body(who.carId), QStringLiteral("employee_ids"), QJsonArray{samer});
    b.insert(QStringLiteral("receive_date"), QLatin1String(date));
    return idOf(open(b));
  };
  // Five orders with receive dates one day apart, so their listing order is fixed.
  const qint64 waiting = assigned(car, "2026-03-01");
  const qint64 ready = assigned(second, "2026-03-02");
  const qint64 cancelled = assigned(car, "2026-03-03");
  const qint64 deleted = assigned(car, "2026-03-04");
  const qint64 delivered = assigned(second, "2026-03-05");
  ASSERT_EQ(setStatus(ready, QStringLiteral("جاهزة للتسليم")).status, 200);
  ASSERT_EQ(setStatus(cancelled, QStringLiteral("ملغاة")).status, 200);
  ASSERT_EQ(c.del(path("/maintenance-orders/", deleted), token).status, 200);
  // Sent without "__custom__" but with a custom name and price, and accepted. That name later
  // shows as the order's maintenance_type.
  ASSERT_EQ(c.post(path("/maintenance-orders/", waiting, "/services"),
                   {{QStringLiteral("custom_name"), QStringLiteral("فحص كهرباء")},
                    {QStringLiteral("service_price"), 5}},
                   token)
                .status,
            200);
  // Delivered straight in the table and undone at the end before TearDown.
  markDelivered(delivered, true);

  const QJsonObject stats =
      c.get(path("/employees/", samer), token).data().value(QStringLiteral("statistics")).toObject();
  // Five opened minus the deleted one gives 4. The one in_progress is the waiting order; completed
  // counts ready and delivered (2); cancelled is 1.
  EXPECT_EQ(stats.value(QStringLiteral("total")).toInteger(), 4);
  EXPECT_EQ(stats.value(QStringLiteral("in_progress")).toInteger(), 1);
  EXPECT_EQ(stats.value(QStringLiteral("completed")).toInteger(), 2);
  EXPECT_EQ(stats.value(QStringLiteral("cancelled")).toInteger(), 1);
  // Maps each employee in the list to their orders_count. The idle employee must show 0 rather
  // than be missing.
  std::map<qint64, qint64> counts;
  for (const auto& item : c.get("/employees", token).data().value(QStringLiteral("items")).toArray()) {
    counts[idOf(item.toObject())] = item.toObject().value(QStringLiteral("orders_count")).toInteger();
  }
  EXPECT_EQ(counts, (std::map<qint64, qint64>{{samer, 4}, {idle, 0}}));

  // Fetches samer's orders page with an optional query string appended.
  const auto work = [&](const QString& query) {
    return c.get(path("/employees/", samer, "/orders") + query.toStdString(), token).data();
  };
  // Ids of a page's items, in the order returned.
  const auto ids = [](const QJsonObject& page) {
    std::vector<qint64> out;
    for (const auto& item : page.value(QStringLiteral("items")).toArray())
      out.push_back(idOf(item.toObject()));
    return out;
  };
  // Newest receive date first: 05, 03, 02, 01. The deleted order (04) is absent.
  EXPECT_EQ(ids(work({})), (std::vector<qint64>{delivered, cancelled, ready, waiting}));
  // The status label is percent-encoded for the query. Only the waiting order matches.
  const QJsonObject first =
      work(QStringLiteral("?status=") + QString::fromLatin1(QUrl::toPercentEncoding(kWaiting)))
          .value(QStringLiteral("items"))
          .toArray()[0]
          .toObject();
  EXPECT_EQ(idOf(first), waiting);
  EXPECT_EQ(text(first, "maintenance_type"), QStringLiteral("فحص كهرباء"));
  EXPECT_EQ(text(first, "plate_number"), car.plate);
  EXPECT_EQ(text(first, "receive_date"), QStringLiteral("2026-03-01"));
  EXPECT_FALSE(text(first, "maintenance_code").isEmpty());
  // Searching by the second car's plate returns just its two orders.
  EXPECT_EQ(ids(work(QStringLiteral("?search=%1").arg(second.plate))),
            (std::vector<qint64>{delivered, ready}));
  // An encoded "%" matches nothing, so it is taken as a literal character, not a wildcard.
  EXPECT_EQ(ids(work(QStringLiteral("?search=%25"))), std::vector<qint64>{});
  // Page 2 still reports the total of 4 but has no items, so all four fit on page 1.
  EXPECT_EQ(work(QStringLiteral("?page=2")).value(QStringLiteral("total")).toInteger(), 4);
  EXPECT_TRUE(work(QStringLiteral("?page=2")).value(QStringLiteral("items")).toArray().isEmpty());
  markDelivered(delivered, false);
}

// Each tamper must break the rule it names in the invariant checker. Every tamper is rolled back,
// so the next one and TearDown start from data that passes.
TEST_F(Orders, TheCheckerNoticesOrdersThatDriftedFromTheLedger) {
  // 1.50 a unit, five in stock.
  const qint64 product = addProduct(QStringLiteral("فلتر"), 150, 5000);
  const qint64 id = idOf(open());
  ASSERT_EQ(c.post(path("/maintenance-orders/", id, "/products"),
                   {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 2}}, token)
                .status,
            200);
  ASSERT_EQ(
      c.post(path("/maintenance-orders/", id, "/services"),
             {{QStringLiteral("custom_name"), QStringLiteral("فحص")}, {QStringLiteral("service_price"), 3}},
             token)
          .status,
      200);
  // The untouched data must pass before any tamper, or the checks below would prove nothing.
  ASSERT_TRUE(ledger::checkInvariants(f.db()).empty());
  const QString moved = QStringLiteral("an order's product line has its stock movement");
  const QString priced = QStringLiteral("an order line is priced in its order's currency");
  const QString excepted = QStringLiteral("a delivery with a balance has its exception");
  const struct {
    const char* what;
    QString sql;
    QString rule;
  } tampers[] = {
      {"a line total off by a cent",
       QStringLiteral("UPDATE order_products SET total_price_minor = total_price_minor + 1"), priced},
      {"a service line in another currency", QStringLiteral("UPDATE order_services SET currency = 'syp'"),
       priced},
      {"a quantity changed past the stock",
       QStringLiteral("UPDATE order_products SET quantity_milli = 3000, "
                      "total_price_minor = 450"),
       moved},
      {"a line removed without giving its stock back",
       QStringLiteral("UPDATE order_products SET removed_at = '2026-01-01T00:00:00Z'"), moved},
      {"an order deleted without giving its stock back",
       QStringLiteral("UPDATE maintenance_orders SET deleted_at = '2026-01-01T00:00:00Z'"), moved},
      {"delivered without an invoice", QStringLiteral("UPDATE maintenance_orders SET status = 'تم التسليم'"),
       excepted},
      {"an exception on an order not delivered",
       QStringLiteral(
           "UPDATE maintenance_orders SET exception_approved_by_name = 'x', exception_amount_minor = 1, "
           "exception_currency = 'usd', exception_reason = 'سبب كافٍ', exception_at = "
           "'2026-01-01T00:00:00Z'"),
       excepted},
  };
  // Each tamper runs inside a write transaction and is rolled back after the check. The rule is
  // looked up in the set of broken rules, so other rules broken alongside it do not matter.
  for (const auto& t : tampers) {
    SCOPED_TRACE(t.what);
    f.db().beginWrite();
    f.db().exec(t.sql);
    std::set<QString> broken;
    for (const auto& v : ledger::checkInvariants(f.db())) broken.insert(v.rule);
    f.db().rollback();
    EXPECT_TRUE(broken.count(t.rule)) << broken.size() << " rule(s) broken";
  }
}

// An invoice locks the technicians and existing lines but still takes new lines and follows their
// totals. With a balance left, only the manager delivers, with a reason that is recorded. With
// none left, any job that works orders delivers.
TEST_F(Orders, DeliveryFollowsTheInvoice) {
  const qint64 id = idOf(open());
  // Opened second, so it is listed first and `id` sits at index 1 of the list.
  const qint64 paidInFull = idOf(open());
  const QJsonObject oil{{QStringLiteral("custom_name"), QStringLiteral("تبديل زيت")},
                        {QStringLiteral("service_price"), QStringLiteral("10")}};
  for (const qint64 order : {id, paidInFull}) {
    ASSERT_EQ(c.post(path("/maintenance-orders/", order, "/services"), oil, token).status, 200);
  }
  // Issues an invoice for the order with no discount and the given amount paid in cash, returning
  // its id.
  const auto issue = [&](qint64 order, const char* paid) {
    const ApiReply r = c.post("/invoices",
                              {{QStringLiteral("order_id"), order},
                               {QStringLiteral("discount_amount"), QStringLiteral("0")},
                               {QStringLiteral("paid_amount"), QLatin1String(paid)},
                               {QStringLiteral("payment_method"), QStringLiteral("نقداً")}},
                              token);
    EXPECT_EQ(r.status, 200) << r.body;
    return idOf(r.data());
  };
  // 10 due, 4 paid, so 6.00 remains.
  const qint64 invoice = issue(id, "4");
  issue(paidInFull, "10");
  QJsonObject order = read(id);
  EXPECT_EQ(order.value(QStringLiteral("invoice_id")).toInteger(), invoice);
  EXPECT_EQ(text(order, "invoice_remaining"), QStringLiteral("6.00"));
  EXPECT_TRUE(order.value(QStringLiteral("invoice_has_balance")).toBool());
  EXPECT_EQ(text(order, "status"), kWaiting);  // issuing leaves the status alone
  const QJsonObject listed = c.get("/maintenance-orders", token).list()[1].toObject();
  ASSERT_EQ(idOf(listed), id);
  EXPECT_EQ(listed.value(QStringLiteral("invoice_id")).toInteger(), invoice);

  // Once invoiced: the technicians and the lines already there stay; lines are still added, and the
  // invoice follows them.
  const qint64 line = idOf(order.value(QStringLiteral("services")).toArray()[0].toObject());
  // Changing technicians, removing an existing line and deleting the order are each refused with
  // ORDER_LOCKED.
  for (const ApiReply& r :
       {c.put(path("/maintenance-orders/", id, "/employees"),
              {{QStringLiteral("employee_ids"), QJsonArray{}},
               {QStringLiteral("expected_employee_ids"), QJsonArray{}}},
              token),
        c.del(path("/order-services/", line), token), c.del(path("/maintenance-orders/", id), token)}) {
    expectRefused(r, 409);
    EXPECT_EQ(code(r), QStringLiteral("ORDER_LOCKED"));
  }
  // A new 3.00 line added by the employee job is accepted. The invoice grows to 13.00 and the
  // balance to 6 + 3 = 9.00.
  ApiReply r =
      c.post(path("/maintenance-orders/", id, "/services"),
             with(oil, QStringLiteral("service_price"), QStringLiteral("3")), f.signIn(w, jobs::kEmployee));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "invoice_remaining"), QStringLiteral("9.00"));
  EXPECT_EQ(text(c.get(path("/invoices/", invoice), token).data(), "total_amount"), QStringLiteral("13.00"));
  ASSERT_EQ(setStatus(id, QStringLiteral("جاهزة للتسليم")).status, 200);

  // With something left to pay only the manager delivers, and only with a reason.
  for (const char* job : {"فني", "موظف"}) {
    SCOPED_TRACE(job);
    r = setStatus(id, kDelivered, f.signIn(w, QString::fromUtf8(job)), QStringLiteral("العميل سيدفع لاحقاً"));
    expectRefused(r, 403);
    EXPECT_EQ(r.message(), QStringLiteral("يحتاج التسليم مع مبلغ متبقٍ إلى موافقة مدير الورشة"));
  }
  // Missing, blank and short padded reasons are each refused on delivery_exception_reason. The
  // reason is measured after trimming.
  for (const QString& reason : {QString(), QStringLiteral("   "), QStringLiteral(" عميل  ")}) {
    r = setStatus(id, kDelivered, {}, reason);
    expectRefused(r, 422, "delivery_exception_reason");
    EXPECT_EQ(r.message(), QStringLiteral("اكتب سبباً من 5 أحرف على الأقل"));
  }
  // None of the refused deliveries changed the status.
  EXPECT_EQ(text(read(id), "status"), QStringLiteral("جاهزة للتسليم"));
  // Accepted. The stored reason is trimmed, and the exception records the 9.00 balance, the
  // currency, the approving manager's name and a time.
  r = setStatus(id, kDelivered, {}, QStringLiteral("  العميل سيدفع الأسبوع القادم "));
  ASSERT_EQ(r.status, 200) << r.body;
  order = r.data();
  const QString today = kivo::service::clock::dateText(kivo::service::clock::workshopToday());
  EXPECT_EQ(text(order, "status"), kDelivered);
  EXPECT_EQ(text(order, "delivery_date"), today);
  const QJsonObject exception = order.value(QStringLiteral("delivery_exception")).toObject();
  EXPECT_EQ(text(exception, "remaining_amount"), QStringLiteral("9.00"));
  EXPECT_EQ(text(exception, "currency"), QStringLiteral("usd"));
  EXPECT_EQ(text(exception, "approved_by_name"), text(c.get("/me", token).data(), "name"));
  EXPECT_EQ(text(exception, "reason"), QStringLiteral("العميل سيدفع الأسبوع القادم"));
  EXPECT_FALSE(text(exception, "approved_at").isEmpty());
  // Delivered now, so the order is locked even to new lines.
  expectRefused(c.post(path("/maintenance-orders/", id, "/codes"),
                       {{QStringLiteral("code"), QStringLiteral("P1")}}, token),
                409);

  // Nothing left to pay: any job that works orders delivers, without a reason.
  r = setStatus(paidInFull, kDelivered, f.signIn(w, jobs::kTechnician));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.data().value(QStringLiteral("delivery_exception")).isNull());
  EXPECT_FALSE(r.data().value(QStringLiteral("invoice_has_balance")).toBool());
  EXPECT_EQ(text(r.data(), "invoice_remaining"), QStringLiteral("0.00"));
  EXPECT_EQ(text(r.data(), "delivery_date"), today);
}

// Concurrent requests on one order either succeed or are refused cleanly. One technician change
// wins, and after racing part changes and deletion the stock equals what the standing lines took.
TEST_F(Orders, ParallelChangesOfOneOrderKeepTheLedgerWhole) {
  // Technicians edited by several screens that saw the same assignment: one change wins.
  std::vector<qint64> staff;
  for (const char* name : {"سامر", "عادل", "رامي", "ماهر"})
    staff.push_back(addEmployee(QString::fromUtf8(name)));
  const qint64 id = idOf(open());
  std::vector<int> statuses(staff.size());
  std::vector<std::thread> threads;
  // All four threads expect the empty set. The first to commit changes it, so the other three
  // become stale.
  for (size_t i = 0; i < staff.size(); ++i) {
    threads.emplace_back([&, i] {
      statuses[i] = c.put(path("/maintenance-orders/", id, "/employees"),
                          {{QStringLiteral("employee_ids"), QJsonArray{staff[i]}},
                           {QStringLiteral("expected_employee_ids"), QJsonArray{}}},
                          token)
                        .status;
    });
  }
  for (auto& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  // count returns a signed difference type, so the expected value is cast to match.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), static_cast<long>(staff.size()) - 1);
  EXPECT_EQ(read(id).value(QStringLiteral("employees")).toArray().size(), 1);

  // Parts added and taken off while the order is deleted: whatever wins, the stock matches the lines.
  const qint64 product = addProduct(QStringLiteral("فلتر"), 100, 20000);
  // Three lines of 2 take 6 of the 20 units, leaving 14 before the race.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(c.post(path("/maintenance-orders/", id, "/products"),
                     {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 2}}, token)
                  .status,
              200);
  }
  const QJsonArray lines = read(id).value(QStringLiteral("products")).toArray();
  // Unlike the per-slot vectors above, `answered` is shared by push_back from every thread, so the
  // mutex guards it.
  std::mutex guard;
  std::vector<int> answered;
  const auto note = [&](const ApiReply& r) {
    const std::lock_guard<std::mutex> lock(guard);
    answered.push_back(r.status);
  };
  // For each existing line, one thread removes it and another adds a new 1-unit line. One more
  // thread deletes the order, giving seven racing requests.
  for (const auto& line : lines) {
    // The line is captured by value because the loop variable changes before the thread runs.
    threads.emplace_back([&, line] { note(c.del(path("/order-products/", idOf(line.toObject())), token)); });
    threads.emplace_back([&] {
      note(c.post(path("/maintenance-orders/", id, "/products"),
                  {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), 1}}, token));
    });
  }
  threads.emplace_back([&] { note(c.del(path("/maintenance-orders/", id), token)); });
  for (auto& t : threads) t.join();
  // Each request either went through or was refused for a reason (the order gone, or locked by
  // another); none failed on a lock taken out of order.
  for (const int status : answered) EXPECT_TRUE(status == 200 || status == 404 || status == 409) << status;
  // Sums the quantities of lines neither removed nor on a deleted order. If the deletion won,
  // nothing stands and the stock must be back at 20.
  const auto standing = f.db().selectOne(QStringLiteral(
      "SELECT CAST(COALESCE(SUM(l.quantity_milli), 0) AS BIGINT) AS q FROM order_products l JOIN "
      "maintenance_orders o ON o.id = l.order_id WHERE l.removed_at IS NULL AND o.deleted_at IS NULL"));
  ASSERT_TRUE(standing);
  // Stock = 20000 milli minus what stands. For example, three standing 2-unit lines give 20000 -
  // 6000, which reads "14".
  EXPECT_EQ(stock(product), Quantity(20000 - standing->integer(QStringLiteral("q"))).toText());
}

}  // namespace
