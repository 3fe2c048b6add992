// Invoices issued from maintenance orders, and the rows that pay them.
//
// Contract:
// - One standing invoice per order (409 INVOICE_EXISTS). Its currency and customer and car are the
//   order's. services_total / products_total are the sums of the order's standing lines; gross = their
//   sum; discount applies to services only (0 <= discount <= services_total, else 422 on
//   discount_amount); total = gross - discount; paid = Σ of its allocation rows; remaining = total -
//   paid, never below 0; payment_status "مدفوعة" when nothing remains, "مدفوعة جزئياً" when something
//   was paid and something remains, "غير مدفوعة" otherwise. Issuing never changes the order.
// - issue() locks customer -> order -> the customer's open invoices in that currency (ascending) -> the
//   new invoice. The customer's credit in the invoice's currency is applied first (a credit entry −
//   and an allocation from it); then paid_amount, when above zero, is recorded as a customer payment
//   (customer_payments::record: this invoice first, then the other open invoices oldest first, the
//   surplus to credit only through the confirmation step, cashbox entry in).
// - changeDiscount() locks customer -> order -> invoice, compares expected_discount_amount under the
//   lock (409 STALE_DATA), checks the bounds and, when what was paid exceeds the new total, asks the
//   credit confirmation (remaining_before = the invoice's remaining before the change), then releases
//   the excess from the invoice's allocations, newest first: a payment's part becomes credit of that
//   payment (credit source payment_release), a part of used credit goes back to the customer's credit.
// - The helpers below are the one way allocation rows are written and invoices' stored figures kept
//   in step (settle() recomputes paid from the rows); customer payments use them.
// - Records are written by json::Writer: id, order_id, customer_id, car_id, maintenance_code,
//   maintenance_codes (the order's code lines joined by "، "), customer_name, customer_phone,
//   plate_number, brand, model, invoice_date, currency, gross_amount, discount_amount, total_amount,
//   paid_amount, remaining_amount, payment_method, payment_status, services_total, products_total,
//   created_at; one record adds services, products (as on the order) and workshop_name,
//   workshop_phone, workshop_email. Cancelled invoices are neither listed nor read (404).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/ledger/credit.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"

namespace kivo::service::invoices {

// A retried request: the key (empty when none) and the body it came with.
struct RequestKey {
  QString key;
  QJsonObject body;
};

struct IssueInput {
  qint64 orderId = 0;
  QJsonValue discount;  // as sent: read in the order's currency
  QJsonValue paid;      // as sent: read in the order's currency; absent or blank is 0
  QString paymentMethod;
  QString paymentNotes;
  ledger::credit::Confirmation confirmation;
};

struct DiscountInput {
  QJsonValue discount;          // as sent
  QJsonValue expectedDiscount;  // as sent; absent: not compared
  ledger::credit::Confirmation confirmation;
};

struct Figures {
  qint64 id = 0;
  qint64 orderId = 0;
  qint64 customerId = 0;
  QString invoiceDate;
  Money servicesTotal{Currency::Syp, 0};
  Money productsTotal{Currency::Syp, 0};
  Money gross{Currency::Syp, 0};
  Money discount{Currency::Syp, 0};
  Money total{Currency::Syp, 0};
  Money paid{Currency::Syp, 0};
  Money remaining{Currency::Syp, 0};
  Currency currency() const { return total.currency(); }
};

std::string listJson(db::Db& db, const TenantScope& scope);
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 invoiceId);

qint64 issue(db::Db& db, const TenantScope& scope, const IssueInput& input, const RequestKey& request);
void changeDiscount(db::Db& db, const TenantScope& scope, qint64 invoiceId, const DiscountInput& input);

// "مدفوعة", "مدفوعة جزئياً" or "غير مدفوعة".
QString paymentStatus(const Money& paid, const Money& remaining);

// --- Rows shared with customer payments and the orders' seam (inside a ledger::Tx) ---

// The standing invoice's figures as stored (no lock taken); nothing when it is missing or cancelled.
std::optional<Figures> read(db::Db& db, const TenantScope& scope, qint64 invoiceId);
// The customer's standing invoices in `currency` that still owe something, plus those of `alsoIds`
// (the invoices a payment being corrected paid), locked in ascending id order (the customer must be
// locked already) and read under the lock; oldest first (invoice_date, then id).
std::vector<Figures> lockOpen(ledger::Tx& tx, qint64 customerId, Currency currency,
                              const std::vector<qint64>& alsoIds = {});

// Where an allocation's money came from: a customer payment, or a credit entry that used credit.
struct AllocationSource {
  qint64 paymentId = 0;
  qint64 creditEntryId = 0;
};
// Writes an allocation of `amount` (> 0) to the invoice (locked by the caller); the invoice's figures
// follow through settle().
qint64 allocate(ledger::Tx& tx, qint64 invoiceId, const AllocationSource& source, const Money& amount);
// Reverses one standing allocation by a row of the opposite amount; the invoice's figures follow.
void reverseAllocation(ledger::Tx& tx, qint64 allocationId);
// Brings the invoice's stored figures in step with its order's lines and its allocation rows (under
// the invoice's lock); 409 when the order's lines fell below what was paid.
void settle(ledger::Tx& tx, qint64 invoiceId);

}  // namespace kivo::service::invoices
