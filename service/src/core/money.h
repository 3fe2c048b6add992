// Money and Quantity: exact amounts and exact product quantities, held as integers.
//
// Contract:
// - `syp` has no decimals, `usd` has two. A Quantity counts thousandths. Nothing here uses binary
//   floating point for an amount or a quantity.
// - parse() accepts a JSON number or a numeric text: optional sign, digits, at most one decimal mark
//   ("." "," or "٫"), Arabic-Indic digits allowed, surrounding spaces ignored. It is strict: a value with
//   more decimals than the currency (or the quantity) allows is refused (TooManyDecimals), never
//   rounded, and so is anything else that is not such a number (empty text, letters, two marks, NaN,
//   more than 13 integer digits for money or 9 for a quantity). A JSON number is read as the shortest
//   decimal text that gives back the same double (0.1 is "0.1", not its binary approximation).
// - readField() is the one reader of an amount or quantity field of a request: it throws ApiError 422
//   naming the field (data.field) with an Arabic message that says what is wrong.
// - toText() writes an amount with exactly the currency's decimals ("12.50", "-3.00", "1500"); a
//   quantity without trailing zeros ("2", "1.5", "0.125").
// - times() is the one rule for price × quantity: exact, rounded half away from zero to the minor unit
//   once per line (never per unit, never through double).
// - Combining amounts of two currencies (+, −, comparing) throws CurrencyMismatch: an ApiError 422
//   with an Arabic message, so a request that would mix currencies is refused and never summed.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.h"

namespace kivo::service {

enum class Currency { Syp, Usd };

std::optional<Currency> currencyFromCode(QStringView code);           // "syp" / "usd", any case, trimmed
std::optional<Currency> currencyFromCode(std::string_view utf8Code);  // the same, from UTF-8 bytes
QString currencyCode(Currency c);                                     // "syp" / "usd"
int currencyDecimals(Currency c);

// Why a value did not read as an amount or a quantity.
enum class NumberError { Invalid, TooManyDecimals };

// Which signs a field accepts.
enum class Sign { Any, NotNegative, Positive };

class CurrencyMismatch : public ApiError {
 public:
  CurrencyMismatch();
};

class Quantity;

class Money {
 public:
  Money(Currency currency, std::int64_t minor) : currency_(currency), minor_(minor) {}
  static Money zero(Currency currency) { return Money(currency, 0); }

  static std::optional<Money> parse(const QJsonValue& value, Currency currency, NumberError* error = nullptr);
  static std::optional<Money> parseText(QStringView text, Currency currency, NumberError* error = nullptr);
  // A present value of a request field (the caller has already decided what "missing" means).
  static Money readField(const QJsonValue& value, Currency currency, const QString& key, const QString& label,
                         Sign sign);

  Currency currency() const { return currency_; }
  std::int64_t minor() const { return minor_; }
  bool isNegative() const { return minor_ < 0; }
  bool isPositive() const { return minor_ > 0; }
  bool isZero() const { return minor_ == 0; }

  QString toText() const;
  // The same text appended as ASCII bytes (long lists write it straight into their reply).
  void appendText(std::string& out) const;

  Money operator+(const Money& other) const;
  Money operator-(const Money& other) const;
  Money operator-() const { return Money(currency_, -minor_); }
  bool operator==(const Money& other) const = default;
  // Ordering only within one currency (throws CurrencyMismatch otherwise).
  bool lessThan(const Money& other) const;
  // Price × quantity, rounded half away from zero to the minor unit.
  Money times(const Quantity& quantity) const;

 private:
  void requireSameCurrency(const Money& other) const;
  Currency currency_;
  std::int64_t minor_;
};

class Quantity {
 public:
  static constexpr int kDecimals = 3;
  static constexpr std::int64_t kScale = 1000;

  explicit Quantity(std::int64_t thousandths) : thousandths_(thousandths) {}
  static Quantity units(std::int64_t n) { return Quantity(n * kScale); }

  static std::optional<Quantity> parse(const QJsonValue& value, NumberError* error = nullptr);
  static std::optional<Quantity> parseText(QStringView text, NumberError* error = nullptr);
  static Quantity readField(const QJsonValue& value, const QString& key, const QString& label, Sign sign);

  std::int64_t thousandths() const { return thousandths_; }
  bool isNegative() const { return thousandths_ < 0; }
  bool isZero() const { return thousandths_ == 0; }
  QString toText() const;

  Quantity operator+(const Quantity& o) const { return Quantity(thousandths_ + o.thousandths_); }
  Quantity operator-(const Quantity& o) const { return Quantity(thousandths_ - o.thousandths_); }
  Quantity operator-() const { return Quantity(-thousandths_); }
  auto operator<=>(const Quantity&) const = default;

 private:
  std::int64_t thousandths_;
};

}  // namespace kivo::service
