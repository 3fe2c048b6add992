// Account security: the second factor of the signed-in user. GET /security/mfa and
// POST /security/mfa/enroll | enable | recovery-codes | disable, each confirmed with the password.
#include <QJsonArray>

#include "api/body_reader.h"
#include "core/api_error.h"
#include "domain/accounts.h"
#include "domain/mfa.h"
#include "domain/sign_in.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Labels used in refusal messages for the password and code fields.
const QString kPassword = QStringLiteral("كلمة المرور الحالية");
const QString kCode = QStringLiteral("رمز المصادقة أو الاسترداد");

// One shared refusal for a bad code, attached to the `code` field.
ApiError wrongCode() {
  return ApiError::invalidField(QStringLiteral("code"), QStringLiteral("رمز التحقق غير صحيح."));
}

// Adds token and user to the reply only when a token was issued and still resolves to a session;
// otherwise the data goes back unchanged.
QJsonObject withSession(RequestContext& ctx, QJsonObject data, const QString& token) {
  if (token.isEmpty()) return data;
  const auto renewed = Sessions::resolve(ctx.db, token);
  if (!renewed) return data;
  data.insert(QStringLiteral("token"), token);
  data.insert(QStringLiteral("user"), accounts::userRecord(ctx.db, *renewed));
  return data;
}

Reply getStatus(RequestContext& ctx) {
  // Reads the status for the session's user only.
  const auto s = mfa::status(ctx.db, ctx.service, ctx.requireSession().userId);
  return Reply::ok(QJsonObject{{QStringLiteral("enabled"), s.enabled},
                               {QStringLiteral("enrollment_available"), s.enrollmentAvailable},
                               {QStringLiteral("recovery_codes_remaining"), s.recoveryCodesRemaining}});
}

// The password is confirmed before enrolment; if the account lookup fails the username passed on
// is empty.
Reply enroll(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QString password = body.secret(QStringLiteral("password"), kPassword);
  const Session& session = ctx.requireSession();
  signin::confirmPassword(ctx.db, ctx.service, session.userId, password);
  const auto user = accounts::byId(ctx.db, session.userId);
  const auto e = mfa::enroll(ctx.db, ctx.service, session.userId, user ? user->username : QString());
  return Reply::ok(QJsonObject{{QStringLiteral("provisioning_uri"), e.provisioningUri},
                               {QStringLiteral("secret"), e.secret}});
}

Reply enable(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QString password = body.secret(QStringLiteral("password"), kPassword);
  const QString code = body.text(QStringLiteral("code"), kCode, 64);
  const Session& session = ctx.requireSession();
  signin::confirmPassword(ctx.db, ctx.service, session.userId, password);
  // The attempt is counted before the code is checked and outside the transaction, so a wrong code
  // still uses up an attempt.
  signin::countCodeAttempt(ctx.db, ctx.service, session.userId);
  std::optional<QStringList> codes;
  QString token;
  // Enabling and session rotation run in one transaction, so the new token exists only if enabling
  // succeeded.
  ctx.db.transact([&] {
    codes = mfa::enable(ctx.db, ctx.service, session.userId, code);
    if (codes) token = Sessions::rotate(ctx.db, ctx.service.policy, session).token;
  });
  // The refusal is thrown after the transaction has finished, not from inside it.
  if (!codes) throw wrongCode();
  // Attempts are cleared only after a correct code.
  signin::clearCodeAttempts(ctx.db, session.userId);
  return Reply::ok(
      withSession(ctx, {{QStringLiteral("recovery_codes"), QJsonArray::fromStringList(*codes)}}, token),
      QStringLiteral("تم تفعيل المصادقة الثنائية."));
}

Reply recoveryCodes(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QString password = body.secret(QStringLiteral("password"), kPassword);
  const QString code = body.text(QStringLiteral("code"), kCode, 64);
  const Session& session = ctx.requireSession();
  signin::confirmPassword(ctx.db, ctx.service, session.userId, password);
  // The 409 check comes before counting, so asking when the factor is off uses no attempt.
  if (!mfa::isEnabled(ctx.db, session.userId))
    throw ApiError(409, QStringLiteral("المصادقة الثنائية غير مفعلة."));
  signin::countCodeAttempt(ctx.db, ctx.service, session.userId);
  bool ok = false;
  QStringList codes;
  // Verification and replacing the recovery codes share one transaction; with a wrong code no
  // codes are replaced.
  ctx.db.transact([&] {
    ok = mfa::verify(ctx.db, ctx.service, session.userId, code);
    if (ok) codes = mfa::replaceRecoveryCodes(ctx.db, ctx.service, session.userId);
  });
  if (!ok) throw wrongCode();
  signin::clearCodeAttempts(ctx.db, session.userId);
  return Reply::ok(QJsonObject{{QStringLiteral("recovery_codes"), QJsonArray::fromStringList(codes)}},
                   QStringLiteral("تم إنشاء رموز استرداد جديدة."));
}

Reply disable(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QString password = body.secret(QStringLiteral("password"), kPassword);
  const QString code = body.text(QStringLiteral("code"), kCode, 64);
  const Session& session = ctx.requireSession();
  signin::confirmPassword(ctx.db, ctx.service, session.userId, password);
  if (!mfa::isEnabled(ctx.db, session.userId))
    throw ApiError(409, QStringLiteral("المصادقة الثنائية غير مفعلة."));
  signin::countCodeAttempt(ctx.db, ctx.service, session.userId);
  bool ok = false;
  QString token;
  ctx.db.transact([&] {
    ok = mfa::verify(ctx.db, ctx.service, session.userId, code);
    // Returning early leaves ok false, so neither disabling nor rotation happens.
    if (!ok) return;
    mfa::disable(ctx.db, session.userId);
    token = Sessions::rotate(ctx.db, ctx.service.policy, session).token;
  });
  if (!ok) throw wrongCode();
  signin::clearCodeAttempts(ctx.db, session.userId);
  // Disabling returns only the rotated session, if any, with no other data.
  return Reply::ok(withSession(ctx, QJsonObject(), token), QStringLiteral("تم تعطيل المصادقة الثنائية."));
}

}  // namespace

// The POST handlers open their own transactions, so they are registered as Manual; the GET uses
// the default.
void registerSecurityRoutes(Router& router) {
  router.add({Method::Get, QStringLiteral("/security/mfa"), Access::account(), getStatus});
  router.add(
      {Method::Post, QStringLiteral("/security/mfa/enroll"), Access::account(), enroll, Transaction::Manual});
  router.add(
      {Method::Post, QStringLiteral("/security/mfa/enable"), Access::account(), enable, Transaction::Manual});
  router.add({Method::Post, QStringLiteral("/security/mfa/recovery-codes"), Access::account(), recoveryCodes,
              Transaction::Manual});
  router.add({Method::Post, QStringLiteral("/security/mfa/disable"), Access::account(), disable,
              Transaction::Manual});
}

}  // namespace kivo::service
