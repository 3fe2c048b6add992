// JSON reading and writing for the service (Qt's JSON types underneath).
//
// Contract: parseObject accepts exactly a JSON object (anything else, including an array, a scalar or
// malformed text, gives nullopt). toBytes writes compact UTF-8 JSON.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::service::json {

std::optional<QJsonObject> parseObject(std::string_view body);
std::string toBytes(const QJsonObject& object);
std::string toBytes(const QJsonArray& array);

// A JSON value for an optional text column: the text, or null when it is null.
QJsonValue textOrNull(const QString& text, bool isNull);

}  // namespace kivo::service::json
