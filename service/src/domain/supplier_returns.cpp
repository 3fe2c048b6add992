/*
 * Records goods sent back to a supplier, settles their value against the supplier's open
 * purchases, and renders returns as JSON. create() does all its work inside one ledger
 * transaction. It checks the supplier and product, then locks the supplier, each open purchase in
 * the return's currency, and the product. It splits the value across those purchases oldest first,
 * then writes the return row and one settlement row per purchase touched, each with a
 * version-checked update of that purchase. Last come the stock movement and, when a refund was
 * received, a cashbox entry. recordJson() and listJson() share kSelect and writeReturn(), which
 * reads columns by position, so the query and the writer must change together.
 */
#include "domain/supplier_returns.h"

#include <QSqlQuery>
#include <stdexcept>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "domain/ledger/cashbox.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/portal_settings.h"
#include "domain/suppliers.h"

namespace kivo::service::supplier_returns {
namespace {

// Rebuilds a Money from a stored currency code and minor amount. An unknown code means a stored
// row that cannot be valued, so it fails as a logic error rather than as a client error.
Money moneyOf(const QString& currency, qint64 minor) {
  const auto c = currencyFromCode(currency);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return Money(*c, minor);
}

// One purchase picked for settlement: its id, the version read under the lock (checked again by
// the UPDATE), and in remaining the amount this return takes from it, not what was left on it.
struct Open {
  qint64 id = 0;
  qint64 version = 0;
  Money remaining{Currency::Syp, 0};
};

// Columns: id, supplier_id, supplier name, product_id, product name, quantity, currency, unit price,
// total, settled, refunded, unallocated, refund_received, reason, created_at.
const QString kSelect = QStringLiteral(
    "SELECT r.id, r.supplier_id, s.name, r.product_id, p.name, r.quantity_milli, r.currency, "
    "r.unit_price_minor, r.total_minor, r.settled_minor, r.refunded_minor, r.unallocated_minor, "
    "r.refund_received, r.reason, r.created_at FROM supplier_returns r JOIN suppliers s ON s.workshop_id = "
    "r.workshop_id AND s.id = r.supplier_id JOIN products p ON p.workshop_id = r.workshop_id AND p.id = "
    "r.product_id WHERE r.workshop_id = ? AND r.status = 'active' ");

// Writes one kSelect row as a JSON object with its keys in alphabetical order. Every money column
// is valued in the row's own currency (column 6). settlements is pre-rendered JSON spliced in
// as-is; a null pointer omits the key, which is how listJson() calls it.
void writeReturn(json::Writer& w, const QSqlQuery& q, const std::string* settlements) {
  const QString currency = q.value(6).toString();
  const auto amount = [&](int column) { return moneyOf(currency, q.value(column).toLongLong()).toText(); };
  w.beginObject();
  w.key("created_at").text(q.value(14).toString());
  w.key("currency").text(currency);
  w.key("id").integer(q.value(0).toLongLong());
  w.key("product_id").integer(q.value(3).toLongLong());
  w.key("product_name").text(q.value(4).toString());
  w.key("quantity").text(Quantity(q.value(5).toLongLong()).toText());
  w.key("reason");
  if (q.value(13).isNull()) {
    w.null();
  } else {
    w.text(q.value(13).toString());
  }
  w.key("refund_received").boolean(q.value(12).toLongLong() != 0);
  w.key("refunded_amount").text(amount(10));
  w.key("settled_amount").text(amount(9));
  if (settlements) w.key("settlements").raw(*settlements);
  w.key("supplier_id").integer(q.value(1).toLongLong());
  w.key("supplier_name").text(q.value(2).toString());
  w.key("total_amount").text(amount(8));
  w.key("unallocated_amount").text(amount(11));
  w.key("unit_price").text(amount(7));
  w.endObject();
}

}  // namespace

Currency returnCurrency(db::Db& db, const TenantScope& scope) {
  return portal_settings::workshopCurrency(db, scope);
}

qint64 create(db::Db& db, const TenantScope& scope, const ReturnInput& input) {
  // The value and its currency come from the unit price, e.g. a unit price of 400 minor times a
  // quantity of 2 gives 1000 minor. Every purchase, settlement and cash figure below is in this
  // currency.
  const Money value = input.unitPrice.times(input.quantity);
  const Currency currency = value.currency();
  const QString currencyText = currencyCode(currency);
  return ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // The supplier lock comes before any other lock. A failed lock and a supplier that is not
    // active in the branch give the same 422 on supplier_id.
    if (!tx.lock(ledger::LockKind::Supplier, input.supplierId) ||
        !suppliers::activeName(db, scope, input.supplierId)) {
      throw ApiError::invalidField(QStringLiteral("supplier_id"),
                                   QStringLiteral("المورد المختار غير موجود."));
    }
    // The product only has to exist in the branch; otherwise the answer is 422 on product_id,
    // before any purchase is locked.
    if (!db.selectOne(QStringLiteral("SELECT id FROM products WHERE workshop_id = ? AND id = ?"),
                      {scope.branchId(), input.productId})) {
      throw ApiError::invalidField(QStringLiteral("product_id"), QStringLiteral("المنتج المختار غير موجود."));
    }
    // The supplier's lock keeps this set as it is: every change of its purchases takes it first.
    const QString open = QStringLiteral(
        "FROM purchases WHERE workshop_id = ? AND supplier_id = ? AND status = 'active' AND currency = ? AND "
        "total_minor - paid_minor - returned_minor > 0 ");
    // Shared by both reads of open purchases (branch, supplier, currency code), so the locked set
    // and the settled set come from the same filter.
    const QVariantList params{scope.branchId(), input.supplierId, currencyText};
    for (const auto& row :
         db.select(QStringLiteral("SELECT id ") + open + QStringLiteral("ORDER BY id"), params)) {
      // Purchases are locked in ascending id, so two transactions touching the same purchases take
      // their locks in the same order.
      tx.lock(ledger::LockKind::Purchase, row.integer(QStringLiteral("id")));
    }
    // The product before anything that points at it is written: a row pointing at it would take a
    // share lock first, and two returns upgrading theirs on one product would wait for each other.
    tx.lock(ledger::LockKind::Product, input.productId);
    // Oldest first, read under the locks.
    std::vector<Open> settle;
    // The part of the value not yet placed on a purchase.
    Money left = value;
    for (const auto& row : db.select(
             QStringLiteral("SELECT id, version, total_minor - paid_minor - returned_minor AS remaining ") +
                 open + QStringLiteral("ORDER BY purchase_date, id"),
             params)) {
      // Stops as soon as the whole value is placed, so later purchases get no settlement row.
      if (!left.isPositive()) break;
      const Money remaining(currency, row.integer(QStringLiteral("remaining")));
      // Takes the smaller of what is left and what remains on the purchase. Example: a value of
      // 1000 against purchases with 600 and then 700 remaining takes 600, then 400, leaving 0.
      const Money take = left.lessThan(remaining) ? left : remaining;
      settle.push_back({row.integer(QStringLiteral("id")), row.integer(QStringLiteral("version")), take});
      left = left - take;
    }
    // settled is what went onto purchases. The rest goes either to refunded (cash received) or to
    // unallocated (credit kept), never to both, so total = settled + refunded + unallocated.
    // Example: 1000 against a single open purchase of 600 settles 600, and 400 becomes refunded or
    // unallocated.
    const Money settled = value - left;
    const Money refunded = input.refundReceived ? left : Money::zero(currency);
    const Money unallocated = input.refundReceived ? Money::zero(currency) : left;
    const QString now = clock::nowMoment();
    // An empty reason is stored as NULL. created_by is a typed NULL when the scope has no positive
    // user id.
    const qint64 id = db.insert(
        QStringLiteral("INSERT INTO supplier_returns (workshop_id, supplier_id, product_id, quantity_milli, "
                       "currency, unit_price_minor, total_minor, settled_minor, refunded_minor, "
                       "unallocated_minor, refund_received, reason, status, created_by, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'active', ?, ?)"),
        {scope.branchId(), input.supplierId, input.productId, qint64{input.quantity.thousandths()},
         currencyText, qint64{input.unitPrice.minor()}, qint64{value.minor()}, qint64{settled.minor()},
         qint64{refunded.minor()}, qint64{unallocated.minor()}, input.refundReceived ? 1 : 0,
         input.reason.isEmpty() ? QVariant() : QVariant(input.reason),
         scope.userId() > 0 ? QVariant(scope.userId()) : QVariant(QMetaType(QMetaType::LongLong)), now});
    for (const Open& s : settle) {
      db.insert(
          QStringLiteral("INSERT INTO supplier_return_settlements (workshop_id, return_id, purchase_id, "
                         "currency, amount_minor, status, created_at) VALUES (?, ?, ?, ?, ?, 'active', ?)"),
          {scope.branchId(), id, s.id, currencyText, qint64{s.remaining.minor()}, now});
      // The version guard makes the UPDATE match only the row read under the lock. Any other count
      // throws, which ends create() before stock or cash are touched.
      const qint64 changed = db.exec(
          QStringLiteral("UPDATE purchases SET returned_minor = returned_minor + ?, version = version + 1, "
                         "updated_at = ? WHERE workshop_id = ? AND id = ? AND version = ?"),
          {qint64{s.remaining.minor()}, now, scope.branchId(), s.id, s.version});
      if (changed != 1) throw std::logic_error("purchase changed under its lock");
    }
    // The negated quantity makes this an outgoing stock movement, recorded against this return's
    // id.
    ledger::stock::move(tx, input.productId, -input.quantity, ledger::stock::Source::SupplierReturn, id);
    // The cash entry is posted only when money was refunded. It is skipped when nothing was left
    // over or when no refund was received.
    if (refunded.isPositive()) {
      ledger::cashbox::post(tx, {ledger::cashbox::Direction::In, QStringLiteral("مرتجع مورد"), refunded,
                                 ledger::cashbox::Source::SupplierReturn, id, QDate()});
    }
    return id;
  });
}

