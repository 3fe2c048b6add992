// Sign-in of staff, the platform operator and portal customers, with throttling, browser
// verification and the second factor.
//
// Contract:
// - Call outside any transaction: each step commits on its own, so a refusal keeps its failure count
//   and its verification ticket. (logic_error otherwise.)
// - Every attempt is counted (per address, and per account, user or car) before its secret is
//   checked; beyond the limits it is refused with 429 without being checked. A success gives the
//   address its attempt back and clears the account's count; a failure stays counted.
// - Success returns the new session; every refusal throws ApiError: 401 wrong credentials or code,
//   403 a closed workshop or inactive account (only after the password was right), 428 with
//   {"verification_required": true, "verification": {url, ticket, poll_secret}} for a risky sign-in,
//   429 with Retry-After when throttled. Wrong credentials never say which part was wrong.
// - A sign-in that needs a code returns mfaChallenge instead of a session.
#pragma once

#include <QString>
#include <optional>

#include "db/database.h"
#include "domain/context.h"
#include "domain/sessions.h"

namespace kivo::service::signin {

struct Attempt {
  QString username;
  QString password;
  QString workshopSlug;  // empty: the platform operator
  std::optional<QString> ticket;
  std::optional<QString> pollSecret;
  std::string address;   // the client's network address
  QString publicOrigin;  // scheme://host:port for the verification link
};

struct Result {
  QString token;  // empty when a code is needed
  std::optional<Session> session;
  QString mfaChallenge;
};

Result signIn(db::Db& db, const ServiceContext& ctx, const Attempt& attempt);
Result completeMfa(db::Db& db, const ServiceContext& ctx, const QString& challenge, const QString& code,
                   const std::string& address);
Result portalSignIn(db::Db& db, const ServiceContext& ctx, const QString& workshopCode, const QString& plate,
                    const QString& phone, const std::string& address);

// Re-checks the signed-in user's password before a security change (throttled per user, counted
// before the password is checked); throws 422 on a wrong password, 429 when throttled.
void confirmPassword(db::Db& db, const ServiceContext& ctx, qint64 userId, const QString& password);

// Codes typed in the security settings are throttled like sign-in codes (per user): each is counted
// before it is checked (429 beyond the limit); a right code clears the count.
void countCodeAttempt(db::Db& db, const ServiceContext& ctx, qint64 userId);
void clearCodeAttempts(db::Db& db, qint64 userId);

// Where the verification page of a ticket lives.
QString verificationUrl(const QString& publicOrigin, const QString& ticket);

}  // namespace kivo::service::signin
