// Maintenance orders: GET/POST /maintenance-orders, GET/DELETE /maintenance-orders/{id}, PUT
// /maintenance-orders/{id}/status and /employees, POST /maintenance-orders/{id}/services, /products and
// /codes, and DELETE /order-services/{id}, /order-products/{id}, /order-maintenance-codes/{id}.
#include "api/body_reader.h"
#include "core/clock.h"
#include "core/messages.h"
#include "domain/job_access.h"
#include "domain/orders.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Limit for the problem description and the order notes.
constexpr int kLongText = 4000;

// The details screen reads the order again after every change, so every change answers with it.
Reply orderReply(RequestContext& ctx, qint64 orderId, const QString& message) {
  // The order is read back inside the same request, after the change the caller made.
  return Reply::okJson(orders::recordJson(ctx.db, ctx.tenant(), orderId), message);
}

Reply list(RequestContext& ctx) {
  return Reply::okJson(orders::listJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(orders::recordJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  orders::CreateInput in;
  in.carId = body.id(QStringLiteral("car_id"), QStringLiteral("السيارة"));
  const QString label = QStringLiteral("تاريخ الاستلام");
  // Receive date is optional and at most 40 characters. When it is absent, in.receiveDate keeps
  // its default.
  if (const auto date = body.optionalText(QStringLiteral("receive_date"), label, 40)) {
    in.receiveDate = clock::parseDate(*date);
    // Text that clock::parseDate cannot read gives an invalid date and is refused, with an error
    // naming receive_date and asking for YYYY-MM-DD.
    if (!in.receiveDate.isValid()) {
      throw ApiError::invalidField(QStringLiteral("receive_date"),
                                   QStringLiteral("«%1» يجب أن يكون تاريخاً بالشكل YYYY-MM-DD.").arg(label));
    }
  }
  // The problem description is required (text, not optionalText), unlike the notes.
  in.problemDescription =
      body.text(QStringLiteral("problem_description"), QStringLiteral("وصف المشكلة"), kLongText);
  in.notes =
      body.optionalText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), kLongText).value_or(QString());
  in.employeeIds = body.idList(QStringLiteral("employee_ids"), QStringLiteral("الفنيون"));
  const qint64 id = orders::create(ctx.db, ctx.tenant(), in);
  return orderReply(ctx, id, QStringLiteral("تم إنشاء طلب الصيانة"));
}

