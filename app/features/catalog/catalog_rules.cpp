/*
 * Builds the product editor's supplier choices and the body it saves. When a product is updated,
 * the stock count the editor showed goes into that body as expected_quantity.
 */
#include "features/catalog/catalog_rules.h"

#include "core/utils/number_input.h"
#include "core/utils/raw_value.h"

namespace kivo::CatalogRules {

QList<FieldChoice> supplierChoices(const QList<Record>& suppliers) {
  QList<FieldChoice> out;
  out.reserve(suppliers.size());
  for (const Record& s : suppliers) {
    const QString id = RawValue(s.value(QStringLiteral("id"))).text();
    const QString name = RawValue(s.value(QStringLiteral("name"))).text();
    out.append({id, name.trimmed().isEmpty() ? QStringLiteral(u"مورد #") + id : name});
  }
  return out;
}

std::optional<QString> shownQuantity(const QJsonObject& product) {
  const QJsonValue q = product.value(QStringLiteral("quantity"));
  // A null or missing quantity gives nothing, and so does a value that normalises to empty text.
  // In those cases no expected_quantity is sent.
  if (q.isNull() || q.isUndefined()) return std::nullopt;
  const QString text = NumberInput::normalize(RawValue(q).text());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

QJsonObject productSaveBody(QJsonObject values, const std::optional<QString>& expectedQuantity) {
  // Without an expected count, the values pass through unchanged.
  if (expectedQuantity) values.insert(QStringLiteral("expected_quantity"), *expectedQuantity);
  return values;
}

}  // namespace kivo::CatalogRules
