// Product stock: every change of a product's quantity is a row of stock_movements, with its source.
//
// Contract:
// - move() locks the product (Tx::lock, so after every owner row and the purchase of the operation),
//   reads its quantity under that lock, writes one movement row (signed thousandths: + purchase, line
//   removal, stock count up; − order line, supplier return, stock count down) and sets the product's
//   quantity_milli (a cache of the sum of its movements) and version in the same statement.
// - Stock never goes below zero: a movement that would take it there is refused with 409, data
//   {"code": "INSUFFICIENT_STOCK", "product_id", "available", "requested"} and an Arabic message that
//   names the product and both quantities. Nothing is written then.
// - A product that is not in the scope's branch is a 404; a retired one (deleted_at) may still be
//   moved (a cancelled purchase gives its stock back to whatever product it bought).
// - reverseSource() cancels every movement of one source that is not yet reversed, by rows of the
//   opposite quantity pointing at them (reverses_id), products locked in ascending id; refused like
//   move() when the reversal would take a product below zero.
#pragma once

#include <QString>
#include <vector>

#include "core/money.h"
#include "domain/ledger/tx.h"

namespace kivo::service::ledger::stock {

enum class Source { Purchase, SupplierReturn, OrderProduct, StockCount };
QString sourceCode(Source source);  // the stored source_type

struct Level {
  Quantity quantity{0};
  qint64 version = 0;
  QString name;
};

// The product's stock, read under its lock.
Level level(Tx& tx, qint64 productId);

// Writes the movement and keeps the product's quantity in step; the movement's id (0 for a zero delta).
qint64 move(Tx& tx, qint64 productId, const Quantity& delta, Source source, qint64 sourceId);

// Cancels every movement of the source that is not yet reversed; the reversing rows' ids.
std::vector<qint64> reverseSource(Tx& tx, Source source, qint64 sourceId);

}  // namespace kivo::service::ledger::stock
