// The branch's cashbox: money in and out, one row of cashbox_entries per movement, per currency.
//
// Contract:
// - post() writes one entry with its source (the payment, expense or return that moved the money),
//   dated in the workshop's calendar (the given date, or today at UTC+3), inside the operation's Tx.
//   Amounts are positive; the direction says which way the money went. No stored balance is kept:
//   every figure (a day's in and out, a running balance) is a sum over the rows, per currency.
// - reverseSource() cancels every entry of one source that is not yet reversed, by an entry of the
//   other direction and the same amount pointing at it (reverses_id), dated today. Entries are never
//   edited or deleted.
#pragma once

#include <QDate>
#include <QString>
#include <vector>

#include "core/money.h"
#include "domain/ledger/tx.h"

namespace kivo::service::ledger::cashbox {

enum class Direction { In, Out };
enum class Source { SupplierPayment, SupplierReturn, Expense, CustomerPayment };
QString sourceCode(Source source);  // the stored source_type

struct Entry {
  Direction direction = Direction::In;
  QString category;  // shown to people: "دفعة مورد", the expense's category, ...
  Money amount{Currency::Syp, 0};
  Source source = Source::Expense;
  qint64 sourceId = 0;
  QDate date;  // invalid: today in the workshop's calendar
};

qint64 post(Tx& tx, const Entry& entry);
std::vector<qint64> reverseSource(Tx& tx, Source source, qint64 sourceId);

}  // namespace kivo::service::ledger::cashbox
