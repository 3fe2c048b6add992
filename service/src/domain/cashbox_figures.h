// What the branch's cashbox shows: a day's entries, and the day's and running figures per currency.
//
// Contract:
// - Days are the workshop's calendar days (UTC+3): an entry belongs to the day it is dated with, which
//   ledger/cashbox.* sets when the money moves (clock::workshopDate of that moment, or the document's
//   own date such as an expense's).
// - dayJson(): the branch's entries of one day, oldest first, each {id, entry_date, direction ("in" /
//   "out"), category, amount, currency, source_type, source_id, reverses_id}. A reversal is an entry of
//   its own (the other direction), so it counts on the day it was made.
// - figures(): per currency met in the branch's cashbox up to that day (ascending code), the day's money
//   in, out and balance (in − out), and the running balance of every entry dated up to and including
//   the day. Summed from the rows, never stored.
#pragma once

#include <QDate>
#include <string>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::cashbox_figures {

std::string dayJson(db::Db& db, const TenantScope& scope, const QDate& day);

struct CurrencyFigures {
  Currency currency = Currency::Syp;
  Money in{Currency::Syp, 0};
  Money out{Currency::Syp, 0};
  Money balance{Currency::Syp, 0};         // the day's in − out
  Money runningBalance{Currency::Syp, 0};  // every entry up to the end of the day
};

std::vector<CurrencyFigures> figures(db::Db& db, const TenantScope& scope, const QDate& day);

}  // namespace kivo::service::cashbox_figures
