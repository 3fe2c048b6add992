/*
 * Stores, validates and renders the branch's services and products. Reads go through oneRecord and
 * listOf, which run a select and pass each row to writeService or writeProduct to build JSON.
 * Writes first check the input with the matching validate overload and require prices in the row's
 * or the workshop's currency. Services use plain database transactions. Product writes go through
 * ledger::transact, so they can lock the product and record quantity changes as stock movements.
 * Both are retired by setting deleted_at, and every query filters on the scoped branch and on
 * deleted_at IS NULL.
 */
#include "domain/catalog.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "core/messages.h"
#include "core/text.h"
#include "db/dialect.h"
#include "domain/ledger/stale.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/portal_settings.h"
#include "domain/rules.h"

namespace kivo::service::catalog {
namespace {

// Minimum length of a service name, counted in code points, so each Arabic letter counts once.
constexpr int kServiceNameMin = 3;
constexpr int kDescriptionMax = 2000;

ApiError serviceMissing() {
  return ApiError(404, QStringLiteral("الخدمة غير موجودة."));
}

ApiError productMissing() {
  return ApiError(404, QStringLiteral("المنتج غير موجود."));
}

// An absent optional text binds as SQL NULL rather than as an empty string.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}

// A stored currency that does not parse is a data fault, so this throws logic_error instead of a
// client-facing ApiError; the QVariant and string_view overloads behave alike.
Currency storedCurrency(const QVariant& code) {
  const auto c = currencyFromCode(code.toString());
  if (!c) throw std::logic_error("a catalog row without a known currency");
  return *c;
}

Currency storedCurrency(std::string_view code) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("a catalog row without a known currency");
  return *c;
}

void writeNullableText(json::Writer& w, const db::Cells& row, int column) {
  if (row.isNull(column)) {
    w.null();
  } else {
    w.utf8Text(row.text(column));
  }
}

// Any amount whose currency differs from the row's or the workshop's currency is rejected with
// CurrencyMismatch.
void requireCurrency(const Money& amount, Currency rowCurrency) {
  if (amount.currency() != rowCurrency) throw CurrencyMismatch();
}

// ---- services ----

// Columns: id, name, description, currency, price_minor, created_at.
const QString kServiceSelect =
    QStringLiteral("SELECT id, name, description, currency, price_minor, created_at FROM services ");

// Column indexes follow kServiceSelect. Keys are written in alphabetical order, and a null
// description becomes JSON null.
void writeService(json::Writer& w, const db::Cells& row) {
  const Currency currency = storedCurrency(row.text(3));
  w.beginObject();
  w.key("created_at").utf8Text(row.text(5));
  w.key("currency").text(currencyCode(currency));
  w.key("description");
  writeNullableText(w, row, 2);
  w.key("id").integer(row.integer(0));
  w.key("name").utf8Text(row.text(1));
  w.key("price").money(Money(currency, row.integer(4)));
  w.endObject();
}

// The checked form of a ServiceInput; price holds zero Syp until validate sets it.
struct ServiceValues {
  QString name;
  std::optional<QString> description;
  Money price{Currency::Syp, 0};
};

// The name goes through rules::name and must then have at least kServiceNameMin code points. The
// description is optional, may span several lines and is capped at kDescriptionMax. The price is
// required and must not be negative, so zero is accepted.
ServiceValues validate(const ServiceInput& in) {
  ServiceValues v;
  const QString nameLabel = QStringLiteral("اسم الخدمة");
  v.name = rules::name(QStringLiteral("name"), nameLabel, in.name.value_or(QString()));
  if (text::codePointCount(v.name) < kServiceNameMin)
    throw ApiError::invalidField(QStringLiteral("name"), messages::tooShort(nameLabel, kServiceNameMin));
  v.description = rules::optionalText(QStringLiteral("description"), QStringLiteral("الوصف"), in.description,
                                      kDescriptionMax, rules::Lines::Several);
  if (!in.price)
    throw ApiError::invalidField(QStringLiteral("price"), messages::required(QStringLiteral("السعر")));
  v.price = *in.price;
  if (v.price.isNegative())
    throw ApiError::invalidField(QStringLiteral("price"), messages::invalid(QStringLiteral("السعر")));
  return v;
}

// ---- products ----

// Columns: id, name, category, supplier_id, supplier name, quantity_milli, currency, purchase_price_minor,
// selling_price_minor, version, created_at. The supplier is joined through the branch pair,
// retired or not: the product still shows who it came from.
const QString kProductSelect = QStringLiteral(
    "SELECT p.id, p.name, p.category, p.supplier_id, s.name, p.quantity_milli, p.currency, "
    "p.purchase_price_minor, p.selling_price_minor, p.version, p.created_at FROM products p "
    "LEFT JOIN suppliers s ON s.workshop_id = p.workshop_id AND s.id = p.supplier_id ");

// Column indexes follow kProductSelect. The quantity is rendered from quantity_milli through
// Quantity::toText, and a product without a supplier writes null for both supplier fields.
void writeProduct(json::Writer& w, const db::Cells& row) {
  const Currency currency = storedCurrency(row.text(6));
  w.beginObject();
  w.key("category");
  writeNullableText(w, row, 2);
  w.key("created_at").utf8Text(row.text(10));
  w.key("currency").text(currencyCode(currency));
  w.key("id").integer(row.integer(0));
  w.key("name").utf8Text(row.text(1));
  w.key("purchase_price").money(Money(currency, row.integer(7)));
  w.key("quantity").text(Quantity(row.integer(5)).toText());
  w.key("selling_price").money(Money(currency, row.integer(8)));
  w.key("supplier_id");
  if (row.isNull(3)) {
    w.null();
  } else {
    w.integer(row.integer(3));
  }
  w.key("supplier_name");
  writeNullableText(w, row, 4);
  w.key("version").integer(row.integer(9));
  w.endObject();
}

struct ProductValues {
  QString name;
  std::optional<QString> category;
  Money purchasePrice{Currency::Syp, 0};
  Money sellingPrice{Currency::Syp, 0};
};

ProductValues validate(const ProductInput& in) {
  ProductValues v;
  v.name = rules::name(QStringLiteral("name"), QStringLiteral("اسم المنتج"), in.name.value_or(QString()));
  v.category = rules::optionalText(QStringLiteral("category"), QStringLiteral("التصنيف"), in.category,
                                   rules::kNameMax);
  // Both prices are required and must not be negative, so zero passes; the key names the failing
  // field in the 422 reply.
  const auto price = [](const std::optional<Money>& m, const QString& key, const QString& label) {
    if (!m) throw ApiError::invalidField(key, messages::required(label));
    if (m->isNegative()) throw ApiError::invalidField(key, messages::invalid(label));
    return *m;
  };
  v.purchasePrice = price(in.purchasePrice, QStringLiteral("purchase_price"), QStringLiteral("سعر الشراء"));
  v.sellingPrice = price(in.sellingPrice, QStringLiteral("selling_price"), QStringLiteral("سعر البيع"));
  // The quantity is only checked here and is not kept in ProductValues; callers read it from the
  // input to write a stock movement.
  if (in.quantity && in.quantity->isNegative())
    throw ApiError::invalidField(QStringLiteral("quantity"), messages::invalid(QStringLiteral("الكمية")));
  return v;
}

// A supplier a product may be linked to now: of the branch and not retired.
void requireActiveSupplier(db::Db& db, const TenantScope& scope, qint64 supplierId) {
  // A retired supplier and another branch's supplier fail the same way, with a supplier_id field
  // error.
  if (!db.selectOne(QStringLiteral("SELECT id FROM suppliers WHERE workshop_id = ? AND id = ? AND deleted_at "
                                   "IS NULL"),
                    {scope.branchId(), supplierId})) {
    throw ApiError::invalidField(QStringLiteral("supplier_id"), QStringLiteral("المورد المختار غير موجود."));
  }
}

std::string oneRecord(db::Db& db, const QString& sql, const QVariantList& params,
                      void (*write)(json::Writer&, const db::Cells&), ApiError (*missing)()) {
  std::string out;
  json::Writer w(out);
  db.scan(sql, params, [&](const db::Cells& row) { write(w, row); });
  // When no row matches, nothing is written, so an empty buffer marks a missing or retired record
  // and becomes the caller's 404.
  if (out.empty()) throw missing();
  return out;
}

std::string listOf(db::Db& db, const QString& countSql, const QString& sql, const QVariantList& params,
                   std::size_t bytesPerRow, void (*write)(json::Writer&, const db::Cells&)) {
  std::string out;
  // The count only sizes the buffer: 25 rows at 400 bytes give a reservation of 10064 bytes. The
  // count and the list are separate queries, so the actual output may differ from this estimate.
  const auto count = db.selectOne(countSql, params);
  out.reserve(static_cast<std::size_t>(count ? count->integer(QStringLiteral("n")) : 0) * bytesPerRow + 64);
  out = json::kHeadRoom;
  json::Writer w(out);
  w.beginArray();
  db.scan(sql, params, [&](const db::Cells& row) { write(w, row); });
  w.endArray();
  return out;
}

}  // namespace

