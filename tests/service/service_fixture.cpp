/*
 * Implements the test helpers declared in the header. ApiClient sends each request with a fresh
 * cpp-httplib client under the /api/index.php entry point and turns the result into an ApiReply;
 * the reply's envelope is filled only when the body is a JSON object. A ServiceFixture must be
 * started first: start() initialises libsodium, launches the service process and then opens that
 * process's own database directly. db(), createWorkshop() and createCustomer() use that database
 * to seed rows without HTTP, while signIn() and setupOperator() go through HTTP. Every password
 * and token these helpers create or receive is added to secrets_.
 */
#include "service_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <liboath/oath.h>

#include <QDate>
#include <QJsonDocument>
#include <csignal>
#include <cstdlib>

#include "core/crypto.h"
#include "domain/accounts.h"
#include "domain/customers.h"
#include "domain/job_access.h"
#include "domain/scope.h"
#include "domain/workshops.h"

namespace kivo::test {
namespace {

// An empty httplib result, such as a refused connection or a timeout, leaves status at 0 and every
// field empty. A body that is not a JSON object leaves envelope empty, so data(), message() and
// success() then read as empty or false.
ApiReply toReply(const httplib::Result& res) {
  ApiReply r;
  if (!res) return r;
  r.status = res->status;
  r.body = res->body;
  // Copying into a plain std::multimap makes header lookups case-sensitive, so ApiReply::header
  // must be called with the exact spelling the service sends.
  r.headers = std::multimap<std::string, std::string>(res->headers.begin(), res->headers.end());
  const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(res->body));
  if (doc.isObject()) r.envelope = doc.object();
  return r;
}

httplib::Headers authHeaders(const QString& token) {
  httplib::Headers h;
  // With an empty token no Authorization header is sent, which is how the anonymous calls such as
  // /login are made.
  if (!token.isEmpty()) h.emplace("Authorization", "Bearer " + token.toStdString());
  return h;
}

std::string entry(const std::string& route) {
  // Every route of get/post/put/del is placed under the PHP-style entry point, for example
  // "/login" becomes "/api/index.php/login"; raw() skips this step.
  return "/api/index.php" + route;
}

std::string jsonBytes(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string ApiReply::header(const std::string& name) const {
  auto it = headers.find(name);
  // An absent header gives an empty string rather than an error, so callers can test it with
  // empty().
  return it == headers.end() ? std::string() : it->second;
}

ApiReply ApiClient::get(const std::string& route, const QString& token) const {
  // A new client per call means no connection is reused between requests; the 60-second read
  // timeout bounds each one.
  httplib::Client c(host_, port_);
  c.set_read_timeout(60, 0);
  return toReply(c.Get(entry(route), authHeaders(token)));
}

ApiReply ApiClient::post(const std::string& route, const QJsonObject& body, const QString& token) const {
  httplib::Client c(host_, port_);
  c.set_read_timeout(60, 0);
  return toReply(c.Post(entry(route), authHeaders(token), jsonBytes(body), "application/json"));
}

ApiReply ApiClient::put(const std::string& route, const QJsonObject& body, const QString& token) const {
  httplib::Client c(host_, port_);
  c.set_read_timeout(60, 0);
  return toReply(c.Put(entry(route), authHeaders(token), jsonBytes(body), "application/json"));
}

ApiReply ApiClient::del(const std::string& route, const QString& token) const {
  httplib::Client c(host_, port_);
  c.set_read_timeout(60, 0);
  return toReply(c.Delete(entry(route), authHeaders(token)));
}

ApiReply ApiClient::raw(const std::string& method, const std::string& path, const std::string& body,
                        const std::multimap<std::string, std::string>& headers) const {
  httplib::Client c(host_, port_);
  c.set_read_timeout(60, 0);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.body = body;
  for (const auto& [k, v] : headers) req.headers.emplace(k, v);
  // A JSON content type is added only when there is a body and the caller gave none, so the form
  // posts of the verification page keep their form-urlencoded type.
  if (!body.empty() && !req.has_header("Content-Type"))
    req.headers.emplace("Content-Type", "application/json");
  return toReply(c.send(req));
}

ServiceFixture::ServiceFixture(ServiceProcess::Options options) : process_(std::move(options)) {}

ServiceFixture::~ServiceFixture() {
  // The connection that db() handed out through local() is given back before the Database object
  // itself is destroyed.
  if (database_) database_->releaseLocal();
  database_.reset();
}

bool ServiceFixture::start() {
  std::signal(SIGPIPE, SIG_IGN);  // the service may close a connection while a large body is still sent
  // libsodium must be ready before crypto::randomText is used by the seeding helpers.
  if (!service::crypto::init()) {
    error_ = QStringLiteral("libsodium did not start");
    return false;
  }
  if (!process_.start()) {
    error_ = process_.error();
    return false;
  }
  QString why;
  // The database can only be opened after the process has started, because its URL comes from the
  // running process.
  database_ = service::db::Database::open(process_.databaseUrl().toStdString(), &why);
  if (!database_) {
    error_ = why;
    return false;
  }
  return true;
}

// Requires a successful start(): database_ is set only there.
db::Db& ServiceFixture::db() {
  return database_->local();
}

SeededWorkshop ServiceFixture::createWorkshop(const QString& slug, const QString& currency) {
  using namespace kivo::service;
  SeededWorkshop w;
  w.slug = slug;
  workshops::NewWorkshop nw;
  nw.name = QStringLiteral("ورشة ") + slug;
  nw.slug = slug;
  nw.currency = currency;
  const QDate today = QDate::currentDate();
  // The window runs from ten days ago to three hundred days ahead, so the workshop's effective
  // subscription is active today and does not block changes.
  nw.subscriptionStartsAt = today.addDays(-10).toString(Qt::ISODate);
  nw.subscriptionEndsAt = today.addDays(300).toString(Qt::ISODate);
  nw.adminName = QStringLiteral("مدير ") + slug;
  // Every seeded workshop's manager signs in as "boss", which the tests rely on when they build
  // credentials by hand.
  nw.adminUsername = QStringLiteral("boss");
  nw.adminPassword = crypto::randomText(14);
  const auto created = workshops::create(db(), SystemAccess::platform(), nw);
  w.id = created.workshopId;
  w.staff[jobs::kManager] = {nw.adminUsername, nw.adminPassword, jobs::kManager, created.managerId};
  secrets_ << nw.adminPassword;
  // Together with the manager, this gives the map one account for each of these four job
  // constants.
  const std::pair<QString, QString> others[] = {{jobs::kAccountant, QStringLiteral("accountant")},
                                                {jobs::kTechnician, QStringLiteral("technician")},
                                                {jobs::kEmployee, QStringLiteral("frontdesk")}};
  for (const auto& [job, username] : others) {
    const QString password = crypto::randomText(14);
    const qint64 id = accounts::createStaffUser(db(), w.id, {username, username, password, job, w.id});
    w.staff[job] = {username, password, job, id};
    secrets_ << password;
  }
  return w;
}

SeededCustomer ServiceFixture::createCustomer(const SeededWorkshop& w, qint64 branchId, const QString& plate,
                                              const QString& phone) {
  using namespace kivo::service;
  // The customer is created with the rights of the workshop's manager in the given branch.
  const TenantScope scope = SystemAccess::tenant(w.id, branchId, w.manager().id, jobs::kManager);
  SeededCustomer c;
  c.customerId = customers::create(db(), scope, {QStringLiteral("عميل ") + plate, phone, {}, {}});
  c.carId = customers::createCar(db(), scope,
                                 {c.customerId,
                                  plate,
                                  QStringLiteral("كيا"),
                                  QStringLiteral("ريو"),
                                  QStringLiteral("2019"),
                                  {},
                                  {},
                                  {}});
  c.plate = plate;
  c.phone = phone;
  return c;
}

QString ServiceFixture::signIn(const QString& username, const QString& password,
                               const QString& workshopSlug) {
  QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
  // The operator signs in without a workshop code, so the key is omitted rather than sent empty.
  if (!workshopSlug.isEmpty()) body.insert(QStringLiteral("workshop_slug"), workshopSlug);
  const ApiReply r = client().post("/login", body);
  // Any failure, including no reply at all, yields an empty token, because data() of a refused or
  // missing reply has no "token".
  const QString token = r.data().value(QStringLiteral("token")).toString();
  if (!token.isEmpty()) secrets_ << token;
  return token;
}

QString ServiceFixture::signIn(const SeededWorkshop& w, const QString& job) {
  const StaffAccount& a = w.staff.at(job);
  return signIn(a.username, a.password, w.slug);
}

QString ServiceFixture::setupOperator(const QString& username) {
  const QString password = service::crypto::randomText(16);
  // The reply is not checked, so the generated password is returned and recorded even if setup was
  // refused.
  client().post("/setup", {{QStringLiteral("name"), QStringLiteral("مدير المنصة")},
                           {QStringLiteral("username"), username},
                           {QStringLiteral("password"), password}});
  secrets_ << password;
  return password;
}

QString totpCode(const QString& base32Secret, qint64 unixTime) {
  const QByteArray in = base32Secret.toLatin1();
  char* secret = nullptr;
  size_t length = 0;
  // An invalid base32 secret gives an empty code instead of a number.
  if (oath_base32_decode(in.constData(), static_cast<size_t>(in.size()), &secret, &length) != OATH_OK)
    return {};
  char otp[16] = {};
  // liboath arguments: a 30-second time step, a start offset of 0 and 6 digits; the decoded secret
  // was allocated by liboath and is freed right after.
  const int rc = oath_totp_generate(secret, length, static_cast<time_t>(unixTime), 30, 0, 6, otp);
  std::free(secret);
  return rc == OATH_OK ? QString::fromLatin1(otp) : QString();
}

bool hasArabic(const QString& text) {
  for (const QChar c : text) {
    // The range 0x0600 to 0x06FF is the Unicode Arabic block, so a message counts as Arabic as
    // soon as one character falls inside it.
    if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) return true;
  }
  return false;
}

void expectRefused(const ApiReply& r, int status, const char* field) {
  EXPECT_EQ(r.status, status) << r.body;
  // These are EXPECT checks, so one wrong part is reported and the remaining parts are still
  // checked.
  EXPECT_FALSE(r.success()) << r.body;
  EXPECT_TRUE(hasArabic(r.message())) << r.body;
  if (field) {
    EXPECT_EQ(r.data().value(QStringLiteral("field")).toString(), QString::fromLatin1(field)) << r.body;
  }
}

QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value) {
  // The default QJsonValue() is Null, not Undefined: with(o, "phone", QJsonValue()) sends "phone":
  // null, while QJsonValue(QJsonValue::Undefined) drops the key.
  if (value.isUndefined()) {
    o.remove(key);
  } else {
    o.insert(key, value);
  }
  return o;
}

}  // namespace kivo::test
