/*
 * Turns a JSON value, QVariant, string or number into RawValue's stored text plus a null flag,
 * once, at construction. The QJsonValue constructor is the hub. Both JSON reference types wrap
 * into it. The QVariant constructor sends JSON containers, variant maps, lists and string lists to
 * it through QJsonValue::fromVariant, while strings and doubles go to their own constructors.
 * doubleText is shared by the double constructor and the JSON Double case, so every double renders
 * the same way. A constructor that returns early keeps the default null state and empty text.
 */
#include "core/utils/raw_value.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

namespace kivo {
namespace {

// Called only for Array and Object values. Anything that is not an object is taken as an array, so
// the result is compact JSON text such as {"a":1} or [1,2].
QString compactJson(const QJsonValue& value) {
  if (value.isObject())
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

}  // namespace

// A null QString gives a null RawValue. An empty but non-null string gives a non-null RawValue
// with empty text.
RawValue::RawValue(const QString& text) : null_(text.isNull()), text_(text) {}

RawValue::RawValue(QStringView text) : null_(text.isNull()), text_(text.toString()) {}

// A null pointer gives null; otherwise the pointer is read as a zero-terminated UTF-16 string.
RawValue::RawValue(const char16_t* text)
    : null_(text == nullptr), text_(text ? QString::fromUtf16(text) : QString()) {}

RawValue::RawValue(int number) : null_(false), text_(QString::number(number)) {}

RawValue::RawValue(qint64 number) : null_(false), text_(QString::number(number)) {}

RawValue::RawValue(double number) : null_(false), text_(doubleText(number)) {}

RawValue::RawValue(const QJsonValueConstRef& value) : RawValue(QJsonValue(value)) {}

RawValue::RawValue(const QJsonValueRef& value) : RawValue(QJsonValue(value)) {}

// Null and Undefined return before null_ is set, so they keep the default null state and empty
// text. Every other case falls through to null_ = false.
RawValue::RawValue(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return;
    case QJsonValue::Bool:
      text_ = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
      break;
    case QJsonValue::Double: {
      // Integers read from JSON keep all their digits; only true fractions go through the double.
      const QVariant number = value.toVariant();
      // For example, 42 arrives as a LongLong variant and prints "42", while 2.5 is not LongLong
      // and goes through doubleText.
      text_ = number.typeId() == QMetaType::LongLong ? QString::number(number.toLongLong())
                                                     : doubleText(value.toDouble());
      break;
    }
    case QJsonValue::String:
      text_ = value.toString();
      break;
    case QJsonValue::Array:
    case QJsonValue::Object:
      text_ = compactJson(value);
      break;
  }
  null_ = false;
}

RawValue::RawValue(const QVariant& value) {
  // An invalid QVariant, or one holding a null value, returns here and leaves the RawValue null.
  if (!value.isValid() || value.isNull()) return;
  switch (value.typeId()) {
    case QMetaType::QJsonValue:
      *this = RawValue(value.toJsonValue());
      return;
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      *this = RawValue(QJsonValue::fromVariant(value));
      return;
    case QMetaType::QJsonDocument: {
      const QJsonDocument doc = value.toJsonDocument();
      *this = doc.isObject() ? RawValue(QJsonValue(doc.object())) : RawValue(QJsonValue(doc.array()));
      return;
    }
    case QMetaType::QString:
      *this = RawValue(value.toString());
      return;
    case QMetaType::Double:
    case QMetaType::Float:
      *this = RawValue(value.toDouble());
      return;
    case QMetaType::Bool:
      text_ = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
      break;
    case QMetaType::QDate:
      // Dates use ISO form and date-times use ISO form with milliseconds, so the text does not
      // depend on the locale.
      text_ = value.toDate().toString(Qt::ISODate);
      break;
    case QMetaType::QDateTime:
      text_ = value.toDateTime().toString(Qt::ISODateWithMs);
      break;
    default:
      // Every other type, such as the integer types, uses QVariant::toString.
      text_ = value.toString();
      break;
  }
  null_ = false;
}

// NaN and the infinities are spelled out before formatting. Finite values use
// FloatingPointShortest, so 0.1 gives "0.1" rather than a 17-digit expansion.
QString RawValue::doubleText(double number) {
  if (std::isnan(number)) return QStringLiteral("nan");
  if (std::isinf(number)) return number < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

}  // namespace kivo
