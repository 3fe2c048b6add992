// Money received from customers: allocated to their open invoices, the surplus kept as credit.
//
// Contract:
// - A new payment is in the customer's currency, which is the workshop's; a correction keeps the
//   payment's own currency. amount > 0, strictly in that currency.
// - create() locks the customer, then the customer's open invoices in the payment's currency
//   (ascending), and allocates the amount to them oldest first (invoice_date, id), each at most what it still
//   owes. A surplus becomes the customer's credit only through ledger::credit::confirm (409
//   CUSTOMER_CREDIT_CONFIRMATION_REQUIRED otherwise, nothing written), then credit::post (+, source
//   customer_payment). One cashbox entry (in, "دفعة عميل", dated on the payment date) per payment.
// - correct() runs in one transaction: the payment's allocations, credit and cashbox entry are
//   reversed and the new figures applied as above; the confirmation is asked for the credit the
//   correction adds (new surplus − credit the payment held). A correction that would need credit the
//   customer has since used is refused (409 CREDIT_ALREADY_USED), as is a cancel() of such a payment.
//   cancel() reverses every row of the payment and keeps it as cancelled (no longer listed, 404).
// - A payment's credit_amount is the standing credit it holds (its surplus and what discounts
//   released from it); amount = Σ its standing allocations + credit_amount.
// - With a request key, create() runs at most once per key (ledger::Tx::once).
// - Records (json::Writer): id, customer_id, customer_name, payment_date, amount, currency,
//   credit_amount, payment_method, notes, invoice_allocations [{invoice_id, amount}] (net per
//   invoice, in allocation order), created_at.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/invoices.h"
#include "domain/ledger/credit.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"

namespace kivo::service::customer_payments {

struct PaymentInput {
  qint64 customerId = 0;
  QDate paymentDate;  // invalid: today in the workshop's calendar
  Money amount{Currency::Syp, 0};
  QString method;  // empty: "نقداً"
  QString notes;
  ledger::credit::Confirmation confirmation;
};

struct RequestKey {
  QString key;
  QJsonObject body;
};

// The currency of a new payment of the branch (the workshop's).
Currency newPaymentCurrency(db::Db& db, const TenantScope& scope);
// The currency and customer of a standing payment; 404 when it is not in the branch or cancelled.
struct Stored {
  qint64 customerId = 0;
  Currency currency = Currency::Syp;
};
Stored stored(db::Db& db, const TenantScope& scope, qint64 paymentId);
// 422 on customer_id unless the customer is in the scope's branch.
void requireCustomer(db::Db& db, const TenantScope& scope, qint64 customerId);

std::string listJson(db::Db& db, const TenantScope& scope, std::optional<qint64> customerId);
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 paymentId);

qint64 create(db::Db& db, const TenantScope& scope, const PaymentInput& input, const RequestKey& request);
void correct(db::Db& db, const TenantScope& scope, qint64 paymentId, const PaymentInput& input);
void cancel(db::Db& db, const TenantScope& scope, qint64 paymentId);

// The payment rows themselves, for invoice issuing: the customer and `targets` (the invoices it may
// pay, in the order it pays them) are locked by the caller; `firstInvoice` is noted on the payment.
// Returns the payment's id.
qint64 recordOn(ledger::Tx& tx, const PaymentInput& input, const std::vector<invoices::Figures>& targets,
                qint64 firstInvoice);

}  // namespace kivo::service::customer_payments
