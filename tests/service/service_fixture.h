// Black-box access to a running kivo-service for tests: a tiny HTTP client that reads the envelope,
// and a fixture that starts the service on a fresh database, seeds workshops through the service's
// own domain functions (the workshop endpoints belong to another resource) and signs in by role.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "service_process.h"

namespace kivo::test {

namespace db = kivo::service::db;

struct ApiReply {
  int status = 0;  // 0: no reply
  QJsonObject envelope;
  std::string body;
  std::multimap<std::string, std::string> headers;

  QJsonObject data() const { return envelope.value(QStringLiteral("data")).toObject(); }
  QJsonArray list() const { return envelope.value(QStringLiteral("data")).toArray(); }
  QString message() const { return envelope.value(QStringLiteral("message")).toString(); }
  bool success() const { return envelope.value(QStringLiteral("success")).toBool(); }
  std::string header(const std::string& name) const;
};

class ApiClient {
 public:
  ApiClient(std::string host, int port) : host_(std::move(host)), port_(port) {}
  ApiReply get(const std::string& route, const QString& token = {}) const;
  ApiReply post(const std::string& route, const QJsonObject& body, const QString& token = {}) const;
  ApiReply put(const std::string& route, const QJsonObject& body, const QString& token = {}) const;
  ApiReply del(const std::string& route, const QString& token = {}) const;
  // Any method, raw body, extra headers; `path` is the whole path (the entry point is not added).
  ApiReply raw(const std::string& method, const std::string& path, const std::string& body,
               const std::multimap<std::string, std::string>& headers = {}) const;

 private:
  std::string host_;
  int port_;
};

struct StaffAccount {
  QString username;
  QString password;
  QString job;
  qint64 id = 0;
};

struct SeededWorkshop {
  qint64 id = 0;
  QString slug;
  std::map<QString, StaffAccount> staff;  // by job word
  StaffAccount manager() const { return staff.at(QStringLiteral("مدير")); }
};

struct SeededCustomer {
  qint64 customerId = 0;
  qint64 carId = 0;
  QString plate;
  QString phone;
};

class ServiceFixture {
 public:
  explicit ServiceFixture(ServiceProcess::Options options = {});
  ~ServiceFixture();

  // Starts the service and opens its database for seeding; false with a reason in error().
  bool start();
  QString error() const { return error_; }
  ServiceProcess& process() { return process_; }
  ApiClient client() const { return ApiClient(process_.host(), process_.port()); }
  db::Db& db();

  // A workshop with one user of each job (random passwords), created like the operator would.
  SeededWorkshop createWorkshop(const QString& slug, const QString& currency = QStringLiteral("syp"));
  SeededCustomer createCustomer(const SeededWorkshop& workshop, qint64 branchId, const QString& plate,
                                const QString& phone);
  // Signs in (staff with a workshop code, or the operator without) and returns the token.
  QString signIn(const QString& username, const QString& password, const QString& workshopSlug = {});
  QString signIn(const SeededWorkshop& w, const QString& job);
  // Creates the platform operator through POST /setup and returns its password.
  QString setupOperator(const QString& username = QStringLiteral("operator"));

  // Every secret the test handled, to look for later in the log and the database.
  QStringList& secrets() { return secrets_; }

 private:
  ServiceProcess process_;
  std::unique_ptr<db::Database> database_;
  QString error_;
  QStringList secrets_;
};

// A TOTP code of a base32 secret for the given moment (liboath, RFC 6238 defaults).
QString totpCode(const QString& base32Secret, qint64 unixTime);

// True when the text holds an Arabic letter (failure messages are Arabic).
bool hasArabic(const QString& text);

// Expects a refusal: the status, success false, an Arabic message and, when given, data.field.
void expectRefused(const ApiReply& r, int status, const char* field = nullptr);

// The object with `key` set to `value`, or removed when `value` is undefined.
QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value);

}  // namespace kivo::test
