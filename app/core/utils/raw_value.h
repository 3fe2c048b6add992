// RawValue: one value of a service record as the formatters and number readers see it.
//
// Records hold JSON values exactly as the service sent them: numbers, numeric texts, date texts or null.
// RawValue captures such a value once as its text form, so every reader applies the same rule:
//   - null / undefined           -> null, text ""
//   - text                       -> the text unchanged
//   - integer number             -> its exact decimal digits
//   - floating-point number      -> the shortest decimal text that reads back to the same double
//                                   (999.5 -> "999.5"); NaN and infinities -> "nan" / "inf" (never a number)
//   - bool                       -> "true" / "false"
//   - object / array             -> compact JSON
// It converts implicitly from QJsonValue, QVariant (including a QVariant holding a QJsonValue), QString
// and the common number types, so call sites pass record values directly.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <cstddef>

namespace kivo {

class RawValue {
 public:
  RawValue() = default;
  RawValue(std::nullptr_t) {}                 // NOLINT(google-explicit-constructor)
  RawValue(const QString& text);              // NOLINT(google-explicit-constructor)
  RawValue(QStringView text);                 // NOLINT(google-explicit-constructor)
  RawValue(const char16_t* text);             // NOLINT(google-explicit-constructor)
  RawValue(int number);                       // NOLINT(google-explicit-constructor)
  RawValue(qint64 number);                    // NOLINT(google-explicit-constructor)
  RawValue(double number);                    // NOLINT(google-explicit-constructor)
  RawValue(const QJsonValue& value);          // NOLINT(google-explicit-constructor)
  RawValue(const QJsonValueConstRef& value);  // NOLINT(google-explicit-constructor)
  RawValue(const QJsonValueRef& value);       // NOLINT(google-explicit-constructor)
  RawValue(const QVariant& value);            // NOLINT(google-explicit-constructor)

  bool isNull() const { return null_; }
  // The text form described above ("" for null).
  const QString& text() const { return text_; }

  // Shortest round-trip decimal text of a double ("nan"/"inf"/"-inf" for non-finite values).
  static QString doubleText(double number);

 private:
  bool null_ = true;
  QString text_;
};

}  // namespace kivo
