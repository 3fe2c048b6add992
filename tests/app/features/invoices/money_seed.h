// Arranging money behind a screen's back, through the real service's own routes as the manager: an order
// of a customer's car with service and product lines, its invoice, and customer payments (confirmed when
// the service asks about credit).
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <string>

#include "service_fixture.h"

namespace kivo::test {

// Every request goes out under the single token given at construction, against the running service
// behind `service`. A failed step is recorded as a non-fatal gtest expectation, so the test keeps
// running past it.
class MoneySeed {
 public:
  // The fixture is held by reference, so it must outlive this seed.
  MoneySeed(ServiceFixture& service, QString token) : service_(service), token_(std::move(token)) {}

  // An order of `carId` with one custom service line per price, `products` units of a product priced
  // `productPrice`, and the maintenance codes; its id.
  qint64 order(qint64 carId, const QStringList& servicePrices, int products = 0,
               const QString& productPrice = QStringLiteral("0"), const QStringList& codes = {}) {
    // The order is created first because every later line route is built from its id.
    const qint64 id = post("/maintenance-orders",
                           {{QStringLiteral("car_id"), carId},
                            {QStringLiteral("problem_description"), QStringLiteral("صوت في المحرك")}});
    const std::string base = "/maintenance-orders/" + std::to_string(id);
    // Numbers the custom service names from 1, so prices {"100", "200"} give two lines whose names
    // end in 1 and 2.
    int n = 0;
    for (const QString& price : servicePrices) {
      post(base + "/services", {{QStringLiteral("custom_name"), QStringLiteral("خدمة %1").arg(++n)},
                                {QStringLiteral("service_price"), price}});
    }
    if (products > 0) {
      // The supplier is created on the first order that has products and reused by later ones;
      // zero means none has been made yet.
      if (supplier_ == 0) {
        supplier_ = post("/suppliers", {{QStringLiteral("name"), QStringLiteral("الأمل للتجارة")},
                                        {QStringLiteral("phone"), QStringLiteral("0944000200")},
                                        {QStringLiteral("address"), QStringLiteral("حلب")}});
      }
      // Each order gets its own product, named with the order id, stocked with 50 units and with
      // both purchase and selling price set to `productPrice`.
      const qint64 product =
          post("/products", {{QStringLiteral("supplier_id"), QString::number(supplier_)},
                             {QStringLiteral("name"), QStringLiteral("فلتر زيت %1").arg(id)},
                             {QStringLiteral("category"), QStringLiteral("قطع")},
                             {QStringLiteral("quantity"), QStringLiteral("50")},
                             {QStringLiteral("purchase_price"), productPrice},
                             {QStringLiteral("selling_price"), productPrice}});
      post(base + "/products",
           {{QStringLiteral("product_id"), product}, {QStringLiteral("quantity_used"), products}});
    }
    // Each maintenance code is its own request, in the order given.
    for (const QString& code : codes) post(base + "/codes", {{QStringLiteral("code"), code}});
    return id;
  }
  // The invoice of `orderId` with `paid` received at once; its record.
  QJsonObject invoice(qint64 orderId, const QString& paid = QStringLiteral("0"),
                      const QString& discount = QStringLiteral("0")) {
    // Goes through confirmed(), so a `paid` above what the invoice asks for is accepted as
    // customer credit instead of failing.
    return confirmed("/invoices", {{QStringLiteral("order_id"), orderId},
                                   {QStringLiteral("discount_amount"), discount},
                                   {QStringLiteral("paid_amount"), paid},
                                   {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
                                   {QStringLiteral("payment_notes"), QString()}});
  }
  // A customer payment; its record.
  QJsonObject payment(qint64 customerId, const QString& amount, const QString& notes = {}) {
    // Also goes through confirmed(), so an amount above what the customer owes is kept as credit
    // after the second post.
    return confirmed("/customer-payments", {{QStringLiteral("customer_id"), customerId},
                                            {QStringLiteral("payment_date"), QStringLiteral("2026-03-04")},
                                            {QStringLiteral("amount"), amount},
                                            {QStringLiteral("payment_method"), QStringLiteral("نقداً")},
                                            {QStringLiteral("notes"), notes}});
  }
  // Records a failed reply as a non-fatal expectation, then still returns whatever data came back.
  QJsonObject get(const std::string& route) {
    const ApiReply r = service_.client().get(route, token_);
    EXPECT_TRUE(r.success()) << route << ": " << r.message().toStdString();
    return r.data();
  }
  // Meant for tests that judge the reply themselves, so nothing is asserted here. Any method other
  // than PUT or DELETE, GET included, is sent as POST.
  ApiReply send(const std::string& method, const std::string& route, const QJsonObject& body = {}) {
    if (method == "PUT") return service_.client().put(route, body, token_);
    if (method == "DELETE") return service_.client().del(route, token_);
    return service_.client().post(route, body, token_);
  }

 private:
  qint64 post(const std::string& route, const QJsonObject& body) {
    const ApiReply r = service_.client().post(route, body, token_);
    EXPECT_TRUE(r.success()) << route << ": " << r.message().toStdString();
    // The new record's id. A reply without one gives 0, because QJsonValue::toInteger defaults to
    // 0.
    return r.data().value(QStringLiteral("id")).toInteger();
  }
  // A 409 is the service asking to confirm credit. The same body is posted once more with
  // confirm_credit and the credit_balance it reported, echoed back as expected_credit_balance.
  // Only one retry is made. `body` is taken by value, so these additions never reach the caller.
  QJsonObject confirmed(const std::string& route, QJsonObject body) {
    ApiReply r = service_.client().post(route, body, token_);
    if (r.status == 409) {
      body.insert(QStringLiteral("confirm_credit"), true);
      body.insert(QStringLiteral("expected_credit_balance"),
                  r.data().value(QStringLiteral("credit_balance")));
      r = service_.client().post(route, body, token_);
    }
    EXPECT_TRUE(r.success()) << route << ": " << r.message().toStdString();
    return r.data();
  }

  ServiceFixture& service_;
  QString token_;
  // Zero until the first order with products creates a supplier.
  qint64 supplier_ = 0;
};

}  // namespace kivo::test