// Newest first, by descending id; the 400 bytes per row is only the buffer estimate.
std::string servicesJson(db::Db& db, const TenantScope& scope) {
  return listOf(
      db, QStringLiteral("SELECT COUNT(*) AS n FROM services WHERE workshop_id = ? AND deleted_at IS NULL"),
      kServiceSelect + QStringLiteral("WHERE workshop_id = ? AND deleted_at IS NULL ORDER BY id DESC"),
      {scope.branchId()}, 400, writeService);
}

std::string serviceJson(db::Db& db, const TenantScope& scope, qint64 serviceId) {
  return oneRecord(db,
                   kServiceSelect + QStringLiteral("WHERE workshop_id = ? AND id = ? AND deleted_at IS NULL"),
                   {scope.branchId(), serviceId}, writeService, serviceMissing);
}

// Returns the stored currency of an existing service that is not retired; otherwise 404.
Currency serviceCurrency(db::Db& db, const TenantScope& scope, qint64 serviceId) {
  const auto row = db.selectOne(
      QStringLiteral("SELECT currency FROM services WHERE workshop_id = ? AND id = ? AND deleted_at IS NULL"),
      {scope.branchId(), serviceId});
  if (!row) throw serviceMissing();
  return storedCurrency(row->value(QStringLiteral("currency")));
}

