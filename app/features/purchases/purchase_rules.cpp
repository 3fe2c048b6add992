/*
 * Computes a purchase's totals with exact Decimals and turns the form's values into the POST body.
 * Each number field goes through NumberInput in one of two ways: amountOf parses it for
 * arithmetic, counting missing or unparsable text as zero, and numberText normalises it for
 * sending, giving "0" when empty. body reuses totals for total_amount, so the sent total is the
 * one the form showed.
 */
#include "features/purchases/purchase_rules.h"

#include <QJsonArray>

#include "core/utils/number_input.h"

namespace kivo::PurchaseRules {

namespace {

Decimal amountOf(const FieldValue& value) {
  if (!value) return {};
  return NumberInput::parseDecimal(*value).value_or(Decimal());
}

// The text a number field sends: normalised, "0" when it holds nothing.
QString numberText(const FieldValue& value) {
  const QString normalised = value ? NumberInput::normalize(*value) : QString();
  return normalised.isEmpty() ? QStringLiteral("0") : normalised;
}

FieldValue valueOf(const FormValues& values, const char* key) {
  return values.value(QString::fromLatin1(key));
}

}  // namespace

// Example: quantity 3 and unit price 2.5 give a total of 7.5. Paid 10 leaves a rest of −2.5, so
// remaining is clamped to 0; paid 5 leaves 2.5.
Totals totals(const FieldValue& quantity, const FieldValue& unitPrice, const FieldValue& paid) {
  Totals t;
  t.total = amountOf(quantity) * amountOf(unitPrice);
  t.paid = amountOf(paid);
  const Decimal rest = t.total - t.paid;
  t.remaining = rest.isNegative() ? Decimal() : rest;
  return t;
}

QJsonObject body(const FormValues& values) {
  const FieldValue quantity = valueOf(values, "quantity");
  const FieldValue unitPrice = valueOf(values, "unit_price");
  const FieldValue paid = valueOf(values, "paid_amount");
  QJsonObject out;
  // A missing kind reads as empty, which is not the special kind. The body then carries
  // supplier_id, and that value is empty when no supplier was chosen.
  const bool special = valueOf(values, "purchase_kind").value_or(QString()) == specialKind();
  if (!special) out.insert(QStringLiteral("supplier_id"), valueOf(values, "supplier_id").value_or(QString()));
  out.insert(QStringLiteral("purchase_date"), valueOf(values, "purchase_date").value_or(QString()));
  out.insert(QStringLiteral("paid_amount"), numberText(paid));
  // The product is computed exactly; only the finished value becomes a JSON number.
  out.insert(QStringLiteral("total_amount"), totals(quantity, unitPrice, paid).total.toDouble());
  const QJsonObject line{
      {QStringLiteral("product_id"), valueOf(values, "product_id").value_or(QString())},
      {QStringLiteral("quantity"), numberText(quantity)},
      {QStringLiteral("unit_price"), numberText(unitPrice)},
  };
  out.insert(QStringLiteral("items"), QJsonArray{line});
  return out;
}

// Records whose id is empty as text are skipped, so no choice has an empty value.
QList<FieldChoice> choicesOf(const QList<Record>& records) {
  QList<FieldChoice> out;
  for (const Record& r : records) {
    const QString id = RawValue(r.value(QStringLiteral("id"))).text();
    if (id.isEmpty()) continue;
    out.append({id, RawValue(r.value(QStringLiteral("name"))).text()});
  }
  return out;
}

}  // namespace kivo::PurchaseRules
