// The operator's workshop staff accounts: GET /workshops/users, POST /workshops/{id}/users,
// PUT /workshops/users/{id}.
#include "api/body_reader.h"
#include "domain/platform_users.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Hands back whatever platform::listUsers gives for the caller's platform; no body is read.
Reply list(RequestContext& ctx) {
  return Reply::ok(platform::listUsers(ctx.db, ctx.platform()));
}

Reply create(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  platform::NewUser user;
  // A missing name, username, password or job_role becomes an empty text rather than an error, so
  // any check for required fields has to happen in platform::createUser.
  user.name = body.optionalText(QStringLiteral("name"), QStringLiteral("الاسم")).value_or(QString());
  user.username =
      body.optionalText(QStringLiteral("username"), QStringLiteral("اسم الدخول")).value_or(QString());
  user.password =
      body.optionalSecret(QStringLiteral("password"), QStringLiteral("كلمة المرور")).value_or(QString());
  user.job = body.optionalText(QStringLiteral("job_role"), QStringLiteral("الدور")).value_or(QString());
  // The {id} path segment is the workshop the new user is created under.
  return Reply::ok(platform::createUser(ctx.db, ctx.platform(), ctx.idParam(QStringLiteral("id")), user),
                   QStringLiteral("تم إنشاء المستخدم."));
}

Reply update(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // Only fields present in the body are copied into change, so a field left out keeps UserChange's
  // default, while a field sent blank is set to an empty text.
  const auto given = [&ctx](const char* key) { return ctx.body.contains(QString::fromLatin1(key)); };
  platform::UserChange change;
  if (given("name"))
    change.name = body.optionalText(QStringLiteral("name"), QStringLiteral("الاسم")).value_or(QString());
  if (given("username")) {
    change.username =
        body.optionalText(QStringLiteral("username"), QStringLiteral("اسم الدخول")).value_or(QString());
  }
  if (given("job_role"))
    change.job = body.optionalText(QStringLiteral("job_role"), QStringLiteral("الدور")).value_or(QString());
  // An is_active sent as JSON null is treated like one not sent, so change.active is left unset.
  if (given("is_active") && !ctx.body.value(QStringLiteral("is_active")).isNull()) {
    change.active = body.boolean(QStringLiteral("is_active"), QStringLiteral("حالة الحساب"), true);
  }
  // A blank password means "keep the current one".
  change.password = body.optionalSecret(QStringLiteral("password"), QStringLiteral("كلمة المرور"));
  return Reply::ok(platform::updateUser(ctx.db, ctx.platform(), ctx.idParam(QStringLiteral("id")), change),
                   QStringLiteral("تم حفظ المستخدم."));
}

}  // namespace

void registerWorkshopUserRoutes(Router& router) {
  // Listing has no {id}: it covers the caller's platform as a whole.
  router.add({Method::Get, QStringLiteral("/workshops/users"), Access::platformOperator(), list});
  // Both hash passwords before they write, so they open their own transactions.
  router.add({Method::Post, QStringLiteral("/workshops/{id}/users"), Access::platformOperator(), create,
              Transaction::Manual});
  router.add({Method::Put, QStringLiteral("/workshops/users/{id}"), Access::platformOperator(), update,
              Transaction::Manual});
}

}  // namespace kivo::service
