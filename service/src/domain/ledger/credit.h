// Customer credit: money held in a customer's favour, per currency, used for later invoices.
//
// Contract:
// - Every movement is a row of customer_credit_entries (signed: + created, − used or reversed) with its
//   source (source_type, source_id), who and when. Rows are never edited or deleted: reverse() writes a
//   row of the opposite amount pointing at the one it cancels, at most once per row.
// - customer_credit_balances holds the credit per customer and currency: a cache of the sum of the
//   rows, changed in the same transaction, with a `version` that grows with every change (0 while the
//   customer has no row in that currency). It is never negative: using or reversing more credit than
//   the customer holds is a 409.
// - Every function locks the customer first (Tx::lock) and reads under that lock. A customer that is
//   not in the scope's branch is a 404. Expectations (expected_credit_balance, version) are compared
//   after the lock (ledger/stale.h).
// - confirm() is the step every operation that would turn money into credit runs before writing it:
//   with the customer locked it computes remaining_before (what the customer owed before the
//   operation: by default the customer's remaining balance in that currency; the operation may give
//   its own), credit_increase and credit_balance (the credit after the operation). Unless the request
//   carries confirm_credit = true and expected_credit_balance equal to that credit_balance, it throws
//   409 with data {"code": "CUSTOMER_CREDIT_CONFIRMATION_REQUIRED", "remaining_before",
//   "credit_increase", "credit_balance" (numeric texts with the currency's decimals), "currency"}, the
//   figures fresh from this transaction. An increase of zero or less needs no confirmation.
#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

#include "core/money.h"
#include "domain/ledger/tx.h"

namespace kivo::service::ledger::credit {

// PaymentRelease: part of a payment that a discount released from an invoice (source_id: the payment).
enum class Source { CustomerPayment, Invoice, PaymentRelease };
QString sourceCode(Source source);  // the stored source_type

struct Balance {
  Money amount;
  qint64 version = 0;
};

// The stored credit, read under the customer's lock.
Balance balance(Tx& tx, qint64 customerId, Currency currency);

struct Posting {
  qint64 customerId = 0;
  Money amount{Currency::Syp, 0};  // signed; zero writes nothing
  Source source = Source::CustomerPayment;
  qint64 sourceId = 0;
  // What the client saw, as sent (absent: not compared).
  QJsonValue expectedBalance;  // "expected_credit_balance"
  QJsonValue expectedVersion;  // "version" of the balance in that currency
};

// Writes the row and keeps the stored balance in step; the new row's id (0 for a zero amount).
qint64 post(Tx& tx, const Posting& posting);
// Cancels one row by writing its opposite; the new row's id. A row already reversed, or itself a
// reversal, is a 409.
qint64 reverse(Tx& tx, qint64 entryId);
// Cancels every row of a source that is not yet reversed (a cancelled payment or invoice); their ids.
std::vector<qint64> reverseSource(Tx& tx, Source source, qint64 sourceId);

struct Confirmation {
  bool confirmCredit = false;
  QJsonValue expectedCreditBalance;  // as sent
};

struct Figures {
  Money remainingBefore;
  Money creditIncrease;
  Money creditBalance;
};

Figures confirm(Tx& tx, qint64 customerId, const Money& creditIncrease, const Confirmation& confirmation,
                std::optional<Money> remainingBefore = std::nullopt);

}  // namespace kivo::service::ledger::credit
