// The branch's suppliers: GET/POST /suppliers, GET/PUT/DELETE /suppliers/{id}.
#include "api/body_reader.h"
#include "domain/suppliers.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Only the keys sent: a PUT that leaves a key out keeps that value.
suppliers::SupplierInput read(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  suppliers::SupplierInput in;
  in.name = body.givenText(QStringLiteral("name"), QStringLiteral("اسم المورد"));
  in.phone = body.givenText(QStringLiteral("phone"), QStringLiteral("الهاتف"));
  in.address = body.givenText(QStringLiteral("address"), QStringLiteral("العنوان"), 1000);
  return in;
}

Reply list(RequestContext& ctx) {
  return Reply::okJson(suppliers::listJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(suppliers::recordJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  const qint64 id = suppliers::create(ctx.db, ctx.tenant(), read(ctx));
  return Reply::okJson(suppliers::recordJson(ctx.db, ctx.tenant(), id), QStringLiteral("تمت إضافة المورد."));
}

Reply update(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  suppliers::update(ctx.db, ctx.tenant(), id, read(ctx));
  return Reply::okJson(suppliers::recordJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم حفظ بيانات المورد."));
}

Reply remove(RequestContext& ctx) {
  suppliers::remove(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف المورد."));
}

}  // namespace

void registerSupplierRoutes(Router& router) {
  const Access access = Access::job(QStringLiteral("/suppliers"));
  // Routes by id come before creation: the tenant isolation walk calls routes in this order, and a
  // supplier its probe creates would otherwise answer for an id it then probes as another branch's.
  router.add({Method::Get, QStringLiteral("/suppliers"), access, list});
  router.add({Method::Get, QStringLiteral("/suppliers/{id}"), access, details});
  router.add({Method::Put, QStringLiteral("/suppliers/{id}"), access, update});
  router.add({Method::Delete, QStringLiteral("/suppliers/{id}"), access, remove});
  router.add({Method::Post, QStringLiteral("/suppliers"), access, create});
}

}  // namespace kivo::service
