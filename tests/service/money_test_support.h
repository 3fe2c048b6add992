// What the invoice and customer-payment tests share: a workshop with a customer and a car, orders
// seeded with service lines (the orders' own routes are another resource's), and the requests of the
// invoice dialog, the discount dialog and the payment dialog, sent as the client sends them.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <initializer_list>
#include <string>

#include "domain/job_access.h"
#include "ledger_checks.h"
#include "payroll_test_support.h"
#include "service_fixture.h"

namespace kivo::test::money {

using payroll::integer;
using payroll::path;
using payroll::text;

// Amount texts as JSON values (typed amounts travel as text).
inline QJsonValue operator""_j(const char* s, size_t n) {
  return QString::fromUtf8(s, static_cast<qsizetype>(n));
}

inline QJsonObject issueBody(qint64 orderId, const QJsonValue& paid, const QJsonValue& discount = "0"_j) {
  return {{QStringLiteral("order_id"), orderId},
          {QStringLiteral("discount_amount"), discount},
          {QStringLiteral("paid_amount"), paid},
          {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
          {QStringLiteral("payment_notes"), QString()}};
}

inline QJsonObject paymentBody(qint64 customerId, const QJsonValue& amount,
                               const QString& date = QStringLiteral("2026-12-10")) {
  return {{QStringLiteral("customer_id"), customerId},
          {QStringLiteral("payment_date"), date},
          {QStringLiteral("amount"), amount},
          {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
          {QStringLiteral("notes"), QStringLiteral("دفعة")}};
}

// The body resent after the credit confirmation, with the figure the service asked about.
inline QJsonObject confirmed(QJsonObject body, const ApiReply& asked) {
  body.insert(QStringLiteral("confirm_credit"), true);
  body.insert(QStringLiteral("expected_credit_balance"),
              asked.data().value(QStringLiteral("credit_balance")));
  return body;
}

class MoneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    started = true;
    w = f.createWorkshop(QStringLiteral("money"));
    customer = f.createCustomer(w, w.id, QStringLiteral("555001"), QStringLiteral("0933555001"));
    manager = f.signIn(w, kivo::service::jobs::kManager);
    ASSERT_FALSE(manager.isEmpty());
  }

  void TearDown() override {
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // An order of the customer's car with service lines of these prices (minor units), in `currency`.
  qint64 seedOrder(std::initializer_list<qint64> servicePrices,
                   const QString& currency = QStringLiteral("syp"), const SeededCustomer* owner = nullptr) {
    const SeededCustomer& c = owner ? *owner : customer;
    const QString now = QStringLiteral("2026-12-01T08:00:00Z");
    const qint64 order = f.db().insert(
        QStringLiteral(
            "INSERT INTO maintenance_orders (workshop_id, maintenance_code, car_id, customer_id, status, "
            "receive_date, problem_description, currency, version, created_at, updated_at) VALUES (?, ?, "
            "?, ?, 'قيد الانتظار', '2026-12-01', 'صوت في المحرك', ?, 1, ?, ?)"),
        {w.id, QStringLiteral("M2026-%1").arg(++orders_, 4, 10, QLatin1Char('0')), c.carId, c.customerId,
         currency, now, now});
    for (const qint64 price : servicePrices) {
      f.db().insert(
          QStringLiteral("INSERT INTO order_services (workshop_id, order_id, service_name, currency, "
                         "price_minor, created_at) VALUES (?, ?, 'خدمة', ?, ?, ?)"),
          {w.id, order, currency, price, now});
    }
    return order;
  }

  ApiReply issue(const QJsonObject& body, const QString& token = {}) {
    return f.client().post("/invoices", body, token.isEmpty() ? manager : token);
  }
  // Issues an invoice that needs no confirmation; its record.
  QJsonObject issued(qint64 orderId, const QJsonValue& paid = "0"_j, const QJsonValue& discount = "0"_j) {
    const ApiReply r = issue(issueBody(orderId, paid, discount));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }
  QJsonObject invoice(qint64 id) {
    const ApiReply r = f.client().get(path("/invoices/", id), manager);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }
  ApiReply pay(const QJsonObject& body, const QString& token = {}) {
    return f.client().post("/customer-payments", body, token.isEmpty() ? manager : token);
  }
  QJsonObject customerRecord(qint64 id) {
    const ApiReply r = f.client().get(path("/customers/", id), manager);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }
  QString credit(qint64 customerId) { return text(customerRecord(customerId), "credit_balance"); }

  ServiceFixture f;
  bool started = false;
  SeededWorkshop w;
  SeededCustomer customer;
  QString manager;

 private:
  int orders_ = 0;
};

}  // namespace kivo::test::money