qint64 createService(db::Db& db, const TenantScope& scope, const ServiceInput& input) {
  // Validation runs before the transaction. A new service must be priced in the workshop's
  // currency from the portal settings.
  const ServiceValues v = validate(input);
  requireCurrency(v.price, portal_settings::workshopCurrency(db, scope));
  qint64 id = 0;
  db.transact([&] {
    const QString now = clock::nowMoment();
    id = db.insert(
        QStringLiteral("INSERT INTO services (workshop_id, name, description, currency, price_minor, "
                       "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {scope.branchId(), v.name, orNull(v.description), currencyCode(v.price.currency()),
         qint64{v.price.minor()}, now, now});
  });
  return id;
}

void updateService(db::Db& db, const TenantScope& scope, qint64 serviceId, const ServiceInput& input) {
  // The select appends the engine's row-lock clause, so a concurrent edit of the same service
  // cannot slip in between this read and the update.
  db.transact([&] {
    const auto row =
        db.selectOne(QStringLiteral("SELECT name, description, currency, price_minor FROM services "
                                    "WHERE workshop_id = ? AND id = ? AND deleted_at IS NULL") +
                         db::dialect::forUpdate(db.engine()),
                     {scope.branchId(), serviceId});
    if (!row) throw serviceMissing();
    const Currency currency = storedCurrency(row->value(QStringLiteral("currency")));
    // Fields missing from the input take their stored values, so the whole row is checked again
    // and a partial update cannot leave it invalid. The price must stay in the service's stored
    // currency.
    ServiceInput merged = input;
    if (!merged.name) merged.name = row->text(QStringLiteral("name"));
    if (!merged.description) merged.description = row->text(QStringLiteral("description"));
    if (!merged.price) merged.price = Money(currency, row->integer(QStringLiteral("price_minor")));
    const ServiceValues v = validate(merged);
    requireCurrency(v.price, currency);
    db.exec(QStringLiteral("UPDATE services SET name = ?, description = ?, price_minor = ?, updated_at = ? "
                           "WHERE workshop_id = ? AND id = ?"),
            {v.name, orNull(v.description), qint64{v.price.minor()}, clock::nowMoment(), scope.branchId(),
             serviceId});
  });
}

