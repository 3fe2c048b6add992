// Normalisation of what people type: digits, sign-in names, workshop codes, plates and phones.
//
// Contract: every function is pure and total (any input gives a result, possibly empty). The *Key
// functions give the form stored in the *_key columns and compared in SQL.
#pragma once

#include <QString>
#include <QStringView>

namespace kivo::service::text {

// Arabic-Indic (U+0660..0669) and Eastern Arabic-Indic (U+06F0..06F9) digits become ASCII digits.
QString asciiDigits(QStringView in);

// Trimmed and lower-cased (sign-in names compare without case).
QString usernameKey(QStringView username);

// A workshop or branch code: trimmed, lower-cased.
QString slugKey(QStringView slug);
// True for 2..40 characters of a-z, 0-9 and '-', not starting or ending with '-'.
bool isValidSlug(QStringView slugKey);

// A plate as typed ("12 345-أ", "١٢٣٤٥") compared without spaces, dashes, dots or slashes, ASCII digits,
// Latin letters upper-cased.
QString plateKey(QStringView plate);

// A phone number reduced to its national digits: ASCII digits only, the international prefix "00" or
// "+", the country code 963 and a leading trunk 0 removed ("+963 944 123 456" and "0944123456" give
// "944123456").
QString phoneKey(QStringView phone);

// A LIKE pattern for texts that contain `text`, written for `LIKE ? ESCAPE '!'`: '%', '_' and '!' in
// the text match only themselves.
QString containsPattern(QStringView text);

// True when the text holds any control character (names and codes never do).
bool hasControlCharacters(QStringView in);

// Number of Unicode code points (what a person counts as characters).
qsizetype codePointCount(QStringView in);

}  // namespace kivo::service::text
