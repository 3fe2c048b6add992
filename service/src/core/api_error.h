// ApiError: the one way a handler or a domain function refuses a request.
//
// Contract: `message` is Arabic and written for the person using the program; it reaches the reply
// unchanged. `status` is the HTTP status (400..599). `data` is the envelope's data member (null when
// absent). Extra headers (Retry-After) travel with it. Throwing an ApiError rolls back the request's
// transaction; see http/router.h for replies that must keep their writes.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QtGlobal>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace kivo::service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class ApiError : public std::exception {
 public:
  ApiError(int status, QString message, QJsonValue data = QJsonValue(QJsonValue::Null),
           HeaderList headers = {})
      : status_(status), message_(std::move(message)), data_(std::move(data)), headers_(std::move(headers)) {}

  int status() const { return status_; }
  const QString& message() const { return message_; }
  const QJsonValue& data() const { return data_; }
  const HeaderList& headers() const { return headers_; }
  const char* what() const noexcept override { return "api error"; }

  // 422 naming the field: data = {"field": key}.
  static ApiError invalidField(const QString& key, const QString& message);
  // 429 with Retry-After in seconds (also as data.retry_after).
  static ApiError throttled(qint64 retryAfterSeconds);

 private:
  int status_;
  QString message_;
  QJsonValue data_;
  HeaderList headers_;
};

}  // namespace kivo::service
