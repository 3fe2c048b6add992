// ApiClient on the wire, against a scripted local server: what it sends (address, headers, token, body)
// and how it reports replies that a correct service never sends.
#include "core/network/api_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include "async_wait.h"
#include "client_fixture.h"
#include "scripted_server.h"

namespace kivo {
namespace {

using test::await;
using test::ScriptedReply;

// The message for a call that got no usable reply; several tests compare against it.
const QString kUnreachable = QStringLiteral(u"تعذر الاتصال بالخادم");

class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must be listening before the fixture takes its base URL.
    ASSERT_TRUE(server_.start());
    fixture_.start(server_.baseUrl());
  }

  // Returns the ApiException the call threw. If the call succeeded, it records a failure and
  // returns an exception with an empty message, so the caller's checks still run. Other exception
  // types are not caught.
  ApiException failureOf(QCoro::Task<QJsonObject> task) {
    try {
      await(std::move(task));
    } catch (const ApiException& e) {
      return e;
    }
    ADD_FAILURE() << "the call did not fail";
    return ApiException(QString());
  }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
};

TEST_F(ApiClientTest, SendsJsonToThePathBelowTheEntryPoint) {
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":[{"id":1}]})"));
  const QJsonObject envelope = await(fixture_.api()->get(QStringLiteral("/customers")));
  EXPECT_EQ(envelope.value(QStringLiteral("data")).toArray().size(), 1);

  ASSERT_EQ(server_.requests().size(), 1);
  const auto& r = server_.requests().first();
  EXPECT_EQ(r.method, "GET");
  // The path is appended to the entry point from the base URL. Both JSON headers are sent even on
  // a GET, which carries no body.
  EXPECT_EQ(r.target, "/api/index.php/customers");
  EXPECT_EQ(r.header("accept"), "application/json");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(ApiClientTest, QueryValuesAreEscapedAndListsRepeatTheirKey) {
  // QVariantMap keeps its keys sorted, so the query comes out as ids, n, q. The list 1, 2 repeats
  // its key. '+', space, '&' and '=' are percent-encoded, and so are the UTF-8 bytes of the Arabic
  // text.
  QVariantMap query;
  query.insert(QStringLiteral("q"), QStringLiteral(u"a+b &c=d أحمد"));
  query.insert(QStringLiteral("n"), 5);
  query.insert(QStringLiteral("ids"), QVariantList{1, 2});
  await(fixture_.api()->get(QStringLiteral("/reports"), query));
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_EQ(server_.requests().first().target,
            "/api/index.php/reports?ids=1&ids=2&n=5&q=a%2Bb%20%26c%3Dd%20%D8%A3%D8%AD%D9%85%D8%AF");
}

TEST_F(ApiClientTest, BodiesOfEachMethod) {
  auto api = fixture_.api();
  await(api->post(QStringLiteral("/logout")));
  await(api->post(QStringLiteral("/customers"),
                  QJsonObject{{QStringLiteral("name"), QStringLiteral(u"سامر")}}));
  await(api->put(QStringLiteral("/customers/3"),
                 QJsonObject{{QStringLiteral("phone"), QStringLiteral("0999")}}));
  await(api->del(QStringLiteral("/customers/3")));
  const auto& rs = server_.requests();
  ASSERT_EQ(rs.size(), 4);
  EXPECT_EQ(rs[0].method, "POST");
  EXPECT_EQ(rs[0].body, "{}");  // no body given: an empty object
  EXPECT_EQ(QJsonDocument::fromJson(rs[1].body).object().value(QStringLiteral("name")).toString(),
            QStringLiteral(u"سامر"));
  EXPECT_EQ(rs[2].method, "PUT");
  EXPECT_EQ(rs[2].target, "/api/index.php/customers/3");
  // The object is sent in compact form, without spaces.
  EXPECT_EQ(rs[2].body, R"({"phone":"0999"})");
  EXPECT_EQ(rs[3].method, "DELETE");
  // DELETE sends no body at all, unlike the empty POST.
  EXPECT_TRUE(rs[3].body.isEmpty());
}

