// Signing in and out: POST /login, /login/mfa, /login/challenge/status, /logout.
#include "api/body_reader.h"
#include "core/api_error.h"
#include "domain/accounts.h"
#include "domain/sign_in.h"
#include "domain/verification.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply signedIn(RequestContext& ctx, const signin::Result& result) {
  if (!result.mfaChallenge.isEmpty()) {
    return Reply::ok(QJsonObject{{QStringLiteral("mfa_required"), true},
                                 {QStringLiteral("challenge"), result.mfaChallenge}},
                     QStringLiteral("أدخل رمز التحقق لإكمال تسجيل الدخول."));
  }
  return Reply::ok(QJsonObject{{QStringLiteral("token"), result.token},
                               {QStringLiteral("user"), accounts::userRecord(ctx.db, *result.session)}},
                   QStringLiteral("تم تسجيل الدخول."));
}

Reply postLogin(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  signin::Attempt a;
  // The username is capped at 100 characters, as is the optional workshop slug.
  a.username = body.text(QStringLiteral("username"), QStringLiteral("اسم المستخدم"), 100);
  a.password = body.secret(QStringLiteral("password"), QStringLiteral("كلمة المرور"));
  a.workshopSlug = body.optionalText(QStringLiteral("workshop_slug"), QStringLiteral("رمز الورشة"), 100)
                       .value_or(QString());
  // The verification object is optional; its ticket and poll_secret stay optional too and are
  // passed on as they are.
  if (const auto v = body.optionalObject(QStringLiteral("verification"), QStringLiteral("التحقق"))) {
    const BodyReader verification(*v);
    a.ticket = verification.optionalText(QStringLiteral("ticket"), QStringLiteral("التحقق"));
    a.pollSecret = verification.optionalText(QStringLiteral("poll_secret"), QStringLiteral("التحقق"));
  }
  // The caller's address and the public origin go to the domain with the attempt.
  a.address = ctx.request.remoteAddress;
  a.publicOrigin = ctx.request.publicOrigin;
  return signedIn(ctx, signin::signIn(ctx.db, ctx.service, a));
}

Reply postLoginMfa(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QString challenge = body.text(QStringLiteral("challenge"), QStringLiteral("طلب التحقق"));
  const QString code = body.text(QStringLiteral("code"), QStringLiteral("رمز المصادقة أو الاسترداد"), 64);
  // The code may be an authenticator or a recovery code, up to 64 characters, and the remote
  // address goes with it.
  return signedIn(ctx, signin::completeMfa(ctx.db, ctx.service, challenge, code, ctx.request.remoteAddress));
}

Reply postChallengeStatus(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const QString ticket = body.text(QStringLiteral("ticket"), QStringLiteral("التحقق"));
  const QString pollSecret = body.text(QStringLiteral("poll_secret"), QStringLiteral("التحقق"));
  // No result means an unknown or expired ticket, so 404; otherwise the reply carries the verified
  // flag, which may be false while still pending.
  const auto verified = verification::isVerified(ctx.db, ticket, pollSecret);
  if (!verified) {
    throw ApiError(404, QStringLiteral("طلب التحقق غير موجود أو انتهت صلاحيته. أعد تسجيل الدخول."));
  }
  return Reply::ok(QJsonObject{{QStringLiteral("verified"), *verified}});
}

Reply postLogout(RequestContext& ctx) {
  // Logging out revokes only the current session.
  Sessions::revoke(ctx.db, ctx.requireSession().id);
  return Reply::ok(QJsonObject(), QStringLiteral("تم تسجيل الخروج."));
}

}  // namespace

void registerSignInRoutes(Router& router) {
  // Both sign-in steps use a Manual transaction; the status poll and logout use the default.
  router.add({Method::Post, QStringLiteral("/login"), Access::open(), postLogin, Transaction::Manual});
  router.add({Method::Post, QStringLiteral("/login/mfa"), Access::open(), postLoginMfa, Transaction::Manual});
  router.add({Method::Post, QStringLiteral("/login/challenge/status"), Access::open(), postChallengeStatus});
  router.add({Method::Post, QStringLiteral("/logout"), Access::account(), postLogout});
}

}  // namespace kivo::service
