// The branch's catalog: standard services with their price, and products with their stock and prices.
//
// Contract:
// - Every function works inside the given branch scope only; a service or product of another branch, or
//   a retired one (deleted_at), is answered exactly like a missing one (404). A supplier named by
//   `supplier_id` must be a supplier of the branch that is not retired (422 naming supplier_id), except
//   that a product keeps the supplier it already has even when that supplier was retired since.
// - Each row keeps the currency it was created in (the workshop's at the time); its prices are read and
//   written in that currency (a change of the workshop's currency never rewrites them). The caller reads
//   amounts with the row's currency (serviceCurrency / productCurrency, or the workshop's for a new row).
// - A product's quantity is the sum of its stock movements (ledger/stock.*). Creating a product with a
//   quantity writes a stock-count movement of that quantity; a change that sends another quantity is a
//   stock count: one movement of the difference. A change may carry what the editor showed,
//   `expected_quantity` or the row's `version`; both are compared under the product's lock and a
//   difference is a 409 STALE_DATA (someone sold, bought or counted meanwhile). Without them the sent
//   quantity is simply the count.
// - Changes take only the keys given: a member left empty keeps the current value.
// - Retiring sets deleted_at: the row leaves the lists and its id answers 404, while the documents and
//   movements that name it keep their meaning.
// - Records are written as JSON by json::Writer. Service: id, name, description, price, currency,
//   created_at. Product: id, name, category, supplier_id, supplier_name (also of a retired supplier),
//   quantity ("2.5"), purchase_price, selling_price, currency, version, created_at. Amounts are numeric
//   texts in the row's currency.
#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>
#include <string>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::catalog {

struct ServiceInput {
  std::optional<QString> name;
  std::optional<QString> description;
  std::optional<Money> price;
};

// Lists: the branch's rows that are not retired, newest first.
std::string servicesJson(db::Db& db, const TenantScope& scope);
std::string serviceJson(db::Db& db, const TenantScope& scope, qint64 serviceId);
// The currency the service's price is kept in; 404 when it is not in the branch.
Currency serviceCurrency(db::Db& db, const TenantScope& scope, qint64 serviceId);
qint64 createService(db::Db& db, const TenantScope& scope, const ServiceInput& input);
void updateService(db::Db& db, const TenantScope& scope, qint64 serviceId, const ServiceInput& input);
void retireService(db::Db& db, const TenantScope& scope, qint64 serviceId);

struct ProductInput {
  std::optional<qint64> supplierId;
  std::optional<QString> name;
  std::optional<QString> category;  // given blank: cleared
  std::optional<Quantity> quantity;
  std::optional<Money> purchasePrice;
  std::optional<Money> sellingPrice;
  // What the editor showed, as sent (ledger::checkQuantity / checkVersion read them).
  QJsonValue expectedQuantity;
  QJsonValue version;
};

std::string productsJson(db::Db& db, const TenantScope& scope);
std::string productJson(db::Db& db, const TenantScope& scope, qint64 productId);
Currency productCurrency(db::Db& db, const TenantScope& scope, qint64 productId);
qint64 createProduct(db::Db& db, const TenantScope& scope, const ProductInput& input);
void updateProduct(db::Db& db, const TenantScope& scope, qint64 productId, const ProductInput& input);
void retireProduct(db::Db& db, const TenantScope& scope, qint64 productId);

}  // namespace kivo::service::catalog
