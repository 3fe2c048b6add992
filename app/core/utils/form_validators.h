// Form validators and their Arabic messages, shared by every form of the program.
//
// A validator looks at a field's value (a QVariant: invalid for a missing value, usually a QString) and
// answers nothing when it passes, or one error: a key ("required", "pattern", ...) and a value that
// describes it ({"requiredLength": 3, "actualLength": 1} for minLength). The form shows
// AppValidators::message(error) under the field.
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace kivo {

struct ValidationError {
  QString key;
  QVariant value;
};

using ValidationResult = std::optional<ValidationError>;
using Validator = std::function<ValidationResult(const QVariant& value)>;

namespace AppValidators {

using MessageFunction = std::function<QString(const QVariant& errorValue)>;

// Error key -> message. Every message is a fixed text; the error value is ignored.
QHash<QString, MessageFunction> arabicMessages();
// The message of one error; the "pattern" message for a key with no message of its own, so a failing
// field never shows an empty text.
QString message(const ValidationError& error);

// Fails ("required") on a missing value, a text empty after trimming, or an empty list or map.
ValidationResult required(const QVariant& value);
// Fails ("minLength") when the text has fewer than `length` characters; passes a missing value.
Validator minLength(int length);
// Fails ("email") on a text that is not an e-mail address; passes a missing or empty value.
ValidationResult email(const QVariant& value);
// Fails ("pattern") unless the whole text matches; passes a missing or empty value.
Validator pattern(const QRegularExpression& expression);
// Phone numbers: 7 to 20 of ASCII digits, "+", "-" and white space ("pattern"); passes a missing or empty
// value. Arabic-Indic digits do not pass.
ValidationResult phone(const QVariant& value);
// Fails ("positiveNumber") unless the normalised number is greater than zero; an empty value fails.
ValidationResult positiveNumber(const QVariant& value);
// Fails ("number") unless the normalised number is zero or more; an empty value fails.
ValidationResult nonNegativeNumber(const QVariant& value);

// The first error of the validators in order, or nothing.
ValidationResult validate(const QVariant& value, const QList<Validator>& validators);

}  // namespace AppValidators
}  // namespace kivo
