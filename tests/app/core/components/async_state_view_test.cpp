// AsyncStateView over a scripted server: the phase it shows for each state of its endpoint, the retry of
// a failed read, the empty view, and that it keeps (and lets go of) its request holder.
#include "core/components/async_state_view.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "../network/client_fixture.h"
#include "../network/scripted_server.h"
#include "async_wait.h"
#include "core/components/state_views.h"
#include "core/network/resource_holder.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using Phase = AsyncStateView::Phase;
using test::ScriptedReply;
using test::spinUntil;

// Each test gets a fresh scripted server, a client fixture aimed at it, and a shown view with one
// plain label as content, so isVisible checks on content_ reflect the phase.
class AsyncStateViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareUi();
    // The server has to be listening before the fixture is pointed at its base URL.
    ASSERT_TRUE(server_.start());
    fixture_.start(server_.baseUrl());
    view_ = std::make_unique<AsyncStateView>();
    content_ = new QLabel(QStringLiteral("content"));
    view_->addContent(content_);
    view_->show();
  }
  void TearDown() override {
    // The view is destroyed first, then deferred deletes are flushed, so objects it released with
    // deleteLater are gone before the next test.
    view_.reset();
    test::flushDeferredDeletes();
  }

  test::ScriptedServer server_;
  test::ClientFixture fixture_;
  std::unique_ptr<AsyncStateView> view_;
  QLabel* content_ = nullptr;
};

TEST_F(AsyncStateViewTest, ShowsEachPhaseOfTheEndpointAndRetriesAFailedRead) {
  // Scripted replies answer requests in turn: this 500 answers the first read, and its message
  // must reach the error view unchanged.
  server_.reply(ScriptedReply::json(500, R"({"success":false,"message":"تعطل الخادم"})"));
  view_->follow(&fixture_.container(), QStringLiteral("/security/mfa"));
  // Right after follow, before any event loop turn, the view is already loading and the content is
  // hidden.
  EXPECT_EQ(view_->phase(), Phase::loading);
  EXPECT_FALSE(content_->isVisible());

  ASSERT_TRUE(spinUntil([&] { return view_->phase() == Phase::error; }));
  ASSERT_NE(view_->errorView(), nullptr);
  EXPECT_EQ(view_->errorView()->message(), QStringLiteral(u"تعطل الخادم"));
  EXPECT_TRUE(view_->errorView()->isVisible());

  // The success reply is queued before the retry fires, so the retried read gets it. A request
  // count of two proves the retry went back to the server.
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":{"enabled":false}})"));
  view_->errorView()->retryButton()->trigger();
  ASSERT_TRUE(spinUntil([&] { return view_->phase() == Phase::content; }));
  EXPECT_TRUE(content_->isVisible());
  EXPECT_FALSE(view_->errorView()->isVisible());
  EXPECT_EQ(server_.requests().size(), 2);
}

TEST_F(AsyncStateViewTest, AnEmptyReadShowsTheEmptyViewOnlyWhenOneIsGiven) {
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":[]})"));
  // The last two texts are the empty view's title and message. The plain view below, given none,
  // stays on content for the same empty data.
  view_->follow(&fixture_.container(), QStringLiteral("/branches"), AsyncStateView::FailureShows::errorView,
                QStringLiteral(u"لا توجد فروع"), QStringLiteral(u"أضف فرعاً"));
  ASSERT_TRUE(spinUntil([&] { return view_->phase() == Phase::empty; }));
  EXPECT_EQ(view_->emptyView()->title(), QStringLiteral(u"لا توجد فروع"));

  AsyncStateView plain;
  // Following the same container and path reuses the holder that already has its data, so the
  // phase is settled at once and no second request is sent.
  plain.follow(&fixture_.container(), QStringLiteral("/branches"));  // the same holder, read already
  EXPECT_EQ(plain.phase(), Phase::content);
  EXPECT_EQ(server_.requests().size(), 1);
}

TEST_F(AsyncStateViewTest, AFailureCanLeaveTheContentShown) {
  server_.reply(ScriptedReply::json(500, R"({"success":false,"message":"تعطل الخادم"})"));
  // With FailureShows::content a failed read leaves the content up and no error view is built.
  view_->follow(&fixture_.container(), QStringLiteral("/portal-settings"),
                AsyncStateView::FailureShows::content);
  // The phase cannot reveal the failure here, so the wait looks at the holder's error state
  // instead.
  ASSERT_TRUE(spinUntil([&] { return view_->holder() && view_->holder()->state().error.has_value(); }));
  EXPECT_EQ(view_->phase(), Phase::content);
  EXPECT_EQ(view_->errorView(), nullptr);
}

TEST_F(AsyncStateViewTest, TheHolderLivesAsLongAsTheView) {
  server_.reply(ScriptedReply::json(200, R"({"success":true,"data":{"a":1}})"));
  view_->follow(&fixture_.container(), QStringLiteral("/portal-settings"));
  // QPointer turns null when the holder is destroyed, which is how the end of the test sees it
  // released.
  QPointer<ResourceHolder> holder = view_->holder();
  ASSERT_TRUE(spinUntil([&] { return view_->phase() == Phase::content; }));
  // A short spin gives deferred cleanup a chance to run, so a holder dropped too early would show
  // up at the next check.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(holder.data(), view_->holder()) << "kept while the view follows it";
  view_.reset();
  EXPECT_TRUE(spinUntil([&] { return holder.isNull(); })) << "let go with the view";
}

// built counts calls of the empty view's action factory: the repeated identical texts reuse the
// view (1), and a new title rebuilds it (2).
TEST_F(AsyncStateViewTest, PhasesSetByHandRebuildViewsOnlyWhenTheirTextsChange) {
  int built = 0;
  auto action = [&]() -> QWidget* {
    ++built;
    return nullptr;
  };
  view_->showEmpty(QStringLiteral("a"), QStringLiteral("m"), action);
  view_->showContent();
  view_->showEmpty(QStringLiteral("a"), QStringLiteral("m"), action);
  EXPECT_EQ(built, 1);
  view_->showEmpty(QStringLiteral("b"), QStringLiteral("m"), action);
  EXPECT_EQ(built, 2);

  view_->showError(QStringLiteral("x"));
  ErrorStateView* first = view_->errorView();
  view_->showError(QStringLiteral("x"));
  // The same error text keeps the same ErrorStateView object, not a rebuilt one.
  EXPECT_EQ(view_->errorView(), first);
  EXPECT_FALSE(content_->isVisible());
  EXPECT_FALSE(view_->emptyView()->isVisible());
}

}  // namespace
}  // namespace kivo
