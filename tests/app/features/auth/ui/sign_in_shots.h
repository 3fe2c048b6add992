// Pictures of the sign-in pages, their dialogs and the settings screen, for people to look at: a table of
// entries and one function that renders an entry into a PNG file. Offscreen; the caller has applied
// prepareUi() and provides a container whose service is running (and, for the settings entries and the
// enrolment dialog, a signed-in workshop manager whose password it gives).
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <functional>

#include "core/router/ui/screen_registry.h"
#include "core/theme/saas_tokens.h"

class QWidget;

namespace kivo::shots {

struct ShotContext {
  ScreenContext screen;
  QString managerPassword;  // for the enrolment step of the security dialog
};

struct ShotEntry {
  QString name = {};  // the file name without ".png"
  QSize size = {};    // the size of a page; dialogs take their own
  ThemeMode mode = ThemeMode::Light;
  // Builds the widget to picture; `owner` receives whatever must be deleted afterwards (may be the same).
  std::function<QWidget*(const ShotContext& context, QWidget** owner)> build = {};
  // Runs once the widget is shown and laid out (may wait on the event loop); optional.
  std::function<void(QWidget* shown, const ShotContext& context)> prepare = {};
};

// LoginScreen in each mode at 1280×720 and 480×800 in both themes, the portal sign-in, and the code,
// browser-check, security and recovery-codes dialogs.
QList<ShotEntry> signInShotEntries();
// The settings screen of a workshop manager at 1280×900 and 480×800 in both themes.
QList<ShotEntry> settingsShotEntries();

// Applies the entry's theme, builds, shows and settles the widget, and saves `dir`/name.png. False when
// the picture could not be written.
bool renderShot(const ShotEntry& entry, const ShotContext& context, const QString& dir);

}  // namespace kivo::shots
