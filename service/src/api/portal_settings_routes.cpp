// The customer portal's options of the active branch: GET /portal-settings (staff of the branch),
// PUT /portal-settings (its manager).
#include "api/body_reader.h"
#include "core/api_error.h"
#include "domain/portal_settings.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply get(RequestContext& ctx) {
  return Reply::ok(portal_settings::toJson(portal_settings::read(ctx.db, ctx.tenant())));
}

Reply put(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const TenantScope& scope = ctx.tenant();
  portal_settings::Settings s = portal_settings::read(ctx.db, scope);
  s.customerShowPrices = body.boolean(QStringLiteral("customer_show_prices"),
                                      QStringLiteral("عرض الأسعار للعميل"), s.customerShowPrices);
  s.showMechanicPhone = body.boolean(QStringLiteral("show_mechanic_phone"),
                                     QStringLiteral("إظهار هاتف الميكانيكي"), s.showMechanicPhone);
  s.roadsideIsFree = body.boolean(QStringLiteral("roadside_is_free"), QStringLiteral("مساعدة الطريق مجانية"),
                                  s.roadsideIsFree);
  // Fees are given in the workshop's currency; one that is not sent keeps its amount, restated in
  // that currency only when it is zero (amounts are never converted).
  const Currency currency = portal_settings::workshopCurrency(ctx.db, scope);
  const auto fee = [&](const char* key, const QString& label, const Money& current) {
    const QString k = QString::fromLatin1(key);
    if (body.has(k)) return body.money(k, label, currency);
    if (current.currency() == currency || current.isZero()) return Money(currency, current.minor());
    throw ApiError::invalidField(k, QStringLiteral("تغيّرت عملة الورشة. أعد إدخال «%1».").arg(label));
  };
  s.roadsideFee = fee("roadside_fee", QStringLiteral("رسوم المساعدة"), s.roadsideFee);
  s.roadsideTravelFee = fee("roadside_travel_fee", QStringLiteral("رسوم الانتقال"), s.roadsideTravelFee);
  s.roadsidePerKm = fee("roadside_per_km", QStringLiteral("الرسوم لكل كيلومتر"), s.roadsidePerKm);
  s.roadsideExtraFee = fee("roadside_extra_fee", QStringLiteral("الرسوم الإضافية"), s.roadsideExtraFee);
  portal_settings::write(ctx.db, scope, s);
  return Reply::ok(portal_settings::toJson(s), QStringLiteral("تم حفظ إعدادات بوابة العميل."));
}

}  // namespace

void registerPortalSettingsRoutes(Router& router) {
  // Every job may open the settings screen; only the manager changes the workshop's options.
  router.add(
      {Method::Get, QStringLiteral("/portal-settings"), Access::job(QStringLiteral("/settings")), get});
  router.add({Method::Put, QStringLiteral("/portal-settings"), Access::manager(true), put});
}

}  // namespace kivo::service
