#include "core/json_writer.h"

namespace kivo::service::json {
namespace {

char hexDigit(unsigned v) {
  v &= 0xf;
  return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

void appendEscapedUnit(std::string& out, char16_t u) {
  out += "\\u";
  out += hexDigit(u >> 12);
  out += hexDigit(u >> 8);
  out += hexDigit(u >> 4);
  out += hexDigit(u);
}

}  // namespace

void appendQuoted(std::string& out, QStringView value) {
  out += '"';
  const char16_t* p = value.utf16();
  const char16_t* const end = p + value.size();
  while (p != end) {
    const char16_t u = *p++;
    if (u < 0x80) {
      if (u >= 0x20 && u != u'"' && u != u'\\') {
        out += static_cast<char>(u);
        continue;
      }
      out += '\\';
      switch (u) {
        case u'"':
          out += '"';
          break;
        case u'\\':
          out += '\\';
          break;
        case 0x08:
          out += 'b';
          break;
        case 0x0c:
          out += 'f';
          break;
        case 0x0a:
          out += 'n';
          break;
        case 0x0d:
          out += 'r';
          break;
        case 0x09:
          out += 't';
          break;
        default:
          out += "u00";
          out += hexDigit(u >> 4);
          out += hexDigit(u);
      }
    } else if (u < 0x800) {
      out += static_cast<char>(0xc0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3f));
    } else if (u >= 0xd800 && u <= 0xdfff) {
      // A surrogate pair becomes one four-byte sequence; a lone surrogate is escaped (as Qt does).
      if (u <= 0xdbff && p != end && *p >= 0xdc00 && *p <= 0xdfff) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) + (*p++ - 0xdc00);
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
      } else {
        appendEscapedUnit(out, u);
      }
    } else {
      out += static_cast<char>(0xe0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (u & 0x3f));
    }
  }
  out += '"';
}

void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.first) out_ += ',';
  level.first = false;
}

void Writer::beginObject() {
  separate();
  out_ += '{';
  levels_.push_back({true, true, {}});
}

void Writer::endObject() {
  Q_ASSERT(!levels_.empty() && levels_.back().object && !afterKey_);
  levels_.pop_back();
  out_ += '}';
}

void Writer::beginArray() {
  separate();
  out_ += '[';
  levels_.push_back({false, true, {}});
}

void Writer::endArray() {
  Q_ASSERT(!levels_.empty() && !levels_.back().object);
  levels_.pop_back();
  out_ += ']';
}

Writer& Writer::key(std::string_view asciiKey) {
  Q_ASSERT(!levels_.empty() && levels_.back().object && !afterKey_);
  Level& level = levels_.back();
  Q_ASSERT(level.first || level.lastKey < asciiKey);  // QJsonObject writes its keys in order
  if (!level.first) out_ += ',';
  level.first = false;
  level.lastKey = asciiKey;
  out_ += '"';
  out_ += asciiKey;
  out_ += "\":";
  afterKey_ = true;
  return *this;
}

void Writer::text(QStringView value) {
  separate();
  appendQuoted(out_, value);
}

void Writer::integer(qint64 value) {
  separate();
  out_ += std::to_string(value);
}

void Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  separate();
  out_ += "null";
}

void Writer::raw(std::string_view json) {
  separate();
  out_ += json;
}

}  // namespace kivo::service::json
