// The signed-in user's own record: GET /me, PUT /me.
#include "api/body_reader.h"
#include "domain/accounts.h"
#include "domain/session_cache.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// The most frequent request of all (clients poll it): answered from the session cache while nothing
// has been written since the record was read.
Reply getMe(RequestContext& ctx) {
  // The session's token hash keys the cache entry, so each session caches its own record.
  const Session& session = ctx.requireSession();
  SessionCache* cache = ctx.service.sessionCache;
  if (!cache) return Reply::ok(accounts::userRecord(ctx.db, session));
  const QByteArray key = ctx.tokenHash.toLatin1();
  // The generation is read before the record. A write that lands between the two then tags the
  // entry with the older generation.
  const quint64 generation = ctx.service.database->generation();
  if (auto cached = cache->userRecord(key, generation)) return Reply::ok(*cached);
  QJsonObject record = accounts::userRecord(ctx.db, session);
  cache->storeUserRecord(key, generation, record);
  return Reply::ok(record);
}

Reply putMe(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  accounts::ProfileChange change;
  // Absent, null and blank all become empty text through value_or, so updateProfile receives the
  // same value for each.
  change.name = body.optionalText(QStringLiteral("name"), QStringLiteral("الاسم")).value_or(QString());
  change.email =
      body.optionalText(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني")).value_or(QString());
  change.username =
      body.optionalText(QStringLiteral("username"), QStringLiteral("اسم الدخول")).value_or(QString());
  // Read as a secret: kept untrimmed, up to 1024 code points.
  change.password =
      body.optionalSecret(QStringLiteral("password"), QStringLiteral("كلمة المرور")).value_or(QString());
  change.currency =
      body.optionalText(QStringLiteral("currency"), QStringLiteral("عملة الدفع")).value_or(QString());
  const Session& session = ctx.requireSession();
  // A non-empty token means updateProfile issued a new session. The reply carries it, and the
  // record is built from the session that token resolves to.
  const QString token = accounts::updateProfile(ctx.db, ctx.service.policy, session, change);
  if (token.isEmpty())
    return Reply::ok(accounts::userRecord(ctx.db, session), QStringLiteral("تم حفظ الحساب."));
  const auto renewed = Sessions::resolve(ctx.db, token);
  // If the new token does not resolve, the record falls back to the caller's current session.
  QJsonObject record = accounts::userRecord(ctx.db, renewed ? *renewed : session);
  record.insert(QStringLiteral("token"), token);
  return Reply::ok(record, QStringLiteral("تم حفظ الحساب."));
}

}  // namespace

void registerAccountRoutes(Router& router) {
  router.add({Method::Get, QStringLiteral("/me"), Access::account(), getMe});
  router.add({Method::Put, QStringLiteral("/me"), Access::account(), putMe, Transaction::Manual});
}

}  // namespace kivo::service
