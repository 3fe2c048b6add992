// CrudController against a scripted server: list and record shapes, loading and error transitions, the
// background reload after saves, and replies that arrive after the controller was disposed.
#include "core/network/crud_controller.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/network/crud_providers.h"
#include "core/state/session_scope.h"
#include "scripted_server.h"

namespace kivo {
namespace {

using test::await;
using test::RecordedRequest;
using test::ScriptedReply;

// Same bracket wrapping as in the envelope test, so a case can give a scalar or null as data.
QJsonValue json(const char* text) {
  return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Expects an array of objects; each element is converted with toObject into a Record in order.
QList<Record> records(const char* text) {
  QList<Record> out;
  for (const QJsonValue& v : json(text).toArray()) out.append(v.toObject());
  return out;
}

// The server starts first so its baseUrl exists before the container is built. Every changed
// emission appends the current isLoading to loading_, so tests can check the exact sequence of
// loading transitions.
class CrudControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    fixture_.start(server_.baseUrl());
    controller_ = fixture_.container().read(customersProvider);
    QObject::connect(controller_, &CrudController::changed,
                     [this] { loading_.push_back(controller_->state().isLoading); });
  }

  // Replies by method and target; anything else is a 404 with a message.
  void route(std::map<QByteArray, ScriptedReply> replies) {
    // The map is captured by value so the handler outlives route's argument. Keys include the full
    // "/api/index.php" target, unlike sent().
    server_.setHandler([replies](const RecordedRequest& r) {
      auto it = replies.find(r.method + " " + r.target);
      if (it != replies.end()) return it->second;
      // FindReadsOneRecord relies on this fallback's message reaching state().error.
      return ScriptedReply::json(404, R"({"success":false,"message":"غير موجود"})");
    });
  }

  // Strips the prefix by its length, so "GET /api/index.php/customers" becomes "GET /customers".
  // Every recorded target is assumed to start with that prefix.
  QList<QByteArray> sent() const {
    QList<QByteArray> out;
    for (const auto& r : server_.requests())
      out.append(r.method + " " + r.target.mid(int(strlen("/api/index.php"))));
    return out;
  }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
  // Not owned by the test; invalidating customersProvider leads to its deletion once deferred
  // deletes run.
  CrudController* controller_ = nullptr;
  std::vector<bool> loading_;
};

// Items keep only non-empty objects, in order. Null, {}, numbers, strings and nested arrays are
// dropped, and data that is not an array gives an empty list. Each fetch emits changed exactly
// twice, loading true then false.
TEST_F(CrudControllerTest, FetchKeepsOnlyRecords) {
  struct Case {
    const char* data;
    const char* items;
  };
  const Case cases[] = {
      {R"([null, {}, {"id": 1}])", R"([{"id":1}])"},
      {R"([{"id":2,"name":"a"},{"id":"3"}])", R"([{"id":2,"name":"a"},{"id":"3"}])"},
      {R"({"id": 1})", "[]"},  // an object is not a list
      {R"("text")", "[]"},
      {"null", "[]"},
      {R"([1, "x", [2], {"id":4}])", R"([{"id":4}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    server_.reply(ScriptedReply::json(200, QByteArray(R"({"success":true,"data":)") + c.data + "}"));
    loading_.clear();
    await(controller_->fetch());
    EXPECT_EQ(controller_->state().items, records(c.items));
    EXPECT_EQ(loading_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller_->state().error.has_value());
  }
  // Every case requests the same path, so the first request is enough.
  EXPECT_EQ(sent().first(), "GET /customers");
}

// A failing fetch without throwOnError keeps the previous items, stores the service message and
// clears loading. refresh() and fetch(true) raise instead but leave the same state.
TEST_F(CrudControllerTest, AFailedFetchKeepsTheListAndTellsOnlyWhenAsked) {
  route(
      {{"GET /api/index.php/customers", ScriptedReply::json(200, R"({"success":true,"data":[{"id":1}]})")}});
  await(controller_->fetch());
  server_.reply(ScriptedReply::json(500, R"({"success":false,"message":"تعطل الخادم"})"));

  await(controller_->fetch());  // no throw
  EXPECT_EQ(controller_->state().items, records(R"([{"id":1}])"));
  EXPECT_EQ(controller_->state().error, QStringLiteral(u"تعطل الخادم"));
  EXPECT_FALSE(controller_->state().isLoading);

  EXPECT_THROW(await(controller_->refresh()), ApiException);
  EXPECT_THROW(await(controller_->fetch(true)), ApiException);
  EXPECT_EQ(controller_->state().error, QStringLiteral(u"تعطل الخادم"));
  EXPECT_FALSE(controller_->state().isLoading);
}

// find accepts an int or a string id. On success it returns the record and also selects it.
TEST_F(CrudControllerTest, FindReadsOneRecord) {
  route(
      {{"GET /api/index.php/customers/7", ScriptedReply::json(200, R"({"success":true,"data":{"id":7}})")}});
  EXPECT_EQ(await(controller_->find(7)), json(R"({"id":7})").toObject());
  EXPECT_EQ(controller_->state().selected, json(R"({"id":7})").toObject());

  // Missing: null, the service's message kept, the previous record still selected.
  EXPECT_EQ(await(controller_->find(QStringLiteral("8"))), std::nullopt);
  EXPECT_EQ(controller_->state().error, QStringLiteral(u"غير موجود"));
  EXPECT_EQ(controller_->state().selected, json(R"({"id":7})").toObject());
  EXPECT_THROW(await(controller_->find(8, true)), ApiException);

  // An id stays one path segment.
  await(controller_->find(QStringLiteral("1/../2")));
  // The slash is percent-encoded so the id cannot add path segments.
  EXPECT_EQ(sent().last(), "GET /customers/1%2F..%2F2");
}

// create returns true and selects the returned record without waiting for the list reload, hence
// spinUntil polls until the GET fills items.
TEST_F(CrudControllerTest, SavesSelectTheRecordAndReloadInTheBackground) {
  const auto list = ScriptedReply::json(200, R"({"success":true,"data":[{"id":1},{"id":2}]})");
  route({{"POST /api/index.php/customers",
          ScriptedReply::json(200, R"({"success":true,"data":{"id":2,"name":"new"}})")},
         {"PUT /api/index.php/customers/2", ScriptedReply::json(200, R"({"success":true,"data":{}})")},
         {"GET /api/index.php/customers", list}});

  EXPECT_TRUE(await(controller_->create(QJsonObject{{QStringLiteral("name"), QStringLiteral("new")}})));
  EXPECT_EQ(controller_->state().selected, json(R"({"id":2,"name":"new"})").toObject());
  ASSERT_TRUE(test::spinUntil([&] { return controller_->state().items.size() == 2; }));
  EXPECT_EQ(sent(), (QList<QByteArray>{"POST /customers", "GET /customers"}));

  // A reply without a record keeps the previous selection and still succeeds.
  EXPECT_TRUE(await(controller_->update(2, QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}})));
  EXPECT_EQ(controller_->state().selected, json(R"({"id":2,"name":"new"})").toObject());
  // Index 2 is the PUT, after the POST and the background GET; the body is the compact JSON of the
  // fields.
  EXPECT_EQ(server_.requests()[2].body, R"({"name":"x"})");
}

