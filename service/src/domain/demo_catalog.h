// Demonstration catalog for `--demo`: services, suppliers, products and a week of expenses in every
// branch, written through the catalog and expense functions so stock and cashbox stay consistent.
#pragma once

#include "db/database.h"

namespace kivo::service::demo {

// Seeds every branch that exists (called once the demo workshops and their managers are created).
void seedCatalogs(db::Db& db);

}  // namespace kivo::service::demo
