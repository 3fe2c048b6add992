// Maintenance orders, invoices and customer payments under parallel clients, over HTTP on each database
// engine, each thread with its own client: many payments on one customer with several open invoices
// (some turning a surplus into credit through the confirmation step, one backing out of it); a payment
// racing a discount change on one invoice; two technicians adding lines to an invoiced order while a
// payment is taken; a payment deleted and corrected at once; parallel technician assignments on one
// expected set. Every scenario ends with the figures read back agreeing with each other and with the
// ledger's invariants.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/crypto.h"
#include "core/money.h"
#include "domain/accounts.h"
#include "domain/job_access.h"
#include "ledger_checks.h"
#include "payroll_test_support.h"
#include "service_fixture.h"

namespace {

using kivo::service::Currency;
using kivo::service::Money;
using kivo::service::Quantity;
using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::SeededCustomer;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::payroll::integer;
using kivo::test::payroll::path;
using kivo::test::payroll::text;
using kivo::test::payroll::together;
namespace jobs = kivo::service::jobs;

// The code a 409 carries when a payment, invoice or discount change would leave a surplus as
// customer credit; confirming answers it.
const QString kConfirmation = QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED");
const QString kPaid = QStringLiteral("مدفوعة");
const QString kPartlyPaid = QStringLiteral("مدفوعة جزئياً");
const QString kUnpaid = QStringLiteral("غير مدفوعة");

QString code(const ApiReply& r) {
  return text(r.data(), "code");
}

// The status an invoice should show: nothing left (remaining 0 or below) is paid, otherwise partly
// paid if anything came in, else unpaid; e.g. total 10000 with 6000 paid is partly paid.
QString paymentStatusOf(qint64 total, qint64 paid) {
  if (total - paid <= 0) return kPaid;
  return paid > 0 ? kPartlyPaid : kUnpaid;
}

// What a sender ended with after the credit confirmation step.
struct Sent {
  // The last reply: the final answer when the loop ended, or the 409 itself when the sender did
  // not confirm.
  ApiReply reply;
  int asked = 0;  // how many times the service asked to confirm a surplus
};

using Sender = std::function<ApiReply(const QJsonObject&)>;

// A branch, its currency and a session of every job (two technicians).
struct Shop {
  // Filled by openShop, which sets the currency, the workshop and a session for each job.
  SeededWorkshop w;
  Currency currency = Currency::Syp;
  QString manager, accountant, technician, secondTechnician, employee;
};

class OrdersConcurrency : public ::testing::Test {
 protected:
  // Every test starts on a SYP branch; the dollar test opens a second shop of its own.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    started = true;
    c = f.client();
    openShop(shop, QStringLiteral("cedar"), Currency::Syp);
    ASSERT_FALSE(shop.manager.isEmpty());
  }

  // The ledger is checked only if the fixture started, since a failed start returns from SetUp
  // before started is set.
  void TearDown() override {
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  void openShop(Shop& s, const QString& slug, Currency currency) {
    s.currency = currency;
    s.w = f.createWorkshop(slug, kivo::service::currencyCode(currency));
    // The second technician is created directly through accounts with a random password, which is
    // handed to the fixture's secrets and then used to sign in by username and branch slug.
    const QString password = kivo::service::crypto::randomText(14);
    kivo::service::accounts::createStaffUser(
        f.db(), s.w.id,
        {QStringLiteral("فني ثان"), QStringLiteral("technician2"), password, jobs::kTechnician, s.w.id});
    f.secrets() << password;
    s.manager = f.signIn(s.w, jobs::kManager);
    s.accountant = f.signIn(s.w, jobs::kAccountant);
    s.technician = f.signIn(s.w, jobs::kTechnician);
    s.employee = f.signIn(s.w, jobs::kEmployee);
    s.secondTechnician = f.signIn(QStringLiteral("technician2"), password, s.w.slug);
  }

  // Reads a money key exactly (minor units) in the shop's currency; a key that does not read fails.
  qint64 minor(const Shop& s, const QJsonObject& o, const char* key) {
    // Parsing in the shop's currency keeps the check strict: a SYP amount with decimals fails
    // here.
    const auto m = Money::parse(o.value(QLatin1String(key)), s.currency);
    EXPECT_TRUE(m.has_value()) << key << " is not an amount: "
                               << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    // Zero after a failed read lets the caller continue past the recorded failure.
    return m ? m->minor() : 0;
  }

  // Minor units to request text, e.g. 1225 in USD is 12.25.
  QString amount(const Shop& s, qint64 minorUnits) { return Money(s.currency, minorUnits).toText(); }

  QJsonObject read(const std::string& route, const QString& token) {
    const ApiReply r = c.get(route, token);
    EXPECT_EQ(r.status, 200) << route << " " << r.body;
    return r.data();
  }

  qint64 created(const ApiReply& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return integer(r.data(), "id");
  }

  qint64 addService(const Shop& s, const QString& name, qint64 price) {
    return created(c.post("/services",
                          {{QStringLiteral("name"), name},
                           {QStringLiteral("description"), QString()},
                           {QStringLiteral("price"), amount(s, price)}},
                          s.manager));
  }

  qint64 addProduct(const Shop& s, const QString& name, const QString& stock, qint64 price) {
    // One supplier serves every product of a shop; a new one is created only when products are
    // added to another shop, so the dollar shop gets its own.
    if (supplier == 0 || supplierShop != s.w.id) {
      supplier = created(c.post("/suppliers",
                                {{QStringLiteral("name"), QStringLiteral("مورد القطع")},
                                 {QStringLiteral("phone"), QStringLiteral("0944555666")}},
                                s.manager));
      supplierShop = s.w.id;
    }
    // The purchase price is half the selling price by integer division, e.g. 1225 gives 612.
    return created(c.post("/products",
                          {{QStringLiteral("supplier_id"), supplier},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("category"), QStringLiteral("قطع")},
                           {QStringLiteral("quantity"), stock},
                           {QStringLiteral("purchase_price"), amount(s, price / 2)},
                           {QStringLiteral("selling_price"), amount(s, price)}},
                          s.manager));
  }

