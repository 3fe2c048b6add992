// The two workshop currencies: Syrian pounds ("syp", the default, no decimals) and US dollars ("usd", two
// decimals). Every function accepts any raw value and reads it leniently.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include "core/utils/raw_value.h"

namespace kivo::AppCurrency {

inline QString syp() {
  return QStringLiteral("syp");
}
inline QString usd() {
  return QStringLiteral("usd");
}

// "usd" when the trimmed, lower-cased text is "usd" or "dollar" or contains "دولار"; "syp" otherwise
// (also for null and the empty text).
QString normalize(const RawValue& value);

// normalize() of the user record's `currency`.
QString fromUser(const QJsonObject& user);
QString fromUser(const QVariantMap& user);

// "$" or "ل.س".
QString symbol(const RawValue& value);
// "دولار" or "ليرة سورية".
QString label(const RawValue& value);
// Decimals shown for the currency: 2 for "usd", 0 for "syp".
int decimalDigits(const RawValue& value);

}  // namespace kivo::AppCurrency
