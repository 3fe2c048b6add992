/*
 * Manages TOTP two-factor sign-in and the login challenges that sit between password and code.
 * enroll() creates a secret sealed with ctx.mfaKey and stores it disabled. enable() turns it on
 * only after accepting a first code; from then on verify() accepts either a TOTP step not used
 * before or an unused recovery code. Paths that need the key throw or return false when ctx.mfaKey
 * is absent, and opened secrets are wiped with sodium_memzero after use. Challenges are stored by
 * SHA-256 hash with an expiry and an attempt count.
 */
#include "domain/mfa.h"

#include <liboath/oath.h>
#include <sodium.h>

#include <QUrl>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/crypto.h"

namespace kivo::service::mfa {
namespace {

constexpr int kRecoveryCodeCount = 10;
constexpr unsigned kStepSeconds = 30;

// Removes spaces and hyphens and lowercases, so "AB12c-D34eF" and "ab12cd34ef" give the same
// 10-character text.
QString normalizeCode(const QString& code) {
  QString out;
  for (const QChar c : code) {
    if (c.isSpace() || c == u'-') continue;
    out.append(c.toLower());
  }
  return out;
}

// The user id is part of the hashed text, so the same code held by two users hashes differently.
QString recoveryHash(const crypto::SecretKey& key, qint64 userId, const QString& normalized) {
  return key.keyedHash(QStringLiteral("recovery:%1:").arg(userId) + normalized);
}

QStringList storeNewRecoveryCodes(db::Db& db, const crypto::SecretKey& key, qint64 userId) {
  QStringList codes;
  const QString now = clock::nowMoment();
  // Issuing a set first deletes the user's old codes, used or not, so only the newest ten remain.
  db.exec(QStringLiteral("DELETE FROM mfa_recovery_codes WHERE user_id = ?"), {userId});
  for (int i = 0; i < kRecoveryCodeCount; ++i) {
    const QString raw = crypto::randomText(10);
    // The user sees the code split 5-5 by a hyphen; the hash is taken over the raw ten characters,
    // without it.
    codes << raw.left(5) + u'-' + raw.mid(5);
    db.insert(
        QStringLiteral("INSERT INTO mfa_recovery_codes (user_id, code_hash, created_at) VALUES (?, ?, ?)"),
        {userId, recoveryHash(key, userId, raw), now});
  }
  return codes;
}

struct StoredSecret {
  QByteArray secret;
  bool enabled = false;
  qint64 lastStep = 0;
};

std::optional<StoredSecret> loadSecret(db::Db& db, const ServiceContext& ctx, qint64 userId) {
  // A missing key, a missing row, and a sealed secret the key cannot open all read as no secret.
  if (!ctx.mfaKey) return std::nullopt;
  const auto row = db.selectOne(
      QStringLiteral("SELECT sealed_secret, enabled, last_step FROM mfa_secrets WHERE user_id = ?"),
      {userId});
  if (!row) return std::nullopt;
  auto secret = ctx.mfaKey->open(row->text(QStringLiteral("sealed_secret")));
  if (!secret) return std::nullopt;
  return StoredSecret{*secret, row->flag(QStringLiteral("enabled")),
                      row->integer(QStringLiteral("last_step"))};
}

// Accepts a 6-digit code within one step of now whose step was not used before, and records the step.
bool acceptTotp(db::Db& db, qint64 userId, StoredSecret& stored, const QString& code) {
  // Only six ASCII digits reach the library.
  if (code.size() != 6) return false;
  for (const QChar c : code) {
    if (c < u'0' || c > u'9') return false;
  }
  int position = 0;
  uint64_t counter = 0;
  const QByteArray otp = code.toLatin1();
  // Offset 0 with window 1 also tries the steps just before and just after now; counter receives
  // the step that matched, which becomes last_step.
  const int rc = oath_totp_validate3(stored.secret.constData(), static_cast<size_t>(stored.secret.size()),
                                     static_cast<time_t>(clock::nowSeconds()), kStepSeconds, 0, 1, &position,
                                     &counter, otp.constData());
  if (rc < 0) return false;
  const auto step = static_cast<qint64>(counter);
  // Each step is accepted once: with last_step at 100, a code matching step 100 or 99 is refused
  // even while still inside the window.
  if (step <= stored.lastStep) return false;
  qint64 changed = 0;
  db.transact([&] {
    changed =
        db.exec(QStringLiteral("UPDATE mfa_secrets SET last_step = ? WHERE user_id = ? AND last_step < ?"),
                {step, userId, step});
  });
  if (changed != 1) return false;  // the same step was just used by a concurrent request
  stored.lastStep = step;
  return true;
}

bool acceptRecoveryCode(db::Db& db, const crypto::SecretKey& key, qint64 userId, const QString& code) {
  const QString normalized = normalizeCode(code);
  // Only a 10-character result can match, so a 6-digit TOTP that failed falls through here without
  // a query.
  if (normalized.size() != 10) return false;
  qint64 changed = 0;
  db.transact([&] {
    // The guarded UPDATE both checks the code and spends it in one statement.
    changed = db.exec(
        QStringLiteral("UPDATE mfa_recovery_codes SET used_at = ? WHERE user_id = ? AND code_hash = ? "
                       "AND used_at IS NULL"),
        {clock::nowMoment(), userId, recoveryHash(key, userId, normalized)});
  });
  return changed == 1;
}

ApiError unavailable() {
  return ApiError(409, QStringLiteral("التفعيل غير متاح حتى يجهّز مدير النظام حماية المفاتيح."));
}

}  // namespace

Status status(db::Db& db, const ServiceContext& ctx, qint64 userId) {
  Status s;
  s.enrollmentAvailable = ctx.mfaKey.has_value();
  // Recovery codes are counted only for an enabled user.
  s.enabled = isEnabled(db, userId);
  if (s.enabled) {
    const auto row = db.selectOne(
        QStringLiteral("SELECT COUNT(*) AS n FROM mfa_recovery_codes WHERE user_id = ? AND used_at IS NULL"),
        {userId});
    s.recoveryCodesRemaining = row ? static_cast<int>(row->integer(QStringLiteral("n"))) : 0;
  }
  return s;
}

bool isEnabled(db::Db& db, qint64 userId) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT enabled FROM mfa_secrets WHERE user_id = ?"), {userId});
  return row && row->flag(QStringLiteral("enabled"));
}

