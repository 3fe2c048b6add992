// Risky sign-ins and repeated failures over HTTP on each database engine: the browser check page and
// its ticket, and throttling with Retry-After, also across service processes sharing a database.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>
#include <string>

#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

TEST(BrowserVerification, RiskySignInNeedsTheBrowserPageFirst) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("theta"));
  const auto c = f.client();
  const QJsonObject right = credentials(QStringLiteral("boss"), w.manager().password, w.slug);
  // Three wrong passwords in a row are what make the next sign-in of this account risky.
  for (int i = 0; i < 3; ++i)
    expectFailure(c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug)), 401);

  // Even the right password now needs the browser check.
  const ApiReply risky = c.post("/login", right);
  // 428 is returned even though the password is right, carrying a ticket, a poll secret and the
  // page URL.
  expectFailure(risky, 428);
  const QJsonObject data = risky.data();
  EXPECT_TRUE(data.value(QStringLiteral("verification_required")).toBool());
  const QJsonObject v = data.value(QStringLiteral("verification")).toObject();
  const QString ticket = v.value(QStringLiteral("ticket")).toString();
  const QString pollSecret = v.value(QStringLiteral("poll_secret")).toString();
  // Registered so later checks can look for them in the log and the database.
  f.secrets() << ticket << pollSecret;
  const QUrl url(v.value(QStringLiteral("url")).toString());
  // The page URL must point at this very service process over plain http on the loopback address,
  // with no credentials in it.
  EXPECT_EQ(url.scheme(), QStringLiteral("http"));
  EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(url.port(), f.process().port());
  EXPECT_TRUE(url.userInfo().isEmpty());
  const QJsonObject poll{{QStringLiteral("ticket"), ticket}, {QStringLiteral("poll_secret"), pollSecret}};

  // The status is polled with the ticket and its secret; before the page is used, it reports not
  // verified.
  EXPECT_FALSE(c.post("/login/challenge/status", poll).data().value(QStringLiteral("verified")).toBool());
  // A wrong poll secret is answered as if the ticket did not exist.
  expectFailure(c.post("/login/challenge/status", {{QStringLiteral("ticket"), ticket},
                                                   {QStringLiteral("poll_secret"), QStringLiteral("guess")}}),
                404);
  // Presenting the unverified ticket does not pass.
  QJsonObject withTicket = right;
  withTicket.insert(QStringLiteral("verification"), poll);
  expectFailure(c.post("/login", withTicket), 428);

  // The page: Arabic, right to left, a form whose token must come back.
  const std::string path = url.path().toStdString();
  // The page path is used as it stands, because raw() does not add the API entry point.
  const ApiReply page = c.raw("GET", path, "");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("dir=\"rtl\""), std::string::npos);
  EXPECT_FALSE(page.header("Content-Security-Policy").empty());
  // The page carries a hexadecimal form token that has to be posted back.
  static const QRegularExpression formToken(QStringLiteral("name=\"form_token\" value=\"([0-9a-f]+)\""));
  const auto match = formToken.match(QString::fromStdString(page.body));
  ASSERT_TRUE(match.hasMatch());
  const std::multimap<std::string, std::string> form{{"Content-Type", "application/x-www-form-urlencoded"}};
  // A form token that the page did not issue is refused with 403.
  EXPECT_EQ(c.raw("POST", path, "form_token=forged", form).status, 403);
  std::multimap<std::string, std::string> crossSite = form;
  crossSite.emplace("Origin", "https://evil.example");
  // The right token sent with an Origin from another site is still refused with 403.
  EXPECT_EQ(c.raw("POST", path, "form_token=" + match.captured(1).toStdString(), crossSite).status, 403);
  // Neither refused post has verified the ticket.
  EXPECT_FALSE(c.post("/login/challenge/status", poll).data().value(QStringLiteral("verified")).toBool());
  // Only the issued token, posted without a foreign Origin, verifies the ticket.
  EXPECT_EQ(c.raw("POST", path, "form_token=" + match.captured(1).toStdString(), form).status, 200);
  EXPECT_TRUE(c.post("/login/challenge/status", poll).data().value(QStringLiteral("verified")).toBool());

  // The ticket belongs to this account only.
  const QJsonObject other =
      credentials(QStringLiteral("accountant"), w.staff.at(kAccountant).password, w.slug);
  QJsonObject otherWithTicket = other;
  otherWithTicket.insert(QStringLiteral("verification"), poll);
  EXPECT_EQ(c.post("/login", otherWithTicket).status, 200);  // not risky: the ticket is not even looked at

  const ApiReply signedIn = c.post("/login", withTicket);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  f.secrets() << signedIn.data().value(QStringLiteral("token")).toString();
  // Single use: the failures were cleared, so the same ticket is simply not needed again; make the
  // account risky again and the old ticket does not pass.
  for (int i = 0; i < 3; ++i)
    c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug));
  // Three new failures make the account risky again, and the ticket already used no longer passes.
  expectFailure(c.post("/login", withTicket), 428);
  // The used ticket's page is gone as well.
  EXPECT_EQ(c.raw("GET", path, "").status, 404);
}

