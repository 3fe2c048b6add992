// The branch's cars: GET/POST /cars (filters ?customer_id= and ?for_sale=1), GET/PUT/DELETE /cars/{id}.
#include "api/body_reader.h"
#include "core/text.h"
#include "domain/customers.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Only the keys sent: a PUT that leaves a key out keeps that value.
customers::CarInput read(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  customers::CarInput in;
  const QString owner = QStringLiteral("customer_id");
  // customer_id is read only when the key is present. If it is present but null or blank, id()
  // throws "required", so a car cannot be detached from its owner this way.
  if (ctx.body.contains(owner)) in.customerId = body.id(owner, QStringLiteral("العميل"));
  // givenText: an absent key gives nullopt and keeps the stored value. Null or blank give empty
  // text, which the domain clears or refuses.
  in.plateNumber = body.givenText(QStringLiteral("plate_number"), QStringLiteral("رقم اللوحة"));
  in.brand = body.givenText(QStringLiteral("brand"), QStringLiteral("الشركة"));
  in.model = body.givenText(QStringLiteral("model"), QStringLiteral("الموديل"));
  // The year is read as text, so 2015 and "2015" both arrive as "2015".
  in.manufactureYear = body.givenText(QStringLiteral("manufacture_year"), QStringLiteral("سنة الصنع"));
  in.color = body.givenText(QStringLiteral("color"), QStringLiteral("اللون"));
  in.chassisNumber = body.givenText(QStringLiteral("chassis_number"), QStringLiteral("رقم الشاسيه"));
  const QString sale = QStringLiteral("is_for_sale");
  // has() is false for null or blank, so those leave the flag unchanged instead of applying the
  // false fallback.
  if (body.has(sale)) in.isForSale = body.boolean(sale, QStringLiteral("حالة البيع"), false);
  return in;
}

Reply list(RequestContext& ctx) {
  customers::CarFilter filter;
  const QString owner = ctx.query("customer_id");
  if (!owner.isEmpty()) {
    bool ok = false;
    // Non-digit text or an overflow leaves ok false.
    const qint64 id = text::asciiDigits(owner).toLongLong(&ok);
    // "abc" gives 0, which filters to no cars instead of dropping the filter and listing them all.
    filter.customerId = ok && id > 0 ? id : 0;  // an id that cannot exist matches nothing
  }
  const QString sale = ctx.query("for_sale").toLower();
  // Any other value, such as "yes" or an empty one, lists every car.
  filter.forSaleOnly = sale == QLatin1String("1") || sale == QLatin1String("true");
  return Reply::okJson(customers::carsJson(ctx.db, ctx.tenant(), filter));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(customers::carJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  // The car is read back after creation, so the reply shows it as stored.
  const qint64 id = customers::createCar(ctx.db, ctx.tenant(), read(ctx));
  return Reply::okJson(customers::carJson(ctx.db, ctx.tenant(), id), QStringLiteral("تمت إضافة السيارة."));
}

Reply update(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  customers::updateCar(ctx.db, ctx.tenant(), id, read(ctx));
  return Reply::okJson(customers::carJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم حفظ بيانات السيارة."));
}

Reply remove(RequestContext& ctx) {
  customers::removeCar(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  // The data is null because the car no longer exists.
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف السيارة."));
}

}  // namespace

void registerCarRoutes(Router& router) {
  // One Access, keyed by the /cars job path, guards all five routes.
  const Access access = Access::job(QStringLiteral("/cars"));
  router.add({Method::Get, QStringLiteral("/cars"), access, list});
  router.add({Method::Post, QStringLiteral("/cars"), access, create});
  router.add({Method::Get, QStringLiteral("/cars/{id}"), access, details});
  router.add({Method::Put, QStringLiteral("/cars/{id}"), access, update});
  router.add({Method::Delete, QStringLiteral("/cars/{id}"), access, remove});
}

}  // namespace kivo::service
