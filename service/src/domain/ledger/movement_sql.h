// SQL pieces and texts the ledger's movement tables share (stock movements, cashbox and credit entries):
// each has `reverses_id`, and a row stands while it is no reversal and nothing reverses it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace kivo::service::ledger {

// The condition "row `alias` of `table` stands". Table and alias are fixed names of the caller, never
// input. The unary plus keeps SQLite on the source index: looked up in the reversal index,
// `reverses_id IS NULL` reads every row that was never reversed.
QString standingRow(const char* table, const char* alias);

// An amount for a checker's message, with its currency's decimals (the bare number for an unknown code).
QString amountText(const QString& currencyCode, qint64 minor);

}  // namespace kivo::service::ledger
