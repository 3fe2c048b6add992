// Customer payments over HTTP, on each database engine: allocation to open invoices oldest first, a
// payment in full deleted again, corrections up and down (the surplus asked about again), deletions
// and corrections refused once the payment's credit was used, payments in another currency than an
// invoice, the customer's and car's figures, request keys, and eight clients paying one customer at
// once. Every scenario ends with the ledger's invariants holding.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "money_test_support.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::with;
using kivo::test::money::confirmed;
using kivo::test::money::integer;
using kivo::test::money::issueBody;
using kivo::test::money::MoneyTest;
using kivo::test::money::operator""_j;
using kivo::test::money::path;
using kivo::test::money::paymentBody;
using kivo::test::money::text;
namespace payroll = kivo::test::payroll;

// Helpers over MoneyTest that make invoices and payments through the HTTP client and read the
// results back, either from the API or straight from the tables.
class CustomerPayments : public MoneyTest {
 protected:
  // An issued, unpaid invoice of `price` dated `date` (an older date makes it older than later ids).
  qint64 openInvoice(qint64 price, const QString& date = QStringLiteral("2026-12-01")) {
    const qint64 id = integer(issued(seedOrder({price})), "id");
    // The date is rewritten in the table after issuing, so a test can make a later-created invoice
    // the oldest. Allocation follows invoice_date, not id, as the first scenario shows.
    f.db().exec(QStringLiteral("UPDATE invoices SET invoice_date = ? WHERE id = ?"), {date, id});
    return id;
  }
  QString paidOf(qint64 invoiceId) { return text(invoice(invoiceId), "paid_amount"); }
  // EXPECT rather than ASSERT means a refused payment is reported, but the test goes on with
  // whatever data the error reply carried.
  QJsonObject paid(const QJsonObject& body) {
    const ApiReply r = pay(body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }
  // Pays through the confirmation when the service asks for it.
  QJsonObject paidConfirming(const QJsonObject& body) {
    const ApiReply asked = pay(body);
    // A 200 means nothing was left over as credit, so no confirmation round is needed.
    if (asked.status == 200) return asked.data();
    EXPECT_EQ(text(asked.data(), "code"), QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED"))
        << asked.body;
    // Resends the same body with the confirmation taken from the 409 reply.
    return paid(confirmed(body, asked));
  }
  // Sends the whole corrected body with PUT as manager. The refusal cases below check its status
  // and code.
  ApiReply correct(qint64 payment, const QJsonObject& body) {
    return f.client().put(path("/customer-payments/", payment), body, manager);
  }
  // The standing cashbox entries of a payment: (direction, amount) of those not reversed.
  std::vector<std::pair<QString, qint64>> standingEntries(qint64 payment) {
    std::vector<std::pair<QString, qint64>> out;
    // Drops rows that are themselves reversals and rows that some other row reverses. A deleted
    // payment therefore leaves nothing, and a corrected one leaves only the entry for its current
    // amount.
    for (const auto& row : f.db().select(
             QStringLiteral("SELECT c.direction, c.amount_minor FROM cashbox_entries c WHERE c.source_type = "
                            "'customer_payment' AND c.source_id = ? AND c.reverses_id IS NULL AND NOT EXISTS "
                            "(SELECT 1 FROM cashbox_entries r WHERE r.reverses_id = c.id) ORDER BY c.id"),
             {payment})) {
      out.emplace_back(row.text(QStringLiteral("direction")), row.integer(QStringLiteral("amount_minor")));
    }
    return out;
  }
};

// Invoices are created out of date order on purpose. The 1200 pays the 500 of 1 November in full,
// then 700 of the 1000 of 15 November, and nothing reaches the 700 of 1 December.
TEST_F(CustomerPayments, APaymentPaysTheOpenInvoicesOldestFirst) {
  const qint64 middle = openInvoice(1000, QStringLiteral("2026-11-15"));
  const qint64 oldest = openInvoice(500, QStringLiteral("2026-11-01"));
  const qint64 newest = openInvoice(700, QStringLiteral("2026-12-01"));
  const QJsonObject payment = paid(paymentBody(customer.customerId, "1200"_j));
  EXPECT_EQ(text(payment, "amount"), QStringLiteral("1200"));
  EXPECT_EQ(text(payment, "credit_amount"), QStringLiteral("0"));
  EXPECT_EQ(text(payment, "currency"), QStringLiteral("syp"));
  EXPECT_EQ(text(payment, "customer_name"), QStringLiteral("عميل 555001"));
  EXPECT_EQ(text(payment, "payment_date"), QStringLiteral("2026-12-10"));
  const QJsonArray allocations = payment.value(QStringLiteral("invoice_allocations")).toArray();
  ASSERT_EQ(allocations.size(), 2);
  EXPECT_EQ(integer(allocations[0].toObject(), "invoice_id"), oldest);
  EXPECT_EQ(text(allocations[0].toObject(), "amount"), QStringLiteral("500"));
  EXPECT_EQ(integer(allocations[1].toObject(), "invoice_id"), middle);
  EXPECT_EQ(text(allocations[1].toObject(), "amount"), QStringLiteral("700"));
  EXPECT_EQ(paidOf(oldest), QStringLiteral("500"));
  EXPECT_EQ(paidOf(middle), QStringLiteral("700"));
  EXPECT_EQ(paidOf(newest), QStringLiteral("0"));
  EXPECT_EQ(text(invoice(middle), "payment_status"), QStringLiteral("مدفوعة جزئياً"));
  const QJsonObject owner = customerRecord(customer.customerId);
  // Debt is 500 + 1000 + 700 = 2200, and 2200 − 1200 paid leaves 1000 remaining, none of it
  // credit.
  EXPECT_EQ(text(owner, "total_debt"), QStringLiteral("2200"));
  EXPECT_EQ(text(owner, "total_paid"), QStringLiteral("1200"));
  EXPECT_EQ(text(owner, "remaining_balance"), QStringLiteral("1000"));
  EXPECT_EQ(text(owner, "credit_balance"), QStringLiteral("0"));
  // The car's remaining is what its orders' invoices still owe.
  EXPECT_EQ(text(f.client().get(path("/cars/", customer.carId), manager).data(), "remaining_balance"),
            QStringLiteral("1000"));
  // One incoming cashbox entry for the whole amount, not one per allocation.
  EXPECT_EQ(standingEntries(integer(payment, "id")),
            (std::vector<std::pair<QString, qint64>>{{QStringLiteral("in"), 1200}}));
}

TEST_F(CustomerPayments, APaymentInFullDeletedGivesTheInvoicesAndTheCashboxBack) {
  const qint64 a = openInvoice(400), b = openInvoice(600);
  const QJsonObject payment = paid(paymentBody(customer.customerId, "1000"_j));
  EXPECT_EQ(text(invoice(a), "payment_status"), QStringLiteral("مدفوعة"));
  EXPECT_EQ(text(invoice(b), "payment_status"), QStringLiteral("مدفوعة"));
  const qint64 id = integer(payment, "id");
  const ApiReply removed = f.client().del(path("/customer-payments/", id), manager);
  ASSERT_EQ(removed.status, 200) << removed.body;
  for (const qint64 inv : {a, b}) {
    // Deleting sets each invoice back to nothing paid and to the unpaid status.
    EXPECT_EQ(paidOf(inv), QStringLiteral("0"));
    EXPECT_EQ(text(invoice(inv), "payment_status"), QStringLiteral("غير مدفوعة"));
  }
  EXPECT_TRUE(standingEntries(id).empty());
  // The in entry is not removed but countered by exactly one out entry, which is why
  // standingEntries comes back empty.
  EXPECT_EQ(f.db()
                .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM cashbox_entries WHERE source_id = ? AND "
                                          "source_type = 'customer_payment' AND direction = 'out'"),
                           {id})
                ->integer(QStringLiteral("n")),
            1);
  EXPECT_TRUE(f.client().get("/customer-payments", manager).list().isEmpty());
  // A deleted payment answers 404 to a second deletion and to a correction, so nothing acts on it
  // twice.
  expectRefused(f.client().del(path("/customer-payments/", id), manager), 404);
  expectRefused(correct(id, paymentBody(customer.customerId, "10"_j)), 404);
  // 1000 remaining again, because both invoices are owed in full.
  EXPECT_EQ(text(customerRecord(customer.customerId), "remaining_balance"), QStringLiteral("1000"));
}

