// Money paid to employees: GET/POST /employees/{id}/payments, PUT /employee-payments/{id} (a
// correction), POST /employee-payments/{id}/cancel and GET /employee-payments/{id}/audit.
#include "api/body_reader.h"
#include "domain/job_access.h"
#include "domain/payroll.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// The body reader only takes the texts out; their limits are the domain's rules.
constexpr int kAnyLength = 100000;

// Builds the payment input shared by create and correct. Each text field is optional and read with
// kAnyLength, so the body reader does not cut it short and the payroll calls apply their own
// limits.
payroll::PaymentInput read(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  payroll::PaymentInput in;
  // The amount is kept as the raw JSON value, without the body reader's checks, and is handed on
  // with the rest of the input.
  in.amount = ctx.body.value(QStringLiteral("amount"));
  in.currency = body.optionalText(QStringLiteral("currency"), QStringLiteral("العملة"), kAnyLength);
  in.paymentType =
      body.optionalText(QStringLiteral("payment_type"), QStringLiteral("نوع الدفعة"), kAnyLength);
  in.periodType =
      body.optionalText(QStringLiteral("period_type"), QStringLiteral("الفترة المغطاة"), kAnyLength);
  in.periodStart =
      body.optionalText(QStringLiteral("period_start"), QStringLiteral("بداية الفترة"), kAnyLength);
  in.periodEnd = body.optionalText(QStringLiteral("period_end"), QStringLiteral("نهاية الفترة"), kAnyLength);
  in.paymentDate =
      body.optionalText(QStringLiteral("payment_date"), QStringLiteral("تاريخ الدفع"), kAnyLength);
  in.paymentMethod =
      body.optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"), kAnyLength);
  in.notes = body.optionalText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), kAnyLength);
  return in;
}

// A missing reason becomes an empty QString rather than an error. Correct and cancel both pass it
// to payroll.
QString reason(const RequestContext& ctx) {
  return BodyReader(ctx.body)
      .optionalText(QStringLiteral("reason"), QStringLiteral("السبب"), kAnyLength)
      .value_or(QString());
}

// The path id is the employee's. The filters go in the order from, to, payment_type, month, year,
// page, as the query strings they arrive as.
Reply list(RequestContext& ctx) {
  return Reply::ok(payroll::list(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")),
                                 {ctx.query("from"), ctx.query("to"), ctx.query("payment_type"),
                                  ctx.query("month"), ctx.query("year"), ctx.query("page")}));
}

Reply create(RequestContext& ctx) {
  // The request key is optional. When it is absent, payroll::create gets an empty QString.
  const QString key =
      BodyReader(ctx.body)
          .optionalText(QStringLiteral("request_key"), QStringLiteral("مفتاح الطلب"), kAnyLength)
          .value_or(QString());
  const auto created =
      payroll::create(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")), read(ctx), key);
  // The reply re-reads the stored payment by the created paymentId, so the client sees the saved
  // row rather than its own input.
  return Reply::ok(payroll::record(ctx.db, ctx.tenant(), created.paymentId),
                   QStringLiteral("تم تسجيل الدفعة."));
}

// Here the path id is the payment's, not the employee's. The same id is used to read the record
// back after the change.
Reply correct(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  // The body's version is passed raw beside the new input and the reason.
  payroll::correct(ctx.db, ctx.tenant(), id, read(ctx), ctx.body.value(QStringLiteral("version")),
                   reason(ctx));
  return Reply::ok(payroll::record(ctx.db, ctx.tenant(), id), QStringLiteral("تم تصحيح الدفعة."));
}

Reply cancel(RequestContext& ctx) {
  // Cancel sends no payment fields, only the body's version and the reason. The reply re-reads the
  // cancelled record.
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  payroll::cancel(ctx.db, ctx.tenant(), id, ctx.body.value(QStringLiteral("version")), reason(ctx));
  return Reply::ok(payroll::record(ctx.db, ctx.tenant(), id), QStringLiteral("تم إلغاء الدفعة."));
}

Reply audit(RequestContext& ctx) {
  // The path id is the payment whose audit trail is listed.
  return Reply::ok(payroll::audit(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

}  // namespace

// List, audit, correct and cancel share the plain /employees job access. Creating a payment
// instead names the manager and accountant jobs under the same path.
void registerEmployeePaymentRoutes(Router& router) {
  const QString path = QStringLiteral("/employees");
  // Read like the staff files; corrected and cancelled by the manager (the job table of /employees).
  const Access staffFiles = Access::job(path);
  router.add({Method::Get, QStringLiteral("/employees/{id}/payments"), staffFiles, list});
  router.add({Method::Get, QStringLiteral("/employee-payments/{id}/audit"), staffFiles, audit});
  router.add({Method::Put, QStringLiteral("/employee-payments/{id}"), staffFiles, correct});
  router.add({Method::Post, QStringLiteral("/employee-payments/{id}/cancel"), staffFiles, cancel});
  // Recording a payment is also the accountant's: the money side of the staff files.
  router.add({Method::Post, QStringLiteral("/employees/{id}/payments"),
              Access::jobs(path, {jobs::kManager, jobs::kAccountant}), create});
}

}  // namespace kivo::service
