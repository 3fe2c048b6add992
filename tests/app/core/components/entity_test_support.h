// Shared by the list and form page tests: a recording PlatformServices, a client container wired like the
// application's (optionally signed in as a given job without a service), and helpers to answer modal
// dialogs and to find widgets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "../network/client_fixture.h"
#include "async_wait.h"
#include "core/auth/auth_controller.h"
#include "core/router/ui/screen_registry.h"
#include "core/state/platform_services_provider.h"
#include "kivo/platform_services.h"
#include "ui_test_env.h"

namespace kivo::test {

class RecordingPlatform : public PlatformServices {
 public:
  struct Saved {
    QByteArray bytes;
    QString name;
  };
  void printPdf(const QByteArray& pdf, const QString& name, Done done) override {
    printed.append({pdf, name});
    done(true);
  }
  void saveFile(const QByteArray& bytes, const QString& name, Done done) override {
    saved.append({bytes, name});
    done(true);
  }
  bool openUrl(const QUrl&) override { return true; }

  QList<Saved> printed;
  QList<Saved> saved;
};

// A staff user record as the service sends it.
inline QJsonObject staffUser(const QString& job, const QString& workshop = QStringLiteral(u"ورشة الاختبار")) {
  return QJsonObject{{QStringLiteral("id"), 7},
                     {QStringLiteral("name"), QStringLiteral("tester")},
                     {QStringLiteral("role"), QStringLiteral("staff")},
                     {QStringLiteral("job_role"), job},
                     {QStringLiteral("workshop_id"), 1},
                     {QStringLiteral("workshop_name"), workshop},
                     {QStringLiteral("currency"), QStringLiteral("syp")}};
}

// Clicks the button captioned `caption` of the next modal dialog that opens (polling from the event
// loop), or rejects it when `caption` is empty. Returns the dialog's texts through `seen`.
inline void answerNextDialog(const QString& caption, std::shared_ptr<QStringList> seen = {}) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, caption, seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (seen) {
      seen->append(modal->windowTitle());
      for (QLabel* l : modal->findChildren<QLabel*>()) seen->append(l->text());
    }
    timer->stop();
    timer->deleteLater();
    if (caption.isEmpty()) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      return;
    }
    for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
      if (b->text() == caption) {
        b->click();
        return;
      }
    }
    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
  });
  timer->start();
}

// Types `text` into `widget` one character at a time as key presses (QTest's key clicks take ASCII only).
inline void typeText(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &release);
  }
}

// The texts of every visible label below `root`.
inline QStringList visibleTexts(const QWidget* root) {
  QStringList out;
  for (const QLabel* l : root->findChildren<QLabel*>()) {
    if (l->isVisibleTo(root->window())) out.append(l->text());
  }
  return out;
}

// A container over `apiUrl` with the recorder installed; `signInAs` (a job word) puts a staff user in the
// auth state without a service.
class PageFixture {
 public:
  ProviderContainer& start(const QString& apiUrl) {
    return client.start(apiUrl, {platformServicesProvider.overrideWithValue(&platform)});
  }
  void signInAs(const QString& job, const QString& workshop = QStringLiteral(u"ورشة الاختبار")) {
    client.container().read(authProvider)->replaceUser(staffUser(job, workshop));
  }
  ScreenContext context(const QString& location, const QString& id = {}) {
    ScreenContext c;
    c.container = &client.container();
    c.platform = &platform;
    c.location = location;
    c.id = id;
    c.go = [this](const QString& to) { visited.append(to); };
    return c;
  }

  ClientFixture client;
  RecordingPlatform platform;
  QStringList visited;
};

}  // namespace kivo::test
