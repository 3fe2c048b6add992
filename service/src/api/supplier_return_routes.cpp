// Goods sent back to suppliers: POST /supplier-returns (settled by the service), GET /supplier-returns.
#include "api/body_reader.h"
#include "domain/supplier_returns.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply list(RequestContext& ctx) {
  return Reply::okJson(supplier_returns::listJson(ctx.db, ctx.tenant()));
}

// The unit price is parsed in the currency the domain picks for returns; reason is blank when
// absent, and refund_received defaults to false.
Reply create(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  supplier_returns::ReturnInput in;
  in.supplierId = body.id(QStringLiteral("supplier_id"), QStringLiteral("المورد"));
  in.productId = body.id(QStringLiteral("product_id"), QStringLiteral("المنتج"));
  in.quantity = body.quantity(QStringLiteral("quantity"), QStringLiteral("الكمية"));
  in.unitPrice = body.money(QStringLiteral("unit_price"), QStringLiteral("سعر الوحدة"),
                            supplier_returns::returnCurrency(ctx.db, ctx.tenant()));
  in.reason =
      body.optionalText(QStringLiteral("reason"), QStringLiteral("سبب المرتجع"), 1000).value_or(QString());
  in.refundReceived =
      body.boolean(QStringLiteral("refund_received"), QStringLiteral("استلام الفرق نقداً"), false);
  // The reply re-reads the stored return.
  const qint64 id = supplier_returns::create(ctx.db, ctx.tenant(), in);
  return Reply::okJson(supplier_returns::recordJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم تسجيل مرتجع المورد"));
}

}  // namespace

void registerSupplierReturnRoutes(Router& router) {
  // Returns reuse the "/suppliers" job access, so whoever manages suppliers manages returns.
  const Access access = Access::job(QStringLiteral("/suppliers"));
  router.add({Method::Get, QStringLiteral("/supplier-returns"), access, list});
  router.add({Method::Post, QStringLiteral("/supplier-returns"), access, create});
}

}  // namespace kivo::service
