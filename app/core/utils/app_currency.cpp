/*
 * Every function reduces its input through normalize, so symbol, label and decimalDigits compare
 * only against the "usd" code and treat anything else as Syrian pounds.
 */
#include "core/utils/app_currency.h"

namespace kivo::AppCurrency {

QString normalize(const RawValue& value) {
  const QString t = value.text().trimmed().toLower();
  // The text is trimmed and lower-cased first, so " USD " matches, while "US$" matches none of the
  // three tests and yields syp.
  if (t == u"usd" || t == u"dollar" || t.contains(u"دولار")) return usd();
  return syp();
}

QString fromUser(const QJsonObject& user) {
  return normalize(user.value(QStringLiteral("currency")));
}

QString fromUser(const QVariantMap& user) {
  return normalize(user.value(QStringLiteral("currency")));
}

QString symbol(const RawValue& value) {
  return normalize(value) == usd() ? QStringLiteral("$") : QStringLiteral(u"ل.س");
}

QString label(const RawValue& value) {
  return normalize(value) == usd() ? QStringLiteral(u"دولار") : QStringLiteral(u"ليرة سورية");
}

int decimalDigits(const RawValue& value) {
  return normalize(value) == usd() ? 2 : 0;
}

}  // namespace kivo::AppCurrency
