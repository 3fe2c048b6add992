/*
 * Builds Reply values and turns them into response bodies. An HTML page is sent as is. Every other
 * reply becomes the {"success","message","data"} envelope, where success is true for any status
 * below 400.
 */
#include "http/envelope.h"

#include <QJsonObject>
#include <string_view>

#include "core/json.h"
#include "core/json_writer.h"
#include "core/messages.h"

namespace kivo::service {

Reply Reply::ok(QJsonValue data, QString message) {
  Reply r;
  r.data = std::move(data);
  r.message = std::move(message);
  return r;
}

Reply Reply::okJson(std::string jsonData, QString message) {
  Reply r;
  r.jsonData = std::move(jsonData);
  r.message = std::move(message);
  return r;
}

Reply Reply::failure(int status, QString message, QJsonValue data, HeaderList headers) {
  Reply r;
  r.status = status;
  r.message = std::move(message);
  r.data = std::move(data);
  r.headers = std::move(headers);
  return r;
}

// Status, message, data and headers all come from the ApiError, so a thrown error renders the same
// as a returned failure.
Reply Reply::fromError(const ApiError& error) {
  return failure(error.status(), error.message(), error.data(), error.headers());
}

Reply Reply::page(int status, std::string html) {
  Reply r;
  r.status = status;
  r.html = std::move(html);
  return r;
}

std::string renderEnvelope(bool success, const QString& message, const QJsonValue& data) {
  return json::toBytes(QJsonObject{{QStringLiteral("success"), success},
                                   {QStringLiteral("message"), message},
                                   {QStringLiteral("data"), data}});
}

std::string renderBody(Reply&& reply) {
  if (!reply.html.empty()) return std::move(reply.html);
  // QJsonObject writes its keys in sorted order (data, message, success), which is the same order
  // the hand-built path below produces.
  if (reply.jsonData.empty()) return renderEnvelope(reply.status < 400, reply.message, reply.data);
  // {"data":…,"message":…,"success":…}: the keys in QJsonObject's order, around the data.
  static constexpr std::string_view head = "{\"data\":";
  // The reserved room and the head must be the same length, so the replace overwrites bytes in
  // place without shifting the data.
  static_assert(head.size() == json::kHeadRoom.size());
  std::string body = std::move(reply.jsonData);
  std::string tail = ",\"message\":";
  json::appendQuoted(tail, reply.message);
  tail += reply.status < 400 ? ",\"success\":true}" : ",\"success\":false}";
  if (body.starts_with(json::kHeadRoom)) {
    // Data written after room for the head (long lists): nothing is moved.
    body.replace(0, head.size(), head);
  } else {
    // Otherwise the head is inserted at the front, which moves the body once; reserving first
    // avoids another reallocation when the tail is appended.
    body.reserve(body.size() + head.size() + tail.size());
    body.insert(0, head);
  }
  body += tail;
  return body;
}

QString messageForStatus(int status) {
  switch (status) {
    case 400:
      return messages::badBody();
    case 404:
      return messages::unknownRoute();
    case 405:
      return messages::wrongMethod();
    case 411:
      return messages::lengthRequired();
    case 413:
      return messages::bodyTooLarge();
    case 414:
    // 414 (URI too long) and 431 (headers too large) share the too-large message.
    case 431:
      return messages::bodyTooLarge();
    case 429:
      return messages::tooManyAttempts();
    case 503:
      return messages::serverBusy();
    default:
      // Any other status of 500 or more gets the server-error text, and anything below it, such as
      // 408, gets the bad-body text.
      return status >= 500 ? messages::serverError() : messages::badBody();
  }
}

}  // namespace kivo::service
