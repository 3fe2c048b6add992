// The branch's customers: GET/POST /customers, GET/PUT/DELETE /customers/{id}.
#include "api/body_reader.h"
#include "domain/customers.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Only the keys sent: a PUT that leaves a key out keeps that value.
customers::CustomerInput read(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  customers::CustomerInput in;
  // givenText: a key left out keeps the stored value, while null or blank give empty text for the
  // domain to clear or refuse.
  in.fullName = body.givenText(QStringLiteral("full_name"), QStringLiteral("الاسم الكامل"));
  in.phone = body.givenText(QStringLiteral("phone"), QStringLiteral("رقم الهاتف"));
  // The address allows up to 1000 code points. The other fields keep the default of 200.
  in.address = body.givenText(QStringLiteral("address"), QStringLiteral("العنوان"), 1000);
  in.email = body.givenText(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني"));
  return in;
}

Reply list(RequestContext& ctx) {
  // The list is limited to the caller's tenant, as every route here is.
  return Reply::okJson(customers::listJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(customers::recordJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  // The customer is read back by its new id, so the reply shows the stored form.
  const qint64 id = customers::create(ctx.db, ctx.tenant(), read(ctx));
  return Reply::okJson(customers::recordJson(ctx.db, ctx.tenant(), id), QStringLiteral("تمت إضافة العميل."));
}

Reply update(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  // An id outside the tenant is for customers::update to handle. This route only forwards it with
  // the tenant.
  customers::update(ctx.db, ctx.tenant(), id, read(ctx));
  return Reply::okJson(customers::recordJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم حفظ بيانات العميل."));
}

Reply remove(RequestContext& ctx) {
  customers::remove(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  // The data is null because the record is gone.
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف العميل."));
}

}  // namespace

void registerCustomerRoutes(Router& router) {
  // A single Access, keyed by the /customers job path, guards all five routes.
  const Access access = Access::job(QStringLiteral("/customers"));
  router.add({Method::Get, QStringLiteral("/customers"), access, list});
  router.add({Method::Post, QStringLiteral("/customers"), access, create});
  router.add({Method::Get, QStringLiteral("/customers/{id}"), access, details});
  router.add({Method::Put, QStringLiteral("/customers/{id}"), access, update});
  router.add({Method::Delete, QStringLiteral("/customers/{id}"), access, remove});
}

}  // namespace kivo::service
