// Demonstration data for a first start (`--demo`): a platform operator, two independent workshops (the
// first with a second branch), one user of each job in each workshop, and customers with cars.
//
// Contract: seeds only a database without users or workshops and returns the sign-ins to print (with
// passwords generated for this run, shown this once); returns nullopt and changes nothing otherwise.
#pragma once

#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/context.h"

namespace kivo::service::demo {

std::optional<QString> seed(db::Db& db, const ServiceContext& ctx);

}  // namespace kivo::service::demo
