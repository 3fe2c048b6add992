// The navigation a page is handed: ScreenContext::go returns at once and moves from the event loop, so a
// page may call it from its own handler, whose page the move deletes.
#include "core/router/ui/router_view.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>

#include "async_wait.h"
#include "client_fixture.h"
#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/router/ui/screen_registry.h"
#include "kivo_app.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using test::spinUntil;

// A sign-in page whose button moves to the car owner's page and then touches itself, as a handler does.
class ProbePage : public QPushButton {
 public:
  ProbePage(ScreenContext context, QWidget* parent) : QPushButton(parent), context_(std::move(context)) {
    connect(this, &QPushButton::clicked, this, [this] {
      context_.go(QStringLiteral("/track"));
      wentOn = true;  // still alive here: the move has not happened yet
    });
  }
  bool wentOn = false;

 private:
  ScreenContext context_;
};

TEST(RouterView, AGoFromAPageHandlerMovesAfterTheHandler) {
  test::prepareUi();
  ScreenRegistry::instance().add(
      RouteName::login, [](const ScreenContext& c, QWidget* parent) { return new ProbePage(c, parent); });
  test::ClientFixture fixture;
  ProviderContainer& container = fixture.start(QStringLiteral("http://127.0.0.1:9/api/index.php"));
  test::await(container.read(authProvider)->restoreSession());  // nothing stored: signed out
  KivoApp app(&container, nullptr);
  app.routerView()->setAnimated(false);
  app.resize(900, 700);
  app.show();
  app.router()->go(QStringLiteral("/login"));  // the splash page, which would, is not registered here
  ASSERT_TRUE(spinUntil([&] { return app.router()->location() == QStringLiteral("/login"); }));
  QPointer<ProbePage> page;
  ASSERT_TRUE(spinUntil([&] {
    page = app.routerView()->findChild<ProbePage*>();
    return !page.isNull();
  }));

  page->click();
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(page->wentOn);
  EXPECT_EQ(app.router()->location(), QStringLiteral("/login")) << "not inside the handler";
  EXPECT_TRUE(spinUntil([&] { return app.router()->location() == QStringLiteral("/track"); }));
  EXPECT_TRUE(spinUntil([&] { return page.isNull(); })) << "the page is replaced once the handler is done";
}

}  // namespace
}  // namespace kivo
