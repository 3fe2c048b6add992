// Purchases of stock and the payments made on them.
//
// Contract:
// - A purchase is bought from an active supplier of the branch, or without one (a special purchase,
//   supplier_id NULL, shown as "شراء خاص"). Its currency is the workshop's at the time; every line is
//   priced with Money::times and the total is the sum of the rounded lines. The client's total is a
//   float product: it is accepted when it lies within one minor unit of that sum, otherwise a 422 on
//   total_amount. paid_amount above the total is a 422 on paid_amount. Lines name products of the
//   branch (422 on items otherwise, worded like a missing product).
// - create() locks supplier -> purchase -> products (ascending) and writes the purchase, its lines,
//   a stock movement (+) per line and, when something was paid, a supplier payment (method "نقداً",
//   dated on the purchase date) with its cashbox entry (out; "دفعة مورد", or "شراء خاص" without a
//   supplier).
// - addPayment() locks supplier -> purchase, refuses a cancelled purchase (409) and an amount above
//   what remains (409, data {"code": "AMOUNT_EXCEEDS_REMAINING", "remaining"}), and writes the payment,
//   the purchase's paid cache and the cashbox entry (out).
// - cancel() reverses everything by rows in one transaction: the stock movements (409
//   INSUFFICIENT_STOCK when the stock has been used since), every active payment cancelled with its
//   cashbox entry reversed; the purchase becomes cancelled. A purchase that a supplier return was
//   settled against is refused (409): the return holds part of its debt.
// - With a request key, create() and addPayment() run at most once per key (ledger::Tx::once); a
//   retry gets the first result.
// - Records (json::Writer): id, supplier_id (null for a special purchase), supplier_name, purchase_date,
//   total_amount, paid_amount, returned_amount, remaining_amount, payment_status ("مدفوعة", "مدفوعة
//   جزئياً", "غير مدفوعة"), currency, created_at; one record adds items [{id, product_id,
//   product_name, quantity, unit_price, line_total}] and payments [{id, payment_date, amount,
//   payment_method, notes}] (active ones). Cancelled purchases are not listed and read as missing.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::purchases {

struct LineInput {
  qint64 productId = 0;
  Quantity quantity{0};
  Money unitPrice{Currency::Syp, 0};
};

struct PurchaseInput {
  std::optional<qint64> supplierId;  // nullopt: a special purchase
  QDate purchaseDate;                // invalid: today in the workshop's calendar
  Money paid{Currency::Syp, 0};
  QJsonValue clientTotal;  // as sent; undefined when not sent
  std::vector<LineInput> lines;
};

struct PaymentInput {
  QDate paymentDate;  // invalid: today in the workshop's calendar
  Money amount{Currency::Syp, 0};
  QString method;
  QString notes;
};

// A retried request: the key (empty when none) and the body it came with.
struct RequestKey {
  QString key;
  QJsonObject body;
};

// The currency purchases of the branch are made in now (the workshop's).
Currency newPurchaseCurrency(db::Db& db, const TenantScope& scope);
// The currency of an existing purchase (its payments are in it); 404 when it is not in the branch.
Currency currencyOf(db::Db& db, const TenantScope& scope, qint64 purchaseId);

std::string listJson(db::Db& db, const TenantScope& scope);
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 purchaseId);

qint64 create(db::Db& db, const TenantScope& scope, const PurchaseInput& input, const RequestKey& request);
qint64 addPayment(db::Db& db, const TenantScope& scope, qint64 purchaseId, const PaymentInput& input,
                  const RequestKey& request);
void cancel(db::Db& db, const TenantScope& scope, qint64 purchaseId);

// "مدفوعة" when nothing remains, "مدفوعة جزئياً" when something was paid or returned, "غير مدفوعة".
QString paymentStatus(const Money& paid, const Money& returned, const Money& remaining);

}  // namespace kivo::service::purchases