TEST_F(ApiClientTest, TokenGoesOnlyToNonPublicPathsAndIsReadAtSendTime) {
  auto api = fixture_.api();
  // Saved after the client was built: the next request already carries it.
  await(fixture_.session()->saveSession(QStringLiteral("tok-1"), QJsonObject{{QStringLiteral("id"), 1}}));

  struct Case {
    const char* path;
    bool carriesToken;
  };
  // The login paths and their sub-paths, the portal login and setup are public. Matching ignores
  // case, since "/LOGIN" is public too, while "/portal/session" is not public. A public path gets
  // no token header at all.
  const Case cases[] = {
      {"/me", true},
      {"/customers/5", true},
      {"/logout", true},
      {"/login", false},
      {"/login/mfa", false},
      {"/login/challenge/status", false},
      {"/portal/login", false},
      {"/setup", false},
      {"/LOGIN", false},
      {"/portal/session", true},
  };
  for (const Case& c : cases) {
    server_.clearRequests();
    await(api->post(QString::fromLatin1(c.path)));
    ASSERT_EQ(server_.requests().size(), 1);
    const auto& r = server_.requests().first();
    SCOPED_TRACE(c.path);
    if (c.carriesToken) {
      // The token goes out twice: as a Bearer value and in x-auth-token.
      EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
      EXPECT_EQ(r.header("x-auth-token"), "tok-1");
    } else {
      EXPECT_FALSE(r.hasHeader("authorization"));
      EXPECT_FALSE(r.hasHeader("x-auth-token"));
    }
  }

  // An empty token or none at all: no authorisation header anywhere.
  for (const bool empty : {true, false}) {
    if (empty) {
      await(fixture_.session()->saveSession(QString(), QJsonObject{{QStringLiteral("id"), 1}}));
    } else {
      await(fixture_.session()->clearSession());
    }
    server_.clearRequests();
    await(api->get(QStringLiteral("/me")));
    ASSERT_EQ(server_.requests().size(), 1);
    EXPECT_FALSE(server_.requests().first().hasHeader("authorization"));
    EXPECT_FALSE(server_.requests().first().hasHeader("x-auth-token"));
  }
}

TEST_F(ApiClientTest, RepliesOnTheWire) {
  auto api = fixture_.api();

  // A 200 reply whose body is not JSON still succeeds, and its raw text becomes data as a string.
  server_.reply(ScriptedReply::text(200, R"([{"id":1}])"));
  EXPECT_EQ(await(api->get(QStringLiteral("/x"))).value(QStringLiteral("data")),
            QJsonValue(QStringLiteral(R"([{"id":1}])")));

  // success false with no message fails with the default message and keeps the 200 status.
  server_.reply(ScriptedReply::json(200, R"({"success":false})"));
  ApiException e = failureOf(api->get(QStringLiteral("/x")));
  EXPECT_EQ(e.message(), QStringLiteral(u"فشل الطلب"));
  EXPECT_EQ(e.statusCode(), 200);

  // A Retry-After of 86400 seconds is passed on as retry_after in data, with the rate-limit
  // message. At 86401, data stays null.
  server_.reply({429, {{"Retry-After", "86400"}}, "", false});
  e = failureOf(api->get(QStringLiteral("/x")));
  EXPECT_EQ(e.message(), QStringLiteral(u"محاولات كثيرة. انتظر قليلاً ثم أعد المحاولة."));
  EXPECT_EQ(e.data(), QJsonValue(QJsonObject{{QStringLiteral("retry_after"), 86400}}));

  server_.reply({429, {{"Retry-After", "86401"}}, "", false});
  EXPECT_EQ(failureOf(api->get(QStringLiteral("/x"))).data(), QJsonValue(QJsonValue::Null));

  // A JSON message in a 429 reply replaces the default rate-limit text.
  server_.reply(ScriptedReply::json(429, R"({"success":false,"message":"انتظر"})"));
  EXPECT_EQ(failureOf(api->get(QStringLiteral("/x"))).message(), QStringLiteral(u"انتظر"));

  // A non-JSON 502 reply reads as unreachable but keeps its status.
  server_.reply(ScriptedReply::text(502, "Bad gateway"));
  e = failureOf(api->get(QStringLiteral("/x")));
  EXPECT_EQ(e.message(), kUnreachable);
  EXPECT_EQ(e.statusCode(), 502);
}