TEST(Throttling, RepeatedFailuresAnswer429WithRetryAfter) {
  ServiceProcess::Options options;
  // With this option the attempts below end in the 429 of the throttle rather than the 428 of the
  // browser check.
  options.extraArgs = {QStringLiteral("--verify-after-failures"), QStringLiteral("0")};
  ServiceFixture f(options);
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("iota"));
  const auto customer = f.createCustomer(w, w.id, QStringLiteral("445566"), QStringLiteral("0944777888"));
  const auto c = f.client();

  // Five wrong passwords reach the limit, so even the right password on the sixth attempt is
  // refused.
  for (int i = 0; i < 5; ++i) {
    expectFailure(c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug)), 401);
  }
  const ApiReply blocked =
      c.post("/login", credentials(QStringLiteral("boss"), w.manager().password, w.slug));
  expectFailure(blocked, 429);
  const int retryAfter = std::stoi(blocked.header("Retry-After"));
  EXPECT_GE(retryAfter, 1);
  // Retry-After is in seconds, between 1 and 15 minutes (900).
  EXPECT_LE(retryAfter, 15 * 60);
  // The body repeats the same number as the header.
  EXPECT_EQ(blocked.data().value(QStringLiteral("retry_after")).toInt(), retryAfter);
  // Other accounts are not locked by it.
  EXPECT_FALSE(f.signIn(w, kEmployee).isEmpty());

  // The customer portal is throttled per workshop code and plate.
  const QJsonObject wrongPhone{{QStringLiteral("workshop_code"), w.slug},
                               {QStringLiteral("plate_number"), customer.plate},
                               {QStringLiteral("phone"), QStringLiteral("0999999999")}};
  // Five wrong phone numbers for this workshop code and plate lock the portal sign-in, so the
  // right phone is refused next.
  for (int i = 0; i < 5; ++i) expectFailure(c.post("/portal/login", wrongPhone), 401);
  QJsonObject rightPhone = wrongPhone;
  rightPhone.insert(QStringLiteral("phone"), customer.phone);
  const ApiReply portal = c.post("/portal/login", rightPhone);
  expectFailure(portal, 429);
  EXPECT_FALSE(portal.header("Retry-After").empty());
}

TEST(Throttling, HoldsAcrossServiceProcessesSharingADatabase) {
  ServiceProcess::Options options;
  options.extraArgs = {QStringLiteral("--verify-after-failures"), QStringLiteral("0")};
  ServiceFixture f(options);
  START_SERVICE(f);
  ServiceProcess::Options secondOptions = options;
  // The second process is pointed at the first one's database, so both share the stored failures.
  secondOptions.extraArgs << QStringLiteral("--database") << f.process().databaseUrl();
  ServiceProcess second(secondOptions);
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  const auto w = f.createWorkshop(QStringLiteral("kappa"));
  const kivo::test::ApiClient one = f.client();
  const kivo::test::ApiClient two(second.host(), second.port());

  for (int i = 0; i < 5; ++i) {
    // The failures alternate between the processes: three go to the first and two to the second,
    // so neither sees five on its own, and only the shared count of five triggers the throttle on
    // both.
    const auto& client = i % 2 == 0 ? one : two;
    expectFailure(client.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("bad"), w.slug)),
                  401);
  }
  expectFailure(one.post("/login", credentials(QStringLiteral("boss"), w.manager().password, w.slug)), 429);
  expectFailure(two.post("/login", credentials(QStringLiteral("boss"), w.manager().password, w.slug)), 429);
}

}  // namespace