  QString stockOf(const Shop& s, qint64 productId) {
    const QJsonObject p = read(path("/products/", productId), s.manager);
    // Reading through Quantity and writing with toText makes the comparison independent of how
    // many decimals the service writes.
    const auto q = Quantity::parse(p.value(QStringLiteral("quantity")));
    EXPECT_TRUE(q.has_value()) << text(p, "quantity").toStdString();
    return q ? q->toText() : QString();
  }

  SeededCustomer newCustomer(const Shop& s) {
    // The counter keeps each customer's numbers apart: the first gets 500001 and 0944300001.
    ++customers;
    return f.createCustomer(s.w, s.w.id, QStringLiteral("%1").arg(500000 + customers),
                            QStringLiteral("0944%1").arg(300000 + customers));
  }

  qint64 openOrder(const Shop& s, qint64 carId, const QJsonArray& employeeIds = {}) {
    QJsonObject body{{QStringLiteral("car_id"), carId},
                     {QStringLiteral("receive_date"), QString()},
                     {QStringLiteral("problem_description"), QStringLiteral("صوت في المحرك عند التشغيل")},
                     {QStringLiteral("notes"), QString()}};
    // employee_ids is left out of the body when the list is empty.
    if (!employeeIds.isEmpty()) body.insert(QStringLiteral("employee_ids"), employeeIds);
    return created(c.post("/maintenance-orders", body, s.manager));
  }

  // Static and given the client explicitly, so each thread can call it with its own ApiClient.
  static ApiReply addServiceLine(const ApiClient& client, qint64 order, qint64 service,
                                 const QString& token) {
    return client.post(path("/maintenance-orders/", order, "/services"),
                       {{QStringLiteral("service_id"), service}}, token);
  }

