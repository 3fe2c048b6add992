// Sign-in and settings screens against the real service, offscreen: a fresh service per test, a client
// container wired like the application's (preferences in a temporary folder, the service address, a
// recording PlatformServices) and the routes the screens asked for.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <memory>

#include "../../../core/network/client_fixture.h"
#include "async_wait.h"
#include "core/auth/auth_controller.h"
#include "core/components/snack_message.h"
#include "core/router/ui/screen_registry.h"
#include "core/state/platform_services_provider.h"
#include "kivo/platform_services.h"
#include "service_fixture.h"
#include "ui_test_env.h"

namespace kivo::test {

// Records what the screens hand to the system; opening an address succeeds unless told otherwise.
class RecordingPlatform : public PlatformServices {
 public:
  void printPdf(const QByteArray&, const QString&, Done done) override { done(false); }
  void saveFile(const QByteArray&, const QString&, Done done) override { done(false); }
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    return openSucceeds;
  }
  QList<QUrl> opened;
  bool openSucceeds = true;
};

class ScreenTest : public ::testing::Test {
 protected:
  explicit ScreenTest(ServiceProcess::Options options = {}) : service_(std::move(options)) {}

  void SetUp() override {
    prepareUi();
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(service_.start()) << service_.error().toStdString();
    client_.start(url(), {platformServicesProvider.overrideWithValue(&platform_)});
  }
  void TearDown() override {
    // Dialogs and pages first, then the container they point into.
    // Windows with a parent (dialogs) go with it.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->parentWidget()) windows.append(w);
    }
    for (const QPointer<QWidget>& w : windows) delete w.data();
    flushDeferredDeletes();
  }

  QString url() { return QString::fromStdString(service_.process().baseUrl()); }
  ProviderContainer& container() { return client_.container(); }
  AuthController* auth() { return container().read(authProvider); }

  ScreenContext context(const QString& location) {
    ScreenContext c;
    c.container = &client_.container();
    c.platform = &platform_;
    c.location = location;
    c.go = [this](const QString& to) { visited_.append(to); };
    return c;
  }

  // Shows a page as the window's content at the given size.
  template <typename Page>
  Page* show(Page* page, QSize size = {1280, 720}) {
    page->resize(size);
    page->show();
    spinFor(std::chrono::milliseconds(10));
    return page;
  }

  // The text of the newest visible snack message over `anchor`'s window, or empty.
  static QString snackText(QWidget* anchor) {
    QString text;
    for (SnackMessage* s : anchor->window()->findChildren<SnackMessage*>()) {
      if (s->isVisible()) text = s->text();
    }
    return text;
  }

  static void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->clear();
    // QTest types ASCII keys only; other letters arrive as a committed input-method text.
    bool ascii = true;
    for (QChar ch : text) ascii = ascii && ch.unicode() < 0x80;
    if (ascii) {
      QTest::keyClicks(edit, text);
    } else {
      edit->insert(text);
    }
  }

  static void click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Requests the service has logged for `route` so far.
  int requestsTo(const QString& route) {
    const QStringList lines = service_.process().log().split(u'\n');
    int n = 0;
    for (const QString& line : lines) {
      if (line.contains(route + u' ') || line.endsWith(route)) ++n;
    }
    return n;
  }

  ServiceFixture service_;
  ClientFixture client_;
  RecordingPlatform platform_;
  QStringList visited_;
};

}  // namespace kivo::test
