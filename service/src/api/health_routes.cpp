// GET /health: the service answers (used by start-up scripts and as the benchmark's trivial route).
#include "http/router.h"

namespace kivo::service {

void registerHealthRoutes(Router& router) {
  router.add({Method::Get, QStringLiteral("/health"), Access::open(), [](RequestContext&) {
                return Reply::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
              }});
}

}  // namespace kivo::service