  static ApiReply addProductLine(const ApiClient& client, qint64 order, qint64 product,
                                 const QString& quantity, const QString& token) {
    return client.post(path("/maintenance-orders/", order, "/products"),
                       {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), quantity}},
                       token);
  }

  // Sends `body`; while the service asks to confirm a surplus as credit, checks the figures it gives and,
  // when `confirm`, resends the body with them (asked again when the credit moved meanwhile).
  Sent confirming(const Shop& s, const Sender& send, const QJsonObject& body, bool confirm = true) {
    Sent out;
    QJsonObject payload = body;
    // At most 40 rounds: while other clients move the customer's credit, the confirmed figure goes
    // stale and the service asks again, so the loop can repeat, but not endlessly.
    for (int attempt = 0; attempt < 40; ++attempt) {
      out.reply = send(payload);
      // Anything other than the confirmation 409, success or any other error, is returned as it
      // stands.
      if (out.reply.status != 409 || code(out.reply) != kConfirmation) return out;
      ++out.asked;
      const QJsonObject figures = out.reply.data();
      EXPECT_EQ(text(figures, "currency"), kivo::service::currencyCode(s.currency)) << out.reply.body;
      // The figures must hang together: a positive increase, a balance that already includes that
      // increase, and a remaining amount before the request that is not negative.
      EXPECT_GT(minor(s, figures, "credit_increase"), 0) << out.reply.body;
      EXPECT_GE(minor(s, figures, "credit_balance"), minor(s, figures, "credit_increase")) << out.reply.body;
      EXPECT_GE(minor(s, figures, "remaining_before"), 0) << out.reply.body;
      // A sender that backs out stops at the first 409, which stays the reply.
      if (!confirm) return out;
      // Rebuilt from the original body each time, so only the latest credit_balance is sent as the
      // expected one.
      payload = body;
      payload.insert(QStringLiteral("confirm_credit"), true);
      payload.insert(QStringLiteral("expected_credit_balance"),
                     figures.value(QStringLiteral("credit_balance")));
    }
    ADD_FAILURE() << "the credit confirmation was asked for 40 times in a row";
    return out;
  }

  QJsonObject payment(const Shop& s, qint64 customer, qint64 amountMinor) {
    return {{QStringLiteral("customer_id"), customer},
            {QStringLiteral("payment_date"), QString()},
            {QStringLiteral("amount"), amount(s, amountMinor)},
            {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
            {QStringLiteral("notes"), QStringLiteral("دفعة على الحساب")}};
  }

  // Issues the order's invoice; its record.
  QJsonObject issue(const Shop& s, qint64 order, qint64 discount = 0, qint64 paid = 0) {
    const QJsonObject body{{QStringLiteral("order_id"), order},
                           {QStringLiteral("discount_amount"), amount(s, discount)},
                           {QStringLiteral("paid_amount"), amount(s, paid)},
                           {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
                           {QStringLiteral("payment_notes"), QString()}};
    // Issued by the accountant through confirming, so an invoice paid beyond its total is
    // confirmed automatically.
    const Sent sent = confirming(
        s, [&](const QJsonObject& b) { return c.post("/invoices", b, s.accountant); }, body);
    EXPECT_EQ(sent.reply.status, 200) << sent.reply.body;
    return sent.reply.data();
  }

  QJsonArray paymentsOf(const Shop& s, qint64 customer) {
    const ApiReply r = c.get("/customer-payments?customer_id=" + std::to_string(customer), s.manager);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.list();
  }

  // The cashbox's net (in − out, minor units) of the branch: only customer payments move it here.
  qint64 cashNet(const Shop& s) {
    // Sums amount_minor as +amount for direction in and −amount otherwise, e.g. a 6000 payment in
    // and its 6000 reversal give 0.
    qint64 net = 0;
    for (const auto& row : f.db().select(
             QStringLiteral("SELECT direction, amount_minor FROM cashbox_entries WHERE workshop_id = ?"),
             {s.w.id})) {
      const qint64 a = row.integer(QStringLiteral("amount_minor"));
      net += row.text(QStringLiteral("direction")) == u"in" ? a : -a;
    }
    return net;
  }

  // Checks a customer's invoices, payments and record against each other: each payment is its
  // allocations plus its credit; each invoice's paid is the sum of the allocations naming it, never
  // above its total; the customer's figures are the sums of the invoices and of the payments' credit
  // (no credit was used by these scenarios). Answers Σ payments.
  qint64 expectCustomerAdds(const Shop& s, qint64 customer, const std::vector<qint64>& invoices) {
    std::map<qint64, qint64> allocated;
    qint64 received = 0, credit = 0;
    for (const QJsonValue& v : paymentsOf(s, customer)) {
      const QJsonObject p = v.toObject();
      EXPECT_EQ(integer(p, "customer_id"), customer);
      EXPECT_EQ(text(p, "currency"), kivo::service::currencyCode(s.currency));
      qint64 spread = 0;
      // Every allocation must be positive; the sums per invoice are later compared with each
      // invoice's paid.
      for (const QJsonValue& a : p.value(QStringLiteral("invoice_allocations")).toArray()) {
        const qint64 share = minor(s, a.toObject(), "amount");
        EXPECT_GT(share, 0) << "payment " << integer(p, "id");
        allocated[integer(a.toObject(), "invoice_id")] += share;
        spread += share;
      }
      const qint64 paidIn = minor(s, p, "amount");
      // A payment of 6000 that put 4000 on invoices must carry 2000 credit.
      EXPECT_EQ(spread + minor(s, p, "credit_amount"), paidIn) << "payment " << integer(p, "id");
      received += paidIn;
      credit += minor(s, p, "credit_amount");
    }
    qint64 debt = 0, paid = 0;
    for (const qint64 id : invoices) {
      SCOPED_TRACE(id);
      const QJsonObject inv = read(path("/invoices/", id), s.manager);
      const qint64 total = minor(s, inv, "total_amount");
      const qint64 invPaid = minor(s, inv, "paid_amount");
      // total = gross − discount and gross = services + products, so the invoice's own figures
      // agree with each other.
      EXPECT_EQ(total, minor(s, inv, "gross_amount") - minor(s, inv, "discount_amount"));
      EXPECT_EQ(minor(s, inv, "gross_amount"),
                minor(s, inv, "services_total") + minor(s, inv, "products_total"));
      EXPECT_LE(invPaid, total) << "over-paid";
      EXPECT_EQ(invPaid, allocated[id]) << "paid is not the sum of the allocations";
      EXPECT_EQ(minor(s, inv, "remaining_amount"), total - invPaid);
      EXPECT_EQ(text(inv, "payment_status"), paymentStatusOf(total, invPaid));
      // Each checked invoice is removed, so whatever remains afterwards was allocated to invoices
      // outside the list.
      allocated.erase(id);
      debt += total;
      paid += invPaid;
    }
    EXPECT_TRUE(allocated.empty()) << "allocations to invoices of no concern here";
    // Money received equals what reached the invoices plus what became credit.
    EXPECT_EQ(received, paid + credit);
    const QJsonObject record = read(path("/customers/", customer), s.manager);
    // The customer record must match the invoices: debt is the sum of their totals and remaining
    // is debt − paid.
    EXPECT_EQ(minor(s, record, "total_debt"), debt);
    EXPECT_EQ(minor(s, record, "total_paid"), paid);
    EXPECT_EQ(minor(s, record, "remaining_balance"), debt - paid);
    EXPECT_EQ(minor(s, record, "credit_balance"), credit);
    return received;
  }

  ServiceFixture f;
  bool started = false;
  ApiClient c{"127.0.0.1", 0};
  Shop shop;
  // Customers made so far in the test, for unique numbers.
  int customers = 0;
  // The cached supplier id and the shop it belongs to; 0 means none yet.
  qint64 supplier = 0, supplierShop = 0;
};

TEST_F(OrdersConcurrency, ParallelPaymentsOnOneCustomerFillItsInvoicesOldestFirstThenCredit) {
  // Five open invoices of different sizes (55,000 owed) and eight clients paying 3 times each
  // (71,000 in all): the invoices fill up while the clients race, and the later payments overflow into
  // credit through the confirmation step, often asked again because another payment moved the credit.
  const SeededCustomer customer = newCustomer(shop);
  std::vector<qint64> invoices;
  const qint64 prices[] = {7000, 9000, 11000, 13000, 15000};
  for (const qint64 price : prices) {
    const qint64 service = addService(shop, QStringLiteral("خدمة %1").arg(price), price);
    const qint64 order = openOrder(shop, customer.carId);
    ASSERT_EQ(addServiceLine(c, order, service, shop.manager).status, 200);
    invoices.push_back(integer(issue(shop, order), "id"));
    ASSERT_GT(invoices.back(), 0);
  }
  const qint64 owed = 55000;
  // Amounts of 2000 to 4000 in steps of 500, picked by (3t + k) mod 5 for t 0..7 and k 0..2:
  // residues 0 to 3 occur five times and 4 four times, so the 24 payments sum to 48000 + 500 × 46
  // = 71000.
  const auto amountOf = [](int thread, int k) -> qint64 { return 2000 + 500 * ((thread * 3 + k) % 5); };
  qint64 sentTotal = 0;
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 3; ++k) sentTotal += amountOf(t, k);
  // The payments must exceed the 55000 owed, or no credit would arise.
  ASSERT_GT(sentTotal, owed);

  struct Landed {
    qint64 id, amount;
    int asked;
  };
  // Guards landed, which all eight paying threads append to.
  std::mutex lock;
  std::vector<Landed> landed;
  // The ninth client offers more than the customer owes and backs out when asked to confirm.
  together(9, [&](int t) {
    const ApiClient own = f.client();
    // Tokens rotate through manager, accountant and employee, so all three jobs take payments.
    const QString token = t % 3 == 0 ? shop.manager : t % 3 == 1 ? shop.accountant : shop.employee;
    const Sender send = [&](const QJsonObject& b) { return own.post("/customer-payments", b, token); };
    if (t == 8) {
      // 56000 is more than the whole debt, so credit is certain whenever it lands; with confirm
      // false the thread stops at the 409 and nothing is written.
      const Sent sent = confirming(shop, send, payment(shop, customer.customerId, owed + 1000), false);
      EXPECT_EQ(sent.reply.status, 409) << sent.reply.body;
      EXPECT_EQ(code(sent.reply), kConfirmation) << sent.reply.body;
      // The thread's results are gathered in landed, so the returned reply is empty.
      return ApiReply{};
    }
    for (int k = 0; k < 3; ++k) {
      const Sent sent = confirming(shop, send, payment(shop, customer.customerId, amountOf(t, k)));
      EXPECT_EQ(sent.reply.status, 200) << sent.reply.body;
      if (sent.reply.status != 200) continue;
      EXPECT_EQ(minor(shop, sent.reply.data(), "amount"), amountOf(t, k)) << sent.reply.body;
      const std::lock_guard guard(lock);
      landed.push_back({integer(sent.reply.data(), "id"), amountOf(t, k), sent.asked});
    }
    return ApiReply{};
  });
  // 8 threads × 3 payments; the ninth thread adds nothing.
  ASSERT_EQ(landed.size(), 24u);

  // Every payment answered is listed once with its amount, and nothing else is (the backed-out one wrote
  // nothing); a payment that kept credit was confirmed.
  std::map<qint64, QJsonObject> listed;
  for (const QJsonValue& v : paymentsOf(shop, customer.customerId))
    listed[integer(v.toObject(), "id")] = v.toObject();
  ASSERT_EQ(listed.size(), landed.size());
  for (const Landed& p : landed) {
    ASSERT_TRUE(listed.count(p.id)) << "payment " << p.id << " is missing";
    EXPECT_EQ(minor(shop, listed[p.id], "amount"), p.amount);
    // A payment that kept credit must have passed at least one confirmation round.
    if (minor(shop, listed[p.id], "credit_amount") > 0)
      EXPECT_GT(p.asked, 0) << "payment " << p.id << " kept credit without confirmation";
  }

  const qint64 received = expectCustomerAdds(shop, customer.customerId, invoices);
  // The 56000 offer is not counted: the payments and the cashbox both show exactly 71000.
  EXPECT_EQ(received, sentTotal);
  EXPECT_EQ(cashNet(shop), sentTotal);
  // More came in than was owed: every invoice is paid and the rest is credit.
  for (const qint64 id : invoices)
    EXPECT_EQ(minor(shop, read(path("/invoices/", id), shop.manager), "remaining_amount"), 0) << id;
  const QJsonObject record = read(path("/customers/", customer.customerId), shop.manager);
  // 71000 − 55000 = 16000 left as credit.
  EXPECT_EQ(minor(shop, record, "credit_balance"), sentTotal - owed);
  EXPECT_EQ(minor(shop, record, "remaining_balance"), 0);
}

