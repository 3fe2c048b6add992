// The workshop service's envelope over HTTP, on each database engine: statuses and Arabic messages for
// every refusal, the request log, and secrets never kept in the clear in the log or the database.
#include <gtest/gtest.h>
#include <liboath/oath.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

TEST(Envelope, EveryRefusalHasItsStatusAndAnArabicMessage) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("alpha"));
  const QString tech = f.signIn(w, kTechnician);
  ASSERT_FALSE(tech.isEmpty());
  const auto c = f.client();

  struct Case {
    const char* what;
    ApiReply reply;
    int status;
  };
  // 2 * 1024 * 1024 = 2,097,152 bytes of 'x'. The service must refuse this body with 413 rather
  // than read it.
  const std::string oversized(2 * 1024 * 1024, 'x');
  // The raw requests spell out whole paths, so they can reach paths outside /api/index.php, send
  // bodies that are not JSON objects and add headers such as Transfer-Encoding. The other calls
  // name a route only.
  const Case cases[] = {
      {"unknown route", c.get("/no-such-route"), 404},
      {"outside the entry point", c.raw("GET", "/index.html", ""), 404},
      {"entry point alone", c.raw("GET", "/api/index.php", ""), 404},
      {"wrong method", c.get("/login"), 405},
      {"body is an array", c.raw("POST", "/api/index.php/login", "[1,2]"), 400},
      {"body is not JSON", c.raw("POST", "/api/index.php/login", "username=a"), 400},
      {"missing field", c.post("/login", {{QStringLiteral("password"), QStringLiteral("x")}}), 422},
      {"field of the wrong kind",
       c.post("/login", {{QStringLiteral("username"), QJsonArray{1}},
                         {QStringLiteral("password"), QStringLiteral("x")}}),
       422},
      {"not signed in", c.get("/me"), 401},
      {"unknown token", c.get("/me", QStringLiteral("0123456789abcdef")), 401},
      {"job refuses", c.post("/branches", {{QStringLiteral("name"), QStringLiteral("x")}}, tech), 403},
      {"oversized body", c.raw("POST", "/api/index.php/login", oversized), 413},
      {"chunked body", c.raw("POST", "/api/index.php/login", "{}", {{"Transfer-Encoding", "chunked"}}), 411},
  };
  // SCOPED_TRACE names the case, so a failed expectation inside expectFailure reports which
  // request produced it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectFailure(k.reply, k.status);
  }
  // /login takes only POST, so the 405 reply must say so in its Allow header.
  EXPECT_EQ(cases[3].reply.header("Allow"), "POST");
  // A request without username is refused naming that field twice: in data.field as the key and in
  // the Arabic message as the label a user reads.
  EXPECT_EQ(cases[6].reply.data().value(QStringLiteral("field")).toString(), QStringLiteral("username"));
  EXPECT_TRUE(cases[6].reply.message().contains(QStringLiteral("اسم المستخدم")));

  // The token is read from either header.
  EXPECT_EQ(c.raw("GET", "/api/index.php/me", "", {{"X-Auth-Token", tech.toStdString()}}).status, 200);
  // This call goes through the client's own token handling, not the X-Auth-Token header used
  // above. It also shows that a success envelope carries a message key.
  const ApiReply ok = c.get("/me", tech);
  EXPECT_TRUE(ok.success());
  EXPECT_TRUE(ok.envelope.contains(QStringLiteral("message")));

  // One log line per request, with the route pattern, never the path's own text. The line is written once
  // the reply is out, so the last one may still be on its way.
  const QRegularExpression meLine(QStringLiteral("\\] GET /me 200 [0-9.]+ ms"));
  // The log is polled up to 250 times at 20 ms, about five seconds in all, before the final check
  // decides.
  QString log = f.process().log();
  for (int i = 0; i < 250 && !log.contains(meLine); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = f.process().log();
  }
  EXPECT_TRUE(log.contains(meLine));
  EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("\\] GET - 404 [0-9.]+ ms"))));
  EXPECT_FALSE(log.contains(QStringLiteral("no-such-route")));
}

// Looks through every text the database holds and the whole log for the secrets a test used.
void expectNoSecretInClear(ServiceFixture& f) {
  QStringList secrets;
  for (const QString& s : f.secrets()) {
    if (s.size() >= 6) secrets << s;
  }
  ASSERT_FALSE(secrets.isEmpty());
  const QString log = f.process().log();
  auto& db = f.db();
  std::vector<QString> tables;
  // SQLite lists its tables in sqlite_master; the other engine is read through information_schema,
  // limited to the public schema.
  const bool sqlite = db.engine() == kivo::service::db::Engine::Sqlite;
  for (const auto& row :
       db.select(sqlite ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
                        : QStringLiteral("SELECT table_name AS name FROM information_schema.tables "
                                         "WHERE table_schema = 'public'"))) {
    tables.push_back(row.text(QStringLiteral("name")));
  }
  // More than ten tables must be found, so an empty or wrong catalogue query cannot pass the
  // search by having nothing to look in.
  ASSERT_GT(tables.size(), 10u);
  QStringList stored;
  for (const QString& table : tables) {
    // Table names come from the database's own catalogue.
    for (const auto& row : db.select(QStringLiteral("SELECT * FROM ") + table)) {
      const QSqlRecord& record = row.record();
      for (int i = 0; i < record.count(); ++i) stored << record.value(i).toString();
    }
  }
  ASSERT_FALSE(stored.isEmpty());
  const QString all = stored.join(u'\n');
  for (const QString& secret : secrets) {
    // The search ignores case, so an upper-case form of a hex string or a recovery code still
    // counts as found.
    EXPECT_FALSE(log.contains(secret, Qt::CaseInsensitive)) << "in the log: " << secret.toStdString();
    EXPECT_FALSE(all.contains(secret, Qt::CaseInsensitive)) << "in the database: " << secret.toStdString();
  }
}