// Builds the settlements array first, in its own writer that the inner block ends, then renders
// the return with that array spliced in. An unknown id, another branch's return or a non-active
// return yields no row, leaves out empty, and becomes the 404.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 returnId) {
  std::string settlements;
  {
    json::Writer w(settlements);
    w.beginArray();
    db.forEach(
        QStringLiteral("SELECT purchase_id, currency, amount_minor FROM supplier_return_settlements WHERE "
                       "workshop_id = ? AND return_id = ? AND status = 'active' ORDER BY id"),
        {scope.branchId(), returnId}, [&](const QSqlQuery& q) {
          w.beginObject();
          w.key("amount").text(moneyOf(q.value(1).toString(), q.value(2).toLongLong()).toText());
          w.key("purchase_id").integer(q.value(0).toLongLong());
          w.endObject();
        });
    w.endArray();
  }
  std::string out;
  json::Writer w(out);
  db.forEach(kSelect + QStringLiteral("AND r.id = ?"), {scope.branchId(), returnId},
             [&](const QSqlQuery& q) { writeReturn(w, q, &settlements); });
  if (out.empty()) throw ApiError(404, QStringLiteral("المرتجع غير موجود."));
  return out;
}

// Uses the same row writer without settlements; a branch with no active returns gives an empty
// array.
std::string listJson(db::Db& db, const TenantScope& scope) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(kSelect + QStringLiteral("ORDER BY r.id DESC"), {scope.branchId()},
             [&](const QSqlQuery& q) { writeReturn(w, q, nullptr); });
  w.endArray();
  return out;
}

}  // namespace kivo::service::supplier_returns