TEST_F(OrdersConcurrency, PaymentsRacingEachOtherPayTheOldestInvoicesFirst) {
  // Less comes in than is owed: whatever the order the payments land in, each goes to the oldest open
  // invoice first, so the invoices end paid in order: paid ones, at most one partly paid, unpaid ones.
  const SeededCustomer customer = newCustomer(shop);
  const qint64 service = addService(shop, QStringLiteral("فحص شامل"), 10000);
  std::vector<qint64> invoices;
  for (int i = 0; i < 6; ++i) {
    const qint64 order = openOrder(shop, customer.carId);
    ASSERT_EQ(addServiceLine(c, order, service, shop.manager).status, 200);
    invoices.push_back(integer(issue(shop, order), "id"));
  }
  // together gives the replies indexed by thread, so replies[t] pairs with the amount thread t
  // sent.
  const auto replies = together(8, [&](int t) {
    const ApiClient own = f.client();
    return own.post("/customer-payments", payment(shop, customer.customerId, 3000 + 500 * (t % 3)),
                    t % 2 == 0 ? shop.manager : shop.accountant);
  });
  // 3000, 3500 or 4000 by t mod 3: three 3000s, three 3500s and two 4000s make 27500, below the
  // 60000 owed.
  qint64 sent = 0;
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(replies[static_cast<std::size_t>(t)].status, 200) << replies[static_cast<std::size_t>(t)].body;
    // Less than is owed comes in, so no payment spills into credit.
    EXPECT_EQ(minor(shop, replies[static_cast<std::size_t>(t)].data(), "credit_amount"), 0);
    sent += 3000 + 500 * (t % 3);
  }
  ASSERT_LT(sent, 60000);
  EXPECT_EQ(expectCustomerAdds(shop, customer.customerId, invoices), sent);
  // Sorted ids stand for the issue order, the oldest first.
  std::sort(invoices.begin(), invoices.end());
  qint64 left = sent;
  for (const qint64 id : invoices) {
    // With 27500 the first two invoices get 10000 each, the third 7500 and the rest 0.
    const qint64 expected = std::min<qint64>(left, 10000);
    EXPECT_EQ(minor(shop, read(path("/invoices/", id), shop.manager), "paid_amount"), expected)
        << "invoice " << id;
    left -= expected;
  }
}

