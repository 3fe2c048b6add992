/*
 * Builds the lists of screenshot entries for the sign-in pages, their dialogs and the settings
 * screen, and renders one entry into a PNG. Each entry has a build callback, which creates the
 * widget and reports what to delete, and an optional prepare callback that runs once the widget is
 * shown. renderShot applies the entry's theme, builds and shows the widget, and waits on the event
 * loop between steps. It then grabs the widget into a file and deletes the owner. The waits use
 * nested event loops, so service replies and animations land before the grab.
 */
#include "sign_in_shots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "core/auth/auth_controller.h"
#include "core/components/obscured_field.h"
#include "core/network/api_client.h"
#include "core/theme/app_theme.h"
#include "features/auth/ui/login_screen.h"
#include "features/auth/ui/security_settings.h"
#include "features/auth/ui/sign_in_dialogs.h"
#include "features/settings/ui/settings_screen.h"

namespace kivo::shots {
namespace {

// Runs a nested event loop for `ms` milliseconds so that queued events, timers and network replies
// get processed. The single-shot timer has the loop as its context, so it is dropped if the loop
// goes away first.
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Polls `done` every 20 ms until it holds or the deadline passes. With 8000 ms this is at most
// about 400 rounds. The last call to `done` decides the result, so a condition met right at the
// deadline still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) settle(20);
  return done();
}

// Any mode other than Dark maps to "light". The result is the last part of each file name.
const char* modeName(ThemeMode mode) {
  return mode == ThemeMode::Dark ? "dark" : "light";
}

// For example, QSize(480, 800) gives "480x800".
QString sizeName(QSize s) {
  return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// A dialog over a (hidden) sign-in page, so it takes the page's light look.
template <typename Make>
ShotEntry dialogEntry(const QString& name, ThemeMode mode, Make make) {
  // The LoginScreen is the owner. Both dialog factories below pass it as the parent, so deleting
  // it in renderShot also deletes the dialog. The size is left empty, so the dialog is sized by
  // adjustSize.
  return ShotEntry{name, {}, mode, [make](const ShotContext& c, QWidget** owner) -> QWidget* {
                     auto* host = new LoginScreen(c.screen, LoginMode::workshop);
                     *owner = host;
                     return make(c, host);
                   }};
}

}  // namespace

// Entries come in the order theme, then size, then mode, then the portal page: 2 themes × 2 sizes
// × (3 modes + portal) gives 16 pages. Next come the error page and two dialogs, and then a
// security dialog and a recovery-codes dialog for each theme, which makes 23 entries in all.
QList<ShotEntry> signInShotEntries() {
  QList<ShotEntry> entries;
  struct Mode {
    const char* name;
    LoginMode mode;
  };
  const Mode modes[] = {
      {"workshop", LoginMode::workshop}, {"platform", LoginMode::platform}, {"setup", LoginMode::setup}};
  for (ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
    for (QSize size : {QSize(1280, 720), QSize(480, 800)}) {
      for (const Mode& m : modes) {
        // The mode is copied so the closure captures a value. The closure runs later in
        // renderShot, after this loop has ended.
        const LoginMode mode = m.mode;
        // For example, workshop at 1280×720 in the dark theme is saved as
        // "login-workshop-1280x720-dark".
        entries.append({QStringLiteral("login-%1-%2-%3")
                            .arg(QLatin1String(m.name), sizeName(size), QLatin1String(modeName(theme))),
                        size, theme, [mode](const ShotContext& c, QWidget** owner) -> QWidget* {
                          // The constructor only ever gets workshop or platform. Setup is reached
                          // through setMode after a platform page is built.
                          auto* page =
                              new LoginScreen(c.screen, mode == LoginMode::workshop ? LoginMode::workshop
                                                                                    : LoginMode::platform);
                          if (mode == LoginMode::setup) page->setMode(LoginMode::setup);
                          *owner = page;
                          return page;
                        }});
      }
      entries.append(
          {QStringLiteral("portal-login-%1-%2").arg(sizeName(size), QLatin1String(modeName(theme))), size,
           theme, [](const ShotContext& c, QWidget** owner) -> QWidget* {
             auto* page = new PortalLoginScreen(c.screen);
             *owner = page;
             return page;
           }});
    }
  }
  // The error box, on the narrow page.
  entries.append({QStringLiteral("login-workshop-error-480x800"),
                  {480, 800},
                  ThemeMode::Light,
                  [](const ShotContext& c, QWidget** owner) -> QWidget* {
                    auto* page = new LoginScreen(c.screen, LoginMode::workshop);
                    *owner = page;
                    return page;
                  },
                  [](QWidget* shown, const ShotContext& c) {
                    // This cast holds because the build callback above always returns a
                    // LoginScreen.
                    auto* page = static_cast<LoginScreen*>(shown);
                    page->workshopField()->setText(QStringLiteral("nowhere"));
                    page->usernameField()->setText(QStringLiteral("nobody"));
                    page->passwordField()->setText(QStringLiteral("wrong-password"));
                    page->submit();
                    // Waits up to 8 s for the error box to get text. The result is not checked, so
                    // the picture is saved either way.
                    waitFor([page] { return !page->errorBoxText().isEmpty(); }, 8000);
                    (void)c;
                  }});
  entries.append(dialogEntry(QStringLiteral("dialog-mfa-login"), ThemeMode::Light,
                             [](const ShotContext& c, QWidget* host) -> QWidget* {
                               // The dialog gets the auth object from the container and the text
                               // "shot". It is parented to the hidden host page.
                               return new MfaLoginDialog(c.screen.container->read(authProvider),
                                                         QStringLiteral("shot"), host);
                             }));
  entries.append(dialogEntry(
      QStringLiteral("dialog-browser-verification"), ThemeMode::Light,
      [](const ShotContext& c, QWidget* host) -> QWidget* {
        const QString service = c.screen.container->read(builtInApiUrlProvider);
        // Uses the normalised built-in API URL when normalizeApiUrl returns one, and otherwise the
        // raw value.
        const QString link = SessionStorage::normalizeApiUrl(service).value_or(service) +
                             QStringLiteral("/login/verify/3f9c2e1a7b5d4c6e8f0a1b2c3d4e5f60");
        // Builds the url, ticket and poll_secret fields that the dialog is given.
        const QJsonObject verification{{QStringLiteral("url"), link},
                                       {QStringLiteral("ticket"), QStringLiteral("t")},
                                       {QStringLiteral("poll_secret"), QStringLiteral("s")}};
        auto* d =
            new BrowserVerificationDialog(c.screen.container, c.screen.platform, verification, service, host);
        return d;
      }));
  for (ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
    entries.append({QStringLiteral("dialog-mfa-enable-%1").arg(QLatin1String(modeName(theme))),
                    {},
                    theme,
                    [](const ShotContext& c, QWidget** owner) -> QWidget* {
                      // There is no host page here, so the dialog is its own owner. Its empty size
                      // means renderShot fits it with adjustSize after prepare.
                      auto* d =
                          new MfaManagementDialog(c.screen.container, MfaManagementDialog::Mode::enable);
                      *owner = d;
                      return d;
                    },
                    [](QWidget* shown, const ShotContext& c) {
                      auto* d = static_cast<MfaManagementDialog*>(shown);
                      // Enrolment needs the signed-in manager's password from the context. The
                      // wait ends on enrolment or on an error text, or after 8 s.
                      d->passwordField()->setText(c.managerPassword);
                      d->submit();
                      waitFor([d] { return d->isEnrolled() || !d->errorText().isEmpty(); }, 8000);
                    }});
    entries.append({QStringLiteral("dialog-recovery-codes-%1").arg(QLatin1String(modeName(theme))),
                    {},
                    theme,
                    [](const ShotContext&, QWidget** owner) -> QWidget* {
                      // The dialog is built from a fixed list of six codes, with no service call.
                      auto* d =
                          new RecoveryCodesDialog({QStringLiteral("7KQ4-2MZD"), QStringLiteral("H8WN-5TXA"),
                                                   QStringLiteral("C3PL-9RVE"), QStringLiteral("Y6BF-1GUJ"),
                                                   QStringLiteral("D0SK-4QHM"), QStringLiteral("N2XT-8WCE")});
                      *owner = d;
                      return d;
                    }});
  }
  return entries;
}

// 2 themes × 3 sizes gives 6 entries, each with a fresh SettingsScreen.
QList<ShotEntry> settingsShotEntries() {
  QList<ShotEntry> entries;
  for (ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
    // The last size shows the whole page at once.
    for (QSize size : {QSize(1280, 900), QSize(480, 800), QSize(1280, 2800)}) {
      entries.append(
          {QStringLiteral("settings-manager-%1-%2").arg(sizeName(size), QLatin1String(modeName(theme))), size,
           theme, [](const ShotContext& c, QWidget** owner) -> QWidget* {
             auto* page = new SettingsScreen(c.screen);
             *owner = page;
             return page;
           }});
    }
  }
  return entries;
}

bool renderShot(const ShotEntry& entry, const ShotContext& context, const QString& dir) {
  // The theme is applied before build so the widget is created with it.
  AppTheme::apply(AppTheme::of(entry.mode));
  QWidget* owner = nullptr;
  QWidget* widget = entry.build(context, &owner);
  if (entry.size.isValid()) widget->resize(entry.size);
  widget->show();
  settle(350);  // entrance animations and first loads
  // Runs after the first 350 ms, so prepare sees a loaded page. The 400 ms that follow let its
  // results be drawn.
  if (entry.prepare) entry.prepare(widget, context);
  settle(400);
  // Sizing after prepare lets a dialog fit content that prepare added. The 50 ms settle lets that
  // layout apply before the grab.
  if (!entry.size.isValid()) widget->adjustSize();
  settle(50);
  // mkpath also succeeds when the folder already exists, so it can run for every shot.
  QDir().mkpath(dir);
  const bool saved = widget->grab().save(dir + QStringLiteral("/") + entry.name + QStringLiteral(".png"));
  // Every entry above reports either the shown widget itself or its parent as the owner, so this
  // delete also removes the widget.
  delete owner;
  return saved;
}

}  // namespace kivo::shots
