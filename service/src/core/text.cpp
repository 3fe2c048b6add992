/*
 * Pure string normalisers for what people type: digit conversion, trimmed lower-case keys, slug
 * validation, plate and phone keys, and escaped LIKE patterns. plateKey and phoneKey both start
 * from asciiDigits, so Arabic-Indic and ASCII input give the same key.
 */
#include "core/text.h"

#include <QList>

namespace kivo::service::text {

QString asciiDigits(QStringView in) {
  QString out;
  out.reserve(in.size());
  for (const QChar c : in) {
    const char16_t u = c.unicode();
    // Each block of ten maps by offset from its zero, so U+0663 becomes '3'; every other character
    // is copied unchanged.
    if (u >= 0x0660 && u <= 0x0669) {
      out.append(QChar(u'0' + (u - 0x0660)));
    } else if (u >= 0x06F0 && u <= 0x06F9) {
      out.append(QChar(u'0' + (u - 0x06F0)));
    } else {
      out.append(c);
    }
  }
  return out;
}

QString usernameKey(QStringView username) {
  return username.trimmed().toString().toLower();
}

QString slugKey(QStringView slug) {
  return slug.trimmed().toString().toLower();
}

bool isValidSlug(QStringView key) {
  if (key.size() < 2 || key.size() > 40) return false;
  if (key.front() == u'-' || key.back() == u'-') return false;
  for (const QChar c : key) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-';
    if (!ok) return false;
  }
  return true;
}

QString plateKey(QStringView plate) {
  QString out;
  for (const QChar c : asciiDigits(plate)) {
    // The Arabic tatweel (U+0640) is dropped along with the separators; only ASCII is upper-cased,
    // so Arabic letters stay as typed.
    if (c.isSpace() || c == u'-' || c == u'.' || c == u'/' || c == u'_' || c == QChar(0x0640)) continue;
    out.append(c.unicode() < 128 ? c.toUpper() : c);
  }
  return out;
}

QString phoneKey(QStringView phone) {
  QString digits;
  for (const QChar c : asciiDigits(phone)) {
    if (c >= u'0' && c <= u'9') digits.append(c);
  }
  if (digits.startsWith(QStringLiteral("00"))) digits.remove(0, 2);
  // 963 is removed only when more than ten digits remain, so a shorter number that merely starts
  // with 963 keeps it; "00963944123456" loses "00" and then "963", giving "944123456".
  if (digits.startsWith(QStringLiteral("963")) && digits.size() > 10) digits.remove(0, 3);
  while (digits.startsWith(u'0')) digits.remove(0, 1);
  return digits;
}

bool hasControlCharacters(QStringView in) {
  for (const QChar c : in) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

qsizetype codePointCount(QStringView in) {
  return in.toUcs4().size();
}

QString containsPattern(QStringView text) {
  QString escaped;
  for (const QChar c : text) {
    // '!' is the escape character, so it is escaped as well as the two wildcards: "50%" becomes
    // "%50!%%".
    if (c == u'!' || c == u'%' || c == u'_') escaped += u'!';
    escaped += c;
  }
  return u'%' + escaped + u'%';
}

}  // namespace kivo::service::text
