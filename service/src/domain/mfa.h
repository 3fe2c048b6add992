// The second sign-in factor: TOTP (RFC 6238: HMAC-SHA-1, 6 digits, 30-second steps, one step of drift
// either way) with ten one-time recovery codes, and the challenges that carry a sign-in from the
// password step to the code step.
//
// Contract:
// - Secrets are sealed with the service's key before they are stored; without a key nothing can be
//   enrolled (ApiError 409) and enrolmentAvailable is false.
// - A TOTP step is accepted once per user (a code seen again is refused); a recovery code once.
// - Recovery codes are returned only when made; only their keyed hashes are stored.
// - Wrong codes throw nothing here: the functions answer false and the caller counts the failure.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "db/database.h"
#include "domain/context.h"

namespace kivo::service::mfa {

struct Status {
  bool enabled = false;
  bool enrollmentAvailable = false;
  int recoveryCodesRemaining = 0;
};
Status status(db::Db& db, const ServiceContext& ctx, qint64 userId);
bool isEnabled(db::Db& db, qint64 userId);

struct Enrollment {
  QString secret;  // base32, for typing into an authenticator app
  QString provisioningUri;
};
// Starts (or restarts) enrolment with a new secret; 409 when already enabled or without a key.
Enrollment enroll(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& accountLabel);
// Checks `code` against the pending secret and enables the factor; returns the new recovery codes, or
// nullopt when the code is wrong. 409 when there is nothing to enable.
std::optional<QStringList> enable(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& code);
// A TOTP code or an unused recovery code of an enabled factor (a recovery code is used up).
bool verify(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& code);
QStringList replaceRecoveryCodes(db::Db& db, const ServiceContext& ctx, qint64 userId);
void disable(db::Db& db, qint64 userId);

// Sign-in challenges (the `challenge` of a sign-in that needs a code).
QString createChallenge(db::Db& db, const SecurityPolicy& policy, qint64 userId,
                        std::optional<qint64> branchId);
struct Challenge {
  qint64 id = 0;
  qint64 userId = 0;
  std::optional<qint64> branchId;
};
// A live challenge (not expired, not used, attempts left), or nullopt.
std::optional<Challenge> findChallenge(db::Db& db, const SecurityPolicy& policy, const QString& challenge);
void countChallengeAttempt(db::Db& db, qint64 challengeId);
// False when a concurrent request used it first.
bool consumeChallenge(db::Db& db, qint64 challengeId);

// Whether stored secrets exist that would need the key (checked at start).
bool anySecrets(db::Db& db);
// Whether `key` opens the stored secrets (a wrong key file is caught at start).
bool keyOpensSecrets(db::Db& db, const crypto::SecretKey& key);

}  // namespace kivo::service::mfa
