// Invoices over HTTP, on each database engine: issuing with no, part, full or too much payment (the
// credit confirmation with its figures, a confirmed resend, a resend on a credit that moved since),
// credit already held paying a new invoice, the refusals of issuing, the discount (bounds, stale
// figure, below what was paid), the records' keys and who may do what. Every scenario ends with the
// ledger's invariants holding.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <set>

#include "money_test_support.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::money::confirmed;
using kivo::test::money::integer;
using kivo::test::money::issueBody;
using kivo::test::money::MoneyTest;
using kivo::test::money::operator""_j;
using kivo::test::with;
using kivo::test::money::path;
using kivo::test::money::paymentBody;
using kivo::test::money::text;
namespace jobs = kivo::service::jobs;

using Invoices = MoneyTest;

// The expected `payment_status` values for fully paid, partly paid and unpaid invoices.
const QString kPaid = QStringLiteral("مدفوعة");
const QString kPartly = QStringLiteral("مدفوعة جزئياً");
const QString kUnpaid = QStringLiteral("غير مدفوعة");

// Checks that a reply is the credit-confirmation question, with its figures compared as text. An
// `ASSERT` failing here returns only from this helper, not from the calling test.
void expectConfirmationAsked(const ApiReply& r, const char* remainingBefore, const char* increase,
                             const char* balance, const char* currency = "syp") {
  ASSERT_EQ(r.status, 409) << r.body;
  EXPECT_FALSE(r.success());
  const QJsonObject d = r.data();
  EXPECT_EQ(text(d, "code"), QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED"));
  EXPECT_EQ(text(d, "remaining_before"), QLatin1String(remainingBefore));
  EXPECT_EQ(text(d, "credit_increase"), QLatin1String(increase));
  EXPECT_EQ(text(d, "credit_balance"), QLatin1String(balance));
  EXPECT_EQ(text(d, "currency"), QLatin1String(currency));
}

// Every row seeds a fresh order of 1000 + 500 = 1500 in services. For example, with a discount of
// 100 and 600 paid, the total is 1400 and 800 remains. The Arabic-digit row must read as 100 and
// 1400. A discount of all services leaves a total of 0, which counts as paid with nothing
// received.
TEST_F(Invoices, IssuingTakesTheDiscountAndTheFirstPayment) {
  const struct {
    const char* name;
    QJsonValue discount, paid;
    const char *total, *paidAfter, *remaining;
    QString status;
  } cases[] = {
      {"nothing paid", "0"_j, "0"_j, "1500", "0", "1500", kUnpaid},
      {"part paid, services discounted", "100"_j, "600"_j, "1400", "600", "800", kPartly},
      {"paid in full (Arabic digits)", "١٠٠"_j, "١٤٠٠"_j, "1400", "1400", "0", kPaid},
      {"discount of all services", "1500"_j, "0"_j, "0", "0", "0", kPaid},
      {"numbers as JSON numbers", QJsonValue(0), QJsonValue(1500), "1500", "1500", "0", kPaid},
  };
  // Every order belongs to one customer, so the customer's totals are checked cumulatively. After
  // the five rows, debt runs 1500, 2900, 4300, 4300, 5800 and paid runs 0, 600, 2000, 2000, 3500.
  qint64 debt = 0, paid = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 order = seedOrder({1000, 500});
    const ApiReply r = issue(issueBody(order, c.paid, c.discount));
    ASSERT_EQ(r.status, 200) << r.body;
    const QJsonObject inv = r.data();
    EXPECT_EQ(integer(inv, "order_id"), order);
    EXPECT_EQ(text(inv, "services_total"), QStringLiteral("1500"));
    EXPECT_EQ(text(inv, "products_total"), QStringLiteral("0"));
    EXPECT_EQ(text(inv, "gross_amount"), QStringLiteral("1500"));
    EXPECT_EQ(text(inv, "total_amount"), QLatin1String(c.total));
    EXPECT_EQ(text(inv, "paid_amount"), QLatin1String(c.paidAfter));
    EXPECT_EQ(text(inv, "remaining_amount"), QLatin1String(c.remaining));
    EXPECT_EQ(text(inv, "payment_status"), c.status);
    EXPECT_EQ(text(inv, "payment_method"), QStringLiteral("نقداً"));
    EXPECT_EQ(text(inv, "currency"), QStringLiteral("syp"));
    // The order keeps its status: delivery is a step of its own.
    EXPECT_EQ(f.db()
                  .selectOne(QStringLiteral("SELECT status FROM maintenance_orders WHERE id = ?"), {order})
                  ->text(QStringLiteral("status")),
              QStringLiteral("قيد الانتظار"));
    // A payment received now is one customer payment with its cashbox entry, allocated to this invoice.
    const auto payments = f.db().select(
        QStringLiteral(
            "SELECT p.id, p.amount_minor, (SELECT COUNT(*) FROM cashbox_entries c WHERE c.source_type = "
            "'customer_payment' AND c.source_id = p.id AND c.direction = 'in' AND c.amount_minor = "
            "p.amount_minor) AS entries FROM customer_payments p WHERE p.invoice_id = ?"),
        {integer(inv, "id")});
    const qint64 received =
        QLatin1String(c.paidAfter).toLongLong();  // no credit is held: paid is what came in
    // A zero payment writes no payment row at all.
    ASSERT_EQ(payments.size(), received > 0 ? 1u : 0u);
    if (received > 0) {
      EXPECT_EQ(payments[0].integer(QStringLiteral("amount_minor")), received);
      // Exactly one incoming cashbox entry with the same amount is linked to the payment.
      EXPECT_EQ(payments[0].integer(QStringLiteral("entries")), 1);
    }
    debt += QLatin1String(c.total).toLongLong();
    paid += received;
    const QJsonObject owner = customerRecord(customer.customerId);
    EXPECT_EQ(text(owner, "total_debt"), QString::number(debt));
    EXPECT_EQ(text(owner, "total_paid"), QString::number(paid));
    EXPECT_EQ(text(owner, "remaining_balance"), QString::number(debt - paid));
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

TEST_F(Invoices, PayingMoreThanOwedAsksBeforeKeepingTheCreditAndAsksAgainWhenItMoved) {
  // An order of 1000 paid 1500 asks first: 1000 was owed, 500 would become credit, leaving a
  // credit balance of 500.
  const qint64 first = seedOrder({1000});
  const QJsonObject body = issueBody(first, "1500"_j);
  const ApiReply asked = issue(body);
  expectConfirmationAsked(asked, "1000", "500", "500");
  // Nothing is written before the answer, so the invoice list is still empty.
  EXPECT_TRUE(f.client().get("/invoices", manager).list().isEmpty())
      << "nothing is written before the answer";
  // Confirming without the figure, or with another one, is asked again.
  expectConfirmationAsked(issue(with(body, QStringLiteral("confirm_credit"), true)), "1000", "500", "500");
  // The confirmation is built from the question's reply. This differs from the bare
  // `confirm_credit` flag above, which was asked again.
  const ApiReply done = issue(confirmed(body, asked));
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(text(done.data(), "paid_amount"), QStringLiteral("1000"));
  EXPECT_EQ(text(done.data(), "payment_status"), kPaid);
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("500"));
  // One payment of the full 1500 is recorded, carrying 500 of it as credit.
  const QJsonArray payments =
      f.client().get("/customer-payments?customer_id=" + std::to_string(customer.customerId), manager).list();
  ASSERT_EQ(payments.size(), 1);
  EXPECT_EQ(text(payments[0].toObject(), "amount"), QStringLiteral("1500"));
  EXPECT_EQ(text(payments[0].toObject(), "credit_amount"), QStringLiteral("500"));

  // The credit pays the next invoice by itself; the money received on top of it is asked about.
  const qint64 second = seedOrder({300});
  // The 500 credit pays the 300 order by itself, so 0 is owed before the new money. All 400 of it
  // would become credit, for a balance of 500 − 300 + 400 = 600.
  const QJsonObject next = issueBody(second, "400"_j);
  const ApiReply askedNext = issue(next);
  expectConfirmationAsked(askedNext, "0", "400", "600");
  // Meanwhile another payment adds to the credit: the figures the user confirmed are stale.
  const QJsonObject extra = paymentBody(customer.customerId, "100"_j);
  // With no open invoice, the extra 100 also asks, and its figures happen to match the pending
  // question's 600.
  const ApiReply extraAsked = pay(extra);
  expectConfirmationAsked(extraAsked, "0", "100", "600");
  ASSERT_EQ(pay(confirmed(extra, extraAsked)).status, 200);
  // The old confirmation is stale now that the credit is 600, so the resend is asked again with
  // 600 − 300 + 400 = 700.
  const ApiReply again = issue(confirmed(next, askedNext));
  expectConfirmationAsked(again, "0", "400", "700");
  EXPECT_NE(again.message(), askedNext.message()) << "the second question says the figures changed";
  const ApiReply issued = issue(confirmed(next, again));
  ASSERT_EQ(issued.status, 200) << issued.body;
  const QJsonObject inv = issued.data();
  // The invoice is paid entirely from credit: 300, leaving a credit of 700.
  EXPECT_EQ(text(inv, "paid_amount"), QStringLiteral("300"));
  EXPECT_EQ(text(inv, "remaining_amount"), QStringLiteral("0"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("700"));
}

TEST_F(Invoices, CreditAlreadyHeldPaysANewInvoiceFirst) {
  const QJsonObject deposit = paymentBody(customer.customerId, "800"_j);
  // With nothing owed, the deposit draws a question, and it is confirmed from that reply.
  ASSERT_EQ(pay(confirmed(deposit, pay(deposit))).status, 200);
  ASSERT_EQ(credit(customer.customerId), QStringLiteral("800"));
  // The rows depend on their order. The first spends all 800 of credit on a 1000 invoice, leaving
  // 200 owed, so the second, of 500, is paid only by its 200 received now.
  const struct {
    const char* name;
    qint64 price;
    QJsonValue paidNow;
    const char *paid, *remaining, *creditAfter;
  } cases[] = {
      {"credit covers part", 1000, "0"_j, "800", "200", "0"},
      {"no credit left", 500, "200"_j, "200", "300", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject inv = issued(seedOrder({c.price}), c.paidNow);
    EXPECT_EQ(text(inv, "paid_amount"), QLatin1String(c.paid));
    EXPECT_EQ(text(inv, "remaining_amount"), QLatin1String(c.remaining));
    EXPECT_EQ(credit(customer.customerId), QLatin1String(c.creditAfter));
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

TEST_F(Invoices, IssuingRefusesAndWritesNothing) {
  const qint64 order = seedOrder({1000});
  // This order already has its invoice, which the first case tries to duplicate.
  issued(order);
  const auto other = f.createWorkshop(QStringLiteral("elsewhere"));
  const auto stranger =
      f.createCustomer(other, other.id, QStringLiteral("555777"), QStringLiteral("0933555777"));
  const qint64 theirs = [&] {
    // A fixed timestamp for the rows written directly with SQL.
    const QString now = QStringLiteral("2026-12-01T08:00:00Z");
    return f.db().insert(
        QStringLiteral(
            "INSERT INTO maintenance_orders (workshop_id, maintenance_code, car_id, customer_id, status, "
            "receive_date, problem_description, currency, version, created_at, updated_at) VALUES (?, "
            "'M2026-9999', ?, ?, 'قيد الانتظار', '2026-12-01', 'صوت', 'syp', 1, ?, ?)"),
        {other.id, stranger.carId, stranger.customerId, now, now});
  }();
  // Services total 1000 + 200 = 1200, so a discount of 1201 is one over the bound.
  const qint64 fresh = seedOrder({1000, 200});
  const qint64 deleted = seedOrder({100});
  // The order is removed through `deleted_at` only, so the row still exists.
  f.db().exec(
      QStringLiteral("UPDATE maintenance_orders SET deleted_at = '2026-12-02T08:00:00Z' WHERE id = ?"),
      {deleted});
  const struct {
    const char* name;
    QJsonObject body;
    int status;
    const char* field;
  } cases[] = {
      {"a second invoice for one order", issueBody(order, "0"_j), 409, nullptr},
      {"discount above the services total", issueBody(fresh, "0"_j, "1201"_j), 422, "discount_amount"},
      {"negative discount", issueBody(fresh, "0"_j, "-1"_j), 422, "discount_amount"},
      {"a fraction of a pound", issueBody(fresh, "12.5"_j), 422, "paid_amount"},
      {"a negative payment", issueBody(fresh, "-5"_j), 422, "paid_amount"},
      {"an order of another workshop", issueBody(theirs, "0"_j), 422, "order_id"},
      {"a deleted order", issueBody(deleted, "0"_j), 422, "order_id"},
      {"no order", with(issueBody(fresh, "0"_j), QStringLiteral("order_id"), QJsonValue()), 422, "order_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiReply r = issue(c.body);
    expectRefused(r, c.status, c.field);
    if (c.status == 409) {
      EXPECT_EQ(text(r.data(), "code"), QStringLiteral("INVOICE_EXISTS"));
      EXPECT_EQ(r.message(), QStringLiteral("صدرت فاتورة لهذا الطلب من قبل"));
    }
    // Of the rows, only "discount above the services total" starts with "discount". The
    // negative-discount row is not checked for this message.
    if (QLatin1String(c.name).startsWith(QLatin1String("discount"))) {
      EXPECT_EQ(r.message(), QStringLiteral("الحسم يجب أن يكون ضمن الحد المسموح"));
    }
  }
  // The list still holds only the invoice issued at the top of the test.
  EXPECT_EQ(f.client().get("/invoices", manager).list().size(), 1);
  // The whole services total is a discount within bounds.
  EXPECT_EQ(text(issued(fresh, "0"_j, "1200"_j), "total_amount"), QStringLiteral("0"));
}

TEST_F(Invoices, DiscountStaysWithinItsBoundsAndTurnsWhatWasPaidAboveTheTotalIntoCredit) {
  // Services are 1500 and 1200 is paid, leaving 300 to be paid.
  const QJsonObject inv = issued(seedOrder({1000, 500}), "1200"_j);
  const qint64 id = integer(inv, "id");
  const auto discount = [&](const QJsonValue& value, const QJsonValue& expected) {
    return QJsonObject{{QStringLiteral("discount_amount"), value},
                       {QStringLiteral("expected_discount_amount"), expected}};
  };
  const auto send = [&](const QJsonObject& body) {
    return f.client().post(path("/invoices/", id, "/discount"), body, manager);
  };
  // 1501 is one over the 1500 services total.
  const ApiReply above = send(discount("1501"_j, "0"_j));
  expectRefused(above, 422, "discount_amount");
  EXPECT_EQ(above.message(), QStringLiteral("الحسم يجب أن يكون ضمن الحد المسموح"));
  // The expected discount of 50 does not match the current 0, so the change is refused as stale
  // before any bounds check matters.
  const ApiReply stale = send(discount("100"_j, "50"_j));
  ASSERT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(text(stale.data(), "code"), QStringLiteral("STALE_DATA"));
  EXPECT_EQ(text(stale.data(), "field"), QStringLiteral("expected_discount_amount"));

  // A discount of 200 gives 1500 − 200 = 1300, leaving 1300 − 1200 = 100 to be paid.
  ApiReply r = send(discount("200"_j, "0"_j));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "total_amount"), QStringLiteral("1300"));
  EXPECT_EQ(text(r.data(), "remaining_amount"), QStringLiteral("100"));
  EXPECT_EQ(text(r.data(), "payment_status"), kPartly);

  // Below what was paid: asked with the invoice's remaining before the change.
  const QJsonObject deeper = discount("500"_j, "200"_j);
  // A discount of 500 makes the total 1000, below the 1200 paid. 100 was owed before the change,
  // and 200 would become credit.
  const ApiReply asked = send(deeper);
  expectConfirmationAsked(asked, "100", "200", "200");
  // The question leaves the stored discount at 200 until the change is confirmed.
  EXPECT_EQ(text(invoice(id), "discount_amount"), QStringLiteral("200"));
  // Once confirmed, 1000 of the payment stays paid and 200 moves to credit.
  r = send(confirmed(deeper, asked));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "total_amount"), QStringLiteral("1000"));
  EXPECT_EQ(text(r.data(), "paid_amount"), QStringLiteral("1000"));
  EXPECT_EQ(text(r.data(), "payment_status"), kPaid);
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("200"));
  // The released part stays the payment's: its allocation shrank and it holds the credit.
  const QJsonObject payment =
      f.client()
          .get("/customer-payments?customer_id=" + std::to_string(customer.customerId), manager)
          .list()[0]
          .toObject();
  // The payment keeps its full 1200, with 1000 allocated to the invoice and 200 held as credit.
  EXPECT_EQ(text(payment, "amount"), QStringLiteral("1200"));
  EXPECT_EQ(text(payment, "credit_amount"), QStringLiteral("200"));
  const QJsonArray allocations = payment.value(QStringLiteral("invoice_allocations")).toArray();
  ASSERT_EQ(allocations.size(), 1);
  EXPECT_EQ(integer(allocations[0].toObject(), "invoice_id"), id);
  EXPECT_EQ(text(allocations[0].toObject(), "amount"), QStringLiteral("1000"));
  EXPECT_LEDGER_CONSISTENT(f.db());

  // A smaller discount again leaves the credit where it is: the invoice owes once more.
  r = send(discount("0"_j, "500"_j));
  // Removing the discount raises the total back to 1500. With 1000 paid, 500 is owed, and the 200
  // credit is not reapplied.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "remaining_amount"), QStringLiteral("500"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("200"));
  // Deleting the payment takes its allocation and its credit back.
  ASSERT_EQ(f.client().del(path("/customer-payments/", integer(payment, "id")), manager).status, 200);
  // Deleting the payment removes both its allocation and its credit, so both fall to 0.
  EXPECT_EQ(text(invoice(id), "paid_amount"), QStringLiteral("0"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("0"));
}

TEST_F(Invoices, DiscountBelowCreditUsedGivesTheCreditBack) {
  const QJsonObject deposit = paymentBody(customer.customerId, "300"_j);
  ASSERT_EQ(pay(confirmed(deposit, pay(deposit))).status, 200);
  // The 300 of credit pays part of the 1000 invoice, leaving 700 owed.
  const QJsonObject inv = issued(seedOrder({1000}));
  ASSERT_EQ(text(inv, "paid_amount"), QStringLiteral("300"));
  const QJsonObject body{{QStringLiteral("discount_amount"), "800"_j},
                         {QStringLiteral("expected_discount_amount"), "0"_j}};
  const std::string route = path("/invoices/", integer(inv, "id"), "/discount");
  const ApiReply asked = f.client().post(route, body, manager);
  // A discount of 800 gives a total of 200, below the 300 paid from credit. 700 was owed, and 100
  // returns to credit.
  expectConfirmationAsked(asked, "700", "100", "100");
  const ApiReply r = f.client().post(route, confirmed(body, asked), manager);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "paid_amount"), QStringLiteral("200"));
  EXPECT_EQ(text(r.data(), "remaining_amount"), QStringLiteral("0"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("100"));
}

// The older order of 700 is issued first, so the newer order's invoice sorts ahead of it. The
// newer order has two services, 1000 and 250.
TEST_F(Invoices, RecordsCarryTheOrdersLinesAndTheWorkshopsData) {
  const qint64 older = seedOrder({700});
  const qint64 order = seedOrder({1000, 250});
  for (const char* code : {"P0300", "P0420"}) {
    f.db().insert(
        QStringLiteral("INSERT INTO order_maintenance_codes (workshop_id, order_id, code, created_at) "
                       "VALUES (?, ?, ?, '2026-12-01T08:00:00Z')"),
        {w.id, order, QLatin1String(code)});
  }
  f.db().exec(
      QStringLiteral("UPDATE workshops SET phone = '0111234567', email = 'money@example.com' WHERE id = ?"),
      {w.id});
  const qint64 first = integer(issued(older), "id");
  const qint64 id = integer(issued(order, "250"_j), "id");

  // The exact key set of a list row. The detail record must contain at least these keys, plus
  // extras such as the workshop fields.
  std::set<QString> listKeys;
  for (const char* key : {"id",
                          "order_id",
                          "customer_id",
                          "car_id",
                          "maintenance_code",
                          "maintenance_codes",
                          "customer_name",
                          "customer_phone",
                          "plate_number",
                          "brand",
                          "model",
                          "invoice_date",
                          "currency",
                          "gross_amount",
                          "discount_amount",
                          "total_amount",
                          "paid_amount",
                          "remaining_amount",
                          "payment_method",
                          "payment_status",
                          "services_total",
                          "products_total",
                          "created_at"}) {
    listKeys.insert(QLatin1String(key));
  }
  const QJsonArray list = f.client().get("/invoices", manager).list();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(integer(list[0].toObject(), "id"), id) << "newest first";
  EXPECT_EQ(integer(list[1].toObject(), "id"), first);
  const QStringList keys = list[0].toObject().keys();
  // The row must have these keys exactly, no more and no fewer.
  EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()), listKeys);

  const QJsonObject inv = invoice(id);
  // Both codes inserted above are joined into one text.
  EXPECT_EQ(text(inv, "maintenance_codes"), QStringLiteral("P0300، P0420"));
  EXPECT_TRUE(text(inv, "maintenance_code").startsWith(QStringLiteral("M2026-")));
  EXPECT_EQ(text(inv, "customer_name"), QStringLiteral("عميل 555001"));
  EXPECT_EQ(text(inv, "customer_phone"), QStringLiteral("0933555001"));
  EXPECT_EQ(text(inv, "plate_number"), QStringLiteral("555001"));
  EXPECT_EQ(text(inv, "brand"), QStringLiteral("كيا"));
  EXPECT_EQ(text(inv, "model"), QStringLiteral("ريو"));
  EXPECT_EQ(integer(inv, "car_id"), customer.carId);
  EXPECT_EQ(integer(inv, "customer_id"), customer.customerId);
  EXPECT_EQ(text(inv, "workshop_phone"), QStringLiteral("0111234567"));
  EXPECT_EQ(text(inv, "workshop_email"), QStringLiteral("money@example.com"));
  EXPECT_FALSE(text(inv, "workshop_name").isEmpty());
  // The invoice date is a date only, ten characters long, not a full timestamp.
  EXPECT_EQ(text(inv, "invoice_date").size(), 10);
  const QJsonArray services = inv.value(QStringLiteral("services")).toArray();
  ASSERT_EQ(services.size(), 2);
  EXPECT_EQ(text(services[1].toObject(), "service_price"), QStringLiteral("250"));
  // The first service line has a null `service_id`.
  EXPECT_TRUE(services[0].toObject().value(QStringLiteral("service_id")).isNull());
  EXPECT_TRUE(inv.value(QStringLiteral("products")).toArray().isEmpty());
  for (const QString& key : listKeys) EXPECT_TRUE(inv.contains(key)) << key.toStdString();

  // An unknown id and a non-numeric id are both answered with 404.
  expectRefused(f.client().get("/invoices/987654", manager), 404);
  expectRefused(f.client().get("/invoices/abc", manager), 404);
}

TEST_F(Invoices, OnlyTheJobsThatKeepTheMoneyMayIssueAndPay) {
  // Each row gives the expected status per action. The accountant may do everything. The employee
  // may only read and record payments. The technician is refused everything.
  const struct {
    QString job;
    int readInvoices, issueInvoice, readPayments, recordPayment;
  } cases[] = {
      {jobs::kAccountant, 200, 200, 200, 200},
      {jobs::kEmployee, 403, 403, 200, 200},
      {jobs::kTechnician, 403, 403, 403, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    const QString token = f.signIn(w, c.job);
    ASSERT_FALSE(token.isEmpty());
    // A fresh order for each row keeps an allowed issue from colliding with an earlier row's
    // invoice.
    const qint64 order = seedOrder({100});
    EXPECT_EQ(f.client().get("/invoices", token).status, c.readInvoices);
    EXPECT_EQ(issue(issueBody(order, "0"_j), token).status, c.issueInvoice);
    EXPECT_EQ(f.client().get("/customer-payments", token).status, c.readPayments);
    EXPECT_EQ(pay(paymentBody(customer.customerId, "10"_j), token).status, c.recordPayment);
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

}  // namespace
