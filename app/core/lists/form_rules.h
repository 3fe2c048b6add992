// The rules of a record form that need no widgets: the fields a form describes, their validators, their
// starting values, the choices of a drop-down, the searchable picker's matching, field widths by window
// width and the values a save sends. EntityFormPage builds its controls from these.
//
// A control holds a text or nothing (std::nullopt); an emptied text field holds nothing.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "core/utils/form_validators.h"

namespace kivo {

enum class FieldType { text, number, email, phone, date, dropdown, multiline };

struct FieldChoice {
  QString value;
  QString caption;  // the value is shown when empty
  friend bool operator==(const FieldChoice&, const FieldChoice&) = default;
};

struct FieldSpec {
  QString name;
  QString label;
  FieldType type = FieldType::text;
  bool required = false;
  std::optional<int> minLength = std::nullopt;
  QList<FieldChoice> items = {};
  std::optional<QString> hint = std::nullopt;
  bool searchable = false;
};

using FieldValue = std::optional<QString>;
using FormValues = QHash<QString, FieldValue>;

namespace FormRules {

// In order: required, minimal length, e-mail, phone, non-negative number — as the field asks.
QList<Validator> validatorsFor(const FieldSpec& field);
// The first failing validator's error for `value`, or nothing.
ValidationResult validate(const FieldSpec& field, const FieldValue& value);

// A record value as a control holds it: its text form, or nothing when missing or null.
FieldValue valueOf(const QJsonValue& value);

// The starting value: `initialValues[name]` when present and not null; else, for a new record's date
// field, `today` ("YYYY-MM-DD" in the workshop's zone); else nothing.
FieldValue startValue(const FieldSpec& field, const std::optional<QJsonObject>& initialValues, bool creating,
                      const QString& today);

// Every field's value from `record` (missing or null keys clear the value).
FormValues patch(const QList<FieldSpec>& fields, const QJsonObject& record);

// The drop-down's choices: `items`, led by "القيمة الحالية #<value>" when the current value is a
// non-empty text that no item has.
QList<FieldChoice> choicesWithCurrent(const QList<FieldChoice>& items, const FieldValue& current);
// The caption shown for a value: "" for none; the first matching item's caption (its value when the
// caption is empty); the value itself when no item has it.
QString labelFor(const QList<FieldChoice>& items, const FieldValue& value);
// The caption a picker row shows.
QString captionOf(const FieldChoice& item);
// The items whose caption (or value), lower-cased, contains the trimmed, lower-cased query; all of them
// for an empty query.
QList<FieldChoice> pickerMatches(const QList<FieldChoice>& items, const QString& query);

// The width of a field: nothing (the full width) for a multi-line field and on a phone-wide window;
// Responsive::fieldWidth on a tablet-wide one; else 400.
std::optional<double> fieldWidth(const FieldSpec& field, double windowWidth);

// The body a save sends: every field in order, number fields as NumberInput::normalize of their text (""
// when empty), the others as text or null.
QJsonObject submitValues(const QList<FieldSpec>& fields, const FormValues& values);

}  // namespace FormRules
}  // namespace kivo