Reply remove(RequestContext& ctx) {
  orders::remove(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  // The order no longer exists, so the reply carries null data instead of a record.
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف طلب الصيانة"));
}

Reply status(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  const BodyReader body(ctx.body);
  orders::StatusInput in;
  // Status is required. The delivery exception reason is optional, up to 1000 characters, and
  // empty when absent.
  in.status = body.text(QStringLiteral("status"), QStringLiteral("الحالة"));
  in.exceptionReason = body.optionalText(QStringLiteral("delivery_exception_reason"),
                                         QStringLiteral("سبب استثناء التسليم"), 1000)
                           .value_or(QString());
  orders::setStatus(ctx.db, ctx.tenant(), id, in);
  return orderReply(ctx, id, QStringLiteral("تم تحديث الحالة"));
}

Reply employees(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  const BodyReader body(ctx.body);
  orders::EmployeesInput in;
  in.employeeIds = body.idList(QStringLiteral("employee_ids"), QStringLiteral("الفنيون"));
  // The expected list is passed raw beside the new employee ids.
  in.expected = ctx.body.value(QStringLiteral("expected_employee_ids"));
  orders::setEmployees(ctx.db, ctx.tenant(), id, in);
  return orderReply(ctx, id, QStringLiteral("تم تحديث الفنيين المسؤولين"));
}

Reply addService(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  const BodyReader body(ctx.body);
  orders::ServiceLineInput in;
  // The add dialog's own choice for a service of this order only.
  const bool custom = !body.has(QStringLiteral("service_id")) ||
                      ctx.body.value(QStringLiteral("service_id")).toString() == QLatin1String("__custom__");
  if (custom) {
    in.customName = body.optionalText(QStringLiteral("custom_name"), QStringLiteral("اسم الخدمة الخاصة"), 200)
                        .value_or(QString());
    // In the custom branch, the price is left as raw JSON and the name becomes empty when absent.
    in.customPrice = ctx.body.value(QStringLiteral("service_price"));
  } else {
    // In the catalog branch, service_id must be an id, and no name or price is read from the body.
    in.serviceId = body.id(QStringLiteral("service_id"), QStringLiteral("الخدمة"));
  }
  orders::addService(ctx.db, ctx.tenant(), id, in);
  return orderReply(ctx, id, QStringLiteral("تمت إضافة الخدمة"));
}

Reply addProduct(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  const BodyReader body(ctx.body);
  orders::ProductLineInput in;
  in.productId = body.id(QStringLiteral("product_id"), QStringLiteral("المنتج"));
  // Both product and quantity are required. The quantity is read by body.quantity from
  // quantity_used.
  in.quantity = body.quantity(QStringLiteral("quantity_used"), QStringLiteral("الكمية"));
  orders::addProduct(ctx.db, ctx.tenant(), id, in);
  return orderReply(ctx, id, QStringLiteral("تمت إضافة المنتج"));
}

Reply addCode(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  const BodyReader body(ctx.body);
  // The maintenance code is required text of at most 120 characters.
  orders::addCode(ctx.db, ctx.tenant(), id,
                  body.text(QStringLiteral("code"), QStringLiteral("كود الصيانة"), 120));
  return orderReply(ctx, id, QStringLiteral("تمت إضافة كود الصيانة"));
}

Reply removeLine(RequestContext& ctx, orders::LineKind kind) {
  // The path id here is the line's, not the order's. removeLine returns the owning order id, so
  // the reply can show that order.
  const qint64 orderId = orders::removeLine(ctx.db, ctx.tenant(), kind, ctx.idParam(QStringLiteral("id")));
  return orderReply(ctx, orderId, QStringLiteral("تم حذف البند"));
}

}  // namespace

void registerOrderRoutes(Router& router) {
  // Read by every job; opened, changed and added to by the jobs that change orders (not the
  // accountant).
  const Access access = Access::job(QStringLiteral("/maintenance-orders"));
  // Routes by id come before creation: the tenant isolation walk calls routes in this order, and an
  // order its probe created would otherwise answer for an id it then probes as another branch's.
  router.add({Method::Get, QStringLiteral("/maintenance-orders"), access, list});
  router.add({Method::Get, QStringLiteral("/maintenance-orders/{id}"), access, details});
  // Status, employees, the add routes and delete of a whole order share the general access,
  // registered after the reads.
  router.add({Method::Put, QStringLiteral("/maintenance-orders/{id}/status"), access, status});
  router.add({Method::Put, QStringLiteral("/maintenance-orders/{id}/employees"), access, employees});
  router.add({Method::Post, QStringLiteral("/maintenance-orders/{id}/services"), access, addService});
  router.add({Method::Post, QStringLiteral("/maintenance-orders/{id}/products"), access, addProduct});
  router.add({Method::Post, QStringLiteral("/maintenance-orders/{id}/codes"), access, addCode});
  router.add({Method::Delete, QStringLiteral("/maintenance-orders/{id}"), access, remove});
  // Taking a line off an order is the manager's and the technician's (the front desk only adds).
  const Access removal =
      Access::jobs(QStringLiteral("/maintenance-orders"), {jobs::kManager, jobs::kTechnician});
  router.add({Method::Delete, QStringLiteral("/order-services/{id}"), removal,
              [](RequestContext& ctx) { return removeLine(ctx, orders::LineKind::Service); }});
  router.add({Method::Delete, QStringLiteral("/order-products/{id}"), removal,
              [](RequestContext& ctx) { return removeLine(ctx, orders::LineKind::Product); }});
  router.add({Method::Delete, QStringLiteral("/order-maintenance-codes/{id}"), removal,
              [](RequestContext& ctx) { return removeLine(ctx, orders::LineKind::Code); }});
  // Creation stays last, after every route by id.
  router.add({Method::Post, QStringLiteral("/maintenance-orders"), access, create});
}

}  // namespace kivo::service
