/*
 * Compares the figures a request says the user saw with the current values and throws on a
 * mismatch. Each check first calls present(), which uses isSent and the Presence to decide whether
 * there is anything to compare. It then reads the sent value strictly, giving a 422 when it does
 * not read, and throws the 409 from stale() when it differs from the current value.
 */
#include "domain/ledger/stale.h"

#include <QJsonArray>
#include <QJsonObject>
#include <set>

#include "core/api_error.h"
#include "core/messages.h"
#include "core/text.h"

namespace kivo::service::ledger {
namespace {

ApiError stale(const QString& key) {
  return ApiError(
      409, QStringLiteral("تغيّرت هذه البيانات منذ عرضها. حدّث الصفحة ثم أعد المحاولة."),
      QJsonObject{{QStringLiteral("code"), QStringLiteral("STALE_DATA")}, {QStringLiteral("field"), key}});
}

// False when not sent (and not required); throws when required and missing.
bool present(const Seen& seen, Presence presence) {
  if (isSent(seen.value)) return true;
  if (presence == Presence::Required) throw ApiError::invalidField(seen.key, messages::required(seen.label));
  return false;
}

}  // namespace

bool isSent(const QJsonValue& value) {
  return !(value.isUndefined() || value.isNull() ||
           (value.isString() && value.toString().trimmed().isEmpty()));
}

void checkAmount(const Seen& seen, const Money& current, Presence presence) {
  if (!present(seen, presence)) return;
  // The sent amount is read in the current figure's currency, so it is checked against that
  // currency's decimals; Sign::Any lets a negative balance be matched.
  const Money expected = Money::readField(seen.value, current.currency(), seen.key, seen.label, Sign::Any);
  if (expected != current) throw stale(seen.key);
}

void checkQuantity(const Seen& seen, const Quantity& current, Presence presence) {
  if (!present(seen, presence)) return;
  const Quantity expected = Quantity::readField(seen.value, seen.key, seen.label, Sign::NotNegative);
  if (expected != current) throw stale(seen.key);
}

void checkIdSet(const Seen& seen, const std::vector<qint64>& current, Presence presence) {
  if (!present(seen, presence)) return;
  if (!seen.value.isArray()) throw ApiError::invalidField(seen.key, messages::invalid(seen.label));
  std::set<qint64> expected;
  for (const QJsonValue& item : seen.value.toArray()) {
    bool ok = false;
    qint64 id = 0;
    if (item.isDouble()) {
      const double d = item.toDouble();
      // Only whole numbers from 1 to 2^53−1 are accepted, the largest integer a double holds
      // exactly; 2.5 fails the round-trip test and 0 fails the bound.
      ok = d >= 1 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<qint64>(d));
      id = static_cast<qint64>(d);
    } else if (item.isString()) {
      id = text::asciiDigits(item.toString().trimmed()).toLongLong(&ok);
      ok = ok && id >= 1;
    }
    if (!ok) throw ApiError::invalidField(seen.key, messages::invalid(seen.label));
    expected.insert(id);
  }
  // Both sides become sets, so [3, "5", 3] matches a current list of {5, 3}; an empty array
  // matches only an empty current list.
  if (expected != std::set<qint64>(current.begin(), current.end())) throw stale(seen.key);
}

void checkVersion(const Seen& seen, qint64 current, Presence presence) {
  if (!present(seen, presence)) return;
  bool ok = false;
  qint64 expected = 0;
  if (seen.value.isDouble()) {
    const double d = seen.value.toDouble();
    // Unlike an id, a version of 0 passes this bound.
    ok = d >= 0 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<qint64>(d));
    expected = static_cast<qint64>(d);
  } else if (seen.value.isString()) {
    expected = text::asciiDigits(seen.value.toString().trimmed()).toLongLong(&ok);
    ok = ok && expected >= 0;
  }
  if (!ok) throw ApiError::invalidField(seen.key, messages::invalid(seen.label));
  if (expected != current) throw stale(seen.key);
}

}  // namespace kivo::service::ledger
