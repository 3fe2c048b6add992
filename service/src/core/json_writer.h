// Compact JSON written straight into a byte string, for replies too long to build as QJsonObject first
// (lists of thousands of records).
//
// Contract: the bytes are exactly what QJsonDocument::Compact writes for the same values, so a reply
// written here reads like one built from QJsonObject: object keys must be written in ascending order
// (QJsonObject's order; checked in debug builds), texts are UTF-8 with '"', '\\' and control characters
// escaped as Qt escapes them, integers in decimal. Keys are ASCII literals.
#pragma once

#include <QStringView>
#include <QtGlobal>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.h"

namespace kivo::service::json {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next member of the current object.
  Writer& key(std::string_view asciiKey);
  void text(QStringView value);
  // A text given as UTF-8 bytes (as a database returns it), written as text() writes it once decoded
  // (ill-formed bytes become U+FFFD as Qt decodes them; a leading byte order mark is kept).
  void utf8Text(std::string_view value);
  // An amount as its text (Money::toText), without a QString in between.
  void money(const Money& value);
  void integer(qint64 value);
  void boolean(bool value);
  void null();
  // A value already written as JSON by this writer (an array or object of its own).
  void raw(std::string_view json);

 private:
  void separate();  // the comma before a value of an array, or before a key

  struct Level {
    bool object = false;
    bool first = true;
    std::string_view lastKey;
  };
  std::string& out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

// Written data (Reply::jsonData) that begins with this blank room lets the envelope write its head
// there instead of moving the whole body to make room: long lists start their buffer with it.
inline constexpr std::string_view kHeadRoom = "        ";

// Appends `value` as a JSON string literal (with its quotes), escaped like QJsonDocument.
void appendQuoted(std::string& out, QStringView value);

}  // namespace kivo::service::json
