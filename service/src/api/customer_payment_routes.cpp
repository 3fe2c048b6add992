// Customer payments: GET/POST /customer-payments (?customer_id=), PUT/DELETE /customer-payments/{id}
// (a correction, and a cancellation by reversing rows).
#include "api/body_reader.h"
#include "core/clock.h"
#include "domain/customer_payments.h"
#include "domain/job_access.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// The payment's fields; `currency` is the workshop's for a new payment, the payment's own for a
// correction.
customer_payments::PaymentInput readPayment(const RequestContext& ctx, Currency currency) {
  const BodyReader body(ctx.body);
  customer_payments::PaymentInput in;
  // customer_id is required for a correction as well as for a new payment.
  in.customerId = body.id(QStringLiteral("customer_id"), QStringLiteral("العميل"));
  if (const auto date =
          body.optionalText(QStringLiteral("payment_date"), QStringLiteral("تاريخ الدفعة"), 20)) {
    in.paymentDate = clock::parseDate(*date);
    // Text that parseDate rejects gets a format message here instead of reaching the domain.
    if (!in.paymentDate.isValid()) {
      throw ApiError::invalidField(QStringLiteral("payment_date"),
                                   QStringLiteral("«تاريخ الدفعة» يجب أن يكون تاريخاً بالشكل YYYY-MM-DD."));
    }
  }
  // The amount is required and may not be negative. It is read against `currency`, so more
  // decimals than that currency allows are refused.
  in.amount = body.money(QStringLiteral("amount"), QStringLiteral("المبلغ"), currency);
  in.method = body.optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"), 80)
                  .value_or(QString());
  in.notes = body.optionalText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), 2000).value_or(QString());
  // The expected_credit_balance value is passed on raw and unchecked, together with the
  // confirm_credit flag, for the domain to compare.
  in.confirmation = {body.boolean(QStringLiteral("confirm_credit"), QStringLiteral("تأكيد الرصيد"), false),
                     ctx.body.value(QStringLiteral("expected_credit_balance"))};
  return in;
}

Reply list(RequestContext& ctx) {
  std::optional<qint64> customer;
  const QString given = ctx.query("customer_id");
  if (!given.isEmpty()) {
    bool ok = false;
    // Unlike the car list, this parse does not convert digits first, so Arabic-Indic digits or
    // "abc" give 0 and an empty list.
    const qint64 id = given.toLongLong(&ok);
    // An id that names no customer of the branch simply has no payments.
    customer = ok && id > 0 ? id : 0;
  }
  return Reply::okJson(customer_payments::listJson(ctx.db, ctx.tenant(), customer));
}

Reply create(RequestContext& ctx) {
  // The currency is resolved before the body is read, so the amount is checked against the
  // workshop's currency.
  const Currency currency = customer_payments::newPaymentCurrency(ctx.db, ctx.tenant());
  const auto in = readPayment(ctx, currency);
  // The customer is checked before anything is written.
  customer_payments::requireCustomer(ctx.db, ctx.tenant(), in.customerId);
  const BodyReader body(ctx.body);
  const customer_payments::RequestKey key{
      body.optionalText(QStringLiteral("request_key"), QStringLiteral("مفتاح الطلب"), 200)
          .value_or(QString()),
      ctx.body};
  const qint64 id = customer_payments::create(ctx.db, ctx.tenant(), in, key);
  return Reply::okJson(customer_payments::recordJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم تسجيل الدفعة"));
}

Reply correct(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  // The stored payment is loaded first, so a correction reads its amount in the payment's own
  // currency even if the workshop's has changed.
  const auto stored = customer_payments::stored(ctx.db, ctx.tenant(), id);
  const auto in = readPayment(ctx, stored.currency);
  customer_payments::correct(ctx.db, ctx.tenant(), id, in);
  return Reply::okJson(customer_payments::recordJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم تعديل الدفعة"));
}

Reply remove(RequestContext& ctx) {
  // Cancelling adds reversing rows, as the route comment says, instead of a plain deletion.
  customer_payments::cancel(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف الدفعة وإرجاع أثرها."));
}

}  // namespace

void registerCustomerPaymentRoutes(Router& router) {
  // Reading and recording alike: the jobs that change customers.
  const Access access =
      Access::jobs(QStringLiteral("/customers"), {jobs::kManager, jobs::kAccountant, jobs::kEmployee});
  // The same Access covers reading and all three changes, limited to the manager, accountant and
  // employee jobs.
  router.add({Method::Get, QStringLiteral("/customer-payments"), access, list});
  router.add({Method::Post, QStringLiteral("/customer-payments"), access, create});
  router.add({Method::Put, QStringLiteral("/customer-payments/{id}"), access, correct});
  router.add({Method::Delete, QStringLiteral("/customer-payments/{id}"), access, remove});
}

}  // namespace kivo::service
