/*
 * Widget-free form logic, with values passed around as FieldValue: a text, or nullopt for nothing.
 * JSON values come in through valueOf, which is used by startValue for one field and by patch for
 * all fields, and go back out through submitValues. validatorsFor builds the validator list from a
 * FieldSpec, and validate runs that list. The drop-down and picker helpers all show captions
 * through captionOf, so an item with an empty caption displays its value.
 */
#include "core/lists/form_rules.h"

#include <algorithm>

#include "core/utils/number_input.h"
#include "core/utils/raw_value.h"
#include "core/utils/responsive.h"

namespace kivo::FormRules {

QList<Validator> validatorsFor(const FieldSpec& field) {
  QList<Validator> out;
  // Added first, so an empty required field reports that error ahead of any length or format
  // error.
  if (field.required) out.append(AppValidators::required);
  if (field.minLength) out.append(AppValidators::minLength(*field.minLength));
  // The remaining types (text, date, dropdown and multiline) get no format validator.
  switch (field.type) {
    case FieldType::email:
      out.append(AppValidators::email);
      break;
    case FieldType::phone:
      out.append(AppValidators::phone);
      break;
    case FieldType::number:
      out.append(AppValidators::nonNegativeNumber);
      break;
    default:
      break;
  }
  return out;
}

ValidationResult validate(const FieldSpec& field, const FieldValue& value) {
  // nullopt becomes an invalid QVariant, so the validators can tell "no value" apart from an empty
  // string.
  return AppValidators::validate(value ? QVariant(*value) : QVariant(), validatorsFor(field));
}

FieldValue valueOf(const QJsonValue& value) {
  const RawValue raw(value);
  if (raw.isNull()) return std::nullopt;
  return raw.text();
}

FieldValue startValue(const FieldSpec& field, const std::optional<QJsonObject>& initialValues, bool creating,
                      const QString& today) {
  if (initialValues) {
    // A missing or null initial value falls through, so a new record's date field still gets
    // today.
    if (FieldValue v = valueOf(initialValues->value(field.name))) return v;
  }
  if (creating && field.type == FieldType::date) return today;
  return std::nullopt;
}

FormValues patch(const QList<FieldSpec>& fields, const QJsonObject& record) {
  FormValues values;
  // Every field gets an entry, even nullopt, so a patch clears values left from an earlier record
  // instead of keeping them.
  for (const FieldSpec& f : fields) values.insert(f.name, valueOf(record.value(f.name)));
  return values;
}

QList<FieldChoice> choicesWithCurrent(const QList<FieldChoice>& items, const FieldValue& current) {
  QList<FieldChoice> out = items;
  if (!current || current->isEmpty()) return out;
  const bool known =
      std::any_of(items.begin(), items.end(), [&](const FieldChoice& c) { return c.value == *current; });
  // Put first, so the unknown value remains selectable; for example, current "7" with no matching
  // item adds "القيمة الحالية #7".
  if (!known) out.prepend({*current, QStringLiteral(u"القيمة الحالية #") + *current});
  return out;
}

QString captionOf(const FieldChoice& item) {
  return item.caption.isEmpty() ? item.value : item.caption;
}

QString labelFor(const QList<FieldChoice>& items, const FieldValue& value) {
  if (!value || value->isEmpty()) return {};
  for (const FieldChoice& item : items) {
    if (item.value == *value) return captionOf(item);
  }
  return *value;
}

QList<FieldChoice> pickerMatches(const QList<FieldChoice>& items, const QString& query) {
  // The query is trimmed and lower-cased once; each caption is lower-cased on every call.
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return items;
  QList<FieldChoice> out;
  for (const FieldChoice& item : items) {
    if (captionOf(item).toLower().contains(q)) out.append(item);
  }
  return out;
}

std::optional<double> fieldWidth(const FieldSpec& field, double windowWidth) {
  // The multiline check comes first, so such a field is full width at any window width.
  if (field.type == FieldType::multiline || Responsive::isMobile(windowWidth)) return std::nullopt;
  if (Responsive::isTablet(windowWidth)) return Responsive::fieldWidth(windowWidth);
  return 400.0;
}

QJsonObject submitValues(const QList<FieldSpec>& fields, const FormValues& values) {
  QJsonObject body;
  for (const FieldSpec& f : fields) {
    const FieldValue v = values.value(f.name);
    if (f.type == FieldType::number) {
      // Number fields are always sent: a missing value is normalised from "", never sent as null.
      body.insert(f.name, NumberInput::normalize(v.value_or(QString())));
    } else {
      body.insert(f.name, v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null));
    }
  }
  return body;
}

}  // namespace kivo::FormRules
