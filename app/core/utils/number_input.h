// Numbers typed by Arabic-speaking users: Arabic-Indic digits, a decimal comma or the Arabic decimal
// separator. Every amount typed in the program passes through normalize() before it is parsed or sent.
#pragma once

#include <QString>
#include <optional>

#include "core/utils/decimal.h"
#include "core/utils/raw_value.h"

namespace kivo::NumberInput {

// Trims, turns every "," and "٫" (U+066B) into ".", and every Arabic-Indic (U+0660..U+0669) and Extended
// Arabic-Indic (U+06F0..U+06F9) digit into its ASCII digit. The comma is a decimal separator here, not a
// thousands separator ("١,٥" -> "1.5"); everything else, including the Arabic thousands sign U+066C, is
// left alone.
QString normalize(const QString& text);

// The text of a numeric field and its selection (start == end is a plain cursor).
struct EditValue {
  QString text;
  int selectionStart = 0;
  int selectionEnd = 0;
  friend bool operator==(const EditValue&, const EditValue&) = default;
};

// The decimal input filter, applied on every edit of a numeric field: the edited text normalised when it
// is only ASCII digits with at most one "." (or empty); nullopt when the edit must be rejected.
std::optional<QString> acceptDecimalText(const QString& editedText);
// The same rule in editor form: an accepted edit gives the normalised text with the cursor at its end; a
// rejected one gives back the previous value unchanged, selection included.
EditValue decimalFormatter(const EditValue& previous, const EditValue& edited);

// The value as text, normalised and read as a decimal number (optional sign, digits, one point,
// exponent); `fallback` when it is not one. For checks and previews; money goes through parseDecimal.
double parse(const RawValue& value, double fallback = 0);
// The same reading, exact.
std::optional<Decimal> parseDecimal(const RawValue& value);

}  // namespace kivo::NumberInput
