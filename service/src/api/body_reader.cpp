/*
 * Implements BodyReader over a borrowed JSON object, so the object must outlive the reader. Each
 * reader fetches its key, treats absent, null or whitespace-only text as missing, converts the
 * value, or throws ApiError::invalidField with a message built from the label. Required readers
 * wrap the optional ones and turn nullopt into a "required" error. id and idList share readId, and
 * length limits count code points.
 */
#include "api/body_reader.h"

#include <QJsonArray>

#include "core/api_error.h"
#include "core/messages.h"
#include "core/text.h"

namespace kivo::service {
namespace {

bool isMissing(const QJsonValue& v) {
  // Only string values can be blank. Zero, false or an empty array count as present.
  return v.isUndefined() || v.isNull() || (v.isString() && v.toString().trimmed().isEmpty());
}

}  // namespace

bool BodyReader::has(const QString& key) const {
  return !isMissing(body_.value(key));
}

std::optional<QString> BodyReader::optionalText(const QString& key, const QString& label,
                                                int maxLength) const {
  const QJsonValue v = body_.value(key);
  if (isMissing(v)) return std::nullopt;
  QString out;
  if (v.isString()) {
    out = v.toString().trimmed();
  } else if (v.isDouble() && v.toDouble() == static_cast<double>(v.toInteger())) {
    out = QString::number(v.toInteger());  // a code or phone sent as a number
  } else {
    throw ApiError::invalidField(key, messages::invalid(label));
  }
  // Counting code points means an emoji counts once, although it is two UTF-16 units.
  if (text::codePointCount(out) > maxLength)
    throw ApiError::invalidField(key, messages::tooLong(label, maxLength));
  return out;
}

std::optional<QString> BodyReader::givenText(const QString& key, const QString& label, int maxLength) const {
  // Only an absent key gives nullopt. Null or blank give empty text, and a wrong kind still throws
  // from optionalText.
  if (!body_.contains(key)) return std::nullopt;
  return optionalText(key, label, maxLength).value_or(QString());
}

QString BodyReader::text(const QString& key, const QString& label, int maxLength) const {
  auto v = optionalText(key, label, maxLength);
  if (!v) throw ApiError::invalidField(key, messages::required(label));
  return *v;
}

std::optional<QString> BodyReader::optionalSecret(const QString& key, const QString& label,
                                                  int maxLength) const {
  const QJsonValue v = body_.value(key);
  if (isMissing(v)) return std::nullopt;
  if (!v.isString()) throw ApiError::invalidField(key, messages::invalid(label));
  // Untrimmed, so " pw " keeps its spaces. Whitespace-only text was already treated as missing by
  // isMissing.
  const QString out = v.toString();
  if (text::codePointCount(out) > maxLength)
    throw ApiError::invalidField(key, messages::tooLong(label, maxLength));
  return out;
}

QString BodyReader::secret(const QString& key, const QString& label, int maxLength) const {
  auto v = optionalSecret(key, label, maxLength);
  if (!v) throw ApiError::invalidField(key, messages::required(label));
  return *v;
}

namespace {

// A positive integer id from a JSON number or numeric text; nullopt otherwise.
std::optional<qint64> readId(const QJsonValue& v) {
  bool ok = false;
  qint64 id = 0;
  if (v.isDouble()) {
    const double d = v.toDouble();
    // 9007199254740991 is 2^53−1, the largest integer a double holds exactly. The range test runs
    // before the casts, so they stay in range, and 3.5 fails the equality.
    ok = d >= 1 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<qint64>(d));
    id = static_cast<qint64>(d);
  } else if (v.isString()) {
    // toLongLong fails on non-digit text or overflow. "-5" parses, but id > 0 then refuses it.
    id = text::asciiDigits(v.toString().trimmed()).toLongLong(&ok);
    ok = ok && id > 0;
  }
  // Booleans, arrays and objects never set ok, so they give nullopt.
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

}  // namespace

std::vector<qint64> BodyReader::idList(const QString& key, const QString& label) const {
  const QJsonValue v = body_.value(key);
  // Only absent or null count as missing here. An empty string is not an array and is refused as
  // invalid.
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isArray()) throw ApiError::invalidField(key, messages::invalid(label));
  std::vector<qint64> out;
  for (const QJsonValue& item : v.toArray()) {
    const auto id = readId(item);
    // One bad element rejects the whole list. Order and duplicates are kept as sent.
    if (!id) throw ApiError::invalidField(key, messages::invalid(label));
    out.push_back(*id);
  }
  return out;
}

qint64 BodyReader::id(const QString& key, const QString& label) const {
  const QJsonValue v = body_.value(key);
  // A blank id is reported as required, not as invalid.
  if (isMissing(v)) throw ApiError::invalidField(key, messages::required(label));
  const auto id = readId(v);
  if (!id) throw ApiError::invalidField(key, messages::invalid(label));
  return *id;
}

bool BodyReader::boolean(const QString& key, const QString& label, bool fallback) const {
  const QJsonValue v = body_.value(key);
  if (v.isUndefined() || v.isNull()) return fallback;
  if (v.isBool()) return v.toBool();
  // Only the numbers 0 and 1 are accepted. 2 falls through to the invalid error.
  if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) return v.toDouble() == 1;
  if (v.isString()) {
    // The comparison ignores case, so " TRUE " is true. Blank text matches neither and throws
    // rather than using the fallback.
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("1") || s == QLatin1String("true")) return true;
    if (s == QLatin1String("0") || s == QLatin1String("false")) return false;
  }
  throw ApiError::invalidField(key, messages::invalid(label));
}

std::optional<QJsonObject> BodyReader::optionalObject(const QString& key, const QString& label) const {
  const QJsonValue v = body_.value(key);
  // An empty object {} is present and is returned as is.
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isObject()) throw ApiError::invalidField(key, messages::invalid(label));
  return v.toObject();
}

QJsonObject BodyReader::object(const QString& key, const QString& label) const {
  auto v = optionalObject(key, label);
  if (!v) throw ApiError::invalidField(key, messages::required(label));
  return *v;
}

Money BodyReader::money(const QString& key, const QString& label, Currency currency,
                        bool allowNegative) const {
  auto m = optionalMoney(key, label, currency, allowNegative);
  if (!m) throw ApiError::invalidField(key, messages::required(label));
  return *m;
}

std::optional<Money> BodyReader::optionalMoney(const QString& key, const QString& label, Currency currency,
                                               bool allowNegative) const {
  const QJsonValue v = body_.value(key);
  if (isMissing(v)) return std::nullopt;
  // Unless allowNegative is set, the sign rule is NotNegative, so zero passes.
  return Money::readField(v, currency, key, label, allowNegative ? Sign::Any : Sign::NotNegative);
}

Quantity BodyReader::quantity(const QString& key, const QString& label) const {
  const QJsonValue v = body_.value(key);
  if (isMissing(v)) throw ApiError::invalidField(key, messages::required(label));
  // Sign::Positive refuses zero as well as negatives.
  return Quantity::readField(v, key, label, Sign::Positive);
}

}  // namespace kivo::service
