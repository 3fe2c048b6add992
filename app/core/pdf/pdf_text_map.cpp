/*
 * Rewrites the ToUnicode CMaps of a finished PDF into a new copy of its bytes. readXref parses the
 * one cross-reference table and trailer reached from the last "startxref"; repairToUnicode
 * collects the objects named after "/ToUnicode", readStream cuts each one out by byte range, and
 * rewriteCMap re-emits its bfchar and bfrange entries as bfchar entries passed through
 * readableText. The new objects are spliced into a copy, each in-use offset is shifted by the size
 * change before it, and a fresh xref, the old trailer and a new startxref are appended. A map that
 * fails to parse is left as it is; a failure in the table or overlapping objects returns the input
 * unchanged.
 */
#include "core/pdf/pdf_text_map.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

bool isPresentationForm(char16_t u) {
  // The Unicode Arabic Presentation Forms-A (U+FB50–U+FDFF) and Forms-B (U+FE70–U+FEFC) blocks.
  return (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFC);
}

bool isSpace(char c) {
  // The PDF whitespace characters: space, line feed, carriage return, tab, form feed and NUL.
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

qsizetype skipSpace(const QByteArray& s, qsizetype p) {
  while (p < s.size() && isSpace(s.at(p))) ++p;
  return p;
}

// Reads an unsigned decimal number at p; nullopt when there is none.
std::optional<qint64> readNumber(const QByteArray& s, qsizetype& p) {
  const qsizetype start = p;
  qint64 value = 0;
  // At most 15 digits are read, which keeps the value below 10^15 so the qint64 cannot overflow; a
  // longer digit run stops partway with p left inside it.
  while (p < s.size() && s.at(p) >= '0' && s.at(p) <= '9' && p - start < 15)
    value = value * 10 + (s.at(p++) - '0');
  if (p == start) return std::nullopt;
  return value;
}

struct XrefEntry {
  qint64 offset = 0;
  QByteArray generation;
  bool inUse = false;
};

struct Xref {
  qsizetype start = 0;  // offset of the "xref" keyword
  std::vector<XrefEntry> entries;
  QByteArray trailer;  // from "trailer" up to "startxref", kept as written
};

// Accepts only one subsection that starts at object 0 and holds at most a million entries; each
// entry keeps its offset, its generation as written and its n/f flag.
std::optional<Xref> readXref(const QByteArray& pdf) {
  const qsizetype startxref = pdf.lastIndexOf("startxref");
  if (startxref < 0) return std::nullopt;
  // 9 is the length of "startxref".
  qsizetype p = skipSpace(pdf, startxref + 9);
  const auto start = readNumber(pdf, p);
  // The number must point inside the file at the "xref" keyword, so a file using a cross-reference
  // stream is refused.
  if (!start || *start >= pdf.size() || pdf.mid(*start, 4) != "xref") return std::nullopt;
  Xref xref;
  xref.start = *start;
  p = skipSpace(pdf, xref.start + 4);
  const auto first = readNumber(pdf, p);
  p = skipSpace(pdf, p);
  const auto count = readNumber(pdf, p);
  if (!first || *first != 0 || !count || *count > 1'000'000) return std::nullopt;
  for (qint64 i = 0; i < *count; ++i) {
    p = skipSpace(pdf, p);
    const auto offset = readNumber(pdf, p);
    p = skipSpace(pdf, p);
    const qsizetype genStart = p;
    const auto generation = readNumber(pdf, p);
    // The generation digits are kept as text so they are written back digit for digit, leading
    // zeros included.
    const QByteArray generationText = pdf.mid(genStart, p - genStart);
    p = skipSpace(pdf, p);
    if (!offset || !generation || p >= pdf.size() || (pdf.at(p) != 'n' && pdf.at(p) != 'f'))
      return std::nullopt;
    xref.entries.push_back({*offset, generationText, pdf.at(p) == 'n'});
    ++p;
  }
  p = skipSpace(pdf, p);
  if (!pdf.mid(p).startsWith("trailer")) return std::nullopt;  // a second subsection: not Qt's layout
  // The trailer is reused verbatim; its entry count stays valid because the rebuilt table has the
  // same entries.
  xref.trailer = pdf.mid(p, startxref - p);
  return xref;
}

// A stream object of the file, by byte ranges.
struct StreamObject {
  qsizetype begin = 0;  // "N 0 obj"
  qsizetype end = 0;    // just past "endobj" and its line end
  QByteArray dictionary;
  QByteArray data;
};

// Resolves an indirect stream length "N 0 R": the entry must be in use and its offset must begin
// with "N 0 obj", then the first number after it is the length.
std::optional<qint64> directInteger(const QByteArray& pdf, const Xref& xref, qint64 object) {
  if (object <= 0 || object >= qint64(xref.entries.size()) || !xref.entries[size_t(object)].inUse)
    return std::nullopt;
  qsizetype p = xref.entries[size_t(object)].offset;
  const QByteArray head = QByteArray::number(object) + " 0 obj";
  if (pdf.mid(p, head.size()) != head) return std::nullopt;
  p = skipSpace(pdf, p + head.size());
  return readNumber(pdf, p);
}

std::optional<StreamObject> readStream(const QByteArray& pdf, const Xref& xref, qint64 object) {
  if (object <= 0 || object >= qint64(xref.entries.size()) || !xref.entries[size_t(object)].inUse)
    return std::nullopt;
  StreamObject s;
  s.begin = xref.entries[size_t(object)].offset;
  const QByteArray head = QByteArray::number(object) + " 0 obj";
  if (pdf.mid(s.begin, head.size()) != head) return std::nullopt;
  // The dictionary is taken from the first "<<" after the header to the first ">>" after that.
  const qsizetype dictStart = pdf.indexOf("<<", s.begin);
  const qsizetype keyword = pdf.indexOf(">>", dictStart);
  if (dictStart < 0 || keyword < 0) return std::nullopt;
  s.dictionary = pdf.mid(dictStart, keyword + 2 - dictStart);
  qsizetype p = skipSpace(pdf, keyword + 2);
  if (!pdf.mid(p).startsWith("stream")) return std::nullopt;
  p += 6;
  // The "stream" keyword must end with CRLF or LF; the data starts right after it.
  if (pdf.mid(p, 2) == "\r\n") {
    p += 2;
  } else if (p < pdf.size() && pdf.at(p) == '\n') {
    ++p;
  } else {
    return std::nullopt;
  }
  static const QRegularExpression kLength(u"/Length\\s+(\\d+)(\\s+\\d+\\s+R)?"_s);
  const auto m = kLength.match(QString::fromLatin1(s.dictionary));
  if (!m.hasMatch()) return std::nullopt;
  std::optional<qint64> length = m.captured(1).toLongLong();
  // With an indirect reference the captured number is an object number and the length comes from
  // that object; if it cannot be read, the stream is refused.
  if (m.hasCaptured(2)) length = directInteger(pdf, xref, *length);
  if (!length || *length < 0 || p + *length > pdf.size()) return std::nullopt;
  s.data = pdf.mid(p, *length);
  const qsizetype endstream = pdf.indexOf("endstream", p + *length);
  const qsizetype endobj = pdf.indexOf("endobj", p + *length);
  // Only whitespace may lie between the data and "endstream", which confirms /Length, and "endobj"
  // must follow it.
  if (endstream < 0 || endobj < endstream || skipSpace(pdf, p + *length) != endstream) return std::nullopt;
  // The range takes in "endobj" and one line end (CR, LF or CRLF), so the replacement, which ends
  // with "endobj\n", takes the whole place.
  s.end = endobj + 6;
  if (s.end < pdf.size() && pdf.at(s.end) == '\r') ++s.end;
  if (s.end < pdf.size() && pdf.at(s.end) == '\n') ++s.end;
  return s;
}

// The tokens of a CMap that matter here: hex strings, array brackets and keywords.
struct Token {
  enum Kind { Hex, Open, Close, Word } kind;
  QByteArray text;  // the hex digits or the keyword
};

// Anything that is not a hex string, a bracket or whitespace becomes a Word, so entry counts,
// names and keywords all come out as words. An unclosed '<' ends tokenizing there.
std::vector<Token> tokenize(const QByteArray& s) {
  std::vector<Token> tokens;
  qsizetype p = 0;
  while (p < s.size()) {
    const char c = s.at(p);
    if (c == '<') {
      const qsizetype close = s.indexOf('>', p);
      if (close < 0) break;
      tokens.push_back({Token::Hex, s.mid(p + 1, close - p - 1).trimmed()});
      p = close + 1;
    } else if (c == '[') {
      tokens.push_back({Token::Open, {}});
      ++p;
    } else if (c == ']') {
      tokens.push_back({Token::Close, {}});
      ++p;
    } else if (isSpace(c)) {
      ++p;
    } else {
      const qsizetype start = p;
      while (p < s.size() && !isSpace(s.at(p)) && s.at(p) != '<' && s.at(p) != '[' && s.at(p) != ']') ++p;
      tokens.push_back({Token::Word, s.mid(start, p - start)});
    }
  }
  return tokens;
}

// Reads each group of four hex digits as one UTF-16 code unit; "06440627" gives U+0644 U+0627.
// Trailing digits short of four are dropped, and a bad group makes the whole result empty.
QString utf16FromHex(const QByteArray& hex) {
  QString text;
  for (qsizetype i = 0; i + 4 <= hex.size(); i += 4) {
    bool ok = false;
    const uint unit = hex.mid(i, 4).toUInt(&ok, 16);
    if (!ok) return {};
    text.append(QChar(char16_t(unit)));
  }
  return text;
}

QByteArray hexFromUtf16(const QString& text) {
  QByteArray hex;
  // Four uppercase hex digits per code unit, so a character outside the BMP comes out as its two
  // surrogate units.
  for (QChar c : text) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return hex;
}

// Rewrites one ToUnicode CMap; nullopt when it holds something this reader does not understand.
std::optional<QByteArray> rewriteCMap(const QByteArray& cmap) {
  const qsizetype firstChar = cmap.indexOf("beginbfchar");
  const qsizetype firstRange = cmap.indexOf("beginbfrange");
  qsizetype first =
      firstChar < 0 ? firstRange : (firstRange < 0 ? firstChar : std::min(firstChar, firstRange));
  if (first < 0) return std::nullopt;
  // Backs up to the start of the line, so the entry count before the first "beginbf…" keyword
  // falls inside the replaced body; with no earlier line feed this gives 0. Everything outside the
  // body (codespace and end of the CMap) is kept as written.
  const qsizetype bodyStart = cmap.lastIndexOf('\n', first) + 1;  // the line with the entry count
  const qsizetype lastChar = cmap.lastIndexOf("endbfchar");
  const qsizetype lastRange = cmap.lastIndexOf("endbfrange");
  qsizetype bodyEnd =
      std::max(lastChar < 0 ? qsizetype(-1) : lastChar + 9, lastRange < 0 ? qsizetype(-1) : lastRange + 10);
  if (bodyEnd <= bodyStart) return std::nullopt;
  if (bodyEnd < cmap.size() && cmap.at(bodyEnd) == '\n') ++bodyEnd;

  std::map<uint, QString> glyphs;
  // Source-code width for the output, taken from the last code parsed; every rewritten code is
  // padded to it.
  qsizetype codeDigits = 4;
  const std::vector<Token> tokens = tokenize(cmap.mid(bodyStart, bodyEnd - bodyStart));
  auto code = [&](const Token& t) -> std::optional<uint> {
    bool ok = false;
    const uint value = t.text.toUInt(&ok, 16);
    if (t.kind != Token::Hex || !ok) return std::nullopt;
    codeDigits = t.text.size();
    return value;
  };
  size_t i = 0;
  while (i < tokens.size()) {
    const Token& t = tokens[i++];
    if (t.kind == Token::Word && t.text == "beginbfchar") {
      while (i < tokens.size() && !(tokens[i].kind == Token::Word && tokens[i].text == "endbfchar")) {
        // A bfchar entry must be a source code followed by a hex destination; anything else
        // rejects the whole map.
        if (i + 1 >= tokens.size() || tokens[i + 1].kind != Token::Hex) return std::nullopt;
        const auto src = code(tokens[i]);
        if (!src) return std::nullopt;
        glyphs[*src] = utf16FromHex(tokens[i + 1].text);
        i += 2;
      }
      ++i;
    } else if (t.kind == Token::Word && t.text == "beginbfrange") {
      while (i < tokens.size() && !(tokens[i].kind == Token::Word && tokens[i].text == "endbfrange")) {
        if (i + 2 >= tokens.size()) return std::nullopt;
        const auto lo = code(tokens[i]);
        const auto hi = code(tokens[i + 1]);
        // Reversed bounds or a span of more than 65,536 codes reject the map.
        if (!lo || !hi || *hi < *lo || *hi - *lo > 0xFFFF) return std::nullopt;
        i += 2;
        if (tokens[i].kind == Token::Hex) {
          QString dst = utf16FromHex(tokens[i++].text);
          if (dst.isEmpty()) return std::nullopt;
          // Consecutive codes get the destination with its last code unit raised by one each step:
          // <0003> <0005> <0041> maps 3→A, 4→B, 5→C.
          for (uint c = *lo; c <= *hi; ++c) {
            glyphs[c] = dst;
            dst.back() = QChar(char16_t(dst.back().unicode() + 1));
          }
        } else if (tokens[i].kind == Token::Open) {
          ++i;
          // The array form must give exactly one hex destination per code in the range, followed
          // by "]".
          for (uint c = *lo; c <= *hi; ++c) {
            if (i >= tokens.size() || tokens[i].kind != Token::Hex) return std::nullopt;
            glyphs[c] = utf16FromHex(tokens[i++].text);
          }
          if (i >= tokens.size() || tokens[i].kind != Token::Close) return std::nullopt;
          ++i;
        } else {
          return std::nullopt;
        }
      }
      ++i;
    } else if (t.kind == Token::Hex || t.kind == Token::Open || t.kind == Token::Close) {
      // entry counts are words; anything else outside a section is unexpected
      return std::nullopt;
    }
  }

  // std::map keeps the codes sorted and lets a later entry for the same code replace an earlier
  // one. With 250 codes the body becomes sections of 100, 100 and 50 entries.
  QByteArray body;
  auto it = glyphs.begin();
  while (it != glyphs.end()) {
    QByteArray block;
    int n = 0;
    for (; it != glyphs.end() && n < 100; ++it, ++n) {  // a CMap section holds at most 100 entries
      block += '<' + QByteArray::number(it->first, 16).rightJustified(codeDigits, '0').toUpper() + "> <" +
               hexFromUtf16(PdfTextMap::readableText(it->second)) + ">\n";
    }
    body += QByteArray::number(n) + " beginbfchar\n" + block + "endbfchar\n";
  }
  // The count line and everything through the last section end is replaced by the new sections.
  return cmap.left(bodyStart) + body + cmap.mid(bodyEnd);
}

struct Replacement {
  qsizetype begin = 0;
  qsizetype end = 0;
  QByteArray bytes;
};

}  // namespace