Enrollment enroll(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& accountLabel) {
  if (!ctx.mfaKey) throw unavailable();
  if (isEnabled(db, userId)) throw ApiError(409, QStringLiteral("المصادقة الثنائية مفعلة بالفعل."));
  // The 20 random bytes are returned once as base32 for the authenticator and stored only sealed;
  // the raw copy is wiped right after sealing.
  QByteArray secret = crypto::randomBytes(20);
  Enrollment e;
  e.secret = crypto::base32(secret);
  const QString sealed = ctx.mfaKey->seal(secret);
  sodium_memzero(secret.data(), static_cast<size_t>(secret.size()));
  const QString issuer = QStringLiteral("Kivo Auto");
  e.provisioningUri =
      QStringLiteral("otpauth://totp/%1:%2?secret=%3&issuer=%4&algorithm=SHA1&digits=6&period=30")
          .arg(QString::fromLatin1(QUrl::toPercentEncoding(issuer)),
               QString::fromLatin1(QUrl::toPercentEncoding(accountLabel)), e.secret,
               QString::fromLatin1(QUrl::toPercentEncoding(issuer)));
  db.transact([&] {
    const QString now = clock::nowMoment();
    // Deleting first replaces a pending enrollment; the enabled check above keeps an active secret
    // from being replaced here.
    db.exec(QStringLiteral("DELETE FROM mfa_secrets WHERE user_id = ?"), {userId});
    db.exec(QStringLiteral("INSERT INTO mfa_secrets (user_id, sealed_secret, enabled, last_step, created_at) "
                           "VALUES (?, ?, 0, 0, ?)"),
            {userId, sealed, now});
  });
  return e;
}

std::optional<QStringList> enable(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& code) {
  if (!ctx.mfaKey) throw unavailable();
  auto stored = loadSecret(db, ctx, userId);
  if (!stored) throw ApiError(409, QStringLiteral("ابدأ بإنشاء رمز الربط أولاً."));
  if (stored->enabled) throw ApiError(409, QStringLiteral("المصادقة الثنائية مفعلة بالفعل."));
  // A correct code records its step even though the secret is still disabled, so the code used to
  // enable cannot be used again at sign-in.
  const bool ok = acceptTotp(db, userId, *stored, code.trimmed());
  sodium_memzero(stored->secret.data(), static_cast<size_t>(stored->secret.size()));
  // A wrong code is not an error: the caller gets no codes and the secret stays disabled.
  if (!ok) return std::nullopt;
  QStringList codes;
  // Enabling and issuing the first recovery codes commit together.
  db.transact([&] {
    db.exec(QStringLiteral("UPDATE mfa_secrets SET enabled = 1, enabled_at = ? WHERE user_id = ?"),
            {clock::nowMoment(), userId});
    codes = storeNewRecoveryCodes(db, *ctx.mfaKey, userId);
  });
  return codes;
}

