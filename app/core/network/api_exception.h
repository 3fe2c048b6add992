// ApiException: the one error of the service layer. Its message is fit to show the user word for word:
// the service's own message or one of the client's fixed Arabic texts. `data` is the failed envelope's
// `data` (or {"retry_after": seconds} for throttling); `statusCode` is the HTTP status of the reply that
// carried the failure, or nothing when no reply arrived or a controller raised it.
//
// failureText() is the one rule for the text form of any failure that controllers keep in their state.
#pragma once

#include <QJsonValue>
#include <QString>
#include <exception>
#include <optional>

namespace kivo {

class ApiException : public std::exception {
 public:
  explicit ApiException(QString message, QJsonValue data = QJsonValue::Null,
                        std::optional<int> statusCode = std::nullopt);

  const QString& message() const { return message_; }
  const QJsonValue& data() const { return data_; }
  std::optional<int> statusCode() const { return statusCode_; }

  // The text form is the message and nothing else.
  QString toString() const { return message_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QJsonValue data_;
  std::optional<int> statusCode_;
  QByteArray utf8_;
};

// The text form of a failure: an ApiException's message, another exception's what() (UTF-8), or a fixed
// text for anything else. Call it inside a catch block for the exception being handled.
QString failureText(const std::exception_ptr& failure);
QString currentFailureText();

}  // namespace kivo
