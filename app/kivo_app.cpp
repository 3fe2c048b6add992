#include "kivo_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSaveFile>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/auth/auth_controller.h"
#include "core/router/app_router.h"
#include "core/router/notification_routing.h"
#include "core/router/ui/router_view.h"
#include "core/state/platform_services_provider.h"
#include "core/theme/theme_mode_provider.h"
#include "core/theme/theme_switcher.h"
#include "core/utils/customer_push_native.h"

namespace kivo {
namespace {

// What a test driving the program from outside needs to know where it stands: the current location and
// the widget that has the keyboard focus (its accessible name, else a button's text, else its object name).
QString focusName(const QWidget* w) {
  if (w == nullptr) return QString();
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) return b->text();
  return w->objectName();
}

void writeTestStatus(const QString& path, const QString& location, qint64 sequence) {
  const QWidget* focus = QApplication::focusWidget();
  const QJsonObject status{
      {QStringLiteral("sequence"), sequence},
      {QStringLiteral("location"), location},
      {QStringLiteral("focus"), focusName(focus)},
      {QStringLiteral("focus_class"),
       focus ? QString::fromLatin1(focus->metaObject()->className()) : QString()},
  };
  // Replaced whole, so a reader never sees half a file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(status).toJson(QJsonDocument::Compact));
  file.commit();
}

}  // namespace

KivoApp::KivoApp(ProviderContainer* container, PlatformServices* platform, QWidget* parent)
    : QWidget(parent), container_(container), theme_(new ThemeSwitcher(this)) {
  setObjectName(QStringLiteral("KivoApp"));
  setWindowTitle(QStringLiteral("Kivo Auto"));
  setLayoutDirection(Qt::RightToLeft);
  setLocale(QLocale(QLocale::Arabic));

  themeSubscription_ = container->listen<ThemeModeController*>(
      themeModeProvider,
      [this](ThemeModeController* const& mode) {
        theme_->setDark(mode->isDark());
        connect(mode, &ThemeModeController::changed, theme_,
                [this, mode] { theme_->setDark(mode->isDark()); });
      },
      true);

  router_ = container->read(routerProvider);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new RouterView(container, platform, router_, this);
  layout->addWidget(view_);
  connect(router_, &AppRouter::navigated, this, [this](const QString& location) {
    // The location, readable from the host window (the start-up benchmark waits for the sign-in page).
    window()->setProperty("kivoLocation", location);
  });
  window()->setProperty("kivoLocation", router_->location());

  // Only for the real-user test, which runs this program as a separate process and sees nothing else.
  if (const QString statusFile = qEnvironmentVariable("KIVO_TEST_LOCATION_FILE"); !statusFile.isEmpty()) {
    // Counts the writes, so the reader also sees a move between two widgets of the same name.
    const auto publish = [this, statusFile, sequence = std::make_shared<qint64>(0)] {
      if (router_) writeTestStatus(statusFile, router_->location(), ++*sequence);
    };
    connect(router_, &AppRouter::navigated, this, publish);
    connect(qApp, &QApplication::focusChanged, this, publish);
    publish();
  }

  AuthController* auth = container->read(authProvider);
  lastStatus_ = auth->state().status;
  connect(auth, &AuthController::changed, this, &KivoApp::authChanged);

  auto* back = new QShortcut(QKeySequence::Back, this);
  back->setContext(Qt::WindowShortcut);
  connect(back, &QShortcut::activated, this, &KivoApp::systemBack);
  qApp->installEventFilter(this);

  if (PlatformPush* push = container->read(platformPushProvider)) {
    connect(push, &PlatformPush::notificationOpened, this, &KivoApp::openNotification);
  }
}

QString KivoApp::initialRoute() const {
  return router_ ? router_->initialRoute() : QString();
}

bool KivoApp::systemBack() {
  return router_ && router_->back();
}

bool KivoApp::eventFilter(QObject* watched, QEvent* event) {
  // The Back key and a mouse's back button anywhere in this window.
  const auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != window()) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Back) {
    systemBack();
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
    systemBack();
    return true;
  }
  return false;
}

void KivoApp::openNotification(const QString& route) {
  if (!isNotificationRoute(route)) return;
  pending_ = route;
  // After the next frame, like a page that has just been put on screen.
  update();
  QTimer::singleShot(0, this, &KivoApp::resolvePending);
}

void KivoApp::resolvePending() {
  if (!pending_ || !container_ || !router_) return;
  const NotificationRouting decision =
      resolveNotificationRoute(container_->read(authProvider)->state(), *pending_);
  if (!decision.keepPending) pending_.reset();
  if (decision.go) router_->go(*decision.go);
}

void KivoApp::authChanged() {
  const AuthStatus status = container_->read(authProvider)->state().status;
  if (status == lastStatus_) return;
  lastStatus_ = status;
  if (pending_) {
    update();
    QTimer::singleShot(0, this, &KivoApp::resolvePending);
  }
}

}  // namespace kivo
