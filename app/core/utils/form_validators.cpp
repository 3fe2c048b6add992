/*
 * Implements the form validators and their message lookup. Every validator reads its QVariant
 * through RawValue, both for the missing-value test and for the text. Errors are built by errorOf,
 * which gives the value true unless details are passed. message() uses a table built once from
 * arabicMessages and falls back to the "pattern" entry for an unknown key. validate runs a list of
 * validators in order.
 */
#include "core/utils/form_validators.h"

#include <QVariantMap>

#include "core/utils/number_input.h"
#include "core/utils/raw_value.h"

namespace kivo::AppValidators {
namespace {

bool isMissing(const QVariant& value) {
  // A value counts as missing when the QVariant is invalid or null, or when RawValue reports it as
  // null.
  return !value.isValid() || value.isNull() || RawValue(value).isNull();
}

QString textOf(const QVariant& value) {
  return RawValue(value).text();
}

ValidationError errorOf(const char* key, QVariant value = true) {
  return ValidationError{QString::fromLatin1(key), std::move(value)};
}

MessageFunction fixed(const char16_t* text) {
  const QString message = QString::fromUtf16(text);
  // The text is captured by value; the error's value is ignored.
  return [message](const QVariant&) { return message; };
}

}  // namespace

QHash<QString, MessageFunction> arabicMessages() {
  return {
      {QStringLiteral("required"), fixed(u"هذا الحقل مطلوب")},
      {QStringLiteral("minLength"), fixed(u"القيمة أقصر من المطلوب")},
      {QStringLiteral("email"), fixed(u"البريد الإلكتروني غير صحيح")},
      {QStringLiteral("pattern"), fixed(u"القيمة غير صحيحة")},
      {QStringLiteral("min"), fixed(u"يجب أن تكون القيمة أكبر من صفر")},
      {QStringLiteral("number"), fixed(u"يجب إدخال رقم صحيح")},
      {QStringLiteral("positiveNumber"), fixed(u"يجب أن تكون القيمة أكبر من صفر")},
  };
}

QString message(const ValidationError& error) {
  // Built on the first call and reused after that.
  static const QHash<QString, MessageFunction> kMessages = arabicMessages();
  const MessageFunction fn = kMessages.value(error.key, kMessages.value(QStringLiteral("pattern")));
  return fn(error.value);
}

ValidationResult required(const QVariant& value) {
  if (isMissing(value)) return errorOf("required");
  // Lists and maps are judged by their element count, not by their text form; a QStringList is
  // read through toList().
  switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      if (value.toList().isEmpty()) return errorOf("required");
      return std::nullopt;
    case QMetaType::QVariantMap:
      if (value.toMap().isEmpty()) return errorOf("required");
      return std::nullopt;
    default:
      if (textOf(value).trimmed().isEmpty()) return errorOf("required");
      return std::nullopt;
  }
}

Validator minLength(int length) {
  return [length](const QVariant& value) -> ValidationResult {
    if (isMissing(value)) return std::nullopt;
    // Counts code points: a character outside the Basic Multilingual Plane, stored as two UTF-16
    // units, counts as one.
    const qsizetype actual = textOf(value).toUcs4().size();
    if (actual >= length) return std::nullopt;
    return errorOf("minLength", QVariantMap{{QStringLiteral("requiredLength"), length},
                                            {QStringLiteral("actualLength"), actual}});
  };
}

ValidationResult email(const QVariant& value) {
  // The usual form-library address rule: a local part of unquoted atoms (or one quoted string), "@", and a
  // domain of labels ending in a top-level name of two letters or more, or a bracketed IPv4 address.
  static const QRegularExpression kEmail(QStringLiteral(
      R"(^(([^<>()\[\]\\.,;:\s@"]+(\.[^<>()\[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)"));
  const QString t = textOf(value);
  // Missing and empty values pass, leaving that case to required(), so an optional field can stay
  // blank.
  if (isMissing(value) || t.isEmpty()) return std::nullopt;
  if (kEmail.match(t).hasMatch()) return std::nullopt;
  return errorOf("email");
}

Validator pattern(const QRegularExpression& expression) {
  // anchoredPattern forces a whole-text match while keeping the caller's options. The error
  // carries the anchored pattern and the rejected text.
  const QRegularExpression anchored(QRegularExpression::anchoredPattern(expression.pattern()),
                                    expression.patternOptions());
  return [anchored](const QVariant& value) -> ValidationResult {
    const QString t = textOf(value);
    if (isMissing(value) || t.isEmpty()) return std::nullopt;
    if (anchored.match(t).hasMatch()) return std::nullopt;
    return errorOf("pattern", QVariantMap{{QStringLiteral("requiredPattern"), anchored.pattern()},
                                          {QStringLiteral("actualValue"), t}});
  };
}

ValidationResult phone(const QVariant& value) {
  // Built once on first use. For example, "+963 11 123" passes, while "12345" fails because it is
  // shorter than seven characters.
  static const Validator kPhone = pattern(QRegularExpression(QStringLiteral(R"([0-9+\-\s]{7,20})"),
                                                             QRegularExpression::UseUnicodePropertiesOption));
  return kPhone(value);
}

ValidationResult positiveNumber(const QVariant& value) {
  // Read exactly: a tiny positive amount must not vanish into a double's zero.
  const std::optional<Decimal> number = NumberInput::parseDecimal(RawValue(value));
  // parseDecimal normalises first, so "٠٫٥" reads as 0.5 and passes. An empty or non-numeric text
  // gives nullopt, which fails just like "0" does.
  if (number && number->signum() > 0) return std::nullopt;
  return errorOf("positiveNumber");
}

ValidationResult nonNegativeNumber(const QVariant& value) {
  const std::optional<Decimal> number = NumberInput::parseDecimal(RawValue(value));
  // Zero is never negative, so "0" and "-0" both pass.
  if (number && !number->isNegative()) return std::nullopt;
  return errorOf("number");
}

ValidationResult validate(const QVariant& value, const QList<Validator>& validators) {
  for (const Validator& v : validators) {
    // Stops at the first failing validator; later ones are not run.
    if (ValidationResult error = v(value)) return error;
  }
  return std::nullopt;
}

}  // namespace kivo::AppValidators
