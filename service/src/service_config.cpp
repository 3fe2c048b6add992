#include "service_config.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kivo::service {
namespace {

struct OptionSpec {
  const char* flag;
  const char* env;
  bool takesValue;
  const char* help;
};

constexpr OptionSpec kOptions[] = {
    {"--listen", "KIVO_LISTEN", true,
     "HOST:PORT to listen on (default 127.0.0.1:8080; port 0 picks a free one)"},
    {"--database", "KIVO_DATABASE", true,
     "sqlite:///path/kivo.db or postgresql://user:password@host:port/dbname (default: SQLite in the user's "
     "data directory)"},
    {"--tls-cert", "KIVO_TLS_CERT", true, "certificate file (PEM); HTTPS when given with --tls-key"},
    {"--tls-key", "KIVO_TLS_KEY", true, "private key file (PEM)"},
    {"--mfa-key-file", "KIVO_MFA_KEY_FILE", true,
     "file holding the key that seals multi-factor secrets (64 hexadecimal characters)"},
    {"--threads", "KIVO_THREADS", true,
     "worker threads, each serving one open connection at a time (default 64); each opens its own database "
     "connection when it first needs one"},
    {"--db-connections", "KIVO_DB_CONNECTIONS", true,
     "database connections open at once (default 32, 1..500); a request waits up to 5 s for a free one, "
     "then answers 503; with PostgreSQL, this times the service processes must stay below the server's "
     "max_connections"},
    {"--session-cache-ms", "KIVO_SESSION_CACHE_MS", true,
     "how long a resolved session may serve reads without reading it again, in milliseconds (0..5000); "
     "writes always read it; writes made by this process end it at once, those of other processes "
     "sharing the database within this time (default 1000; 0 turns the cache off)"},
    {"--verify-after-failures", "KIVO_VERIFY_AFTER_FAILURES", true,
     "failed sign-ins of an account before the browser check is asked (default 3; 0 never asks)"},
    {"--demo", "KIVO_DEMO", false, "seed demonstration data into an empty database and print its sign-ins"},
    {"--help", nullptr, false, "print this text"},
};

bool parseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool truthy(const std::string& v) {
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Applies one option; returns an error text or empty on success.
std::string apply(ServiceConfig& c, const std::string& flag, const std::string& value) {
  if (flag == "--listen") {
    const auto colon = value.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0 || !parseInt(value.substr(colon + 1), port) || port < 0 ||
        port > 65535) {
      return "--listen expects HOST:PORT, got '" + value + "'";
    }
    c.host = value.substr(0, colon);
    if (c.host.size() > 2 && c.host.front() == '[' && c.host.back() == ']')
      c.host = c.host.substr(1, c.host.size() - 2);
    c.port = port;
  } else if (flag == "--database") {
    if (value.rfind("sqlite://", 0) != 0 && value.rfind("postgresql://", 0) != 0 &&
        value.rfind("postgres://", 0) != 0) {
      return "--database expects a sqlite:// or postgresql:// URL";
    }
    c.databaseUrl = value;
  } else if (flag == "--tls-cert") {
    c.tlsCertFile = value;
  } else if (flag == "--tls-key") {
    c.tlsKeyFile = value;
  } else if (flag == "--mfa-key-file") {
    c.mfaKeyFile = value;
  } else if (flag == "--threads") {
    if (!parseInt(value, c.threads) || c.threads < 1 || c.threads > 256) return "--threads expects 1..256";
  } else if (flag == "--db-connections") {
    if (!parseInt(value, c.dbConnections) || c.dbConnections < 1 || c.dbConnections > 500) {
      return "--db-connections expects 1..500";
    }
  } else if (flag == "--session-cache-ms") {
    if (!parseInt(value, c.sessionCacheMs) || c.sessionCacheMs < 0 || c.sessionCacheMs > kMaxSessionCacheMs) {
      return "--session-cache-ms expects 0.." + std::to_string(kMaxSessionCacheMs);
    }
  } else if (flag == "--verify-after-failures") {
    if (!parseInt(value, c.verifyAfterFailures) || c.verifyAfterFailures < 0 ||
        c.verifyAfterFailures > 1000) {
      return "--verify-after-failures expects 0..1000";
    }
  } else if (flag == "--demo") {
    c.demo = value.empty() || truthy(value);
  } else if (flag == "--help") {
    c.showHelp = true;
  }
  return {};
}

}  // namespace

std::optional<std::string> processEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string defaultDatabaseUrl() {
  const QString dir =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kivo-auto");
  QDir().mkpath(dir);
  return "sqlite://" + (dir + QStringLiteral("/kivo.db")).toStdString();
}

ConfigResult parseServiceConfig(const std::vector<std::string>& args, const EnvLookup& env) {
  ServiceConfig c;
  // Environment first, so that the command line overrides it.
  for (const auto& o : kOptions) {
    if (o.env == nullptr) continue;
    if (auto v = env(o.env); v && !v->empty()) {
      if (auto err = apply(c, o.flag, *v); !err.empty())
        return {std::nullopt, std::string(o.env) + ": " + err};
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    if (auto eq = flag.find('='); eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    const OptionSpec* spec = nullptr;
    for (const auto& o : kOptions) {
      if (flag == o.flag) spec = &o;
    }
    if (spec == nullptr) return {std::nullopt, "unknown option '" + args[i] + "' (see --help)"};
    if (spec->takesValue && value.empty()) {
      if (i + 1 >= args.size()) return {std::nullopt, flag + " needs a value"};
      value = args[++i];
    }
    if (auto err = apply(c, flag, value); !err.empty()) return {std::nullopt, err};
  }
  if (c.tlsCertFile.empty() != c.tlsKeyFile.empty()) {
    return {std::nullopt, "--tls-cert and --tls-key go together"};
  }
  if (c.databaseUrl.empty()) c.databaseUrl = defaultDatabaseUrl();
  return {c, {}};
}

std::string serviceHelpText() {
  std::string out = "Usage: kivo-service [options]\n\nThe Kivo Auto workshop service.\n\nOptions:\n";
  for (const auto& o : kOptions) {
    std::string left = std::string("  ") + o.flag + (o.takesValue ? " VALUE" : "");
    left.resize(std::max<size_t>(left.size() + 2, 34), ' ');
    out += left + o.help;
    if (o.env != nullptr) out += std::string(" [") + o.env + "]";
    out += "\n";
  }
  return out;
}

}  // namespace kivo::service
