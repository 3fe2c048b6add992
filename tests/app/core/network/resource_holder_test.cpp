// ResourceHolder against a scripted server: what a read and a failed read leave behind, joined reads, the
// outcome of a change, and a holder that is replaced or disposed while its request runs.
#include "core/network/resource_holder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/state/session_scope.h"
#include "scripted_server.h"

namespace kivo {
namespace {

using test::await;
using test::RecordedRequest;
using test::ScriptedReply;

const QString kPath = QStringLiteral("/portal-settings");

class ResourceHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    fixture_.start(server_.baseUrl());
    // keep_ holds a listener on the provider for the life of the fixture. The listener does
    // nothing, so its only effect is to keep the provider subscribed while holder_ is used.
    keep_ =
        fixture_.container().listen<ResourceHolder*>(resourceProvider(kPath), [](ResourceHolder* const&) {});
    holder_ = fixture_.container().read(resourceProvider(kPath));
  }
  // Counts recorded requests that match a method and path such as "GET /portal-settings". The
  // "/api/index.php" prefix from baseUrl is cut first, and the rest of the target, query included,
  // must match exactly. The bool from == adds 0 or 1.
  int requestsTo(const QByteArray& methodAndPath) const {
    int n = 0;
    for (const RecordedRequest& r : server_.requests())
      n += r.method + " " + r.target.mid(int(strlen("/api/index.php"))) == methodAndPath;
    return n;
  }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
  ProviderSubscription keep_;
  ResourceHolder* holder_ = nullptr;
};

TEST_F(ResourceHolderTest, AReadReplacesTheDataAndAFailedOneKeepsIt) {
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":{"customer_show_prices":true}})"));
  std::vector<bool> loading;
  // changed fires when the read starts and again when it ends, so isLoading is recorded as true,
  // then false.
  QObject::connect(holder_, &ResourceHolder::changed, [&] { loading.push_back(holder_->state().isLoading); });
  EXPECT_TRUE(await(holder_->load()));
  EXPECT_EQ(loading, (std::vector<bool>{true, false}));
  ASSERT_TRUE(holder_->state().data.has_value());
  EXPECT_EQ(holder_->state().data->toObject().value(QStringLiteral("customer_show_prices")),
            QJsonValue(true));
  EXPECT_FALSE(holder_->state().isEmpty());

  // A 404 sets error and errorStatus from the service's message but keeps the data of the earlier
  // read.
  server_.reply(ScriptedReply::json(404, R"({"success":false,"message":"غير موجود"})"));
  EXPECT_FALSE(await(holder_->load()));
  EXPECT_EQ(holder_->state().error, QStringLiteral(u"غير موجود"));
  EXPECT_EQ(holder_->state().errorStatus, 404);
  ASSERT_TRUE(holder_->state().data.has_value()) << "what was read stays";
  EXPECT_FALSE(holder_->state().isLoading);

  // An empty array still counts as data (data has a value), yet isEmpty() reports the holder as
  // empty.
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":[]})"));
  EXPECT_TRUE(await(holder_->load()));
  EXPECT_FALSE(holder_->state().error.has_value()) << "a good read clears the failure";
  EXPECT_TRUE(holder_->state().isEmpty());
}

TEST_F(ResourceHolderTest, ReadsAskedForWhileOneRunsShareIt) {
  // Held replies keep the first read open while two more loads and an ensureLoaded are asked for.
  // All of them must join that one request.
  server_.reply(ScriptedReply::never());
  QCoro::Task<bool> first = holder_->load();
  QCoro::Task<bool> second = holder_->load();
  holder_->ensureLoaded();
  ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 1; }));
  // The extra 50 ms would let a second request arrive if any load had started its own instead of
  // joining.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(server_.requests().size(), 1);
  server_.releaseHeld(ScriptedReply::json(200, R"({"success":true,"data":{"a":1}})"));
  EXPECT_TRUE(await(std::move(first)));
  EXPECT_TRUE(await(std::move(second)));
  EXPECT_EQ(requestsTo("GET /portal-settings"), 1);

  holder_->ensureLoaded();  // read already: nothing more
  test::spinFor(std::chrono::milliseconds(30));
  EXPECT_EQ(requestsTo("GET /portal-settings"), 1);
}

