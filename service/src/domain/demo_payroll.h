// Demonstration staff for `--demo`: in every branch a team of each specialty (one on probation, one
// stopped) and three months of payments (monthly salaries, an advance, a bonus in the other currency),
// one of them corrected and one cancelled, all written through the payroll functions so expenses,
// cashbox and audit trails agree with their rows.
#pragma once

#include "db/database.h"

namespace kivo::service::demo {

// Seeds every branch that exists (called once the demo workshops and their managers are created).
void seedPayroll(db::Db& db);

}  // namespace kivo::service::demo
