// Invoice rules without widgets: the quick filter of the list, what a printed invoice carries, and the
// checks and body of a discount change. Invoices themselves (amounts, status) are the service's.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/lists/list_rules.h"
#include "core/utils/raw_value.h"

namespace kivo::InvoiceRules {

// The quick filter "غير المسددة فقط": `remaining_amount` read as a number (0 when missing or not a
// number) above zero.
bool hasBalance(const Record& invoice);

// The invoice as printed: for each of `workshop_name`, `workshop_phone` and `workshop_email` that is
// missing or null in the invoice, the same key of the signed-in user's record (when it has one).
Record printData(const Record& invoice, const std::optional<QJsonObject>& user);
// "invoice-" + id, or "invoice-print" for an invoice without one (PdfIo adds ".pdf").
QString printName(const Record& invoice);

// The invoice's currency, or the workshop's active one when it names none.
QString currencyOf(const Record& invoice);

// The discount dialog: the field starts at the invoice's `discount_amount` as text ("0" when missing) and
// the line under it reads "حتى " + the services total in the invoice's currency.
QString discountStartText(const Record& invoice);
QString discountLimitLine(const Record& invoice);
// The typed text, normalised, when it reads as a number d with 0 <= d <= `services_total` (read as a
// number; 0 when it is not one). Products never raise the limit: a discount is on services only.
std::optional<QString> acceptedDiscount(const QString& typed, const Record& invoice);
inline QString discountOutOfRange() {
  return QStringLiteral(u"الحسم يجب أن يكون ضمن الحد المسموح");
}
// POST /invoices/{id}/discount: `discount_amount` the accepted text and `expected_discount_amount` the
// invoice's discount as it was when the dialog opened (0 when missing).
QJsonObject discountBody(const QString& accepted, const Record& invoice);
QString discountPath(const RawValue& invoiceId);

}  // namespace kivo::InvoiceRules
