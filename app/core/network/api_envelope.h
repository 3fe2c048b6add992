// How a reply of the workshop service becomes data or an ApiException. Pure functions over the reply as
// the transport delivered it, so every rule is tested without a network.
//
//   body          The transport decodes a body declared as JSON (application/json or */*+json); any other
//                 body, or a JSON-declared one that does not parse, arrives as text.
//   decode        decodeJsonEnvelope: a decoded body is returned as is; a text is decoded only when it
//                 starts (after leading white space) with "{" and gives an object whose `success` is a
//                 boolean; otherwise the text itself comes back.
//   2xx           An object is the envelope; anything else becomes {"success": true, "data": it}. A
//                 `success` of exactly false fails with its `message` (or "فشل الطلب"), `data` and status;
//                 a missing `success` counts as success.
//   other status  A decoded object with a non-null `message` fails with that message, its `data` and the
//                 status (401, 428 and 429 alike). Otherwise a 429 is throttling: "محاولات كثيرة. انتظر
//                 قليلاً ثم أعد المحاولة." with data {"retry_after": n} when `retry-after` holds one whole
//                 number 1..86400, else null. Any other status fails with the transport's description or
//                 "تعذر الاتصال بالخادم", data null.
//   no reply      (refused, unreachable, time-out, a reply cut short) fails like the last case with no
//                 status.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace kivo {

// One exchange as the transport saw it.
struct HttpResponse {
  int status = 0;  // 0: no complete reply arrived
  QByteArray body;
  QByteArray contentType;
  QByteArray retryAfter;  // the raw `retry-after` header, empty when absent
  // The transport's own description of a failure, fit to show the user; empty when it has none.
  QString transportError;
};

// A reply body: text, or a JSON value the transport already decoded.
struct ResponseBody {
  bool decoded = false;
  QJsonValue json;  // when decoded
  QString text;     // when not decoded

  static ResponseBody fromText(QString t) { return {false, QJsonValue(), std::move(t)}; }
  static ResponseBody fromJson(QJsonValue v) { return {true, std::move(v), QString()}; }
};

namespace ApiEnvelope {

inline QString requestFailedMessage() {
  return QStringLiteral(u"فشل الطلب");
}
inline QString unreachableMessage() {
  return QStringLiteral(u"تعذر الاتصال بالخادم");
}
inline QString throttledMessage() {
  return QStringLiteral(u"محاولات كثيرة. انتظر قليلاً ثم أعد المحاولة.");
}

bool isJsonContentType(const QByteArray& contentType);
// The body as the transport delivers it.
ResponseBody transportBody(const HttpResponse& response);
ResponseBody decodeJsonEnvelope(const ResponseBody& body);
// The seconds of a `retry-after` header holding one whole number 1..86400.
std::optional<int> retryAfterSeconds(const QByteArray& header);

// The envelope of a reply, or throws ApiException by the rules above.
QJsonObject interpret(const HttpResponse& response);

}  // namespace ApiEnvelope

}  // namespace kivo
