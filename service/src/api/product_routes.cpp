// The branch's products and their stock: GET/POST /products, GET/PUT/DELETE /products/{id}.
#include "api/body_reader.h"
#include "domain/catalog.h"
#include "domain/portal_settings.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Only the keys sent; prices in `currency` (the row's, or the workshop's for a new product).
catalog::ProductInput read(const RequestContext& ctx, Currency currency) {
  // Supplier id is read only when the key is present, so an absent key leaves supplierId unset
  // instead of failing body.id.
  const BodyReader body(ctx.body);
  catalog::ProductInput in;
  if (body.has(QStringLiteral("supplier_id")))
    in.supplierId = body.id(QStringLiteral("supplier_id"), QStringLiteral("المورد"));
  in.name = body.givenText(QStringLiteral("name"), QStringLiteral("اسم المنتج"));
  in.category = body.givenText(QStringLiteral("category"), QStringLiteral("التصنيف"));
  const QJsonValue quantity = ctx.body.value(QStringLiteral("quantity"));
  if (body.has(QStringLiteral("quantity"))) {
    // Quantity::readField with Sign::NotNegative accepts zero but refuses a negative quantity.
    in.quantity = Quantity::readField(quantity, QStringLiteral("quantity"), QStringLiteral("الكمية"),
                                      Sign::NotNegative);
  }
  // Both prices are optional and parsed in the currency the caller chose. The same amount reads
  // differently for a new product than for an existing one only through that currency.
  in.purchasePrice =
      body.optionalMoney(QStringLiteral("purchase_price"), QStringLiteral("سعر الشراء"), currency);
  in.sellingPrice =
      body.optionalMoney(QStringLiteral("selling_price"), QStringLiteral("سعر البيع"), currency);
  // Expected quantity and version are passed raw for catalog::updateProduct or createProduct to
  // use.
  in.expectedQuantity = ctx.body.value(QStringLiteral("expected_quantity"));
  in.version = ctx.body.value(QStringLiteral("version"));
  return in;
}

Reply list(RequestContext& ctx) {
  return Reply::okJson(catalog::productsJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(catalog::productJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  // A new product has no row yet, so its prices are read in the workshop's currency.
  const Currency currency = portal_settings::workshopCurrency(ctx.db, ctx.tenant());
  const qint64 id = catalog::createProduct(ctx.db, ctx.tenant(), read(ctx, currency));
  return Reply::okJson(catalog::productJson(ctx.db, ctx.tenant(), id), QStringLiteral("تمت إضافة المنتج."));
}

Reply update(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  // An update reads prices in the product's stored currency, looked up by id before the body is
  // read.
  const Currency currency = catalog::productCurrency(ctx.db, ctx.tenant(), id);
  catalog::updateProduct(ctx.db, ctx.tenant(), id, read(ctx, currency));
  return Reply::okJson(catalog::productJson(ctx.db, ctx.tenant(), id), QStringLiteral("تم حفظ المنتج."));
}

Reply remove(RequestContext& ctx) {
  // Delete calls retireProduct and answers with null data instead of a record.
  catalog::retireProduct(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف المنتج."));
}

}  // namespace

void registerProductRoutes(Router& router) {
  // All five product routes share the /products job access.
  const Access access = Access::job(QStringLiteral("/products"));
  router.add({Method::Get, QStringLiteral("/products"), access, list});
  router.add({Method::Post, QStringLiteral("/products"), access, create});
  router.add({Method::Get, QStringLiteral("/products/{id}"), access, details});
  router.add({Method::Put, QStringLiteral("/products/{id}"), access, update});
  router.add({Method::Delete, QStringLiteral("/products/{id}"), access, remove});
}

}  // namespace kivo::service
