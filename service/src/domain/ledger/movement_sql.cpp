/*
 * Builds the shared standing-row SQL condition and formats minor-unit amounts for the checkers'
 * messages.
 */
#include "domain/ledger/movement_sql.h"

#include "core/money.h"

namespace kivo::service::ledger {

QString standingRow(const char* table, const char* alias) {
  return QStringLiteral(
             "+%2.reverses_id IS NULL AND NOT EXISTS (SELECT 1 FROM %1 r WHERE r.reverses_id = %2.id)")
      .arg(QLatin1String(table), QLatin1String(alias));
}

// An unknown code falls back to the bare minor count.
QString amountText(const QString& currencyCode, qint64 minor) {
  const auto c = currencyFromCode(currencyCode);
  return c ? Money(*c, minor).toText() : QString::number(minor);
}

}  // namespace kivo::service::ledger
