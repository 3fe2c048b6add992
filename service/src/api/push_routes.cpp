// Device push binding for staff: POST /notifications/push.
#include "api/body_reader.h"
#include "domain/push.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// The subscription object is required; previous_endpoint is optional, capped at 2048 characters
// and empty when absent, and the binding is made for the signed-in session.
Reply registerPush(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QJsonObject subscription =
      body.object(QStringLiteral("subscription"), QStringLiteral("اشتراك الإشعارات"));
  const QString previous =
      body.optionalText(QStringLiteral("previous_endpoint"), QStringLiteral("الاشتراك السابق"), 2048)
          .value_or(QString());
  push::registerStaff(ctx.db, ctx.requireSession(), subscription, previous);
  return Reply::ok(QJsonObject{{QStringLiteral("registered"), true}});
}

}  // namespace

void registerPushRoutes(Router& router) {
  // Any signed-in account may bind a device here.
  router.add({Method::Post, QStringLiteral("/notifications/push"), Access::account(), registerPush});
}

}  // namespace kivo::service
