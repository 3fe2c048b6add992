// All routes of the service. Each resource lives in one file of service/src/api/ that defines
// `void register<Name>Routes(Router&)`, and is listed once in api/resources.inc.
#pragma once

#include "http/router.h"

namespace kivo::service {

void registerAllRoutes(Router& router);

}  // namespace kivo::service
