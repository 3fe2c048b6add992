/*
 * Expands api/resources.inc twice: first to declare each listed register function, then inside
 * registerAllRoutes to call each one in the order the file lists them.
 */
#include "api/registry.h"

namespace kivo::service {

#define KIVO_RESOURCE(fn) void fn(Router& router);
#include "api/resources.inc"
#undef KIVO_RESOURCE

void registerAllRoutes(Router& router) {
#define KIVO_RESOURCE(fn) fn(router);
#include "api/resources.inc"
#undef KIVO_RESOURCE
}

}  // namespace kivo::service
