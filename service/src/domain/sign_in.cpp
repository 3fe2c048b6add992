#include "domain/sign_in.h"

#include <QJsonObject>
#include <algorithm>
#include <stdexcept>

#include "core/api_error.h"
#include "core/crypto.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/accounts.h"
#include "domain/housekeeping.h"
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

QString passwordKey(qint64 userId) {
  return QStringLiteral("pwd:%1").arg(userId);
}

QString addressKey(const std::string& address) {
  return QStringLiteral("addr:") + QString::fromStdString(address);
}

void requireNoTransaction(db::Db& db) {
  if (db.inTransaction()) throw std::logic_error("sign-in steps commit on their own");
}

// Counts an attempt of `key`; beyond `limit` it is given back at once and refused with 429. The counts
// hold failures and attempts in flight only, so a burst of refused requests does not add to them.
throttle::Count countOrRefuse(db::Db& db, const QString& key, int limit, const SecurityPolicy& policy) {
  throttle::Count counted = throttle::count(db, key, limit, policy);
  if (counted.over()) {
    throttle::release(db, counted);
    throw ApiError::throttled(counted.retryAfter);
  }
  return counted;
}

// The attempts one sign-in step counts before it checks anything: per network address and per
// account (or user, or car). Counting comes first and is atomic, so parallel guesses each take their
// own place in line and only the first ones of a window are ever checked.
class Attempts {
 public:
  Attempts(db::Db& db, const SecurityPolicy& policy, const QString& address, const QString& key) : db_(db) {
    address_ = countOrRefuse(db, address, policy.addressFailureLimit, policy);
    try {
      key_ = countOrRefuse(db, key, policy.accountFailureLimit, policy);
    } catch (const ApiError&) {
      throttle::release(db, address_);
      throw;
    }
  }

  // Attempts of the key before this one that still count (failures and attempts in flight).
  int keyBefore() const { return key_.before(); }
  // Nothing was tried (another step is needed first): both attempts are given back.
  void notTried() {
    throttle::release(db_, address_);
    throttle::release(db_, key_);
  }
  // The secret was right: the address gets its attempt back (it counts failures only) and the key
  // starts again. `clearKey` false gives back this attempt only (the sign-in was refused for another
  // reason, such as a closed workshop).
  void succeeded(bool clearKey = true) {
    throttle::release(db_, address_);
    if (clearKey) {
      throttle::clear(db_, key_.key);
    } else {
      throttle::release(db_, key_);
    }
  }
  // A failure keeps both attempts counted.

 private:
  db::Db& db_;
  throttle::Count address_;
  throttle::Count key_;
};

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
  housekeeping::purgeWhenDue(db, ctx.policy);
  const SecurityPolicy& policy = ctx.policy;
  const QString slug = text::slugKey(a.workshopSlug);
  const QString accountKey = slug + u'/' + text::usernameKey(a.username);
  Attempts attempts(db, policy, addressKey(a.address), QStringLiteral("acct:") + accountKey);

  // After repeated failures the account needs a browser check before its password is even tried.
  // What counts is the failures before this attempt (and attempts still in flight), not this one.
  if (policy.verifyAfterFailures > 0 && attempts.keyBefore() >= policy.verifyAfterFailures) {
    const bool verified =
        a.ticket && a.pollSecret && verification::consume(db, *a.ticket, *a.pollSecret, accountKey);
    if (!verified) {
      attempts.notTried();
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
  if (!user || !passwordOk) throw ApiError(401, messages::badCredentials());
  if (!user->active) {
    attempts.succeeded(false);
    throw ApiError(403, QStringLiteral("تم إيقاف هذا الحساب. تواصل مع مدير الورشة."));
  }
  if (branch) {
    try {
      requireBranchAllowed(db, *user, *branch);
    } catch (const ApiError&) {
      attempts.succeeded(false);
      throw;
    }
  }
  attempts.succeeded();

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
  const ApiError expired(401, QStringLiteral("انتهت صلاحية طلب التحقق. أعد تسجيل الدخول."));
  const auto challenge = mfa::findChallenge(db, policy, challengeText);
  if (!challenge) throw expired;
  Attempts attempts(db, policy, addressKey(rawAddress), codeKey(challenge->userId));
  if (!mfa::verify(db, ctx, challenge->userId, code)) {
    mfa::countChallengeAttempt(db, challenge->id);
    throw ApiError(401, QStringLiteral("رمز التحقق غير صحيح."));
  }
  const auto user = accounts::byId(db, challenge->userId);
  if (!user || !user->active) {
    attempts.succeeded(false);
    throw ApiError(403, QStringLiteral("تم إيقاف هذا الحساب. تواصل مع مدير الورشة."));
  }
  try {
    if (challenge->branchId) {
      const auto branch = workshops::byId(db, *challenge->branchId);
      if (!branch) throw expired;
      requireBranchAllowed(db, *user, *branch);
    }
    if (!mfa::consumeChallenge(db, challenge->id)) throw expired;
  } catch (const ApiError&) {
    attempts.succeeded(false);
    throw;
  }
  attempts.succeeded();
  return startSession(db, ctx, user->id, challenge->branchId);
}

Result portalSignIn(db::Db& db, const ServiceContext& ctx, const QString& workshopCode, const QString& plate,
                    const QString& phone, const std::string& rawAddress) {
  requireNoTransaction(db);
  housekeeping::purgeWhenDue(db, ctx.policy);
  const SecurityPolicy& policy = ctx.policy;
  const QString key = QStringLiteral("portal:") + text::slugKey(workshopCode) + u'/' + text::plateKey(plate);
  Attempts attempts(db, policy, addressKey(rawAddress), key);
  const auto match = portal::find(db, workshopCode, plate, phone);
  if (!match) {
    throw ApiError(
        401, QStringLiteral(
                 "تعذر التحقق من البيانات. تأكد من رمز الورشة ورقم اللوحة ورقم الهاتف المسجل لدى الورشة."));
  }
  const auto branch = workshops::byId(db, match->branchId);
  if (!branch) throw ApiError(401, messages::badCredentials());
  if (auto reason = workshops::closedReason(db, *branch)) {
    attempts.succeeded(false);
    throw ApiError(403, *reason);
  }
  attempts.succeeded();
  Result r;
  db.transact([&] {
    const IssuedSession issued =
        Sessions::issuePortal(db, policy, match->branchId, match->customerId, match->carId);
    r.token = issued.token;
    r.session = Sessions::resolve(db, issued.token);
  });
  return r;
}

void confirmPassword(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& password) {
  requireNoTransaction(db);
  const throttle::Count attempt =
      countOrRefuse(db, passwordKey(userId), ctx.policy.accountFailureLimit, ctx.policy);
  const auto user = accounts::byId(db, userId);
  if (!user || !crypto::verifyPassword(user->passwordHash, password)) {
    throw ApiError::invalidField(QStringLiteral("password"),
                                 QStringLiteral("كلمة المرور الحالية غير صحيحة."));
  }
  throttle::clear(db, attempt.key);
}

void countCodeAttempt(db::Db& db, const ServiceContext& ctx, qint64 userId) {
  countOrRefuse(db, codeKey(userId), ctx.policy.accountFailureLimit, ctx.policy);
}

void clearCodeAttempts(db::Db& db, qint64 userId) {
  throttle::clear(db, codeKey(userId));
}

}  // namespace kivo::service::signin