TEST_F(ApiClientTest, AReplyCutShortIsNoReply) {
  // The status line arrives, then the connection drops before the promised body: no complete reply, so it
  // must not pass as a success.
  server_.setHandler([](const test::RecordedRequest&) { return ScriptedReply::never(); });
  auto task = fixture_.api()->get(QStringLiteral("/x"));
  // The test waits until the server holds the request, then answers with a status line and headers
  // promising 500 bytes, followed by only six bytes of body.
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 1; }));
  server_.releaseHeld(
      {200, {{"Content-Type", "application/json"}, {"Content-Length", "500"}}, "{\"succ", false});
  ApiException e = failureOf(std::move(task));
  EXPECT_EQ(e.message(), kUnreachable);
  // Although a 200 status line arrived, no status is reported.
  EXPECT_EQ(e.statusCode(), std::nullopt);
}

TEST_F(ApiClientTest, AReplyThatNeverComesIsWaitedForAndAChangeIsNeverSentTwice) {
  // Every request is held without an answer.
  server_.reply(ScriptedReply::never());
  // A short connect time-out must not end a request that was sent and merely awaits its answer.
  HttpClient::Config config;
  config.baseUrl = server_.baseUrl();
  // 100 ms to connect, while the test then waits 400 ms.
  config.connectTimeout = std::chrono::milliseconds(100);
  ApiClient api(HttpClient::create(config));
  const std::function<QCoro::Task<QJsonObject>()> changes[] = {
      [&] {
        return api.post(QStringLiteral("/customer-payments"),
                        QJsonObject{{QStringLiteral("amount"), QStringLiteral("5")}});
      },
      [&] { return api.put(QStringLiteral("/customers/1"), QJsonObject{}); },
  };
  for (const auto& change : changes) {
    // The case index, taken from the lambda's position in the array.
    SCOPED_TRACE(&change - changes);
    server_.clearRequests();
    auto outcome = std::make_shared<std::optional<QString>>();
    auto waiter = [](QCoro::Task<QJsonObject> t,
                     std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
      try {
        co_await std::move(t);
        *out = QStringLiteral("success");
      } catch (const ApiException& e) {
        *out = e.message();
      }
    }(change(), outcome);
    // The connect time-out passes four times over, yet the request is still held and the caller
    // still waiting.
    test::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(server_.heldCount(), 1);
    EXPECT_FALSE(outcome->has_value());

    // The connection closes without an answer: the service may have made the change, so the client
    // reports the failure rather than sending it again.
    server_.dropHeld();
    ASSERT_TRUE(test::spinUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(**outcome, kUnreachable);
    test::spinFor(std::chrono::milliseconds(100));
    // After a further spin there is still only one request, so nothing was sent again.
    EXPECT_EQ(server_.requests().size(), 1);
  }
}

TEST_F(ApiClientTest, ARequestWaitingForAFreeConnectionIsNotTimedOut) {
  // Six slow reads take every connection Qt opens to the host; the payment after them must wait, not
  // fail unsent when the connect time-out passes.
  server_.setHandler([](const test::RecordedRequest& r) {
    return r.method == "GET" ? ScriptedReply::never()
                             : ScriptedReply::json(200, R"({"success":true,"data":{"id":9}})");
  });
  HttpClient::Config config;
  config.baseUrl = server_.baseUrl();
  // 300 ms to connect, against the 900 ms wait below.
  config.connectTimeout = std::chrono::milliseconds(300);
  ApiClient api(HttpClient::create(config));
  auto outcomes = std::make_shared<QStringList>();
  auto waiter = [](QCoro::Task<QJsonObject> t, std::shared_ptr<QStringList> out,
                   QString name) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
      out->append(name);
    } catch (const ApiException& e) {
      out->append(name + QStringLiteral(": ") + e.message());
    }
  };
  std::vector<QCoro::Task<void>> running;
  // Six GETs, all held by the server.
  for (int i = 0; i < 6; ++i)
    running.push_back(waiter(api.get(QStringLiteral("/reports")), outcomes, QStringLiteral("read")));
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 6; }));
  const QJsonObject payment{{QStringLiteral("amount"), QStringLiteral("5")}};
  running.push_back(
      waiter(api.post(QStringLiteral("/customer-payments"), payment), outcomes, QStringLiteral("payment")));

  // Three connect time-outs pass with no outcome, and the payment has not been sent: the server
  // has seen only six requests.
  test::spinFor(std::chrono::milliseconds(900));
  EXPECT_TRUE(outcomes->isEmpty()) << outcomes->join(u'\n').toStdString();
  EXPECT_EQ(server_.requests().size(), 6);

  // Answers every held read. Their connections free up and the payment goes out on one of them, so
  // it finishes last and is the seventh request.
  server_.releaseHeld(ScriptedReply::json(200, R"({"success":true,"data":[]})"));
  ASSERT_TRUE(test::spinUntil([&] { return outcomes->size() == 7; }));
  EXPECT_EQ(outcomes->count(QStringLiteral("read")), 6);
  EXPECT_EQ(outcomes->last(), QStringLiteral("payment"));
  ASSERT_EQ(server_.requests().size(), 7);
  EXPECT_EQ(server_.requests().last().method, "POST");
}

