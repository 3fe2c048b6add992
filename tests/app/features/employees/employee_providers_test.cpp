// The staff providers against a scripted server: the query each one sends, one holder per query, the
// refresh functions, a change of job role (and only a change of the identity tuple) reading again, and
// the follower that keeps what was shown while a stale list is read again.
#include "features/employees/employee_providers.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/auth/auth_controller.h"
#include "core/network/crud_providers.h"
#include "scripted_server.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::RecordedRequest;
using test::ScriptedReply;

// A scripted local server sits behind the provider container; each read is answered with a
// one-item list whose id counts up, so two reads of one query never return equal data.
class EmployeeProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    server_.setHandler([this](const RecordedRequest&) {
      // ++served_ makes the first reply's id 1, the second 2, and so on; the tests count reads
      // through server_.requests() instead.
      return ScriptedReply::json(
          200, R"({"success":true,"data":{"items":[{"id":)" + QByteArray::number(++served_) + "}]}}");
    });
    // The client starts after the server so it can take the server's base URL.
    fixture_.start(server_.baseUrl());
  }
  ProviderContainer& container() { return fixture_.container(); }
  // The provider's holder, kept (as a screen keeps it) until the test ends.
  ResourceHolder* kept(const Provider<ResourceHolder*>& provider) {
    // The subscription stored in keep_ is what keeps the holder watched; clearing keep_ leaves it
    // unwatched, which refresh treats differently.
    keep_.push_back(container().listen<ResourceHolder*>(provider, [](ResourceHolder* const&) {}));
    return container().read(provider);
  }
  bool settled(ResourceHolder* h) {
    // Settled means the read ended with data or an error; spinUntil returns false on a timeout, so
    // callers ASSERT on it.
    return test::spinUntil([h] { return !h->state().isLoading && (h->state().data || h->state().error); });
  }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
  int served_ = 0;
  // Held for the whole test and dropped with the fixture unless a test clears them.
  std::vector<ProviderSubscription> keep_;
};

// Each case lists every key expected with its decoded value; empty fields such as specialty or to
// must still go out, as empty values.
TEST_F(EmployeeProvidersTest, EachProviderSendsItsQueryEmptyValuesIncluded) {
  struct Case {
    const Provider<ResourceHolder*>* provider;
    QString path;
    QList<QPair<QString, QString>> query;
  };
  // The type field goes out as payment_type and the empty to as an empty to value, per the
  // payments case below.
  const EmployeePaymentsQuery payments{.from = u"2024-01-01"_s,
                                       .id = u"7"_s,
                                       .month = u"3"_s,
                                       .page = 2,
                                       .to = QString(),
                                       .type = u"advance"_s,
                                       .year = u"2024"_s};
  // The detail id "a/b" must be percent-encoded into one path segment, giving /employees/a%2Fb;
  // the detail and options providers send no query.
  const Case cases[] = {
      {&employeeListProvider({.page = 3, .search = u"سامر"_s, .specialty = QString(), .status = u"active"_s}),
       u"/employees"_s,
       {{u"search"_s, u"سامر"_s}, {u"status"_s, u"active"_s}, {u"specialty"_s, u""_s}, {u"page"_s, u"3"_s}}},
      {&employeeDetailProvider(u"a/b"_s), u"/employees/a%2Fb"_s, {}},
      {&employeeWorkProvider({.id = u"7"_s, .page = 1, .search = QString(), .status = u"مكتمل"_s}),
       u"/employees/7/orders"_s,
       {{u"search"_s, u""_s}, {u"status"_s, u"مكتمل"_s}, {u"page"_s, u"1"_s}}},
      {&employeePaymentsProvider(payments),
       u"/employees/7/payments"_s,
       {{u"from"_s, u"2024-01-01"_s},
        {u"to"_s, u""_s},
        {u"payment_type"_s, u"advance"_s},
        {u"month"_s, u"3"_s},
        {u"year"_s, u"2024"_s},
        {u"page"_s, u"2"_s}}},
      {&employeeOptionsProvider, u"/maintenance-orders/employee-options"_s, {}},
  };
  for (const Case& c : cases) {
    // Requests are cleared per case, so the single-request check sees only this holder's read.
    server_.clearRequests();
    ResourceHolder* holder = kept(*c.provider);
    ASSERT_TRUE(settled(holder)) << c.path.toStdString();
    ASSERT_EQ(server_.requests().size(), 1) << "the holder reads once it is made";
    // A dummy scheme and host let QUrl parse the recorded target's path and query.
    const QUrl url = QUrl::fromEncoded("http://x" + server_.requests().at(0).target.mid(14));
    // The path is compared fully encoded, so a decoded slash in place of %2F would fail.
    EXPECT_EQ(url.path(QUrl::FullyEncoded), c.path);
    const QUrlQuery query(url);
    // Matching the count rules out extra or repeated keys that the per-key loop below would not
    // notice.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), c.query.size()) << c.path.toStdString();
    for (const auto& [key, value] : c.query) {
      EXPECT_TRUE(query.hasQueryItem(key)) << key.toStdString();
      EXPECT_EQ(query.queryItemValue(key, QUrl::FullyDecoded), value) << key.toStdString();
    }
  }
}

