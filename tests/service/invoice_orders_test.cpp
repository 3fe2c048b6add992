// Invoices and maintenance orders together over HTTP, on each database engine: lines added to an
// invoiced order bring the invoice's figures along, the order shows its invoice's balance, a delivery
// with a balance needs the manager and a reason, and an invoiced order is neither emptied nor deleted.
// Every scenario ends with the ledger's invariants holding.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>

#include "money_test_support.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::money::confirmed;
using kivo::test::money::integer;
using kivo::test::money::issueBody;
using kivo::test::money::MoneyTest;
using kivo::test::money::operator""_j;
using kivo::test::money::path;
using kivo::test::money::paymentBody;
using kivo::test::money::text;
namespace jobs = kivo::service::jobs;

// The status value that `deliver` sends to mark an order as delivered.
const QString kDelivered = QStringLiteral("تم التسليم");

// Builds on `MoneyTest`. `SetUp` adds one supplier and one product stocked at 10, bought at 100
// and sold at 200, so every part line in these tests costs 200 a unit: two parts add 400 and three
// add 600.
class InvoicedOrders : public MoneyTest {
 protected:
  void SetUp() override {
    MoneyTest::SetUp();
    // When the base setup did not start, the supplier and product are not created, and `product`
    // stays 0.
    if (!started) return;
    const ApiReply supplier = f.client().post("/suppliers",
                                              {{QStringLiteral("name"), QStringLiteral("مورد القطع")},
                                               {QStringLiteral("phone"), QStringLiteral("0933555090")}},
                                              manager);
    // An `ASSERT` in `SetUp` ends the setup at once, because the product below needs the
    // supplier's id.
    ASSERT_EQ(supplier.status, 200) << supplier.body;
    const ApiReply r = f.client().post("/products",
                                       {{QStringLiteral("name"), QStringLiteral("فلتر زيت")},
                                        {QStringLiteral("supplier_id"), integer(supplier.data(), "id")},
                                        {QStringLiteral("quantity"), 10},
                                        {QStringLiteral("purchase_price"), 100},
                                        {QStringLiteral("selling_price"), 200}},
                                       manager);
    ASSERT_EQ(r.status, 200) << r.body;
    // Kept for `addParts`, which always uses this one product.
    product = integer(r.data(), "id");
  }

  // An order opened through its own route, with a custom service of `price` and `parts` oil filters.
  qint64 openOrder(qint64 price, int parts) {
    // Failures are recorded with `EXPECT`, because gtest's `ASSERT` macros cannot be used in a
    // function that returns a value. The order is opened on the fixture customer's car, then gets
    // one custom service and, optionally, parts.
    const ApiReply r =
        f.client().post("/maintenance-orders",
                        {{QStringLiteral("car_id"), customer.carId},
                         {QStringLiteral("problem_description"), QStringLiteral("تغيير زيت وفحص")}},
                        manager);
    EXPECT_EQ(r.status, 200) << r.body;
    const qint64 id = integer(r.data(), "id");
    EXPECT_EQ(addService(id, price).status, 200);
    // A count of 0 skips the parts call, so the order holds only its service line.
    if (parts > 0) EXPECT_EQ(addParts(id, parts).status, 200);
    return id;
  }
  ApiReply addService(qint64 order, qint64 price) {
    // The price goes out as text: 1000 is sent as "1000". The line has a custom name rather than a
    // catalog service.
    return f.client().post(path("/maintenance-orders/", order, "/services"),
                           {{QStringLiteral("custom_name"), QStringLiteral("خدمة خاصة")},
                            {QStringLiteral("service_price"), QString::number(price)}},
                           manager);
  }
  ApiReply addParts(qint64 order, int quantity) {
    // Each unit is charged at the product's selling price of 200.
    return f.client().post(
        path("/maintenance-orders/", order, "/products"),
        {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), quantity}}, manager);
  }
  QJsonObject order(qint64 id) {
    const ApiReply r = f.client().get(path("/maintenance-orders/", id), manager);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }
  // A null `reason` leaves `delivery_exception_reason` out of the body. Any string that is not
  // null is sent, even an empty or padded one, so the server's own check on the reason is what
  // gets tested.
  ApiReply deliver(qint64 id, const QString& token, const QString& reason = {}) {
    QJsonObject body{{QStringLiteral("status"), kDelivered}};
    if (!reason.isNull()) body.insert(QStringLiteral("delivery_exception_reason"), reason);
    return f.client().put(path("/maintenance-orders/", id, "/status"), body, token);
  }

  // Set by `SetUp`, and 0 until then.
  qint64 product = 0;
};