TEST_F(ResourceHolderTest, AChangeCompletesWithItsOutcomeAndLeavesTheDataAlone) {
  // Replies by method: PUT succeeds, POST is refused with 422, and anything else (the first GET)
  // returns the data the holder keeps.
  server_.setHandler([](const RecordedRequest& r) {
    if (r.method == "PUT") return ScriptedReply::json(200, R"({"success":true,"data":{"saved":true}})");
    if (r.method == "POST") return ScriptedReply::json(422, R"({"success":false,"message":"الاسم مطلوب"})");
    return ScriptedReply::json(200, R"({"success":true,"data":{"before":1}})");
  });
  await(holder_->load());
  std::vector<bool> saving;
  QObject::connect(holder_, &ResourceHolder::changed, [&] { saving.push_back(holder_->state().isSaving); });

  // send returns its own outcome and sets isSaving true then false around the request. The
  // holder's data stays what the GET returned.
  const RequestOutcome put = await(holder_->send(ResourceHolder::Method::put, {{QStringLiteral("x"), 1}}));
  EXPECT_TRUE(put.ok);
  EXPECT_EQ(put.data.toObject().value(QStringLiteral("saved")), QJsonValue(true));
  EXPECT_EQ(saving, (std::vector<bool>{true, false}));
  EXPECT_EQ(holder_->state().data->toObject().value(QStringLiteral("before")), QJsonValue(1));

  const RequestOutcome post =
      await(holder_->send(ResourceHolder::Method::post, {}, QStringLiteral("/enroll")));
  EXPECT_FALSE(post.ok);
  EXPECT_EQ(post.error, QStringLiteral(u"الاسم مطلوب"));
  EXPECT_EQ(post.status, 422);
  EXPECT_FALSE(holder_->state().error.has_value()) << "a refused change is not a failed read";
  EXPECT_EQ(requestsTo("POST /portal-settings/enroll"), 1);
}

TEST_F(ResourceHolderTest, ALateReplyForAReplacedHolderTouchesNothing) {
  server_.reply(ScriptedReply::never());
  // A QPointer becomes null if the old holder is deleted, so using it after the container rebuilds
  // never reaches a deleted object.
  QPointer<ResourceHolder> old = holder_;
  QCoro::Task<bool> read = old->load();
  ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 1; }));
  // Another identity: every data provider of the session is rebuilt.
  fixture_.container().invalidate(sessionScopeProvider);
  // The holder read after invalidation must be a different object from the one whose read is still
  // held.
  ResourceHolder* next = fixture_.container().read(resourceProvider(kPath));
  EXPECT_NE(next, old.data());
  server_.releaseHeld(ScriptedReply::json(200, R"({"success":true,"data":{"a":1}})"));
  // The released reply ends the old read with false and puts no data into the new holder.
  EXPECT_FALSE(await(std::move(read)));
  EXPECT_FALSE(next->state().data.has_value()) << "the new holder knows nothing of the old read";
}

TEST_F(ResourceHolderTest, EveryReadSendsTheHoldersQueryEmptyValuesIncluded) {
  server_.setHandler(
      [](const RecordedRequest&) { return ScriptedReply::json(200, R"({"success":true,"data":{}})"); });
  // Built directly rather than through the provider. Its query holds a number, an empty string,
  // and text with spaces, an ampersand and Arabic letters that must be percent-encoded.
  ResourceHolder filtered(fixture_.container().read(apiClientProvider), QStringLiteral("/employees"),
                          {{QStringLiteral("page"), 2},
                           {QStringLiteral("search"), QString()},
                           {QStringLiteral("specialty"), QStringLiteral(u"كهرباء & تكييف")}});
  EXPECT_TRUE(await(filtered.load()));
  // Two loads show the query is sent on every read, not only on the first.
  EXPECT_TRUE(await(filtered.load()));
  ASSERT_EQ(server_.requests().size(), 2);
  for (const RecordedRequest& r : server_.requests()) {
    // A scheme and host are added in front so the recorded path and query form a full URL that
    // QUrlQuery can split.
    const QUrlQuery sent(QUrl::fromEncoded("http://x" + r.target).query());
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
    EXPECT_TRUE(sent.hasQueryItem(QStringLiteral("search"))) << "an empty filter is still sent";
    // FullyDecoded undoes the percent-encoding. The ampersand must come back inside the value
    // rather than splitting it into a second item.
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("specialty"), QUrl::FullyDecoded),
              QStringLiteral(u"كهرباء & تكييف"));
  }
}

}  // namespace
}  // namespace kivo
