/*
 * Checks values people type: each checker trims, tests emptiness before length and character
 * rules, and throws ApiError::invalidField with the caller's key and an Arabic message built
 * around the label. Required checkers throw on blank input, while optional ones return nullopt.
 * Lengths of names, usernames, passwords and free text are counted in code points, while the email
 * and phone limits use QString::size, which counts UTF-16 units.
 */
#include "domain/rules.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/text.h"

namespace kivo::service::rules {

QString name(const QString& key, const QString& label, const QString& value, int max) {
  const QString v = value.trimmed();
  if (v.isEmpty()) throw ApiError::invalidField(key, messages::required(label));
  if (text::codePointCount(v) > max) throw ApiError::invalidField(key, messages::tooLong(label, max));
  if (text::hasControlCharacters(v)) throw ApiError::invalidField(key, messages::invalid(label));
  return v;
}

QString username(const QString& key, const QString& label, const QString& value) {
  const QString v = value.trimmed();
  if (v.isEmpty()) throw ApiError::invalidField(key, messages::required(label));
  if (text::codePointCount(v) < kUsernameMin)
    throw ApiError::invalidField(key, messages::tooShort(label, kUsernameMin));
  if (text::codePointCount(v) > kUsernameMax)
    throw ApiError::invalidField(key, messages::tooLong(label, kUsernameMax));
  // This runs after both length bounds, so "a b" (three characters) passes them and is refused
  // here. QChar::isSpace also catches tabs and other Unicode spaces.
  for (const QChar c : v) {
    if (c.isSpace())
      throw ApiError::invalidField(key, QStringLiteral("«%1» يجب ألا يحتوي على مسافات.").arg(label));
  }
  if (text::hasControlCharacters(v)) throw ApiError::invalidField(key, messages::invalid(label));
  return v;
}

void password(const QString& key, const QString& label, const QString& value, int min) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) throw ApiError::invalidField(key, messages::required(label));
  // Emptiness and the minimum use the trimmed text, but the maximum uses the text as typed. With
  // min 8, "  abcdefg  " is 11 characters typed but 7 trimmed, so it is too short. Nothing is
  // returned; the caller keeps its own value.
  if (text::codePointCount(trimmed) < min) throw ApiError::invalidField(key, messages::tooShort(label, min));
  if (text::codePointCount(value) > kPasswordMax)
    throw ApiError::invalidField(key, messages::tooLong(label, kPasswordMax));
}

QString slug(const QString& key, const QString& label, const QString& value) {
  // The value is normalized by text::slugKey before any check, so input that normalizes to nothing
  // also gets the required message.
  const QString v = text::slugKey(value);
  if (v.isEmpty()) throw ApiError::invalidField(key, messages::required(label));
  if (!text::isValidSlug(v)) {
    throw ApiError::invalidField(
        key, QStringLiteral("«%1» يتكون من 2 إلى 40 حرفاً إنجليزياً صغيراً أو رقماً أو شرطة (-).").arg(label));
  }
  return v;
}

std::optional<QString> email(const QString& key, const QString& label, const QString& value) {
  const QString v = value.trimmed();
  if (v.isEmpty()) return std::nullopt;
  const qsizetype at = v.indexOf(u'@');
  // Only the first @ is located: "@a" (at 0) and "a@" (at the last index) are refused, and any
  // text with a character on each side of it passes this test.
  if (v.size() > 200 || at <= 0 || at == v.size() - 1 || v.contains(u' ') || text::hasControlCharacters(v)) {
    throw ApiError::invalidField(key, messages::invalid(label));
  }
  return v;
}

std::optional<QString> phone(const QString& key, const QString& label, const QString& value) {
  const QString v = value.trimmed();
  if (v.isEmpty()) return std::nullopt;
  if (v.size() > 40 || text::hasControlCharacters(v))
    throw ApiError::invalidField(key, messages::invalid(label));
  return v;
}

QString requiredPhone(const QString& key, const QString& label, const QString& value) {
  constexpr int kDigitsMin = 6;
  constexpr int kDigitsMax = 15;
  // This reuses phone(), so its 40-unit and control-character checks run first, and a blank value
  // becomes the required error here.
  const auto v = phone(key, label, value);
  if (!v) throw ApiError::invalidField(key, messages::required(label));
  const QString digits = text::phoneKey(*v);
  // The bound applies to the digits text::phoneKey extracts, not to the typed text: five digits
  // are refused, six to fifteen pass.
  if (digits.size() < kDigitsMin || digits.size() > kDigitsMax)
    throw ApiError::invalidField(key, messages::invalid(label));
  return *v;
}

std::optional<QDate> optionalDate(const QString& key, const QString& label, const QString& value) {
  if (value.trimmed().isEmpty()) return std::nullopt;
  const QDate d = clock::parseDate(value);
  if (!d.isValid())
    throw ApiError::invalidField(
        key, QStringLiteral("«%1» يجب أن يكون تاريخاً صحيحاً بالشكل YYYY-MM-DD.").arg(label));
  return d;
}

std::optional<QString> optionalText(const QString& key, const QString& label,
                                    const std::optional<QString>& value, int max, Lines lines) {
  const QString v = value.value_or(QString()).trimmed();
  if (v.isEmpty()) return std::nullopt;
  if (text::codePointCount(v) > max) throw ApiError::invalidField(key, messages::tooLong(label, max));
  QString plain = v;
  // Line breaks and tabs are removed only from the copy used for the control-character test; the
  // length limit above counts them, and the returned text keeps them.
  if (lines == Lines::Several) plain.remove(u'\n').remove(u'\r').remove(u'\t');
  if (text::hasControlCharacters(plain)) throw ApiError::invalidField(key, messages::invalid(label));
  return v;
}

}  // namespace kivo::service::rules
