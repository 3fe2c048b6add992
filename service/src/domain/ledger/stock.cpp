/*
 * Keeps product stock as movement rows, with the product's quantity_milli and version updated
 * alongside each row. level() takes the product lock and reads the row. move() and reverseSource()
 * both read a Level first and hand it to write(). write() refuses a negative result, inserts the
 * movement and updates the product, guarded by the version it was read at.
 */
#include "domain/ledger/stock.h"

#include <QJsonObject>
#include <stdexcept>

#include "core/api_error.h"
#include "core/clock.h"
#include "domain/ledger/movement_sql.h"

namespace kivo::service::ledger::stock {
namespace {

QVariant createdBy(const Tx& tx) {
  // A scope without a user id (0 or less) stores created_by as a typed NULL.
  return tx.scope().userId() > 0 ? QVariant(tx.scope().userId()) : QVariant(QMetaType(QMetaType::LongLong));
}

ApiError notEnough(qint64 productId, const Level& level, const Quantity& requested) {
  const QString name = level.name.isEmpty() ? QStringLiteral("#%1").arg(productId) : level.name;
  return ApiError(409,
                  QStringLiteral("الكمية المتوفرة من «%1» لا تكفي: المتوفر %2 والمطلوب %3.")
                      .arg(name, level.quantity.toText(), requested.toText()),
                  QJsonObject{{QStringLiteral("code"), QStringLiteral("INSUFFICIENT_STOCK")},
                              {QStringLiteral("product_id"), productId},
                              {QStringLiteral("available"), level.quantity.toText()},
                              {QStringLiteral("requested"), requested.toText()}});
}

qint64 write(Tx& tx, qint64 productId, const Level& before, const Quantity& delta, const QString& sourceType,
             qint64 sourceId, const QVariant& reversesId) {
  const Quantity after = before.quantity + delta;
  // Example: 2.000 in stock and a delta of −3.000 gives −1.000, so the 409 reports 3.000
  // requested; this runs before the insert, so nothing is written.
  if (after.isNegative()) throw notEnough(productId, before, -delta);
  db::Db& db = tx.db();
  const qint64 branch = tx.scope().branchId();
  const QString now = clock::nowMoment();
  const qint64 id = db.insert(
      QStringLiteral("INSERT INTO stock_movements (workshop_id, product_id, quantity_milli, source_type, "
                     "source_id, reverses_id, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
      {branch, productId, qint64{delta.thousandths()}, sourceType, sourceId, reversesId, createdBy(tx), now});
  const qint64 changed =
      db.exec(QStringLiteral("UPDATE products SET quantity_milli = ?, version = version + 1, updated_at = ? "
                             "WHERE workshop_id = ? AND id = ? AND version = ?"),
              {qint64{after.thousandths()}, now, branch, productId, before.version});
  // The version guard can only miss if the row changed after level() read it under the lock, so a
  // miss is a program error rather than a user error.
  if (changed != 1) throw std::logic_error("product stock changed under its lock");
  return id;
}

}  // namespace

QString sourceCode(Source source) {
  switch (source) {
    case Source::Purchase:
      return QStringLiteral("purchase");
    case Source::SupplierReturn:
      return QStringLiteral("supplier_return");
    case Source::OrderProduct:
      return QStringLiteral("order_product");
    case Source::StockCount:
      return QStringLiteral("stock_count");
  }
  return QString();
}

Level level(Tx& tx, qint64 productId) {
  // The lock is taken first so the quantity read below cannot change before write() uses it; a
  // failed lock and a missing row give the same 404.
  if (!tx.lock(LockKind::Product, productId)) throw ApiError(404, QStringLiteral("المنتج غير موجود."));
  const auto row = tx.db().selectOne(
      QStringLiteral("SELECT name, quantity_milli, version FROM products WHERE workshop_id = ? AND id = ?"),
      {tx.scope().branchId(), productId});
  if (!row) throw ApiError(404, QStringLiteral("المنتج غير موجود."));
  return {Quantity(row->integer(QStringLiteral("quantity_milli"))), row->integer(QStringLiteral("version")),
          row->text(QStringLiteral("name"))};
}

qint64 move(Tx& tx, qint64 productId, const Quantity& delta, Source source, qint64 sourceId) {
  // Checked before any product is locked.
  if (sourceId <= 0) throw std::logic_error("stock movement without its source row");
  const Level before = level(tx, productId);
  // A zero delta still locks the product and checks that it exists (404 otherwise), but writes
  // nothing and returns 0.
  if (delta.isZero()) return 0;
  return write(tx, productId, before, delta, sourceCode(source), sourceId,
               QVariant(QMetaType(QMetaType::LongLong)));
}

std::vector<qint64> reverseSource(Tx& tx, Source source, qint64 sourceId) {
  // By product, then row: products are locked in ascending id.
  const auto rows = tx.db().select(
      QStringLiteral(
          "SELECT m.id, m.product_id, m.quantity_milli FROM stock_movements m WHERE m.workshop_id = ? "
          "AND m.source_type = ? AND m.source_id = ? AND ") +
          standingRow("stock_movements", "m") + QStringLiteral(" ORDER BY m.product_id, m.id"),
      {tx.scope().branchId(), sourceCode(source), sourceId});
  std::vector<qint64> out;
  for (const auto& row : rows) {
    const qint64 productId = row.integer(QStringLiteral("product_id"));
    // Called per row rather than per product: a second movement of the same product takes no new
    // lock (isLocked), but it re-reads the version the previous write() bumped, without which the
    // guarded UPDATE would miss.
    const Level before = level(tx, productId);
    const Quantity delta = -Quantity(row.integer(QStringLiteral("quantity_milli")));
    // The reversal keeps the original source type and id and points reverses_id at the row it
    // cancels.
    out.push_back(write(tx, productId, before, delta, sourceCode(source), sourceId,
                        QVariant(row.integer(QStringLiteral("id")))));
  }
  return out;
}

}  // namespace kivo::service::ledger::stock