TEST_F(InvoicedOrders, LinesAddedAfterTheInvoiceBringItsFiguresAlong) {
  const qint64 id = openOrder(1000, 2);  // 1000 + 2 × 200
  // Paying 1400 covers the 1000 service plus 400 of parts, so the invoice starts fully paid and
  // the order shows no balance.
  const QJsonObject inv = issued(id, "1400"_j);
  ASSERT_EQ(text(inv, "products_total"), QStringLiteral("400"));
  ASSERT_EQ(text(inv, "payment_status"), QStringLiteral("مدفوعة"));
  EXPECT_EQ(integer(order(id), "invoice_id"), integer(inv, "id"));
  EXPECT_FALSE(order(id).value(QStringLiteral("invoice_has_balance")).toBool());

  // Each step's figures are cumulative and depend on the steps before it. A 300 service raises
  // services from 1000 to 1300, giving a total of 1700 and 1700 − 1400 = 300 remaining. One part
  // raises products from 400 to 600, giving 1900 and 500 remaining. A code moves no money, so the
  // figures repeat.
  const struct {
    const char* name;
    std::function<ApiReply()> add;
    const char *services, *products, *total, *remaining;
  } steps[] = {
      {"a service", [&] { return addService(id, 300); }, "1300", "400", "1700", "300"},
      {"a part", [&] { return addParts(id, 1); }, "1300", "600", "1900", "500"},
      {"a code, no money",
       [&] {
         return f.client().post(path("/maintenance-orders/", id, "/codes"),
                                {{QStringLiteral("code"), "P0171"_j}}, manager);
       },
       "1300", "600", "1900", "500"},
  };
  // The rows run in declaration order, since each one's expected totals build on the one before.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const ApiReply added = s.add();
    ASSERT_EQ(added.status, 200) << added.body;
    const QJsonObject now = invoice(integer(inv, "id"));
    EXPECT_EQ(text(now, "services_total"), QLatin1String(s.services));
    EXPECT_EQ(text(now, "products_total"), QLatin1String(s.products));
    EXPECT_EQ(text(now, "total_amount"), QLatin1String(s.total));
    // The paid amount stays at 1400 through every step: new lines only raise what is owed, and the
    // invoice falls back to partly paid.
    EXPECT_EQ(text(now, "paid_amount"), QStringLiteral("1400"));
    EXPECT_EQ(text(now, "remaining_amount"), QLatin1String(s.remaining));
    EXPECT_EQ(text(now, "payment_status"), QStringLiteral("مدفوعة جزئياً"));
    const QJsonObject o = order(id);
    EXPECT_EQ(text(o, "invoice_remaining"), QLatin1String(s.remaining));
    EXPECT_TRUE(o.value(QStringLiteral("invoice_has_balance")).toBool());
    // The customer's remaining balance equals this invoice's remaining, because it is the
    // customer's only invoice here.
    EXPECT_EQ(text(customerRecord(customer.customerId), "remaining_balance"), QLatin1String(s.remaining));
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
  // The code added in the last step is reflected on the invoice record.
  EXPECT_EQ(text(invoice(integer(inv, "id")), "maintenance_codes"), QStringLiteral("P0171"));
  // Lines of an invoiced order stay; the order itself too.
  const QJsonObject o = order(id);
  // The first service line is the one `openOrder` added.
  const qint64 serviceLine = integer(o.value(QStringLiteral("services")).toArray()[0].toObject(), "id");
  // Both deletions are refused with 409, once for a line and once for the whole order.
  expectRefused(f.client().del(path("/order-services/", serviceLine), manager), 409);
  expectRefused(f.client().del(path("/maintenance-orders/", id), manager), 409);
  // The rest is paid like any other open invoice.
  ASSERT_EQ(pay(paymentBody(customer.customerId, "500"_j)).status, 200);
  EXPECT_EQ(text(invoice(integer(inv, "id")), "payment_status"), QStringLiteral("مدفوعة"));
}

