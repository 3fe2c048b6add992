// Demonstration catalog for `--demo`: services, suppliers, products, purchases with their payments and a
// return, and a week of expenses in every branch, written through the domain functions so stock, debts
// and cashbox stay consistent with their rows.
#pragma once

#include "db/database.h"

namespace kivo::service::demo {

// Seeds every branch that exists (called once the demo workshops and their managers are created).
void seedCatalogs(db::Db& db);

}  // namespace kivo::service::demo
