// Reading request bodies: each reader returns the field in the form the domain wants or throws
// ApiError 422 whose message names the field in Arabic and whose data.field is its key.
//
// Contract: texts are trimmed unless read as secrets (passwords and codes are kept as typed). A field
// that is missing, null or blank is "missing": required readers refuse it, optional readers give
// nullopt (or the default). A field of the wrong JSON kind is invalid. Numbers may arrive as JSON
// numbers or numeric text (Arabic-Indic digits allowed). Amounts and quantities are read by
// Money::readField / Quantity::readField: more decimals than allowed is refused, never rounded.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

#include "core/money.h"

namespace kivo::service {

class BodyReader {
 public:
  explicit BodyReader(const QJsonObject& body) : body_(body) {}

  bool has(const QString& key) const;
  QString text(const QString& key, const QString& label, int maxLength = 200) const;
  std::optional<QString> optionalText(const QString& key, const QString& label, int maxLength = 200) const;
  // For changes that apply only the keys sent: nullopt when the key is absent; the trimmed text when
  // present (null or blank give the empty text, which clears or is refused by the domain).
  std::optional<QString> givenText(const QString& key, const QString& label, int maxLength = 200) const;
  // As typed, not trimmed.
  QString secret(const QString& key, const QString& label, int maxLength = 1024) const;
  std::optional<QString> optionalSecret(const QString& key, const QString& label, int maxLength = 1024) const;
  qint64 id(const QString& key, const QString& label) const;
  // A JSON array of ids (each as id() reads it); missing or null gives an empty list.
  std::vector<qint64> idList(const QString& key, const QString& label) const;
  bool boolean(const QString& key, const QString& label, bool fallback) const;
  QJsonObject object(const QString& key, const QString& label) const;
  std::optional<QJsonObject> optionalObject(const QString& key, const QString& label) const;
  Money money(const QString& key, const QString& label, Currency currency, bool allowNegative = false) const;
  std::optional<Money> optionalMoney(const QString& key, const QString& label, Currency currency,
                                     bool allowNegative = false) const;
  // A product quantity, above zero.
  Quantity quantity(const QString& key, const QString& label) const;

 private:
  const QJsonObject& body_;
};

}  // namespace kivo::service