QString PdfTextMap::readableText(const QString& mapped) {
  // Only a lone control character from U+0009 to U+000D becomes a space; inside a longer mapping
  // it is kept.
  if (mapped.size() == 1 && mapped.front().unicode() >= 0x09 && mapped.front().unicode() <= 0x0D)
    return u" "_s;
  QString out;
  for (QChar c : mapped) {
    if (!isPresentationForm(c.unicode())) {
      out += c;
      continue;
    }
    // The compatibility decomposition gives the letters in logical order; reversing lists them
    // right to left. U+FEFB gives U+0644 U+0627 and is written U+0627 U+0644, while a single
    // letter such as U+FE8E becomes U+0627 and reversing changes nothing.
    QString letters = QString(c).normalized(QString::NormalizationForm_KC);
    std::reverse(letters.begin(), letters.end());
    out += letters;
  }
  return out;
}

QByteArray PdfTextMap::repairToUnicode(const QByteArray& pdf) {
  const auto xref = readXref(pdf);
  if (!xref) return pdf;

  // Font dictionaries name their map as "/ToUnicode N 0 R"; each map is rewritten once.
  std::vector<qint64> maps;
  // Only references before the cross-reference table are taken, and each object number only once,
  // however many fonts share it.
  for (qsizetype at = pdf.indexOf("/ToUnicode"); at >= 0 && at < xref->start;
       at = pdf.indexOf("/ToUnicode", at + 1)) {
    qsizetype p = skipSpace(pdf, at + 10);
    const auto object = readNumber(pdf, p);
    if (object && std::find(maps.begin(), maps.end(), *object) == maps.end()) maps.push_back(*object);
  }

  std::vector<Replacement> replacements;
  for (qint64 object : maps) {
    const auto stream = readStream(pdf, *xref, object);
    // Filtered (compressed) streams and any object reaching past the table start are skipped,
    // since they cannot be rewritten by plain splicing.
    if (!stream || stream->dictionary.contains("/Filter") || stream->end > xref->start) continue;
    const auto cmap = rewriteCMap(stream->data);
    if (!cmap) continue;
    // The new object carries only a direct /Length and generation 0; any other keys of the old
    // dictionary are not written again.
    const QByteArray bytes = QByteArray::number(object) + " 0 obj\n<< /Length " +
                             QByteArray::number(cmap->size()) + " >>\nstream\n" + *cmap +
                             (cmap->endsWith('\n') ? "" : "\n") + "endstream\nendobj\n";
    replacements.push_back({stream->begin, stream->end, bytes});
  }
  if (replacements.empty()) return pdf;
  std::sort(replacements.begin(), replacements.end(),
            [](const auto& a, const auto& b) { return a.begin < b.begin; });
  // Overlapping ranges would make the splice undefined, so the whole repair is abandoned.
  for (size_t k = 1; k < replacements.size(); ++k) {
    if (replacements[k].begin < replacements[k - 1].end) return pdf;
  }

  // Shifts an offset by the size changes of all replacements that start before it. If an object at
  // 1000 grows from 400 to 520 bytes, an object at 5000 moves to 5120 and one at 900 stays.
  auto moved = [&](qint64 offset) {
    qint64 shift = 0;
    for (const auto& r : replacements) {
      if (r.begin < offset) shift += r.bytes.size() - (r.end - r.begin);
    }
    return offset + shift;
  };
  QByteArray out;
  out.reserve(pdf.size() + 4096);
  qsizetype pos = 0;
  for (const auto& r : replacements) {
    out += pdf.mid(pos, r.begin - pos);
    out += r.bytes;
    pos = r.end;
  }
  // Bytes from the last replacement up to the old table are copied; the old table, trailer and end
  // marker are dropped and written anew below.
  out += pdf.mid(pos, xref->start - pos);
  const qint64 xrefStart = out.size();
  out += "xref\n0 " + QByteArray::number(qint64(xref->entries.size())) + '\n';
  for (const auto& e : xref->entries) {
    // A free entry's number is not a byte offset, so it is copied without shifting.
    const qint64 offset = e.inUse ? moved(e.offset) : e.offset;
    // Offsets are written as ten digits; with a five-digit generation each entry is 20 bytes long.
    out += QByteArray::number(offset).rightJustified(10, '0') + ' ' + e.generation +
           (e.inUse ? " n \n" : " f \n");
  }
  out += xref->trailer;
  // startxref now points at the rebuilt table.
  out += "startxref\n" + QByteArray::number(xrefStart) + "\n%%EOF\n";
  return out;
}

}  // namespace kivo
