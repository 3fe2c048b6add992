// Supplier rules without widgets: which purchases are supplier debts, the choices, checks and bodies of
// the return and payment dialogs, and the payments of one purchase.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <optional>

#include "core/lists/form_rules.h"
#include "core/lists/list_rules.h"
#include "core/utils/raw_value.h"

namespace kivo::SupplierRules {

// A purchase still partly unpaid to a supplier: `remaining_amount` read as a number (missing or unreadable
// is 0) above zero, and a `supplier_id` that is present and not empty. Purchases made without a supplier
// are never debts.
bool isDebt(const Record& purchase);
// The debts among `purchases`, in their order.
QList<Record> debts(const QList<Record>& purchases);

// One choice per product, whatever its supplier: its id as text, captioned by its name ("" without one).
QList<FieldChoice> productChoices(const QList<Record>& products);

// The Arabic message of the first check `value` fails, or nothing. Return dialog: `product_id` required,
// `quantity` required and above zero, `unit_price` required and not negative, `reason` free. Payment
// dialog: `amount` required and above zero, `payment_method` required, the rest free.
std::optional<QString> returnFieldError(const QString& name, const FieldValue& value);
std::optional<QString> paymentFieldError(const QString& name, const FieldValue& value);

struct ReturnValues {
  FieldValue productId;
  FieldValue quantity;
  FieldValue unitPrice;
  FieldValue reason;
  bool refundReceived = false;
};
// POST /supplier-returns: `supplier_id` as the supplier record holds it, `product_id`, `quantity` and
// `unit_price` normalised, `reason` ("" when empty) and `refund_received`.
QJsonObject returnBody(const QJsonValue& supplierId, const ReturnValues& values);

// "نقداً", "تحويل", "شيك": each is both the value and the caption.
QStringList paymentMethods();

struct PaymentValues {
  FieldValue paymentDate;
  FieldValue amount;
  FieldValue paymentMethod;
  FieldValue notes;
};
// A new payment: dated `today`, paid "نقداً", no amount and no notes.
PaymentValues newPayment(const QString& today);
// POST /purchases/{id}/payments, the values as typed ("" for an empty one).
QJsonObject paymentBody(const PaymentValues& values);
// The sub-path a payment of purchase `id` is posted to.
QString paymentsPath(const RawValue& purchaseId);

// The payments of a purchase read by id (a missing or unreadable purchase has none).
QList<Record> paymentsOf(const std::optional<Record>& purchase);

}  // namespace kivo::SupplierRules
