/*
 * Parses a request body into a JSON object, writes objects and arrays as compact bytes, and maps
 * nullable text columns to JSON.
 */
#include "core/json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kivo::service::json {

std::optional<QJsonObject> parseObject(std::string_view body) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

std::string toBytes(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string toBytes(const QJsonArray& array) {
  return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

QJsonValue textOrNull(const QString& text, bool isNull) {
  return isNull ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

}  // namespace kivo::service::json