TEST_F(OrdersConcurrency, APaymentRacingADiscountChangeEndsTheSameEitherWay) {
  // In dollars, so cents are carried through: the invoice is a 100.00 service and two pieces at 12.25.
  Shop usd;
  openShop(usd, QStringLiteral("pine"), Currency::Usd);
  const qint64 service = addService(usd, QStringLiteral("صيانة دورية"), 10000);
  const qint64 product = addProduct(usd, QStringLiteral("فلتر زيت"), QStringLiteral("1000"), 1225);
  // One service of 100.00 plus two filters of 12.25: 10000 + 2450 = 12450 cents.
  const qint64 gross = 10000 + 2450;
  struct Race {
    const char* what;
    qint64 issuedDiscount, pay, newDiscount;
    qint64 paid, credit;  // the invoice's paid and the customer's credit afterwards, whichever lands first
  };
  // With the discount raised to 20.00 the total is 10450, so paying 12450 leaves 2000 credit and
  // paying 11000 leaves 550; in the last race the total goes from 9450 to 11450, so the 9450 paid
  // leaves 2000 owing and no credit.
  const Race races[] = {
      {"the payment settles it all, the discount turns the excess into credit", 0, gross, 2000, gross - 2000,
       2000},
      {"the payment stays below the new total", 0, 5000, 2000, 5000, 0},
      {"the payment lies between the new and the old total", 0, 11000, 2000, gross - 2000,
       11000 - (gross - 2000)},
      {"a smaller discount raises the total above what was paid", 3000, gross - 3000, 1000, gross - 3000, 0},
  };
  for (const Race& race : races) {
    // Each race runs three times on a fresh customer and order, to meet different interleavings.
    for (int again = 0; again < 3; ++again) {
      SCOPED_TRACE(race.what);
      SCOPED_TRACE(again);
      const SeededCustomer customer = newCustomer(usd);
      const qint64 order = openOrder(usd, customer.carId);
      ASSERT_EQ(addServiceLine(c, order, service, usd.manager).status, 200);
      ASSERT_EQ(addProductLine(c, order, product, QStringLiteral("2"), usd.manager).status, 200);
      const QJsonObject invoice = issue(usd, order, race.issuedDiscount);
      const qint64 id = integer(invoice, "id");
      ASSERT_GT(id, 0);
      ASSERT_EQ(minor(usd, invoice, "gross_amount"), gross);
      // The change names the discount as issued; the racing payment does not touch the discount,
      // so the change still matches whichever lands first.
      const QJsonObject change{
          {QStringLiteral("discount_amount"), amount(usd, race.newDiscount)},
          {QStringLiteral("expected_discount_amount"), amount(usd, race.issuedDiscount)}};
      // Each thread writes only its own slot, so no lock is needed.
      std::vector<Sent> sent(2);
      together(2, [&](int i) {
        const ApiClient own = f.client();
        if (i == 0) {
          sent[0] = confirming(
              usd, [&](const QJsonObject& b) { return own.post("/customer-payments", b, usd.manager); },
              payment(usd, customer.customerId, race.pay));
        } else {
          sent[1] = confirming(
              usd,
              [&](const QJsonObject& b) {
                return own.post(path("/invoices/", id, "/discount"), b, usd.accountant);
              },
              change);
        }
        return ApiReply{};
      });
      ASSERT_EQ(sent[0].reply.status, 200) << sent[0].reply.body;
      ASSERT_EQ(sent[1].reply.status, 200) << sent[1].reply.body;
      // Credit appeared through exactly one confirmation, on whichever side found the excess.
      if (race.credit > 0) EXPECT_GE(sent[0].asked + sent[1].asked, 1);

      const QJsonObject now = read(path("/invoices/", id), usd.manager);
      // Whichever landed first, discount, total, paid and credit end as the race's row gives them.
      EXPECT_EQ(minor(usd, now, "discount_amount"), race.newDiscount);
      EXPECT_EQ(minor(usd, now, "total_amount"), gross - race.newDiscount);
      EXPECT_EQ(minor(usd, now, "paid_amount"), race.paid);
      expectCustomerAdds(usd, customer.customerId, {id});
      const QJsonObject record = read(path("/customers/", customer.customerId), usd.manager);
      EXPECT_EQ(minor(usd, record, "credit_balance"), race.credit);
      EXPECT_EQ(minor(usd, record, "remaining_balance"), gross - race.newDiscount - race.paid);
      const QJsonObject orderNow = read(path("/maintenance-orders/", order), usd.manager);
      EXPECT_EQ(integer(orderNow, "invoice_id"), id);
      // The order shows the same remaining as its invoice.
      EXPECT_EQ(minor(usd, orderNow, "invoice_remaining"), gross - race.newDiscount - race.paid);

      // A second change made on the figure shown before the first is stale, and changes nothing.
      const ApiReply stale =
          c.post(path("/invoices/", id, "/discount"),
                 {{QStringLiteral("discount_amount"), amount(usd, race.newDiscount + 100)},
                  {QStringLiteral("expected_discount_amount"), amount(usd, race.issuedDiscount)}},
                 usd.manager);
      // The expected figure is still the discount at issue, which no longer holds, so the service
      // answers 409 STALE_DATA on expected_discount_amount.
      EXPECT_EQ(stale.status, 409) << stale.body;
      EXPECT_EQ(code(stale), QStringLiteral("STALE_DATA")) << stale.body;
      EXPECT_EQ(text(stale.data(), "field"), QStringLiteral("expected_discount_amount")) << stale.body;
      // The whole invoice reads back exactly as before the stale request.
      EXPECT_EQ(read(path("/invoices/", id), usd.manager), now);
      EXPECT_LEDGER_CONSISTENT(f.db());
    }
  }
}

