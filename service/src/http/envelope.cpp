#include "http/envelope.h"

#include <QJsonObject>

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

std::string renderBody(const Reply& reply) {
  if (!reply.html.empty()) return reply.html;
  if (!reply.jsonData.empty()) {
    std::string out;
    out.reserve(reply.jsonData.size() + 64);
    json::Writer w(out);
    w.beginObject();
    w.key("data").raw(reply.jsonData);
    w.key("message").text(reply.message);
    w.key("success").boolean(reply.status < 400);
    w.endObject();
    return out;
  }
  return renderEnvelope(reply.status < 400, reply.message, reply.data);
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
    case 431:
      return messages::bodyTooLarge();
    case 429:
      return messages::tooManyAttempts();
    case 503:
      return messages::serverBusy();
    default:
      return status >= 500 ? messages::serverError() : messages::badBody();
  }
}

}  // namespace kivo::service
