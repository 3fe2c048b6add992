// Settings of one kivo-service process, read from the command line with the environment as fallback.
//
// Contract: parseServiceConfig never exits the process; it returns either a config or the reason why
// the arguments are unusable (in English, for the operator's terminal). Every option has an environment
// variable of the same meaning; the command line wins over the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::service {

inline constexpr int kMaxSessionCacheMs = 5000;

struct ServiceConfig {
  std::string host = "127.0.0.1";
  int port = 8080;          // 0 asks the system for a free port; the chosen one is printed at start
  std::string databaseUrl;  // sqlite:///abs/path.db or postgresql://user@host:port/db
  std::string tlsCertFile;  // HTTPS when both cert and key are given
  std::string tlsKeyFile;
  std::string mfaKeyFile;  // key that seals multi-factor secrets; without it enrolment is unavailable
  // cpp-httplib gives each open keep-alive connection a worker for as long as it stays open: fewer
  // workers than client connections make the others queue.
  int threads = 64;
  // Database connections open at once in this process (a request holds one while it runs): fewer
  // than the workers, so two processes fit PostgreSQL's default max_connections of 100.
  int dbConnections = 32;
  // How long a resolved session may serve reads (0: every request reads its session). Bounded to a
  // few seconds: it is how late a sign-out or block made by another process reaches reads here.
  int sessionCacheMs = 1000;
  int verifyAfterFailures = 3;  // failed sign-ins of an account before a browser check; 0 turns it off
  bool demo = false;            // seed demonstration data into an empty database
  bool showHelp = false;
};

struct ConfigResult {
  std::optional<ServiceConfig> config;
  std::string error;
};

// Parses argv (without the program name) with `env` as the source of KIVO_* fallbacks.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
ConfigResult parseServiceConfig(const std::vector<std::string>& args, const EnvLookup& env);

// The process environment, for parseServiceConfig.
std::optional<std::string> processEnv(const char* name);

std::string serviceHelpText();

// Default database: an SQLite file in the user's data directory (created on demand).
std::string defaultDatabaseUrl();

}  // namespace kivo::service