TEST_F(OrdersConcurrency, TwoTechniciansAddLinesToAnInvoicedOrderWhileAPaymentIsTaken) {
  const qint64 base = addService(shop, QStringLiteral("تشخيص"), 10000);
  const qint64 oil = addService(shop, QStringLiteral("تبديل زيت"), 3000);
  const qint64 brakes = addService(shop, QStringLiteral("فحص فرامل"), 2000);
  const qint64 filter = addProduct(shop, QStringLiteral("فلتر هواء"), QStringLiteral("50"), 1500);
  // Running expectation for the shared filter, whose stock carries over between rounds: 50 at the
  // start.
  Quantity filterStock = Quantity::units(50);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Three of the last piece: both technicians ask for two, so only one of them can have them.
    const qint64 scarce =
        addProduct(shop, QStringLiteral("حساس أكسجين %1").arg(round), QStringLiteral("3"), 4000);
    const SeededCustomer customer = newCustomer(shop);
    const qint64 order = openOrder(shop, customer.carId);
    ASSERT_EQ(addServiceLine(c, order, base, shop.manager).status, 200);
    // Issued with a 1000 discount before any technician adds lines, so the invoice has to follow
    // every line added afterwards.
    const qint64 invoice = integer(issue(shop, order, 1000), "id");
    ASSERT_GT(invoice, 0);

    struct Work {
      // Points at the shop's session, so the two work items run as different technicians.
      const QString* token;
      qint64 service;
      QString quantity;
    };
    const Work work[] = {{&shop.technician, oil, QStringLiteral("1.5")},
                         {&shop.secondTechnician, brakes, QStringLiteral("2")}};
    // One reply list per technician thread, so threads never share a vector.
    std::vector<std::vector<ApiReply>> lines(2);
    std::vector<ApiReply> scarceReplies(2);
    ApiReply paid;
    // Thread 2 takes a payment of 8000 while threads 0 and 1 each add their service four times, a
    // filter on passes 1 and 3 (1.5 or 2 of it), and two scarce pieces on pass 2.
    together(3, [&](int t) {
      const ApiClient own = f.client();
      if (t == 2) {
        paid = own.post("/customer-payments", payment(shop, customer.customerId, 8000), shop.accountant);
        return ApiReply{};
      }
      const Work& w = work[t];
      for (int k = 0; k < 4; ++k) {
        lines[t].push_back(addServiceLine(own, order, w.service, *w.token));
        if (k % 2 == 1) lines[t].push_back(addProductLine(own, order, filter, w.quantity, *w.token));
        if (k == 2) scarceReplies[t] = addProductLine(own, order, scarce, QStringLiteral("2"), *w.token);
      }
      return ApiReply{};
    });
    for (const auto& replies : lines)
      for (const ApiReply& r : replies) EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(paid.status, 200) << paid.body;
    // Exactly one technician got the scarce piece; the other was told the stock is short.
    int gotScarce = 0;
    for (const ApiReply& r : scarceReplies) {
      if (r.status == 200) {
        ++gotScarce;
      } else {
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(code(r), QStringLiteral("INSUFFICIENT_STOCK")) << r.body;
      }
    }
    // Stock was 3 and each asked for 2, so exactly one can succeed.
    EXPECT_EQ(gotScarce, 1);

    // No line lost: 1 + 4 + 4 services, 2 + 2 filters and one scarce piece; prices exact per line.
    const QJsonObject now = read(path("/maintenance-orders/", order), shop.manager);
    const QJsonArray services = now.value(QStringLiteral("services")).toArray();
    const QJsonArray products = now.value(QStringLiteral("products")).toArray();
    // 9 services, the base plus four from each technician; 5 products, two filters each and one
    // scarce line.
    EXPECT_EQ(services.size(), 9);
    EXPECT_EQ(products.size(), 5);
    qint64 servicesSum = 0, productsSum = 0;
    for (const QJsonValue& v : services) servicesSum += minor(shop, v.toObject(), "service_price");
    for (const QJsonValue& v : products) {
      const QJsonObject line = v.toObject();
      const auto used = Quantity::parse(line.value(QStringLiteral("quantity_used")));
      ASSERT_TRUE(used.has_value()) << text(line, "quantity_used").toStdString();
      // Each product line's total must equal Money::times on its own unit price and quantity, e.g.
      // 1500 × 1.5 = 2250.
      EXPECT_EQ(minor(shop, line, "total_price"),
                Money(shop.currency, minor(shop, line, "unit_price")).times(*used).minor());
      productsSum += minor(shop, line, "total_price");
    }
    EXPECT_EQ(servicesSum, 10000 + 4 * 3000 + 4 * 2000);
    // Filters 2 × 2250 + 2 × 3000 plus the scarce 4000 × 2 = 8000 make 18500; services make 30000.
    EXPECT_EQ(productsSum, 2 * 2250 + 2 * 3000 + 8000);
    EXPECT_EQ(minor(shop, now, "services_total"), servicesSum);
    EXPECT_EQ(minor(shop, now, "products_total"), productsSum);

    // The invoice followed every line (its discount kept), and the payment stayed whole.
    const QJsonObject inv = read(path("/invoices/", invoice), shop.manager);
    EXPECT_EQ(minor(shop, inv, "services_total"), servicesSum);
    EXPECT_EQ(minor(shop, inv, "products_total"), productsSum);
    EXPECT_EQ(minor(shop, inv, "discount_amount"), 1000);
    // 30000 + 18500 − 1000 = 47500 owed, 8000 paid, 39500 remaining.
    EXPECT_EQ(minor(shop, inv, "total_amount"), servicesSum + productsSum - 1000);
    EXPECT_EQ(minor(shop, inv, "paid_amount"), 8000);
    EXPECT_EQ(minor(shop, inv, "remaining_amount"), servicesSum + productsSum - 1000 - 8000);
    // Even the invoice as issued, 10000 − 1000 = 9000, exceeds the 8000 paid, so it is partly paid
    // whatever the ordering.
    EXPECT_EQ(text(inv, "payment_status"), kPartlyPaid);
    EXPECT_EQ(minor(shop, now, "invoice_remaining"), servicesSum + productsSum - 1000 - 8000);
    expectCustomerAdds(shop, customer.customerId, {invoice});

    // The filters used this round, 2 × 1.5 + 2 × 2 = 7 units, written as 7000 thousandths; after
    // three rounds 50 − 21 = 29 remain.
    filterStock = filterStock - Quantity(2 * 1500 + 2 * 2000);
    EXPECT_EQ(stockOf(shop, filter), filterStock.toText());
    // 3 − 2 = 1 left of the scarce piece.
    EXPECT_EQ(stockOf(shop, scarce), QStringLiteral("1"));
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

TEST_F(OrdersConcurrency, APaymentDeletedAndCorrectedAtOnceIsUndoneWhole) {
  enum class Op { Delete, Correct, CorrectIntoCredit };
  struct Race {
    const char* what;
    Op first, second;
  };
  const Race races[] = {
      {"a deletion, then a correction", Op::Delete, Op::Correct},
      {"a correction, then a deletion", Op::Correct, Op::Delete},
      {"a correction into credit, then a deletion", Op::CorrectIntoCredit, Op::Delete},
      // A second deletion must not reverse the allocations and the cashbox entry again.
      {"two deletions", Op::Delete, Op::Delete},
  };
  const qint64 service = addService(shop, QStringLiteral("إصلاح تعليق"), 10000);
  for (const Race& race : races) {
    for (int again = 0; again < 3; ++again) {
      SCOPED_TRACE(race.what);
      SCOPED_TRACE(again);
      const SeededCustomer customer = newCustomer(shop);
      const qint64 order = openOrder(shop, customer.carId);
      ASSERT_EQ(addServiceLine(c, order, service, shop.manager).status, 200);
      const qint64 invoice = integer(issue(shop, order), "id");
      // Taken before the payment, so after the deletion the cashbox must be back to this figure.
      const qint64 cashBefore = cashNet(shop);
      const ApiReply first =
          c.post("/customer-payments", payment(shop, customer.customerId, 6000), shop.accountant);
      ASSERT_EQ(first.status, 200) << first.body;
      const qint64 id = integer(first.data(), "id");
      // All 6000 went to the 10000 invoice.
      ASSERT_EQ(minor(shop, read(path("/invoices/", invoice), shop.manager), "paid_amount"), 6000);

      const Op ops[] = {race.first, race.second};
      std::vector<Sent> sent(2);
      // Both operations start together; first and second are only the thread slots.
      together(2, [&](int i) {
        const ApiClient own = f.client();
        if (ops[i] == Op::Delete) {
          sent[static_cast<std::size_t>(i)].reply = own.del(path("/customer-payments/", id), shop.manager);
        } else {
          // A correction to 4000 stays under the 10000 owed; one to 15000 leaves 5000 as credit
          // and passes through the confirmation.
          const qint64 to = ops[i] == Op::Correct ? 4000 : 15000;
          sent[static_cast<std::size_t>(i)] = confirming(
              shop,
              [&](const QJsonObject& b) {
                return own.put(path("/customer-payments/", id), b, shop.accountant);
              },
              payment(shop, customer.customerId, to));
        }
        return ApiReply{};
      });
      int deleted = 0;
      for (int i = 0; i < 2; ++i) {
        const ApiReply& r = sent[static_cast<std::size_t>(i)].reply;
        if (r.status == 200) {
          if (ops[i] == Op::Delete) ++deleted;
        } else {
          // The losing side finds the payment gone (404) or in conflict (409), and reports no
          // success.
          EXPECT_TRUE(r.status == 404 || r.status == 409) << r.status << " " << r.body;
          EXPECT_FALSE(r.success());
        }
      }
      // Exactly one deletion landed (a correction may have come before it, never after).
      EXPECT_EQ(deleted, 1);

      // Nothing is left of the payment, nor of its correction.
      EXPECT_TRUE(paymentsOf(shop, customer.customerId).isEmpty());
      // Whatever the order, the invoice, the customer's credit and the cashbox are back as before
      // the payment.
      const QJsonObject inv = read(path("/invoices/", invoice), shop.manager);
      EXPECT_EQ(minor(shop, inv, "paid_amount"), 0);
      EXPECT_EQ(minor(shop, inv, "remaining_amount"), 10000);
      EXPECT_EQ(text(inv, "payment_status"), kUnpaid);
      const QJsonObject record = read(path("/customers/", customer.customerId), shop.manager);
      EXPECT_EQ(minor(shop, record, "credit_balance"), 0);
      EXPECT_EQ(minor(shop, record, "remaining_balance"), 10000);
      EXPECT_EQ(cashNet(shop), cashBefore);
      EXPECT_LEDGER_CONSISTENT(f.db());
    }
  }
}

TEST_F(OrdersConcurrency, ParallelAssignmentsOnOneExpectedSetLetExactlyOneThrough) {
  std::vector<qint64> staff;
  for (int i = 0; i < 6; ++i) {
    staff.push_back(created(c.post("/employees",
                                   {{QStringLiteral("name"), QStringLiteral("فني رقم %1").arg(i + 1)},
                                    {QStringLiteral("phone"), QStringLiteral("094412300%1").arg(i)},
                                    {QStringLiteral("specialty"), QStringLiteral("ميكانيك")},
                                    {QStringLiteral("status"), QStringLiteral("active")},
                                    {QStringLiteral("start_date"), QStringLiteral("2025-01-01")}},
                                   shop.manager)));
  }
  const SeededCustomer customer = newCustomer(shop);
  // The order starts with the first two staff assigned.
  const qint64 order = openOrder(shop, customer.carId, {staff[0], staff[1]});
  // Reads the assignment as a set, so the order the service lists them in does not matter.
  const auto assigned = [&] {
    std::set<qint64> ids;
    for (const QJsonValue& v :
         read(path("/maintenance-orders/", order), shop.manager).value(QStringLiteral("employees")).toArray())
      ids.insert(integer(v.toObject(), "id"));
    return ids;
  };
  ASSERT_EQ(assigned(), (std::set<qint64>{staff[0], staff[1]}));
  // Sessions of four jobs send the competing assignments.
  const QString* tokens[] = {&shop.technician, &shop.secondTechnician, &shop.manager, &shop.employee};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::set<qint64> before = assigned();
    // Each client shows the same assignment and picks its own; some send what they saw in another order
    // (the comparison is as a set).
    std::vector<std::set<qint64>> wanted;
    for (std::size_t a = 0; a < staff.size(); ++a) {
      for (std::size_t b = a + 1; b < staff.size() && wanted.size() < 4; ++b) {
        // Pairs rotated by round, keeping only two distinct staff that differ from the current set
        // and from the pairs already kept, until four are found.
        const std::set<qint64> pick{staff[(a + round) % staff.size()], staff[(b + 2 * round) % staff.size()]};
        if (pick.size() == 2 && pick != before &&
            std::find(wanted.begin(), wanted.end(), pick) == wanted.end())
          wanted.push_back(pick);
      }
    }
    ASSERT_EQ(wanted.size(), 4u);
    const auto replies = together(4, [&](int i) {
      const ApiClient own = f.client();
      QJsonArray ids, expected;
      for (const qint64 id : wanted[static_cast<std::size_t>(i)]) ids.append(id);
      // Even threads append and odd threads prepend, so half of them send the ids reversed.
      for (const qint64 id : before) {
        if (i % 2 == 0)
          expected.append(id);
        else
          expected.prepend(id);
      }
      return own.put(
          path("/maintenance-orders/", order, "/employees"),
          {{QStringLiteral("employee_ids"), ids}, {QStringLiteral("expected_employee_ids"), expected}},
          *tokens[i]);
    });
    // -1 until a success is seen; a second success fails, since all four named the same expected
    // set.
    int won = -1;
    for (int i = 0; i < 4; ++i) {
      const ApiReply& r = replies[static_cast<std::size_t>(i)];
      if (r.status == 200) {
        EXPECT_EQ(won, -1) << "two assignments on one expected set went through";
        won = i;
      } else {
        // Every loser is refused as stale on expected_employee_ids.
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(code(r), QStringLiteral("STALE_DATA")) << r.body;
        EXPECT_EQ(text(r.data(), "field"), QStringLiteral("expected_employee_ids")) << r.body;
      }
    }
    ASSERT_NE(won, -1);
    // The stored assignment is the winner's pick, which becomes the next round's starting set.
    EXPECT_EQ(assigned(), wanted[static_cast<std::size_t>(won)]);
  }
}

}  // namespace
