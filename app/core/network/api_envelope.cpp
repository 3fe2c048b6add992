/*
 * Decides what a reply of the service means. transportBody turns raw bytes into decoded JSON or
 * text according to the declared content type. decodeJsonEnvelope gives undeclared text a second
 * chance when it looks like an envelope. interpret applies the status rules on top, returning the
 * envelope for a successful 2xx reply or throwing ApiException otherwise. Small helpers turn
 * undefined JSON values into a definite null for the exception.
 */
#include "core/network/api_envelope.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "core/network/api_exception.h"
#include "core/utils/raw_value.h"

namespace kivo::ApiEnvelope {

namespace {

// Any JSON value, scalars included (QJsonDocument alone takes only objects and arrays).
std::optional<QJsonValue> parseJsonValue(const QByteArray& bytes) {
  QJsonParseError error{};
  // Wrapping the bytes in brackets lets the document parser accept a bare scalar such as 42 or
  // "ok". Requiring exactly one element rejects input like 1,2, which would parse as a two-element
  // array.
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]"), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
    return std::nullopt;
  return doc.array().at(0);
}

QJsonValue orNull(const QJsonValue& v) {
  return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

bool isMissing(const QJsonValue& v) {
  return v.isNull() || v.isUndefined();
}

}  // namespace

bool isJsonContentType(const QByteArray& contentType) {
  // Parameters after ";" are ignored and case does not matter, so "Application/JSON;
  // charset=utf-8" matches, as does "application/problem+json". A value with nothing before "/"
  // does not match.
  const QByteArray mime = contentType.split(';').first().trimmed().toLower();
  const qsizetype slash = mime.indexOf('/');
  if (slash <= 0) return false;
  const QByteArray type = mime.left(slash);
  const QByteArray subtype = mime.mid(slash + 1);
  return (type == "application" && subtype == "json") || subtype.endsWith("+json");
}

ResponseBody transportBody(const HttpResponse& response) {
  if (isJsonContentType(response.contentType)) {
    // A JSON-declared body that is empty or only white space becomes a JSON null instead of a
    // parse failure.
    if (response.body.trimmed().isEmpty()) return ResponseBody::fromJson(QJsonValue(QJsonValue::Null));
    if (auto value = parseJsonValue(response.body)) return ResponseBody::fromJson(*value);
  }
  return ResponseBody::fromText(QString::fromUtf8(response.body));
}

ResponseBody decodeJsonEnvelope(const ResponseBody& body) {
  if (body.decoded) return body;
  const QString& text = body.text;
  qsizetype i = 0;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  // Only text whose first non-space character is "{" is tried, so a plain message or an array
  // never becomes an envelope.
  if (i == text.size() || text.at(i) != u'{') return body;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return body;
  // An object without a boolean success stays text; on a 2xx reply that text is then wrapped as
  // data instead of being taken as the envelope.
  if (!doc.object().value(QStringLiteral("success")).isBool()) return body;
  return ResponseBody::fromJson(doc.object());
}

std::optional<int> retryAfterSeconds(const QByteArray& header) {
  const QByteArray value = header.trimmed();
  if (value.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value.at(i);
    // Only digits, with an optional leading plus, pass. So "+120" gives 120, while dates,
    // fractions such as "1.5", negatives and inner spaces give nothing.
    if (!(c >= '0' && c <= '9') && !(i == 0 && c == '+')) return std::nullopt;
  }
  bool ok = false;
  const qlonglong seconds = value.toLongLong(&ok);
  // Overflow also ends here, because toLongLong then reports failure; 0 and anything above 86400
  // are rejected too.
  if (!ok || seconds < 1 || seconds > 86400) return std::nullopt;
  return static_cast<int>(seconds);
}

QJsonObject interpret(const HttpResponse& response) {
  const int status = response.status;
  if (status >= 200 && status < 300) {
    const ResponseBody body = decodeJsonEnvelope(transportBody(response));
    QJsonObject envelope;
    // A decoded non-object or a text body is wrapped, so [1,2] becomes {"success": true, "data":
    // [1,2]}.
    if (body.decoded && body.json.isObject()) {
      envelope = body.json.toObject();
    } else {
      envelope.insert(QStringLiteral("success"), true);
      envelope.insert(QStringLiteral("data"), body.decoded ? body.json : QJsonValue(body.text));
    }
    const QJsonValue success = envelope.value(QStringLiteral("success"));
    // Only a JSON boolean false fails; a missing success or the string "false" counts as success.
    if (success.isBool() && !success.toBool()) {
      const QJsonValue message = envelope.value(QStringLiteral("message"));
      // An absent data is undefined; orNull turns it into null, so the exception always carries a
      // definite JSON value.
      throw ApiException(isMissing(message) ? requestFailedMessage() : RawValue(message).text(),
                         orNull(envelope.value(QStringLiteral("data"))), status);
    }
    return envelope;
  }

  // Status 0 skips the body entirely, since no complete reply arrived.
  if (status != 0) {
    const ResponseBody body = decodeJsonEnvelope(transportBody(response));
    if (body.decoded && body.json.isObject()) {
      const QJsonObject object = body.json.toObject();
      const QJsonValue message = object.value(QStringLiteral("message"));
      // A message that is present but not a string is still used, through its text form.
      if (!isMissing(message)) {
        throw ApiException(RawValue(message).text(), orNull(object.value(QStringLiteral("data"))), status);
      }
    }
    if (status == 429) {
      QJsonValue data(QJsonValue::Null);
      if (const auto seconds = retryAfterSeconds(response.retryAfter)) {
        data = QJsonObject{{QStringLiteral("retry_after"), *seconds}};
      }
      throw ApiException(throttledMessage(), data, 429);
    }
  }

  // Reached for status 0 and for any non-2xx reply other than 429 that has no usable message. The
  // status is kept whenever a reply arrived.
  throw ApiException(response.transportError.isEmpty() ? unreachableMessage() : response.transportError,
                     QJsonValue(QJsonValue::Null), status != 0 ? std::optional<int>(status) : std::nullopt);
}

}  // namespace kivo::ApiEnvelope