void retireService(db::Db& db, const TenantScope& scope, qint64 serviceId) {
  db.transact([&] {
    const QString now = clock::nowMoment();
    const qint64 changed =
        db.exec(QStringLiteral("UPDATE services SET deleted_at = ?, updated_at = ? WHERE workshop_id = ? AND "
                               "id = ? AND deleted_at IS NULL"),
                {now, now, scope.branchId(), serviceId});
    // Only a row that is not yet retired matches, so retiring twice and an unknown id both give
    // 404.
    if (changed != 1) throw serviceMissing();
  });
}

std::string productsJson(db::Db& db, const TenantScope& scope) {
  return listOf(
      db, QStringLiteral("SELECT COUNT(*) AS n FROM products WHERE workshop_id = ? AND deleted_at IS NULL"),
      kProductSelect + QStringLiteral("WHERE p.workshop_id = ? AND p.deleted_at IS NULL ORDER BY p.id DESC"),
      {scope.branchId()}, 400, writeProduct);
}

std::string productJson(db::Db& db, const TenantScope& scope, qint64 productId) {
  return oneRecord(
      db, kProductSelect + QStringLiteral("WHERE p.workshop_id = ? AND p.id = ? AND p.deleted_at IS NULL"),
      {scope.branchId(), productId}, writeProduct, productMissing);
}

Currency productCurrency(db::Db& db, const TenantScope& scope, qint64 productId) {
  const auto row = db.selectOne(
      QStringLiteral("SELECT currency FROM products WHERE workshop_id = ? AND id = ? AND deleted_at IS NULL"),
      {scope.branchId(), productId});
  if (!row) throw productMissing();
  return storedCurrency(row->value(QStringLiteral("currency")));
}

qint64 createProduct(db::Db& db, const TenantScope& scope, const ProductInput& input) {
  // The supplier is required before any other field is checked, so its absence is reported first,
  // as a 422 on supplier_id.
  if (!input.supplierId)
    throw ApiError::invalidField(QStringLiteral("supplier_id"), messages::required(QStringLiteral("المورد")));
  const ProductValues v = validate(input);
  const Currency currency = portal_settings::workshopCurrency(db, scope);
  requireCurrency(v.purchasePrice, currency);
  requireCurrency(v.sellingPrice, currency);
  // The supplier check runs inside the transaction, next to the insert that links the supplier.
  return ledger::transact(db, scope, [&](ledger::Tx& tx) {
    requireActiveSupplier(db, scope, *input.supplierId);
    const QString now = clock::nowMoment();
    // Stock starts at nothing: what the product holds is the movements written for it.
    const qint64 id = db.insert(
        QStringLiteral(
            "INSERT INTO products (workshop_id, supplier_id, name, category, quantity_milli, currency, "
            "purchase_price_minor, selling_price_minor, version, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, 0, ?, ?, ?, 1, ?, ?)"),
        {scope.branchId(), *input.supplierId, v.name, orNull(v.category), currencyCode(currency),
         qint64{v.purchasePrice.minor()}, qint64{v.sellingPrice.minor()}, now, now});
    // An initial quantity becomes one StockCount movement whose source is the product itself; a
    // zero or absent quantity writes no movement.
    const Quantity counted = input.quantity.value_or(Quantity(0));
    if (!counted.isZero()) ledger::stock::move(tx, id, counted, ledger::stock::Source::StockCount, id);
    return id;
  });
}

