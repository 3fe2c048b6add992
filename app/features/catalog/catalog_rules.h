// Catalog rules without widgets: the supplier choices of the product editor and the body it saves.
#pragma once

#include <QJsonObject>
#include <QList>
#include <optional>

#include "core/lists/form_rules.h"
#include "core/lists/list_rules.h"

namespace kivo::CatalogRules {

// One choice per supplier: its id as text, captioned by its name, or "مورد #<id>" without one.
QList<FieldChoice> supplierChoices(const QList<Record>& suppliers);

// The stock count the editor showed, as the service compares it: the record's `quantity` normalised, or
// nothing when the record has none.
std::optional<QString> shownQuantity(const QJsonObject& product);

// The body a product save sends: the form's values, plus `expected_quantity` (the count the editor showed)
// when an existing product is updated, so the service can refuse a count changed meanwhile by a sale,
// purchase or return.
QJsonObject productSaveBody(QJsonObject values, const std::optional<QString>& expectedQuantity);

}  // namespace kivo::CatalogRules