// One list query is watched through a live subscription and another is only kept and then
// released, to show how refresh treats each.
TEST_F(EmployeeProvidersTest, RefreshReadsWatchedListsAgainAndLeavesOthersToTheirNextUse) {
  const EmployeeListQuery first{.page = 1};
  const EmployeeListQuery second{.page = 2};
  ResourceHolder* shown = nullptr;
  // The callback has run by the time settled(shown) reads it, so shown is not null there, and each
  // later holder swap for this query also lands in shown.
  ProviderSubscription watch = container().listen<ResourceHolder*>(
      employeeListProvider(first), [&](ResourceHolder* const& h) { shown = h; }, true);
  ASSERT_TRUE(settled(shown));
  // A second read of the same query gives the same holder, not a new read.
  EXPECT_EQ(container().read(employeeListProvider(first)), shown) << "one holder per query";
  ResourceHolder* other = kept(employeeListProvider(second));
  EXPECT_NE(other, shown);
  ASSERT_TRUE(settled(other));
  keep_.clear();  // nobody shows the second page any more
  // The request count before the refresh is the base for the two checks below.
  const int before = int(server_.requests().size());

  ResourceHolder* old = shown;
  // Refresh gives the watched query a new holder that reads at once; the released page-2 query
  // gets no request until the next kept call, which makes before + 2.
  refreshEmployees(container());
  EXPECT_NE(shown, old) << "the watched list got a fresh holder";
  ASSERT_TRUE(settled(shown));
  EXPECT_EQ(server_.requests().size(), before + 1) << "only the watched list was read again at once";

  ResourceHolder* again = kept(employeeListProvider(second));
  ASSERT_TRUE(settled(again));
  EXPECT_EQ(server_.requests().size(), before + 2) << "the other one reads when it is next used";
}

TEST_F(EmployeeProvidersTest, PayrollRefreshAlsoReplacesTheExpensesAndTheCashbox) {
  // Both controllers are read before the refresh so their identities can be compared after it.
  CrudController* expenses = container().read(expensesProvider);
  CrudController* cashbox = container().read(cashboxProvider);
  ResourceHolder* shown = nullptr;
  ProviderSubscription watch = container().listen<ResourceHolder*>(
      employeeDetailProvider(u"4"_s), [&](ResourceHolder* const& h) { shown = h; }, true);
  ResourceHolder* old = shown;
  refreshPayroll(container());
  EXPECT_NE(shown, old);
  EXPECT_NE(container().read(expensesProvider), expenses);
  EXPECT_NE(container().read(cashboxProvider), cashbox);
}

TEST_F(EmployeeProvidersTest, AnotherJobRoleReadsAgainButAnotherNameDoesNot) {
  // Identity changes come through replaceUser; the checks below vary the name, the job role and
  // the workshop one at a time.
  AuthController* auth = container().read(authProvider);
  auth->replaceUser({{u"id"_s, 1}, {u"workshop_id"_s, 9}, {u"job_role"_s, u"مدير"_s}, {u"name"_s, u"أ"_s}});
  ResourceHolder* shown = nullptr;
  ProviderSubscription watch = container().listen<ResourceHolder*>(
      employeeOptionsProvider, [&](ResourceHolder* const& h) { shown = h; }, true);
  ASSERT_TRUE(settled(shown));
  ResourceHolder* first = shown;

  auth->replaceUser({{u"id"_s, 1}, {u"workshop_id"_s, 9}, {u"job_role"_s, u"مدير"_s}, {u"name"_s, u"ب"_s}});
  // Only the name changed, so the holder stays and no read is made.
  EXPECT_EQ(shown, first);
  auth->replaceUser({{u"id"_s, 1}, {u"workshop_id"_s, 9}, {u"job_role"_s, u"محاسب"_s}, {u"name"_s, u"ب"_s}});
  // A new job role swaps the holder at once, and its read is the second request after the initial
  // one.
  EXPECT_NE(shown, first);
  ASSERT_TRUE(settled(shown));
  EXPECT_EQ(server_.requests().size(), 2);
  ResourceHolder* second = shown;
  auth->replaceUser({{u"id"_s, 1}, {u"workshop_id"_s, 10}, {u"job_role"_s, u"محاسب"_s}});
  // A new workshop_id also counts as another identity.
  EXPECT_NE(shown, second) << "another workshop";
}

