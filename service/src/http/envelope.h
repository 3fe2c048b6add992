// Replies and the envelope every reply of the entry point carries: {"success", "message", "data"}.
//
// Contract: a Reply with status < 400 is a success; otherwise `message` must be an Arabic text for the
// person using the program. render() produces the JSON body. HTML replies (the verification page) are
// the only replies without the envelope.
#pragma once

#include <QJsonValue>
#include <QString>
#include <string>

#include "core/api_error.h"

namespace kivo::service {

struct Reply {
  int status = 200;
  QString message;
  QJsonValue data = QJsonValue(QJsonValue::Null);
  HeaderList headers;
  std::string html;  // when not empty: the body is this HTML page, not an envelope
  // When not empty: `data` already written as JSON (json::Writer), used instead of `data`. Long lists
  // are written this way without building a QJsonArray first; the bytes are the same.
  std::string jsonData;

  static Reply ok(QJsonValue data = QJsonValue(QJsonValue::Null), QString message = QString());
  static Reply okJson(std::string jsonData, QString message = QString());
  static Reply failure(int status, QString message, QJsonValue data = QJsonValue(QJsonValue::Null),
                       HeaderList headers = {});
  static Reply fromError(const ApiError& error);
  static Reply page(int status, std::string html);
};

std::string renderEnvelope(bool success, const QString& message, const QJsonValue& data);
// The body of a reply: its page, or its envelope.
std::string renderBody(const Reply& reply);
// The Arabic message for a status that the HTTP library produced on its own.
QString messageForStatus(int status);

}  // namespace kivo::service
