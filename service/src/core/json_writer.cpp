/*
 * Writes compact JSON byte for byte as QJsonDocument::Compact would. Writer keeps a stack of
 * levels, one for each open object or array, plus afterKey_; every value calls separate() first to
 * decide whether a comma goes before it. Texts go through appendQuoted, which first measures the
 * exact output length with quotedLength and then fills the grown string directly. Those two
 * functions must make the same choice for every code unit, and a debug assertion checks that they
 * end at the same byte.
 */
#include "core/json_writer.h"

#include <QString>
#include <QStringDecoder>
#include <charconv>

namespace kivo::service::json {
namespace {

char hexDigit(unsigned v) {
  v &= 0xf;
  return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

// '"', '\\' and the control characters JSON writes as a backslash and one letter.
bool hasShortEscape(char16_t u) {
  return u == u'"' || u == u'\\' || u == 0x08 || u == 0x0c || u == 0x0a || u == 0x0d || u == 0x09;
}

bool isSurrogatePair(const char16_t* p, const char16_t* end) {
  return *p >= 0xd800 && *p <= 0xdbff && p + 1 != end && p[1] >= 0xdc00 && p[1] <= 0xdfff;
}

// Bytes that appendQuoted writes for the text, quotes excluded.
size_t quotedLength(const char16_t* p, const char16_t* const end) {
  size_t n = 0;
  while (p != end) {
    const char16_t u = *p;
    if (u < 0x80) {
      if (u >= 0x20 && u != u'"' && u != u'\\') {
        n += 1;
      } else {
        n += hasShortEscape(u) ? 2 : 6;
      }
    } else if (u < 0x800) {
      n += 2;
    } else if (u >= 0xd800 && u <= 0xdfff) {
      if (isSurrogatePair(p, end)) {
        n += 4;
        ++p;
      } else {
        n += 6;
      }
    } else {
      n += 3;
    }
    ++p;
  }
  return n;
}

char* putEscapedUnit(char* o, char16_t u) {
  *o++ = '\\';
  *o++ = 'u';
  *o++ = hexDigit(u >> 12);
  *o++ = hexDigit(u >> 8);
  *o++ = hexDigit(u >> 4);
  *o++ = hexDigit(u);
  return o;
}

// Whether the bytes are well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF):
// exactly the texts QString::fromUtf8 reads back without replacing anything.
bool isValidUtf8(const unsigned char* p, const unsigned char* const end) {
  while (p != end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (c >= 0xc2 && c <= 0xdf) {
      more = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      more = 2;
      // The narrowed second-byte ranges reject overlong forms after E0 and F0, the surrogates
      // after ED, and anything above U+10FFFF after F4.
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      more = 3;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    // A lead byte needs more bytes after it; with fewer left, the sequence is cut short.
    if (end - p <= more) return false;
    if (p[1] < low || p[1] > high) return false;
    for (int i = 2; i <= more; ++i) {
      if (p[i] < 0x80 || p[i] > 0xbf) return false;
    }
    p += more + 1;
  }
  return true;
}

}  // namespace

// Two passes (measure, then write into the grown string) keep long lists free of per-character
// capacity checks.
void appendQuoted(std::string& out, QStringView value) {
  const char16_t* p = value.utf16();
  const char16_t* const end = p + value.size();
  const size_t start = out.size();
  // The two extra bytes are the quotes.
  out.resize(start + quotedLength(p, end) + 2);
  char* o = out.data() + start;
  *o++ = '"';
  while (p != end) {
    const char16_t u = *p++;
    if (u < 0x80) {
      if (u >= 0x20 && u != u'"' && u != u'\\') {
        *o++ = static_cast<char>(u);
        continue;
      }
      switch (u) {
        case u'"':
        case u'\\':
          *o++ = '\\';
          *o++ = static_cast<char>(u);
          break;
        case 0x08:
          *o++ = '\\';
          *o++ = 'b';
          break;
        case 0x0c:
          *o++ = '\\';
          *o++ = 'f';
          break;
        case 0x0a:
          *o++ = '\\';
          *o++ = 'n';
          break;
        case 0x0d:
          *o++ = '\\';
          *o++ = 'r';
          break;
        case 0x09:
          *o++ = '\\';
          *o++ = 't';
          break;
        default:
          o = putEscapedUnit(o, u);  // other control characters: a six-character escape, as Qt writes them
      }
    } else if (u < 0x800) {
      *o++ = static_cast<char>(0xc0 | (u >> 6));
      *o++ = static_cast<char>(0x80 | (u & 0x3f));
    } else if (u >= 0xd800 && u <= 0xdfff) {
      // A surrogate pair becomes one four-byte sequence; a lone surrogate is escaped (as Qt does).
      if (isSurrogatePair(p - 1, end)) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F
        // 98 80.
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xd800) << 10) + (*p++ - 0xdc00);
        *o++ = static_cast<char>(0xf0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *o++ = static_cast<char>(0x80 | (c & 0x3f));
      } else {
        o = putEscapedUnit(o, u);
      }
    } else {
      *o++ = static_cast<char>(0xe0 | (u >> 12));
      *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
      *o++ = static_cast<char>(0x80 | (u & 0x3f));
    }
  }
  *o++ = '"';
  Q_ASSERT(o == out.data() + out.size());
}

void Writer::separate() {
  // Directly after a key there is no comma, because key() already wrote one if it was needed.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // With no open level this is a top-level value, so no comma is written.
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
  // Closing while a key waits for its value would leave invalid JSON.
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
  // lastKey is a view into the caller's key, which stays valid because keys are literals.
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

void Writer::utf8Text(std::string_view value) {
  separate();
  const auto* const begin = reinterpret_cast<const unsigned char*>(value.data());
  const auto* const end = begin + value.size();
  size_t escapes = 0;
  for (const unsigned char* p = begin; p != end; ++p) {
    // Bytes from 0x80 upward are never escaped by appendQuoted, so only these ASCII bytes can
    // force the slow path.
    if (*p < 0x20 || *p == '"' || *p == '\\') ++escapes;
  }
  // Texts to escape, or not well-formed, go through Qt's decoder (replacement characters included;
  // a leading byte order mark kept, as it is stored).
  if (escapes != 0 || !isValidUtf8(begin, end)) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    appendQuoted(out_, QString(decode(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())))));
    return;
  }
  // Well-formed UTF-8 with nothing to escape is exactly what decoding and re-encoding would
  // produce, so it is copied as is.
  out_ += '"';
  out_ += value;
  out_ += '"';
}

void Writer::money(const Money& value) {
  separate();
  out_ += '"';
  value.appendText(out_);
  out_ += '"';
}

void Writer::integer(qint64 value) {
  separate();
  char buffer[24];
  // 24 bytes is more than the 20 characters the longest qint64, with its minus sign, needs, so
  // to_chars cannot fail.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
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
