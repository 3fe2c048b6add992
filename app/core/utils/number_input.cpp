/*
 * Implements Arabic-aware number reading. normalize rewrites each character in place. The edit
 * filter (acceptDecimalText and decimalFormatter) and the parsers (parseDecimal and parse) both
 * start from normalize, and parse reaches its double through Decimal.
 */
#include "core/utils/number_input.h"

namespace kivo::NumberInput {

QString normalize(const QString& text) {
  QString out = text.trimmed();
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u == u',' || u == u'\u066B') {
      c = u'.';
    } else if (u >= u'\u0660' && u <= u'\u0669') {
      // Arabic-Indic digits are contiguous from U+0660, so the offset from that code point is the
      // digit's value; the extended range from U+06F0 works the same way.
      c = QChar(u'0' + (u - u'\u0660'));
    } else if (u >= u'\u06F0' && u <= u'\u06F9') {
      c = QChar(u'0' + (u - u'\u06F0'));
    }
  }
  return out;
}

std::optional<QString> acceptDecimalText(const QString& editedText) {
  const QString normalized = normalize(editedText);
  bool seenPoint = false;
  for (const QChar c : normalized) {
    if (c == u'.') {
      // A second point rejects the edit. So does a sign or any non-digit, which means "-" cannot
      // be typed. An empty text is accepted.
      if (seenPoint) return std::nullopt;
      seenPoint = true;
    } else if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
  }
  return normalized;
}

EditValue decimalFormatter(const EditValue& previous, const EditValue& edited) {
  const std::optional<QString> accepted = acceptDecimalText(edited.text);
  // On rejection the previous value is returned whole, so the text and selection stay as they were
  // before the edit.
  if (!accepted) return previous;
  const int end = int(accepted->size());
  return EditValue{*accepted, end, end};
}

std::optional<Decimal> parseDecimal(const RawValue& value) {
  return Decimal::fromText(normalize(value.text()));
}

double parse(const RawValue& value, double fallback) {
  const std::optional<Decimal> d = parseDecimal(value);
  // Falls back for any text Decimal::fromText rejects, including an empty one.
  return d ? d->toDouble() : fallback;
}

}  // namespace kivo::NumberInput