bool verify(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& code) {
  if (!ctx.mfaKey) return false;
  auto stored = loadSecret(db, ctx, userId);
  if (!stored || !stored->enabled) return false;
  const QString trimmed = code.trimmed();
  // TOTP is tried first; a recovery code is spent only when the TOTP check fails.
  const bool ok =
      acceptTotp(db, userId, *stored, trimmed) || acceptRecoveryCode(db, *ctx.mfaKey, userId, trimmed);
  sodium_memzero(stored->secret.data(), static_cast<size_t>(stored->secret.size()));
  return ok;
}

QStringList replaceRecoveryCodes(db::Db& db, const ServiceContext& ctx, qint64 userId) {
  if (!ctx.mfaKey) throw unavailable();
  QStringList codes;
  db.transact([&] { codes = storeNewRecoveryCodes(db, *ctx.mfaKey, userId); });
  return codes;
}

void disable(db::Db& db, qint64 userId) {
  db.transact([&] {
    db.exec(QStringLiteral("DELETE FROM mfa_recovery_codes WHERE user_id = ?"), {userId});
    db.exec(QStringLiteral("DELETE FROM mfa_secrets WHERE user_id = ?"), {userId});
  });
}

QString createChallenge(db::Db& db, const SecurityPolicy& policy, qint64 userId,
                        std::optional<qint64> branchId) {
  const QString challenge = crypto::randomHex(32);
  const qint64 now = clock::nowSeconds();
  db.transact([&] {
    // Each new challenge also purges challenges that expired more than an hour ago.
    db.exec(QStringLiteral("DELETE FROM login_challenges WHERE expires_at < ?"), {clock::moment(now - 3600)});
    // Only the SHA-256 of the challenge is stored; the plain value is returned once to the caller.
    db.insert(QStringLiteral(
                  "INSERT INTO login_challenges (challenge_hash, user_id, workshop_id, attempts, expires_at, "
                  "created_at) VALUES (?, ?, ?, 0, ?, ?)"),
              {crypto::sha256Hex(challenge), userId, branchId ? QVariant(*branchId) : QVariant(),
               clock::moment(now + policy.challengeLifetimeSeconds), clock::moment(now)});
  });
  return challenge;
}

std::optional<Challenge> findChallenge(db::Db& db, const SecurityPolicy& policy, const QString& challenge) {
  // The length is bounded before hashing; an empty or over-long value finds nothing.
  if (challenge.isEmpty() || challenge.size() > 200) return std::nullopt;
  const auto row =
      db.selectOne(QStringLiteral("SELECT id, user_id, workshop_id, attempts FROM login_challenges WHERE "
                                  "challenge_hash = ? AND consumed_at IS NULL AND expires_at > ?"),
                   {crypto::sha256Hex(challenge), clock::nowMoment()});
  // A challenge that has reached policy.challengeAttempts counts as absent, like an expired or
  // consumed one.
  if (!row || row->integer(QStringLiteral("attempts")) >= policy.challengeAttempts) return std::nullopt;
  Challenge c;
  c.id = row->integer(QStringLiteral("id"));
  c.userId = row->integer(QStringLiteral("user_id"));
  if (!row->isNull(QStringLiteral("workshop_id"))) c.branchId = row->integer(QStringLiteral("workshop_id"));
  return c;
}

void countChallengeAttempt(db::Db& db, qint64 challengeId) {
  db.transact([&] {
    db.exec(QStringLiteral("UPDATE login_challenges SET attempts = attempts + 1 WHERE id = ?"),
            {challengeId});
  });
}

bool consumeChallenge(db::Db& db, qint64 challengeId) {
  qint64 changed = 0;
  db.transact([&] {
    changed = db.exec(
        QStringLiteral("UPDATE login_challenges SET consumed_at = ? WHERE id = ? AND consumed_at IS NULL"),
        {clock::nowMoment(), challengeId});
  });
  // True only for the request that consumes the challenge first.
  return changed == 1;
}

bool anySecrets(db::Db& db) {
  return db.selectOne(QStringLiteral("SELECT user_id FROM mfa_secrets LIMIT 1")).has_value();
}

bool keyOpensSecrets(db::Db& db, const crypto::SecretKey& key) {
  const auto row = db.selectOne(QStringLiteral("SELECT sealed_secret FROM mfa_secrets LIMIT 1"));
  // With no stored secret any key passes; otherwise the key must open one stored secret, and the
  // opened plaintext is wiped at once.
  if (!row) return true;
  auto secret = key.open(row->text(QStringLiteral("sealed_secret")));
  if (!secret) return false;
  sodium_memzero(secret->data(), static_cast<size_t>(secret->size()));
  return true;
}

}  // namespace kivo::service::mfa
