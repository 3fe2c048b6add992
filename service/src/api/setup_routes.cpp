// The first platform operator: GET /setup tells whether set-up is needed, POST /setup creates it.
#include "api/body_reader.h"
#include "domain/accounts.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Tells an unauthenticated caller whether the first operator still has to be created.
Reply getSetup(RequestContext& ctx) {
  return Reply::ok(QJsonObject{{QStringLiteral("needed"), accounts::setupNeeded(ctx.db)}});
}

Reply postSetup(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // The display name is optional; when absent or empty the username is used instead.
  const QString name =
      body.optionalText(QStringLiteral("name"), QStringLiteral("اسم مدير المنصة")).value_or(QString());
  const QString username = body.text(QStringLiteral("username"), QStringLiteral("اسم المستخدم"));
  const QString password = body.secret(QStringLiteral("password"), QStringLiteral("كلمة المرور"));
  const qint64 id = accounts::setupOperator(ctx.db, name.isEmpty() ? username : name, username, password);
  // The reply reports needed as false, since an operator now exists.
  return Reply::ok(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("needed"), false}},
                   QStringLiteral("تم إنشاء حساب مدير المنصة."));
}

}  // namespace

void registerSetupRoutes(Router& router) {
  router.add({Method::Get, QStringLiteral("/setup"), Access::open(), getSetup});
  // Both routes are open; the POST runs with a Manual transaction, leaving the transaction to the
  // code it calls.
  router.add({Method::Post, QStringLiteral("/setup"), Access::open(), postSetup, Transaction::Manual});
}

}  // namespace kivo::service
