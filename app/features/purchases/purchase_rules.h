// The rules of a purchase that need no widgets: the totals the form shows while the user types, the
// body a new purchase is sent with, and the form's choices of suppliers and products.
//
// A purchase is one product line bought either from a supplier (the unpaid part becomes a debt to it) or
// on the market without one ("special"). The kind itself is never sent: a body without `supplier_id` is a
// special purchase.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "core/lists/form_rules.h"
#include "core/network/crud_controller.h"
#include "core/utils/decimal.h"

namespace kivo::PurchaseRules {

inline QString supplierKind() {
  return QStringLiteral("supplier");
}
inline QString specialKind() {
  return QStringLiteral("special");
}

// Exact sums, each field read through NumberInput (empty or unparsable counts as 0).
struct Totals {
  Decimal total;      // quantity × unit price
  Decimal paid;       // the paid amount
  Decimal remaining;  // total − paid, never below 0
  friend bool operator==(const Totals&, const Totals&) = default;
};
Totals totals(const FieldValue& quantity, const FieldValue& unitPrice, const FieldValue& paid);

// The form's values by key (purchase_kind, supplier_id, product_id, purchase_date, quantity, unit_price,
// paid_amount) as the body of POST /purchases: `supplier_id` only for a supplier purchase, the numbers
// normalised ("0" when empty), `total_amount` a JSON number, `items` exactly one line.
QJsonObject body(const FormValues& values);

// Drop-down choices of loaded records: the `id` as text, captioned with the `name`.
QList<FieldChoice> choicesOf(const QList<Record>& records);

}  // namespace kivo::PurchaseRules