TEST(ApiClientTransport, RefusedConnectionHasNoStatus) {
  // Listening on port 0 picks a free port. Closing the probe leaves nothing listening there, so
  // the connection is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  HttpClient::Config config;
  config.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/index.php").arg(port);
  ApiClient api(HttpClient::create(config));
  try {
    await(api.get(QStringLiteral("/me")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kUnreachable);
    EXPECT_EQ(e.statusCode(), std::nullopt);
    // Besides having no status, the error carries null data.
    EXPECT_EQ(e.data(), QJsonValue(QJsonValue::Null));
  }
  test::flushDeferredDeletes();
}

TEST(ApiClientTransport, ConnectTimeOutEndsAConnectionThatIsNeverAccepted) {
  // A listener with a full accept queue: the kernel drops further handshakes, so connecting hangs.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  // Four non-blocking connects fill the queue; their results are not checked.
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(s);
  }

  HttpClient::Config config;
  config.baseUrl = QStringLiteral("http://127.0.0.1:%1/api/index.php").arg(ntohs(addr.sin_port));
  config.connectTimeout = std::chrono::milliseconds(300);
  ApiClient api(HttpClient::create(config));
  for (bool withBody : {false, true}) {
    SCOPED_TRACE(withBody);
    try {
      // Capped at 5 s, so a hang fails the test. Both the GET and the POST must end with
      // connectTimeoutMessage and no status.
      await(withBody ? api.post(QStringLiteral("/customers"), QJsonObject{{QStringLiteral("a"), 1}})
                     : api.get(QStringLiteral("/me")),
            std::chrono::seconds(5));
      ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.message(), HttpClient::connectTimeoutMessage());
      EXPECT_EQ(e.statusCode(), std::nullopt);
    }
  }
  for (int s : fillers) ::close(s);
  ::close(listener);
  test::flushDeferredDeletes();
}

TEST(ApiClientTransport, WithoutAnAddressEveryCallIsUnreachable) {
  // An empty config has no base URL, so the call fails as unreachable without any server.
  ApiClient api(HttpClient::create({}));
  try {
    await(api.get(QStringLiteral("/me")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), kUnreachable);
  }
}

TEST(ApiClientProviders, AddressIsNormalisedAndRebuiltOnlyByTheRevision) {
  test::ScriptedServer server;
  ASSERT_TRUE(server.start());
  test::ClientFixture fixture;
  // The surrounding spaces are trimmed, and the trailing "/api/" is normalised to the
  // /api/index.php entry point.
  ProviderContainer& c = fixture.start(QStringLiteral(" http://localhost:%1/api/ ").arg(server.port()));
  EXPECT_EQ(c.read(httpClientProvider)->baseUrl(),
            std::optional<QString>(QStringLiteral("http://localhost:%1/api/index.php").arg(server.port())));

  const auto first = c.read(apiClientProvider);
  await(fixture.session()->saveSession(QStringLiteral("t"), QJsonObject{{QStringLiteral("id"), 1}}));
  EXPECT_EQ(c.read(apiClientProvider), first) << "signing in must not rebuild the client";

  // Bumping the revision rebuilds both the ApiClient and its HttpClient.
  c.set(apiUrlRevisionProvider, 1);
  const auto second = c.read(apiClientProvider);
  EXPECT_NE(second, first);
  EXPECT_NE(second->http(), first->http());

  // The rebuilt client still reaches the server at the normalised path.
  await(second->get(QStringLiteral("/me")));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().target, "/api/index.php/me");
}

}  // namespace
}  // namespace kivo
