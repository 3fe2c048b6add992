// What every request can reach besides its own input: the database, the key for multi-factor secrets
// and the sign-in security policy. Built once at start; read-only afterwards.
#pragma once

#include <optional>

#include "core/crypto.h"
#include "db/database.h"

namespace kivo::service {

struct SecurityPolicy {
  int verifyAfterFailures = 3;   // account failures in the window before a browser check; 0 = never
  int accountFailureLimit = 5;   // failed sign-ins per account (and per user for codes) in the window
  int addressFailureLimit = 20;  // failed sign-ins per network address in the window
  int windowSeconds = 15 * 60;
  int sessionLifetimeSeconds = 30 * 24 * 3600;
  int ticketLifetimeSeconds = 10 * 60;
  int challengeLifetimeSeconds = 5 * 60;
  int challengeAttempts = 5;
};

class SessionCache;

struct ServiceContext {
  db::Database* database = nullptr;
  SessionCache* sessionCache = nullptr;  // optional: without it every request reads its session
  std::optional<crypto::SecretKey> mfaKey;
  SecurityPolicy policy;
};

}  // namespace kivo::service
