// Invoices: GET/POST /invoices, GET /invoices/{id}, POST /invoices/{id}/discount.
#include "api/body_reader.h"
#include "domain/invoices.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Issue and discount both use this. confirm_credit defaults to false when absent, and
// expected_credit_balance is passed as raw JSON.
ledger::credit::Confirmation confirmation(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  return {body.boolean(QStringLiteral("confirm_credit"), QStringLiteral("تأكيد الرصيد"), false),
          ctx.body.value(QStringLiteral("expected_credit_balance"))};
}

Reply list(RequestContext& ctx) {
  return Reply::okJson(invoices::listJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(invoices::recordJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

// order_id must be an id. Discount and paid amounts go to invoices::issue unparsed. Payment method
// (at most 80) and notes (at most 2000) become empty when absent.
Reply issue(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  invoices::IssueInput in;
  in.orderId = body.id(QStringLiteral("order_id"), QStringLiteral("طلب الصيانة"));
  in.discount = ctx.body.value(QStringLiteral("discount_amount"));
  in.paid = ctx.body.value(QStringLiteral("paid_amount"));
  in.paymentMethod = body.optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"), 80)
                         .value_or(QString());
  in.paymentNotes = body.optionalText(QStringLiteral("payment_notes"), QStringLiteral("ملاحظات الدفع"), 2000)
                        .value_or(QString());
  in.confirmation = confirmation(ctx);
  // The key carries both the request_key text (at most 200 characters, empty when absent) and the
  // whole request body.
  const invoices::RequestKey key{
      body.optionalText(QStringLiteral("request_key"), QStringLiteral("مفتاح الطلب"), 200)
          .value_or(QString()),
      ctx.body};
  const qint64 id = invoices::issue(ctx.db, ctx.tenant(), in, key);
  // The reply re-reads the issued invoice by the id returned from issue.
  return Reply::okJson(invoices::recordJson(ctx.db, ctx.tenant(), id), QStringLiteral("تم إصدار الفاتورة"));
}

// The new discount travels with expected_discount_amount and the credit confirmation, all
// unparsed. The invoice is then read back by the path id.
Reply discount(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  invoices::DiscountInput in;
  in.discount = ctx.body.value(QStringLiteral("discount_amount"));
  in.expectedDiscount = ctx.body.value(QStringLiteral("expected_discount_amount"));
  in.confirmation = confirmation(ctx);
  invoices::changeDiscount(ctx.db, ctx.tenant(), id, in);
  return Reply::okJson(invoices::recordJson(ctx.db, ctx.tenant(), id), QStringLiteral("تم حفظ الحسم"));
}

}  // namespace

void registerInvoiceRoutes(Router& router) {
  // All four invoice routes share the /invoices job access.
  const Access access = Access::job(QStringLiteral("/invoices"));
  router.add({Method::Get, QStringLiteral("/invoices"), access, list});
  router.add({Method::Post, QStringLiteral("/invoices"), access, issue});
  router.add({Method::Get, QStringLiteral("/invoices/{id}"), access, details});
  router.add({Method::Post, QStringLiteral("/invoices/{id}/discount"), access, discount});
}

}  // namespace kivo::service
