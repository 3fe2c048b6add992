// The branch's standard services: GET/POST /services, GET/PUT/DELETE /services/{id}.
#include "api/body_reader.h"
#include "domain/catalog.h"
#include "domain/portal_settings.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Only the keys sent; the price in `currency` (the row's, or the workshop's for a new service).
catalog::ServiceInput read(const RequestContext& ctx, Currency currency) {
  // Name and description come through givenText, so only keys that were sent are set; the
  // description is capped at 2000 characters and the price is optional, in the given currency.
  const BodyReader body(ctx.body);
  catalog::ServiceInput in;
  in.name = body.givenText(QStringLiteral("name"), QStringLiteral("اسم الخدمة"));
  in.description = body.givenText(QStringLiteral("description"), QStringLiteral("الوصف"), 2000);
  in.price = body.optionalMoney(QStringLiteral("price"), QStringLiteral("السعر"), currency);
  return in;
}

Reply list(RequestContext& ctx) {
  return Reply::okJson(catalog::servicesJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(catalog::serviceJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  // A new service is priced in the workshop's currency.
  const Currency currency = portal_settings::workshopCurrency(ctx.db, ctx.tenant());
  const qint64 id = catalog::createService(ctx.db, ctx.tenant(), read(ctx, currency));
  return Reply::okJson(catalog::serviceJson(ctx.db, ctx.tenant(), id), QStringLiteral("تمت إضافة الخدمة."));
}

Reply update(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  // An update parses the price in the existing row's currency, looked up before the body is read.
  const Currency currency = catalog::serviceCurrency(ctx.db, ctx.tenant(), id);
  catalog::updateService(ctx.db, ctx.tenant(), id, read(ctx, currency));
  return Reply::okJson(catalog::serviceJson(ctx.db, ctx.tenant(), id), QStringLiteral("تم حفظ الخدمة."));
}

Reply remove(RequestContext& ctx) {
  // Removal goes through retireService and returns no data.
  catalog::retireService(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف الخدمة."));
}

}  // namespace

void registerServiceRoutes(Router& router) {
  // All five service routes share the job-based access keyed on "/services".
  const Access access = Access::job(QStringLiteral("/services"));
  router.add({Method::Get, QStringLiteral("/services"), access, list});
  router.add({Method::Post, QStringLiteral("/services"), access, create});
  router.add({Method::Get, QStringLiteral("/services/{id}"), access, details});
  router.add({Method::Put, QStringLiteral("/services/{id}"), access, update});
  router.add({Method::Delete, QStringLiteral("/services/{id}"), access, remove});
}

}  // namespace kivo::service