// The first GET returns two records and later ones return one. Every non-GET reply carries an
// object, which must not become list data.
TEST_F(CrudControllerTest, RemoveReloadsBeforeCompletingAndCustomCallsDoNot) {
  int gets = 0;
  server_.setHandler([&](const RecordedRequest& r) {
    if (r.method == "GET") {
      ++gets;
      return ScriptedReply::json(200, gets == 1 ? R"({"success":true,"data":[{"id":1},{"id":2}]})"
                                                : R"({"success":true,"data":[{"id":1}]})");
    }
    return ScriptedReply::json(200, R"({"success":true,"data":{"ignored":true}})");
  });
  await(controller_->fetch());
  EXPECT_TRUE(await(controller_->remove(2)));
  // Unlike create, remove waits for its reload, so no polling is needed.
  EXPECT_EQ(controller_->state().items, records(R"([{"id":1}])"));  // current on completion

  loading_.clear();
  EXPECT_TRUE(await(controller_->customPost(QStringLiteral("/customers/1/notes"), QJsonObject{})));
  EXPECT_TRUE(await(controller_->customPut(QStringLiteral("/cars/3"), QJsonObject{})));
  EXPECT_TRUE(await(controller_->customDelete(QStringLiteral("/cars/3"))));
  EXPECT_EQ(controller_->state().items, records(R"([{"id":1}])"));
  // Each custom call emits loading true then false. The sent list shows that none reloads and that
  // their paths are used as given, outside /customers.
  EXPECT_EQ(loading_, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_EQ(sent(), (QList<QByteArray>{"GET /customers", "DELETE /customers/2", "GET /customers",
                                       "POST /customers/1/notes", "PUT /cars/3", "DELETE /cars/3"}));
}

// Each change call returns false instead of throwing, stores the 409 message, clears loading and
// keeps the list. The std::function table runs the same checks for all six.
TEST_F(CrudControllerTest, FailedChangesReportFalseAndKeepTheState) {
  route(
      {{"GET /api/index.php/customers", ScriptedReply::json(200, R"({"success":true,"data":[{"id":1}]})")}});
  await(controller_->fetch());
  server_.reply(ScriptedReply::json(409, R"({"success":false,"message":"مرفوض","data":{"code":"X"}})"));
  const std::function<QCoro::Task<bool>()> calls[] = {
      [&] { return controller_->create({}); },
      [&] { return controller_->update(1, {}); },
      [&] { return controller_->remove(1); },
      [&] { return controller_->customPost(QStringLiteral("/x"), {}); },
      [&] { return controller_->customPut(QStringLiteral("/x"), {}); },
      [&] { return controller_->customDelete(QStringLiteral("/x")); },
  };
  for (const auto& call : calls) {
    EXPECT_FALSE(await(call()));
    EXPECT_EQ(controller_->state().error, QStringLiteral(u"مرفوض"));
    EXPECT_FALSE(controller_->state().isLoading);
    EXPECT_EQ(controller_->state().items, records(R"([{"id":1}])"));
  }
}

// The server holds every request, and heldCount reaching 3 proves all were sent before disposal.
// The changed counter is connected only after that, so it counts only emissions caused by the late
// replies.
TEST_F(CrudControllerTest, RepliesAfterDisposalTouchNothing) {
  server_.reply(ScriptedReply::never());
  const auto alive = controller_->aliveToken();
  auto fetch = controller_->fetch(true);
  auto find = controller_->find(1, true);
  auto save = controller_->create({});
  ASSERT_TRUE(test::spinUntil([&] { return server_.heldCount() == 3; }));
  QPointer<CrudController> guard(controller_);
  int changes = 0;
  QObject::connect(controller_, &CrudController::changed, [&] { ++changes; });

  // Invalidation drops the controller while its three requests are still pending, and the alive
  // token turns false at once.
  fixture_.container().invalidate(customersProvider);
  EXPECT_FALSE(alive);
  server_.releaseHeld(ScriptedReply::json(500, R"({"success":false,"message":"late"})"));
  // Dropped silently: no state change, and fetch/find do not raise even with throwOnError.
  EXPECT_NO_THROW(await(std::move(fetch)));
  EXPECT_EQ(await(std::move(find)), std::nullopt);
  EXPECT_FALSE(await(std::move(save)));
  EXPECT_EQ(changes, 0);
  test::flushDeferredDeletes();
  // The controller is deleted only once deferred deletes run.
  EXPECT_FALSE(guard);

  // A new instance with the default CrudState, so nothing from the disposed one carries over.
  CrudController* fresh = fixture_.container().read(customersProvider);
  EXPECT_EQ(fresh->state(), CrudState{});
}

// No request is sent here; only path(), instance identity and api() are read.
TEST(CrudProviders, EachResourceHasItsPathAndStartsAfreshForANewClientOrIdentity) {
  test::ClientFixture fixture;
  ProviderContainer& c = fixture.start(QStringLiteral("http://127.0.0.1:9/api/index.php"));
  const std::pair<const CrudProvider*, const char*> table[] = {
      {&customersProvider, "/customers"},
      {&customerPaymentsProvider, "/customer-payments"},
      {&carsProvider, "/cars"},
      {&maintenanceOrdersProvider, "/maintenance-orders"},
      {&invoicesProvider, "/invoices"},
      {&servicesProvider, "/services"},
      {&productsProvider, "/products"},
      {&suppliersProvider, "/suppliers"},
      {&supplierReturnsProvider, "/supplier-returns"},
      {&purchasesProvider, "/purchases"},
      {&expensesProvider, "/expenses"},
      {&cashboxProvider, "/cashbox"},
  };
  for (const auto& [provider, path] : table) EXPECT_EQ(c.read(*provider)->path(), QString::fromLatin1(path));

  // A QPointer is used because a replaced controller may already be deleted; a null pointer still
  // compares unequal to the new one.
  QPointer<CrudController> first = c.read(customersProvider);
  // Changing apiUrlRevisionProvider or invalidating sessionScopeProvider must each yield a new
  // controller.
  c.set(apiUrlRevisionProvider, 1);
  EXPECT_NE(c.read(customersProvider), first.data());
  first = c.read(customersProvider);
  c.invalidate(sessionScopeProvider);
  EXPECT_NE(c.read(customersProvider), first.data());
  // The rebuilt controller uses the container's current ApiClient.
  EXPECT_EQ(c.read(customersProvider)->api(), c.read(apiClientProvider));
}

}  // namespace
}  // namespace kivo
