// Stale-data guards: a request that changes money carries what the user saw (`expected_*` figures, a
// record's `version`); the operation compares it with the current value after taking the row's lock.
//
// Contract:
// - An expectation is the value as the request sent it. Absent, null or a blank text means "not
//   sent": it is not compared, unless the operation requires it (Presence::Required), in which case
//   it is a 422 naming the field. A sent value that does not read (an amount with more decimals than
//   the currency allows, a version that is not a positive whole number) is a 422 naming the field.
// - A sent value that differs from the current one is a 409 with an Arabic message and data
//   {"code": "STALE_DATA", "field": key}: the user reloads and decides again. Amounts are compared
//   exactly, in the currency of the current figure.
// - Call these only after the lock on the row that holds the figure (ledger::Tx::lock).
#pragma once

#include <QJsonValue>
#include <QString>
#include <vector>

#include "core/money.h"

namespace kivo::service::ledger {

enum class Presence { Optional, Required };

struct Seen {
  QString key;    // the request field: "expected_credit_balance", "version"
  QString label;  // its Arabic name, for the 422 messages
  QJsonValue value;
};

void checkAmount(const Seen& seen, const Money& current, Presence presence = Presence::Optional);
void checkVersion(const Seen& seen, qint64 current, Presence presence = Presence::Optional);
// A product quantity (a stock level the user saw), read strictly and compared exactly ("2" = "2.000").
void checkQuantity(const Seen& seen, const Quantity& current, Presence presence = Presence::Optional);
// A set of ids the user saw (a JSON array of positive ids, in any order, repeats ignored), compared as
// a set with `current`.
void checkIdSet(const Seen& seen, const std::vector<qint64>& current, Presence presence = Presence::Optional);

// Whether a request field counts as sent.
bool isSent(const QJsonValue& value);

}  // namespace kivo::service::ledger
