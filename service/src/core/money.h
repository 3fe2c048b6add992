// Money: an exact amount in one currency, held as an integer count of minor units.
//
// Contract:
// - `syp` has no decimals, `usd` has two. Nothing here uses binary floating point for an amount.
// - parse() accepts a JSON number or a numeric text: optional sign, digits, at most one decimal mark
//   ("." "," or "٫"), Arabic-Indic digits allowed, surrounding spaces ignored. The value is rounded to
//   the currency's minor unit, half away from zero. Anything else (empty text, letters, two marks,
//   NaN, more than 13 integer digits) gives nullopt.
// - toText() writes the amount with exactly the currency's decimals ("12.50", "-3.00", "1500").
// - Arithmetic between two currencies throws std::logic_error: callers check currencies first (a
//   mixed-currency request is a 422, never a sum).
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace kivo::service {

enum class Currency { Syp, Usd };

std::optional<Currency> currencyFromCode(QStringView code);  // "syp" / "usd", any case, trimmed
QString currencyCode(Currency c);                            // "syp" / "usd"
int currencyDecimals(Currency c);

class Money {
 public:
  Money(Currency currency, std::int64_t minor) : currency_(currency), minor_(minor) {}
  static Money zero(Currency currency) { return Money(currency, 0); }

  static std::optional<Money> parse(const QJsonValue& value, Currency currency);
  static std::optional<Money> parseText(QStringView text, Currency currency);

  Currency currency() const { return currency_; }
  std::int64_t minor() const { return minor_; }
  bool isNegative() const { return minor_ < 0; }
  bool isZero() const { return minor_ == 0; }

  QString toText() const;

  Money operator+(const Money& other) const;
  Money operator-(const Money& other) const;
  bool operator==(const Money& other) const = default;
  // Ordering only within one currency (throws otherwise).
  bool lessThan(const Money& other) const;

 private:
  void requireSameCurrency(const Money& other) const;
  Currency currency_;
  std::int64_t minor_;
};

}  // namespace kivo::service
