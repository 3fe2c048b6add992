// The customer portal's sign-in and session: POST /portal/login, GET /portal/session, POST /portal/push.
#include "api/body_reader.h"
#include "domain/portal.h"
#include "domain/push.h"
#include "domain/sign_in.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Missing fields become empty strings through value_or, which the default length limit of the
// reader also caps.
Reply login(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // Empty fields reach the lookup and fail like wrong ones: the screen shows one message for all.
  const QString code =
      body.optionalText(QStringLiteral("workshop_code"), QStringLiteral("رمز الورشة")).value_or(QString());
  const QString plate =
      body.optionalText(QStringLiteral("plate_number"), QStringLiteral("رقم اللوحة")).value_or(QString());
  const QString phone =
      body.optionalText(QStringLiteral("phone"), QStringLiteral("رقم الهاتف")).value_or(QString());
  // The caller's remote address goes to the sign-in along with the three fields and the service
  // context.
  const auto result =
      signin::portalSignIn(ctx.db, ctx.service, code, plate, phone, ctx.request.remoteAddress);
  // The reply pairs the new token with the customer record, built from the portal in the session
  // that sign-in returned.
  return Reply::ok(
      QJsonObject{{QStringLiteral("token"), result.token},
                  {QStringLiteral("user"), portal::customerRecord(ctx.db, *result.session->portal)}},
      QStringLiteral("تم تسجيل الدخول."));
}

Reply session(RequestContext& ctx) {
  // The customer comes from the portal scope of the current session, not from the body.
  return Reply::ok(portal::customerRecord(ctx.db, ctx.portal()));
}

Reply registerPush(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // The subscription must be a JSON object. previous_endpoint is optional, up to 2048 characters,
  // and empty when absent.
  const QJsonObject subscription =
      body.object(QStringLiteral("subscription"), QStringLiteral("اشتراك الإشعارات"));
  const QString previous =
      body.optionalText(QStringLiteral("previous_endpoint"), QStringLiteral("الاشتراك السابق"), 2048)
          .value_or(QString());
  push::registerCustomer(ctx.db, ctx.portal(), subscription, previous);
  return Reply::ok(QJsonObject{{QStringLiteral("registered"), true}});
}

}  // namespace

void registerPortalRoutes(Router& router) {
  // Login is open and is the only route here registered with Transaction::Manual.
  router.add({Method::Post, QStringLiteral("/portal/login"), Access::open(), login, Transaction::Manual});
  // Session and push require portal access, which supplies ctx.portal().
  router.add({Method::Get, QStringLiteral("/portal/session"), Access::portal(), session});
  router.add({Method::Post, QStringLiteral("/portal/push"), Access::portal(), registerPush});
}

}  // namespace kivo::service