// Runs every flow that hands out a secret: operator sign-in, second-factor enrolment and enabling,
// a challenge completed by a recovery code, a sign-in held for verification and a portal sign-in.
// Each secret is added to f.secrets() before the final scan.
TEST(Secrets, NoTokenPasswordCodeOrSecretInTheLogOrTheDatabase) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("xi"));
  const auto c = f.client();
  // The operator is set up and signed in, so that account's sign-in also passes through the log
  // and the database that are scanned at the end.
  const QString operatorPassword = f.setupOperator();
  f.signIn(QStringLiteral("operator"), operatorPassword);
  const QString password = w.manager().password;
  QString token = f.signIn(w, kManager);

  const ApiReply enrolled =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QString()}}, token);
  const QString secret = enrolled.data().value(QStringLiteral("secret")).toString();
  ASSERT_FALSE(secret.isEmpty());
  f.secrets() << secret;
  // The secret's bytes as hex, too: neither form may be stored.
  char* raw = nullptr;
  size_t length = 0;
  // oath_base32_decode allocates raw itself. After its bytes are added as hex, raw is released
  // with std::free.
  ASSERT_EQ(
      oath_base32_decode(secret.toLatin1().constData(), static_cast<size_t>(secret.size()), &raw, &length),
      OATH_OK);
  f.secrets() << QString::fromLatin1(QByteArray(raw, static_cast<qsizetype>(length)).toHex());
  std::free(raw);
  const QString code = kivo::test::totpCode(secret, nowSeconds());
  const ApiReply enabled =
      c.post("/security/mfa/enable", {{QStringLiteral("password"), password}, {QStringLiteral("code"), code}},
             token);
  ASSERT_EQ(enabled.status, 200);
  for (const auto& rc : enabled.data().value(QStringLiteral("recovery_codes")).toArray()) {
    // Each recovery code is recorded both as given and with its hyphens removed, so neither stored
    // form goes unnoticed.
    f.secrets() << rc.toString() << rc.toString().remove(u'-');
  }
  // Enabling the factor returns a new session token, and that one is used from here on.
  token = enabled.data().value(QStringLiteral("token")).toString();
  f.secrets() << token;
  const QString challenge = c.post("/login", credentials(QStringLiteral("boss"), password, w.slug))
                                .data()
                                .value(QStringLiteral("challenge"))
                                .toString();
  f.secrets() << challenge;
  // The challenge is completed with a recovery code, the fourth one, so the recovery path's
  // storage and logging are covered too.
  const ApiReply mfa = c.post(
      "/login/mfa", {{QStringLiteral("challenge"), challenge},
                     {QStringLiteral("code"),
                      enabled.data().value(QStringLiteral("recovery_codes")).toArray().at(3).toString()}});
  f.secrets() << mfa.data().value(QStringLiteral("token")).toString();

  // After three wrong passwords, the correct one is expected to come back with a verification
  // object: a ticket, a poll secret and a URL.
  for (int i = 0; i < 3; ++i)
    c.post("/login",
           credentials(QStringLiteral("frontdesk"), QStringLiteral("wrong-") + QString::number(i), w.slug));
  const ApiReply risky =
      c.post("/login", credentials(QStringLiteral("frontdesk"), w.staff.at(kEmployee).password, w.slug));
  const QJsonObject v = risky.data().value(QStringLiteral("verification")).toObject();
  f.secrets() << v.value(QStringLiteral("ticket")).toString()
              << v.value(QStringLiteral("poll_secret")).toString();
  // Only the URL's path is requested from the service, so the ticket in it goes through the
  // request log as well.
  c.raw("GET", QUrl(v.value(QStringLiteral("url")).toString()).path().toStdString(), "");

  const auto customer = f.createCustomer(w, w.id, QStringLiteral("246810"), QStringLiteral("0944246810"));
  f.secrets() << c.post("/portal/login", {{QStringLiteral("workshop_code"), w.slug},
                                          {QStringLiteral("plate_number"), customer.plate},
                                          {QStringLiteral("phone"), customer.phone}})
                     .data()
                     .value(QStringLiteral("token"))
                     .toString();
  // Everything recorded in f.secrets() so far is checked against the log and every table.
  expectNoSecretInClear(f);
}

}  // namespace
