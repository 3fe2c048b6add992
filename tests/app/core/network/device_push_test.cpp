// Device push registration: nothing on the desktop; with a platform that has a subscription, the body,
// the endpoint by kind, and one registration at a time in the order asked.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/utils/customer_push_native.h"
#include "scripted_server.h"

namespace kivo {
namespace {

using test::await;
using test::ScriptedReply;

class FakePlatformPush : public PlatformPush {
 public:
  QString current;
  int registrations = 0;
  // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the member.
  QCoro::Task<QString> currentCustomerPush() override { co_return QString(current); }
  void afterRegistration() override { ++registrations; }
};

class DevicePushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    fixture_.start(server_.baseUrl());
  }
  // Parses the body of the i-th recorded request as a JSON object. at() asserts on an index out of
  // range, so the tests check the request count first.
  QJsonObject bodyOf(int i) const { return QJsonDocument::fromJson(server_.requests().at(i).body).object(); }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
};

const QString kOld = QStringLiteral(R"({"endpoint":"https://push.example/old","keys":{"a":"1"}})");
const QString kNew = QStringLiteral(R"({"endpoint":"https://push.example/new","keys":{"a":"2"}})");

TEST_F(DevicePushTest, TheDesktopSendsNothing) {
  // The container's platform reports an empty subscription. With it, bind must send nothing for
  // either kind and for any input, including an empty string and text that is not JSON.
  PlatformPush* platform = fixture_.container().read(platformPushProvider);
  EXPECT_TRUE(await(platform->currentCustomerPush()).isEmpty());
  for (const bool workshop : {true, false}) {
    DevicePush push(fixture_.api(), workshop, platform);
    for (const QString& subscription : {kNew, QString(), QStringLiteral("not json")}) {
      EXPECT_NO_THROW(await(push.bind(subscription)));
    }
  }
  // Gives any stray request time to reach the server before the test checks that none arrived.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(DevicePushTest, RegistersWithThePreviousEndpointWhenItChanged) {
  FakePlatformPush platform;
  platform.current = kOld;
  // The platform still reports kOld while kNew is bound, so the endpoint changed and the body must
  // carry kOld's endpoint as previous_endpoint. `true` leads to the notifications path and `false`
  // to the portal path.
  await(DevicePush(fixture_.api(), true, &platform).bind(kNew));
  platform.current = kNew;
  // Here the current subscription equals the one bound, so no previous_endpoint is sent.
  await(DevicePush(fixture_.api(), false, &platform).bind(kNew));
  await(DevicePush(fixture_.api(), false, &platform).bind(QString()));  // empty: nothing

  // Two requests, not three: the empty subscription is dropped without contacting the server.
  ASSERT_EQ(server_.requests().size(), 2);
  EXPECT_EQ(server_.requests()[0].target, "/api/index.php/notifications/push");
  EXPECT_EQ(bodyOf(0),
            (QJsonObject{{QStringLiteral("subscription"), QJsonDocument::fromJson(kNew.toUtf8()).object()},
                         {QStringLiteral("previous_endpoint"), QStringLiteral("https://push.example/old")}}));
  EXPECT_EQ(server_.requests()[1].target, "/api/index.php/portal/push");
  EXPECT_FALSE(bodyOf(1).contains(QStringLiteral("previous_endpoint")));
  EXPECT_EQ(platform.registrations, 2);
}

TEST_F(DevicePushTest, RegistrationsRunOneAtATimeInOrderAndAFailureStopsNothing) {
  FakePlatformPush platform;
  platform.current = kOld;
  // Every request is held unanswered, so the first registration stays open.
  server_.reply(ScriptedReply::never());
  auto first = DevicePush(fixture_.api(), true, &platform).bind(kNew);
  auto second = DevicePush(fixture_.api(), true, &platform).bind(kOld);
  // The test waits for one held request, then 200 ms more. This shows the second bind waits behind
  // the first instead of sending at the same time.
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 1; }));
  test::spinFor(std::chrono::milliseconds(200));
  EXPECT_EQ(server_.requests().size(), 1) << "the second registration started before the first ended";

  // This reply serves the second registration, which is sent only after the first is released with
  // a 500.
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":null})"));
  server_.releaseHeld(ScriptedReply::json(500, R"({"success":false,"message":"تعذر التسجيل"})"));
  // The 500 comes out of the first task as ApiException. The second registration still goes out
  // and succeeds, and only that success adds to registrations.
  EXPECT_THROW(await(std::move(first)), ApiException);
  EXPECT_NO_THROW(await(std::move(second)));
  ASSERT_EQ(server_.requests().size(), 2);
  EXPECT_EQ(bodyOf(0).value(QStringLiteral("subscription")).toObject().value(QStringLiteral("endpoint")),
            QStringLiteral("https://push.example/new"));
  EXPECT_FALSE(bodyOf(1).contains(QStringLiteral("previous_endpoint")));  // kOld is the current one
  EXPECT_EQ(platform.registrations, 1);
}

}  // namespace
}  // namespace kivo
