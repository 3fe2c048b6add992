/*
 * Pure functions behind the supplier screens. They pick out which purchases count as debts, turn
 * loaded product records into combo choices, check the return and payment dialog fields through
 * the shared validators, and build the JSON bodies and the sub-path those dialogs send. Dialogs
 * pass field values as optional text, where an absent value means an empty input; the checks and
 * the bodies both read that form.
 */
#include "features/suppliers/supplier_rules.h"

#include <QJsonArray>
#include <QUrl>

#include "core/network/crud_controller.h"
#include "core/utils/form_validators.h"
#include "core/utils/number_input.h"

namespace kivo::SupplierRules {

namespace {

QString textOf(const FieldValue& value) {
  return value.value_or(QString());
}

// An absent value becomes a null QVariant, so a required check sees it as missing rather than as
// an empty string. The result is the message of the first validator in the list that fails.
std::optional<QString> firstError(const FieldValue& value, const QList<Validator>& validators) {
  const QVariant v = value ? QVariant(*value) : QVariant();
  const ValidationResult error = AppValidators::validate(v, validators);
  if (!error) return std::nullopt;
  return AppValidators::message(*error);
}

}  // namespace

bool isDebt(const Record& purchase) {
  // A remaining amount of exactly zero, or a negative one, also rules the purchase out, as does
  // text that parses to 0.
  if (NumberInput::parse(purchase.value(QStringLiteral("remaining_amount"))) <= 0) return false;
  const RawValue supplier(purchase.value(QStringLiteral("supplier_id")));
  return !supplier.isNull() && !supplier.text().trimmed().isEmpty();
}

QList<Record> debts(const QList<Record>& purchases) {
  QList<Record> out;
  for (const Record& p : purchases) {
    if (isDebt(p)) out.append(p);
  }
  return out;
}

QList<FieldChoice> productChoices(const QList<Record>& products) {
  QList<FieldChoice> out;
  out.reserve(products.size());
  for (const Record& p : products) {
    out.append(
        {RawValue(p.value(QStringLiteral("id"))).text(), RawValue(p.value(QStringLiteral("name"))).text()});
  }
  return out;
}

std::optional<QString> returnFieldError(const QString& name, const FieldValue& value) {
  if (name == QStringLiteral("product_id")) return firstError(value, {AppValidators::required});
  if (name == QStringLiteral("quantity"))
    return firstError(value, {AppValidators::required, AppValidators::positiveNumber});
  if (name == QStringLiteral("unit_price"))
    return firstError(value, {AppValidators::required, AppValidators::nonNegativeNumber});
  // Any other name, such as `reason`, `payment_date` or `notes`, never has an error, so those
  // fields always pass a save.
  return std::nullopt;
}

std::optional<QString> paymentFieldError(const QString& name, const FieldValue& value) {
  if (name == QStringLiteral("amount"))
    return firstError(value, {AppValidators::required, AppValidators::positiveNumber});
  if (name == QStringLiteral("payment_method")) return firstError(value, {AppValidators::required});
  return std::nullopt;
}

// The supplier id goes in as the record holds it, so its JSON type is kept. The numeric fields go
// through NumberInput::normalize, and an empty one is normalised from "".
QJsonObject returnBody(const QJsonValue& supplierId, const ReturnValues& values) {
  return QJsonObject{
      {QStringLiteral("supplier_id"), supplierId},
      {QStringLiteral("product_id"), NumberInput::normalize(textOf(values.productId))},
      {QStringLiteral("quantity"), NumberInput::normalize(textOf(values.quantity))},
      {QStringLiteral("unit_price"), NumberInput::normalize(textOf(values.unitPrice))},
      {QStringLiteral("reason"), textOf(values.reason)},
      {QStringLiteral("refund_received"), values.refundReceived},
  };
}

QStringList paymentMethods() {
  return {QStringLiteral(u"نقداً"), QStringLiteral(u"تحويل"), QStringLiteral(u"شيك")};
}

PaymentValues newPayment(const QString& today) {
  return {today, std::nullopt, QStringLiteral(u"نقداً"), std::nullopt};
}

// Unlike the return body, the amount is sent as typed, without NumberInput::normalize.
QJsonObject paymentBody(const PaymentValues& values) {
  return QJsonObject{
      {QStringLiteral("payment_date"), textOf(values.paymentDate)},
      {QStringLiteral("amount"), textOf(values.amount)},
      {QStringLiteral("payment_method"), textOf(values.paymentMethod)},
      {QStringLiteral("notes"), textOf(values.notes)},
  };
}

// Percent-encoding keeps slashes and other reserved characters inside the segment; an id of "7/2"
// gives "/purchases/7%2F2/payments".
QString paymentsPath(const RawValue& purchaseId) {
  // One path segment, whatever the id holds.
  return QStringLiteral("/purchases/") + QString::fromLatin1(QUrl::toPercentEncoding(purchaseId.text())) +
         QStringLiteral("/payments");
}

QList<Record> paymentsOf(const std::optional<Record>& purchase) {
  if (!purchase) return {};
  // The nested `payments` value of the purchase is turned into records by CrudController::asList.
  return CrudController::asList(purchase->value(QStringLiteral("payments")));
}

}  // namespace kivo::SupplierRules