void updateProduct(db::Db& db, const TenantScope& scope, qint64 productId, const ProductInput& input) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // The product is locked first; a false result means the branch has no such product and is
    // reported as 404. The select below checks deleted_at again under the lock.
    if (!tx.lock(ledger::LockKind::Product, productId)) throw productMissing();
    const auto row = db.selectOne(
        QStringLiteral("SELECT supplier_id, name, category, quantity_milli, currency, purchase_price_minor, "
                       "selling_price_minor, version FROM products WHERE workshop_id = ? AND id = ? AND "
                       "deleted_at IS NULL"),
        {scope.branchId(), productId});
    if (!row) throw productMissing();
    const Currency currency = storedCurrency(row->value(QStringLiteral("currency")));
    // The stock that the count is compared against is read after the lock, so it includes every
    // movement committed before.
    const Quantity stock(row->integer(QStringLiteral("quantity_milli")));

    // What the editor showed, compared under the lock: a count made on an old figure would undo the
    // sale, purchase or count that happened since.
    ledger::checkQuantity(
        {QStringLiteral("expected_quantity"), QStringLiteral("الكمية المعروضة"), input.expectedQuantity},
        stock);
    ledger::checkVersion({QStringLiteral("version"), QStringLiteral("رقم النسخة"), input.version},
                         row->integer(QStringLiteral("version")));

    ProductInput merged = input;
    if (!merged.name) merged.name = row->text(QStringLiteral("name"));
    if (!merged.category) merged.category = row->text(QStringLiteral("category"));
    if (!merged.purchasePrice)
      merged.purchasePrice = Money(currency, row->integer(QStringLiteral("purchase_price_minor")));
    if (!merged.sellingPrice)
      merged.sellingPrice = Money(currency, row->integer(QStringLiteral("selling_price_minor")));
    const ProductValues v = validate(merged);
    requireCurrency(v.purchasePrice, currency);
    requireCurrency(v.sellingPrice, currency);

    // The current supplier stays acceptable after its retirement; another one must be active.
    const bool hadSupplier = !row->isNull(QStringLiteral("supplier_id"));
    const qint64 currentSupplier = hadSupplier ? row->integer(QStringLiteral("supplier_id")) : 0;
    // Example: for a product whose supplier 7 has since been retired, repeating 7 or leaving the
    // field out passes without a check, while sending 9 requires supplier 9 to be active.
    const bool supplierChanged = input.supplierId && (!hadSupplier || *input.supplierId != currentSupplier);
    if (supplierChanged) requireActiveSupplier(db, scope, *input.supplierId);
    // When neither the input nor the row has a supplier, a typed null keeps supplier_id null in
    // the update.
    const QVariant supplier = supplierChanged ? QVariant(*input.supplierId)
                              : hadSupplier   ? QVariant(currentSupplier)
                                              : QVariant(QMetaType(QMetaType::LongLong));

    // The version is bumped only when a stored field really changes; value_or compares a cleared
    // category as empty text.
    const bool changed = supplierChanged || v.name != row->text(QStringLiteral("name")) ||
                         v.category.value_or(QString()) != row->text(QStringLiteral("category")) ||
                         v.purchasePrice.minor() != row->integer(QStringLiteral("purchase_price_minor")) ||
                         v.sellingPrice.minor() != row->integer(QStringLiteral("selling_price_minor"));
    if (changed) {
      db.exec(QStringLiteral(
                  "UPDATE products SET supplier_id = ?, name = ?, category = ?, purchase_price_minor = ?, "
                  "selling_price_minor = ?, version = version + 1, updated_at = ? WHERE workshop_id = ? "
                  "AND id = ?"),
              {supplier, v.name, orNull(v.category), qint64{v.purchasePrice.minor()},
               qint64{v.sellingPrice.minor()}, clock::nowMoment(), scope.branchId(), productId});
    }
    // A different quantity is a stock count: the difference becomes one movement.
    if (input.quantity && *input.quantity != stock) {
      // The movement is the difference: a stock of 5 and a counted quantity of 3 give one movement
      // of −2. The UPDATE above never writes quantity_milli.
      ledger::stock::move(tx, productId, *input.quantity - stock, ledger::stock::Source::StockCount,
                          productId);
    }
  });
}

void retireProduct(db::Db& db, const TenantScope& scope, qint64 productId) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // Locked the same way as updateProduct. The version bump means a later update that sends the
    // old version no longer matches the stored one.
    if (!tx.lock(ledger::LockKind::Product, productId)) throw productMissing();
    const QString now = clock::nowMoment();
    const qint64 changed =
        db.exec(QStringLiteral("UPDATE products SET deleted_at = ?, version = version + 1, "
                               "updated_at = ? WHERE workshop_id = ? AND id = ? AND "
                               "deleted_at IS NULL"),
                {now, now, scope.branchId(), productId});
    // No changed row means the product was already retired, so this reports 404.
    if (changed != 1) throw productMissing();
  });
}

}  // namespace kivo::service::catalog