TEST_F(InvoicedOrders, TheDiscountIsBoundedByTheServicesAlone) {
  const qint64 id = openOrder(300, 3);  // services 300, parts 600
  // A discount of 301 exceeds the 300 of services, even though the gross is 900: parts are not
  // discountable.
  const ApiReply r = issue(issueBody(id, "0"_j, "301"_j));
  expectRefused(r, 422, "discount_amount");
  EXPECT_EQ(r.message(), QStringLiteral("الحسم يجب أن يكون ضمن الحد المسموح"));
  // A discount equal to the whole services total is accepted: 900 gross − 300 = 600.
  const QJsonObject inv = issued(id, "0"_j, "300"_j);
  EXPECT_EQ(text(inv, "gross_amount"), QStringLiteral("900"));
  EXPECT_EQ(text(inv, "total_amount"), QStringLiteral("600"));
  // The three parts come back as one product line of quantity 3 × 200 = 600.
  const QJsonArray products = invoice(integer(inv, "id")).value(QStringLiteral("products")).toArray();
  ASSERT_EQ(products.size(), 1);
  EXPECT_EQ(text(products[0].toObject(), "quantity_used"), QStringLiteral("3"));
  EXPECT_EQ(text(products[0].toObject(), "unit_price"), QStringLiteral("200"));
  EXPECT_EQ(text(products[0].toObject(), "total_price"), QStringLiteral("600"));
}

TEST_F(InvoicedOrders, DeliveryWithABalanceNeedsTheManagerAndAReason) {
  const qint64 id = openOrder(1000, 0);
  const QString technician = f.signIn(w, jobs::kTechnician);
  // Before any invoice exists, delivery is refused with `INVOICE_REQUIRED`, even for the manager
  // with a reason.
  const ApiReply early = deliver(id, manager, QStringLiteral("العميل مسافر"));
  expectRefused(early, 409);
  EXPECT_EQ(text(early.data(), "code"), QStringLiteral("INVOICE_REQUIRED"));

  // Paying 600 of the 1000 leaves a balance of 400.
  const qint64 inv = integer(issued(id, "600"_j), "id");
  // With a balance outstanding, a technician is refused with 403 even when giving a reason.
  expectRefused(deliver(id, technician, QStringLiteral("العميل مسافر")), 403);
  // A short reason padded with spaces is refused with 422.
  expectRefused(deliver(id, manager, QStringLiteral(" قصير ")), 422);
  // The accepted delivery reports the exception with the open balance, 1000 − 600 = 400.
  const ApiReply done = deliver(id, manager, QStringLiteral("العميل مسافر وسيدفع لاحقاً"));
  ASSERT_EQ(done.status, 200) << done.body;
  const QJsonObject exception = done.data().value(QStringLiteral("delivery_exception")).toObject();
  EXPECT_EQ(text(exception, "remaining_amount"), QStringLiteral("400"));
  EXPECT_EQ(text(exception, "currency"), QStringLiteral("syp"));
  // Delivered: the lines are closed, the debt is not.
  expectRefused(addService(id, 100), 409);
  ASSERT_EQ(pay(paymentBody(customer.customerId, "400"_j)).status, 200);
  EXPECT_EQ(text(invoice(inv), "remaining_amount"), QStringLiteral("0"));
  EXPECT_FALSE(order(id).value(QStringLiteral("invoice_has_balance")).toBool());

  // Paid in full, any job that changes orders delivers without a reason.
  const qint64 paidOrder = openOrder(200, 0);
  // Paying 200 covers the 200 service, so there is no balance and the technician may deliver
  // without a reason.
  issued(paidOrder, "200"_j);
  EXPECT_EQ(deliver(paidOrder, technician).status, 200);
}

TEST_F(InvoicedOrders, OverpaidInvoiceOfAnOrderKeepsItsCreditThroughTheOrdersLines) {
  const qint64 id = openOrder(500, 0);
  // Paying 800 on a 500 invoice first draws a 409 question, which is then resent as confirmed. The
  // extra 800 − 500 = 300 becomes credit.
  const QJsonObject body = issueBody(id, "800"_j);
  const ApiReply asked = issue(body);
  ASSERT_EQ(asked.status, 409) << asked.body;
  ASSERT_EQ(issue(confirmed(body, asked)).status, 200);
  ASSERT_EQ(credit(customer.customerId), QStringLiteral("300"));
  // A line added later raises what is owed; the credit stays for the next invoice.
  ASSERT_EQ(addService(id, 200).status, 200);
  EXPECT_EQ(text(customerRecord(customer.customerId), "remaining_balance"), QStringLiteral("200"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("300"));
  // The next invoice of 250 is paid from the credit alone: paid 250 and credit 300 − 250 = 50.
  const QJsonObject next = issued(openOrder(250, 0));
  EXPECT_EQ(text(next, "paid_amount"), QStringLiteral("250"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("50"));
}

}  // namespace
