#include "domain/sign_in.h"

#include <QJsonObject>
#include <algorithm>
#include <stdexcept>

#include "core/api_error.h"
#include "core/crypto.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/accounts.h"
#include "domain/job_access.h"
#include "domain/mfa.h"
#include "domain/portal.h"
#include "domain/throttle.h"
#include "domain/verification.h"
#include "domain/workshops.h"

namespace kivo::service::signin {
namespace {

QString codeKey(qint64 userId) {
  return QStringLiteral("mfa:%1").arg(userId);
}

QString addressKey(const std::string& address) {
  return QStringLiteral("addr:") + QString::fromStdString(address);
}

void requireNoTransaction(db::Db& db) {
  if (db.inTransaction()) throw std::logic_error("sign-in steps commit on their own");
}

void refuseWhenThrottled(db::Db& db, const SecurityPolicy& policy, const QString& address,
                         const QString& key) {
  const qint64 wait = std::max(throttle::retryAfter(db, address, policy.addressFailureLimit, policy),
                               throttle::retryAfter(db, key, policy.accountFailureLimit, policy));
  if (wait > 0) throw ApiError::throttled(wait);
}

void recordFailures(db::Db& db, const SecurityPolicy& policy, const QString& address, const QString& key) {
  db.transact([&] {
    throttle::recordFailure(db, address, policy);
    throttle::recordFailure(db, key, policy);
  });
}

Result startSession(db::Db& db, const ServiceContext& ctx, qint64 userId, std::optional<qint64> branchId) {
  Result r;
  db.transact([&] {
    const IssuedSession issued = Sessions::issueStaff(db, ctx.policy, userId, branchId);
    accounts::recordSignIn(db, userId);
    r.token = issued.token;
    r.session = Sessions::resolve(db, issued.token);
  });
  if (!r.session) throw ApiError(500, messages::serverError());
  return r;
}

// The account may use this branch now (workshop open, own branch unless manager).
void requireBranchAllowed(db::Db& db, const accounts::UserRow& user, const workshops::WorkshopRow& branch) {
  if (auto reason = workshops::closedReason(db, branch)) throw ApiError(403, *reason);
  if (!jobs::isManager(user.job) && user.branchId != branch.id) {
    throw ApiError(403, QStringLiteral("لا يمكنك الدخول إلى هذا الفرع. استخدم رمز فرعك."));
  }
}

}  // namespace

QString verificationUrl(const QString& publicOrigin, const QString& ticket) {
  return publicOrigin + QStringLiteral("/api/index.php/login/verify/") + ticket;
}

Result signIn(db::Db& db, const ServiceContext& ctx, const Attempt& a) {
  requireNoTransaction(db);
  const SecurityPolicy& policy = ctx.policy;
  const QString slug = text::slugKey(a.workshopSlug);
  const QString accountKey = slug + u'/' + text::usernameKey(a.username);
  const QString address = addressKey(a.address);
  const QString account = QStringLiteral("acct:") + accountKey;
  refuseWhenThrottled(db, policy, address, account);

  // After repeated failures the account needs a browser check before its password is even tried.
  if (policy.verifyAfterFailures > 0 &&
      throttle::failures(db, account, policy) >= policy.verifyAfterFailures) {
    const bool verified =
        a.ticket && a.pollSecret && verification::consume(db, *a.ticket, *a.pollSecret, accountKey);
    if (!verified) {
      const auto t = verification::create(db, policy, accountKey);
      throw ApiError(
          428, QStringLiteral("تحقق إضافي مطلوب لحماية حسابك. أكمل التحقق في المتصفح ثم تابع تسجيل الدخول."),
          QJsonObject{{QStringLiteral("verification_required"), true},
                      {QStringLiteral("verification"),
                       QJsonObject{{QStringLiteral("url"), verificationUrl(a.publicOrigin, t.ticket)},
                                   {QStringLiteral("ticket"), t.ticket},
                                   {QStringLiteral("poll_secret"), t.pollSecret}}}});
    }
  }

  std::optional<accounts::UserRow> user;
  std::optional<workshops::WorkshopRow> branch;
  if (!slug.isEmpty()) {
    branch = workshops::bySlug(db, slug);
    if (branch) user = accounts::staffByUsername(db, branch->groupId, a.username);
  } else {
    user = accounts::operatorByUsername(db, a.username);
  }
  // The same work whether or not the account exists, so timing does not tell.
  const bool passwordOk =
      crypto::verifyPassword(user ? user->passwordHash : crypto::decoyPasswordHash(), a.password);
  if (!user || !passwordOk) {
    recordFailures(db, policy, address, account);
    throw ApiError(401, messages::badCredentials());
  }
  if (!user->active) throw ApiError(403, QStringLiteral("تم إيقاف هذا الحساب. تواصل مع مدير الورشة."));
  if (branch) requireBranchAllowed(db, *user, *branch);
  throttle::clear(db, account);

  const std::optional<qint64> branchId = branch ? std::optional<qint64>(branch->id) : std::nullopt;
  if (mfa::isEnabled(db, user->id)) {
    Result r;
    r.mfaChallenge = mfa::createChallenge(db, policy, user->id, branchId);
    return r;
  }
  return startSession(db, ctx, user->id, branchId);
}

Result completeMfa(db::Db& db, const ServiceContext& ctx, const QString& challengeText, const QString& code,
                   const std::string& rawAddress) {
  requireNoTransaction(db);
  const SecurityPolicy& policy = ctx.policy;
  const QString address = addressKey(rawAddress);
  const ApiError expired(401, QStringLiteral("انتهت صلاحية طلب التحقق. أعد تسجيل الدخول."));
  const auto challenge = mfa::findChallenge(db, policy, challengeText);
  if (!challenge) throw expired;
  const QString key = codeKey(challenge->userId);
  refuseWhenThrottled(db, policy, address, key);
  if (!mfa::verify(db, ctx, challenge->userId, code)) {
    recordFailures(db, policy, address, key);
    mfa::countChallengeAttempt(db, challenge->id);
    throw ApiError(401, QStringLiteral("رمز التحقق غير صحيح."));
  }
  const auto user = accounts::byId(db, challenge->userId);
  if (!user || !user->active)
    throw ApiError(403, QStringLiteral("تم إيقاف هذا الحساب. تواصل مع مدير الورشة."));
  if (challenge->branchId) {
    const auto branch = workshops::byId(db, *challenge->branchId);
    if (!branch) throw expired;
    requireBranchAllowed(db, *user, *branch);
  }
  if (!mfa::consumeChallenge(db, challenge->id)) throw expired;
  throttle::clear(db, key);
  return startSession(db, ctx, user->id, challenge->branchId);
}

Result portalSignIn(db::Db& db, const ServiceContext& ctx, const QString& workshopCode, const QString& plate,
                    const QString& phone, const std::string& rawAddress) {
  requireNoTransaction(db);
  const SecurityPolicy& policy = ctx.policy;
  const QString address = addressKey(rawAddress);
  const QString key = QStringLiteral("portal:") + text::slugKey(workshopCode) + u'/' + text::plateKey(plate);
  refuseWhenThrottled(db, policy, address, key);
  const auto match = portal::find(db, workshopCode, plate, phone);
  if (!match) {
    recordFailures(db, policy, address, key);
    throw ApiError(
        401, QStringLiteral(
                 "تعذر التحقق من البيانات. تأكد من رمز الورشة ورقم اللوحة ورقم الهاتف المسجل لدى الورشة."));
  }
  const auto branch = workshops::byId(db, match->branchId);
  if (!branch) throw ApiError(401, messages::badCredentials());
  if (auto reason = workshops::closedReason(db, *branch)) throw ApiError(403, *reason);
  Result r;
  db.transact([&] {
    throttle::clear(db, key);
    const IssuedSession issued =
        Sessions::issuePortal(db, policy, match->branchId, match->customerId, match->carId);
    r.token = issued.token;
    r.session = Sessions::resolve(db, issued.token);
  });
  return r;
}

void confirmPassword(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& password) {
  requireNoTransaction(db);
  const QString key = QStringLiteral("pwd:%1").arg(userId);
  if (const qint64 wait = throttle::retryAfter(db, key, ctx.policy.accountFailureLimit, ctx.policy);
      wait > 0) {
    throw ApiError::throttled(wait);
  }
  const auto user = accounts::byId(db, userId);
  if (!user || !crypto::verifyPassword(user->passwordHash, password)) {
    throttle::recordFailure(db, key, ctx.policy);
    throw ApiError::invalidField(QStringLiteral("password"),
                                 QStringLiteral("كلمة المرور الحالية غير صحيحة."));
  }
  throttle::clear(db, key);
}

}  // namespace kivo::service::signin

namespace kivo::service::signin {

void refuseCodeWhenThrottled(db::Db& db, const ServiceContext& ctx, qint64 userId) {
  if (const qint64 wait =
          throttle::retryAfter(db, codeKey(userId), ctx.policy.accountFailureLimit, ctx.policy);
      wait > 0) {
    throw ApiError::throttled(wait);
  }
}

void countCodeFailure(db::Db& db, const ServiceContext& ctx, qint64 userId) {
  throttle::recordFailure(db, codeKey(userId), ctx.policy);
}

}  // namespace kivo::service::signin