TEST_F(CustomerPayments, ACorrectionMovesTheAllocationsTheCreditAndTheCashbox) {
  const qint64 inv = openInvoice(1000);
  const qint64 id = integer(paid(paymentBody(customer.customerId, "600"_j)), "id");
  // Steps run in order against the same payment, each starting from what the previous one left.
  // The invoice of 1000 caps what can be allocated, and anything above it becomes credit.
  const struct {
    const char* name;
    QJsonValue amount;
    const char *invoicePaid, *credit;
    bool asks;  // the correction adds credit: asked first
  } steps[] = {
      {"down", "300"_j, "300", "0", false},
      {"up to the debt", "1000"_j, "1000", "0", false},
      {"above the debt", "1300"_j, "1000", "300", true},
      {"back below it", "800"_j, "800", "0", false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const QJsonObject body = paymentBody(customer.customerId, s.amount, QStringLiteral("2026-12-11"));
    ApiReply r = correct(id, body);
    if (s.asks) {
      // Going from 1000 to 1300, remaining_before reports 1000, the debt without this payment's
      // own share. credit_increase is 1300 − 1000 = 300, and the change only lands on the
      // confirmed resend.
      ASSERT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(text(r.data(), "remaining_before"), QStringLiteral("1000"));
      EXPECT_EQ(text(r.data(), "credit_increase"), QStringLiteral("300"));
      EXPECT_EQ(text(r.data(), "credit_balance"), QStringLiteral("300"));
      r = correct(id, confirmed(body, r));
    }
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(text(r.data(), "amount"), s.amount.toString());
    EXPECT_EQ(text(r.data(), "credit_amount"), QLatin1String(s.credit));
    EXPECT_EQ(text(r.data(), "payment_date"), QStringLiteral("2026-12-11"));
    EXPECT_EQ(paidOf(inv), QLatin1String(s.invoicePaid));
    EXPECT_EQ(credit(customer.customerId), QLatin1String(s.credit));
    // Whatever the step, the payment stands as a single in entry of its new amount.
    EXPECT_EQ(
        standingEntries(id),
        (std::vector<std::pair<QString, qint64>>{{QStringLiteral("in"), s.amount.toString().toLongLong()}}));
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
  // Only the notes change: nothing moves.
  const qint64 rows = f.db()
                          .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM payment_allocations"))
                          ->integer(QStringLiteral("n"));
  const ApiReply notes =
      correct(id, with(paymentBody(customer.customerId, "800"_j, QStringLiteral("2026-12-11")),
                       QStringLiteral("notes"), QStringLiteral("تصحيح الملاحظة")));
  ASSERT_EQ(notes.status, 200) << notes.body;
  EXPECT_EQ(text(notes.data(), "notes"), QStringLiteral("تصحيح الملاحظة"));
  EXPECT_EQ(f.db()
                .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM payment_allocations"))
                ->integer(QStringLiteral("n")),
            rows);
  // A payment stays its customer's.
  const auto other = f.createCustomer(w, w.id, QStringLiteral("555002"), QStringLiteral("0933555002"));
  expectRefused(correct(id, paymentBody(other.customerId, "800"_j)), 422, "customer_id");
}

TEST_F(CustomerPayments, CreditUsedByALaterInvoiceHoldsThePaymentInPlace) {
  // With no open invoice, all 500 would be credit, so the service asks first and paidConfirming
  // confirms.
  const qint64 deposit = integer(paidConfirming(paymentBody(customer.customerId, "500"_j)), "id");
  // The new 300 invoice is paid from that credit when issued, leaving 500 − 300 = 200.
  const QJsonObject used = issued(seedOrder({300}));
  ASSERT_EQ(text(used, "paid_amount"), QStringLiteral("300"));
  const ApiReply removed = f.client().del(path("/customer-payments/", deposit), manager);
  expectRefused(removed, 409);
  EXPECT_EQ(text(removed.data(), "code"), QStringLiteral("CREDIT_ALREADY_USED"));
  EXPECT_EQ(removed.message(), QStringLiteral("استُخدم رصيد هذه الدفعة في فاتورة لاحقة؛ لا يمكن حذفها"));
  // 100 is less than the 300 already used, so the correction is refused with the same code as the
  // deletion.
  const ApiReply tooSmall = correct(deposit, paymentBody(customer.customerId, "100"_j));
  expectRefused(tooSmall, 409);
  EXPECT_EQ(text(tooSmall.data(), "code"), QStringLiteral("CREDIT_ALREADY_USED"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("200"));
  // A correction that leaves what was used in place goes through.
  const ApiReply smaller = correct(deposit, paymentBody(customer.customerId, "400"_j));
  ASSERT_EQ(smaller.status, 200) << smaller.body;
  EXPECT_EQ(text(smaller.data(), "credit_amount"), QStringLiteral("400"));
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("100"));
  EXPECT_EQ(text(invoice(integer(used, "id")), "paid_amount"), QStringLiteral("300"));
}

TEST_F(CustomerPayments, APaymentIsInTheCustomersCurrencyAndNeverPaysAnotherOne) {
  const qint64 pounds = openInvoice(1000);
  // The currency is changed in the workshop row, so payments from here on are in dollars while the
  // existing invoice stays in pounds.
  f.db().exec(QStringLiteral("UPDATE workshops SET currency = 'usd' WHERE id = ?"), {w.id});
  // Pound invoices are not open to a dollar payment: all of it would be credit, in dollars.
  const QJsonObject body = paymentBody(customer.customerId, "12.50"_j);
  const ApiReply asked = pay(body);
  ASSERT_EQ(asked.status, 409) << asked.body;
  EXPECT_EQ(text(asked.data(), "currency"), QStringLiteral("usd"));
  // Dollar figures come with two decimals, where pound figures in these tests are whole numbers.
  EXPECT_EQ(text(asked.data(), "remaining_before"), QStringLiteral("0.00"));
  EXPECT_EQ(text(asked.data(), "credit_balance"), QStringLiteral("12.50"));
  const QJsonObject dollars = paid(confirmed(body, asked));
  EXPECT_EQ(text(dollars, "currency"), QStringLiteral("usd"));
  EXPECT_EQ(paidOf(pounds), QStringLiteral("0"));
  // 1.234 carries a third decimal and is refused on amount, while 12.50 was accepted.
  expectRefused(pay(paymentBody(customer.customerId, "1.234"_j)), 422, "amount");

  // The dollar credit is not spent on an invoice in pounds, and a pound payment keeps its currency.
  f.db().exec(QStringLiteral("UPDATE workshops SET currency = 'syp' WHERE id = ?"), {w.id});
  const QJsonObject later = issued(seedOrder({200}));
  EXPECT_EQ(text(later, "paid_amount"), QStringLiteral("0"));
  const qint64 poundPayment = integer(paid(paymentBody(customer.customerId, "100"_j)), "id");
  // With the workshop back in dollars, the pound payment is still checked as pounds: 12.5 is
  // refused, 150 is kept in syp.
  f.db().exec(QStringLiteral("UPDATE workshops SET currency = 'usd' WHERE id = ?"), {w.id});
  expectRefused(correct(poundPayment, paymentBody(customer.customerId, "12.5"_j)), 422, "amount");
  const ApiReply kept = correct(poundPayment, paymentBody(customer.customerId, "150"_j));
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(text(kept.data(), "currency"), QStringLiteral("syp"));

  const QJsonObject owner = customerRecord(customer.customerId);
  const QJsonArray accounts = owner.value(QStringLiteral("currency_accounts")).toArray();
  // One account per currency. Dollars hold only the 12.50 credit, and pounds owe 1000 + 200 − 150
  // = 1050.
  ASSERT_EQ(accounts.size(), 2) << QJsonDocument(owner).toJson().toStdString();
  for (const auto& a : accounts) {
    const QJsonObject account = a.toObject();
    if (text(account, "currency") == u"usd") {
      EXPECT_EQ(text(account, "credit_balance"), QStringLiteral("12.50"));
      EXPECT_EQ(text(account, "remaining_balance"), QStringLiteral("0.00"));
    } else {
      EXPECT_EQ(text(account, "remaining_balance"), QStringLiteral("1050"));
      EXPECT_EQ(text(account, "total_paid"), QStringLiteral("150"));
    }
  }
}

TEST_F(CustomerPayments, CustomersAndCarsWithMoneyAreNotDeleted) {
  openInvoice(1000);
  paid(paymentBody(customer.customerId, "100"_j));
  const auto buyer = f.createCustomer(w, w.id, QStringLiteral("555003"), QStringLiteral("0933555003"));
  // A car whose invoices still carry money is refused deletion with 409.
  expectRefused(f.client().del(path("/cars/", customer.carId), manager), 409);
  // The car changes hands; its old owner still has invoices and a payment.
  const ApiReply moved = f.client().put(path("/cars/", customer.carId),
                                        {{QStringLiteral("customer_id"), buyer.customerId}}, manager);
  ASSERT_EQ(moved.status, 200) << moved.body;
  // Once the car has moved to the buyer, the old owner still has the debt of 1000 and the payment.
  // Deleting the customer is refused, and the debt stays with them.
  expectRefused(f.client().del(path("/customers/", customer.customerId), manager), 409);
  EXPECT_EQ(text(customerRecord(customer.customerId), "total_debt"), QStringLiteral("1000"));
}

TEST_F(CustomerPayments, ARequestKeyRecordsOnePayment) {
  openInvoice(1000);
  const QJsonObject body = with(paymentBody(customer.customerId, "250"_j), QStringLiteral("request_key"),
                                QStringLiteral("pay-once-1"));
  const qint64 first = integer(paid(body), "id");
  // Resending the identical body with the same key returns the first payment's id instead of
  // recording a second payment.
  EXPECT_EQ(integer(paid(body), "id"), first);
  // The same key with a different amount is a conflict, not a new payment.
  const ApiReply other = pay(with(body, QStringLiteral("amount"), "300"_j));
  expectRefused(other, 409);
  EXPECT_EQ(text(other.data(), "code"), QStringLiteral("REQUEST_KEY_REUSED"));
  EXPECT_EQ(f.client().get("/customer-payments", manager).list().size(), 1);
  // A zero amount, an id the test never created and 30 February are each refused on their own
  // field.
  expectRefused(pay(paymentBody(customer.customerId, "0"_j)), 422, "amount");
  expectRefused(pay(paymentBody(987654, "10"_j)), 422, "customer_id");
  expectRefused(pay(paymentBody(customer.customerId, "10"_j, QStringLiteral("2026-02-30"))), 422,
                "payment_date");
}

TEST_F(CustomerPayments, EightClientsPayingOneCustomerAllocateEachPoundOnce) {
  // Dates one day apart fix the allocation order a, b, c.
  const qint64 a = openInvoice(1000, QStringLiteral("2026-11-01"));
  const qint64 b = openInvoice(1000, QStringLiteral("2026-11-02"));
  const qint64 c = openInvoice(1000, QStringLiteral("2026-11-03"));
  const QString accountant = f.signIn(w, kivo::service::jobs::kAccountant);
  // 8 × 500 against 3000 owed: six pay, the last two would leave credit and are asked first.
  const auto replies = payroll::together(
      8, [&](int i) { return pay(paymentBody(customer.customerId, "500"_j), i % 2 ? accountant : manager); });
  int ok = 0, asked = 0;
  for (const ApiReply& r : replies) {
    if (r.status == 200) {
      ++ok;
      qint64 allocated = 0;
      for (const auto& x : r.data().value(QStringLiteral("invoice_allocations")).toArray()) {
        allocated += text(x.toObject(), "amount").toLongLong();
      }
      // Each accepted 500 is allocated in full, so no pound of debt is paid by two payments.
      EXPECT_EQ(allocated, 500) << r.body;
    } else {
      EXPECT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(text(r.data(), "code"), QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED"));
      // The two refused clients found nothing left owing, so all of their 500 would have been
      // credit.
      EXPECT_EQ(text(r.data(), "remaining_before"), QStringLiteral("0")) << r.body;
      ++asked;
    }
  }
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(asked, 2);
  for (const qint64 inv : {a, b, c}) EXPECT_EQ(paidOf(inv), QStringLiteral("1000"));
  // No credit, because the two 409 replies were never confirmed, which also leaves only six
  // payments listed.
  EXPECT_EQ(credit(customer.customerId), QStringLiteral("0"));
  EXPECT_EQ(f.client().get("/customer-payments", manager).list().size(), 6);
}

}  // namespace