TEST_F(EmployeeProvidersTest, FollowerKeepsTheShownDataWhileAStaleListIsReadAgain) {
  // StaffFollower follows one provider at a time and exposes its data, loading state and error,
  // which this test reads between refreshes.
  StaffFollower follower;
  follower.follow(&container(), employeeListProvider({.page = 1}));
  ASSERT_TRUE(test::spinUntil([&] { return follower.data().has_value(); }));
  const QJsonValue firstData = *follower.data();

  // never() holds each request without a reply, so the refresh below stays loading until
  // releaseHeld answers.
  server_.setHandler([](const RecordedRequest&) { return ScriptedReply::never(); });
  refreshEmployees(container());
  EXPECT_TRUE(follower.isLoading());
  // Waits until the refresh request has reached the server before checking that the old rows
  // remain.
  ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 2; }));
  ASSERT_TRUE(follower.data().has_value()) << "the previous rows stay while the list is read again";
  EXPECT_EQ(*follower.data(), firstData);
  // The held request is answered with an empty list whose total is 0, which becomes the follower's
  // data once loading ends.
  server_.releaseHeld(ScriptedReply::json(200, R"({"success":true,"data":{"items":[],"total":0}})"));
  ASSERT_TRUE(test::spinUntil([&] { return !follower.isLoading(); }));
  EXPECT_EQ(follower.data()->toObject().value(u"total"_s), QJsonValue(0));

  // Another page starts without the rows of this one.
  server_.setHandler([](const RecordedRequest&) { return ScriptedReply::never(); });
  // Following page 2 drops page 1's data at once, before any reply.
  follower.follow(&container(), employeeListProvider({.page = 2}));
  EXPECT_FALSE(follower.data().has_value());
  ASSERT_TRUE(test::spinUntil([&] { return server_.requests().size() == 3; }));

  // A failed read of a stale list shows its failure.
  server_.releaseHeld(ScriptedReply::json(200, R"({"success":true,"data":{"items":[]}})"));
  ASSERT_TRUE(test::spinUntil([&] { return follower.data().has_value(); }));
  server_.setHandler([](const RecordedRequest&) {
    return ScriptedReply::json(500, R"({"success":false,"message":"الخدمة متوقفة"})");
  });
  refreshEmployees(container());
  ASSERT_TRUE(test::spinUntil([&] { return !follower.isLoading(); }));
  // The follower's error is the message the failed reply carried.
  EXPECT_EQ(follower.error(), u"الخدمة متوقفة"_s);
}

TEST_F(EmployeeProvidersTest, FollowerShowsNothingOfThePreviousIdentity) {
  AuthController* auth = container().read(authProvider);
  // Id and job role stay the same below, so only the workshop changes.
  auth->replaceUser({{u"id"_s, 1}, {u"workshop_id"_s, 9}, {u"job_role"_s, u"مدير"_s}});
  StaffFollower follower;
  follower.follow(&container(), employeeListProvider({.page = 1}));
  ASSERT_TRUE(test::spinUntil([&] { return follower.data().has_value(); }));

  server_.setHandler([](const RecordedRequest&) { return ScriptedReply::never(); });
  // Switching to workshop 10 clears the rows at once and starts loading.
  auth->replaceUser({{u"id"_s, 1}, {u"workshop_id"_s, 10}, {u"job_role"_s, u"مدير"_s}});
  EXPECT_TRUE(follower.isLoading());
  EXPECT_FALSE(follower.data().has_value()) << "another branch's list starts empty";

  // Marked stale for the same identity, the rows stay.
  server_.setHandler([](const RecordedRequest&) {
    return ScriptedReply::json(200, R"({"success":true,"data":{"items":[]}})");
  });
  // releaseHeld answers the read started by the workshop change; the handler set just before
  // serves the later refresh.
  server_.releaseHeld(ScriptedReply::json(200, R"({"success":true,"data":{"items":[]}})"));
  ASSERT_TRUE(test::spinUntil([&] { return follower.data().has_value(); }));
  refreshEmployees(container());
  // Checked right after the refresh, before its reply: the identity is unchanged, so the rows
  // stay.
  EXPECT_TRUE(follower.data().has_value());
}

}  // namespace
}  // namespace kivo
