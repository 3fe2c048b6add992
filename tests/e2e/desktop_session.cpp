/*
 * Drives the KivoAuto program for end-to-end tests on a private Xvfb display. startDisplay must
 * succeed first, because startProgram and every xdotool call use the display it sets. The program
 * gets an isolated home and a status file path in the temporary folder; status() reads the JSON it
 * writes there, and the waiting and focus helpers poll that file until its sequence number moves
 * or a deadline passes. Keys and text are sent through xdotool, failures are described in error_,
 * and saveEvidence copies the log, the last status and a screenshot into the output folder.
 */
#include "desktop_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

namespace kivo::e2e {
namespace {

// Blocks the calling thread. The polling loops below depend only on the status file and on the
// child processes, not on this process's event loop.
void pause(int ms) {
  QThread::msleep(static_cast<unsigned long>(ms));
}

}  // namespace

DesktopSession::DesktopSession(QString binDir, QString outputDir)
    : binDir_(std::move(binDir)), outputDir_(std::move(outputDir)) {}

// The program is stopped before the display it draws on. Xvfb is asked to terminate and is killed
// if it has not finished within 5 s.
DesktopSession::~DesktopSession() {
  stopProgram();
  if (xvfb_.state() != QProcess::NotRunning) {
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(5000)) {
      xvfb_.kill();
      xvfb_.waitForFinished(2000);
    }
  }
}

bool DesktopSession::startDisplay() {
  if (!dir_.isValid()) {
    error_ = QStringLiteral("cannot create a temporary folder");
    return false;
  }
  // Xvfb picks a free display itself and writes its number to the given descriptor (here its stdout)
  // once it accepts connections.
  xvfb_.setProgram(QStringLiteral("Xvfb"));
  // -displayfd 1 makes Xvfb print its display number on stdout. -nolisten tcp keeps it to local
  // connections, and -noreset keeps the server from resetting when its last client disconnects.
  xvfb_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
  xvfb_.setStandardErrorFile(dir_.filePath(QStringLiteral("xvfb.log")));
  xvfb_.start();
  if (!xvfb_.waitForStarted(10000)) {
    error_ = QStringLiteral("Xvfb did not start: ") + xvfb_.errorString();
    return false;
  }
  // Output is gathered in chunks until a line break arrives, 20 s pass, or Xvfb stops running. For
  // example, "99\n" gives the display ":99".
  QByteArray number;
  const QDeadlineTimer deadline(20000);
  while (!number.contains('\n') && !deadline.hasExpired() && xvfb_.state() == QProcess::Running) {
    xvfb_.waitForReadyRead(200);
    number += xvfb_.readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    error_ = QStringLiteral("Xvfb did not report its display");
    return false;
  }
  display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  return true;
}

// Requires startDisplay to have succeeded, since DISPLAY is set from display_. Keystrokes are sent
// only after the window has appeared and been given the focus.
bool DesktopSession::startProgram(const QString& apiUrl, const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("KIVO_API_URL"), apiUrl);
  env.insert(QStringLiteral("KIVO_TEST_LOCATION_FILE"), dir_.filePath(QStringLiteral("status.json")));
  // A fresh user: no stored session or preferences from earlier runs.
  env.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
  env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
  // A sanitizer report ends the program at once; leaks at exit are not this test's subject.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
  env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("print_stacktrace=1:halt_on_error=1"));
  // The C library reports a corrupted heap (a double free) on the terminal unless told to use stderr.
  env.insert(QStringLiteral("LIBC_FATAL_STDERR_"), QStringLiteral("1"));
  // The folders are created before the program starts. An old status.json is removed so that every
  // report read later comes from this run.
  for (const char* sub : {"home", "home/Documents", "config", "data", "cache"})
    QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
  QFile::remove(dir_.filePath(QStringLiteral("status.json")));

  program_.setProcessEnvironment(env);
  // stdout and stderr go together into program.log, which programOutput and saveEvidence read.
  program_.setProcessChannelMode(QProcess::MergedChannels);
  program_.setStandardOutputFile(dir_.filePath(QStringLiteral("program.log")));
  program_.start(QDir(binDir_).filePath(QStringLiteral("KivoAuto")), arguments);
  if (!program_.waitForStarted(10000)) {
    error_ = QStringLiteral("KivoAuto did not start: ") + program_.errorString();
    return false;
  }
  // The window appears once the first page is laid out.
  QString out;
  // --sync makes xdotool wait, here for up to 90 s, until a visible window with exactly that title
  // exists.
  if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QStringLiteral("^Kivo Auto$")},
               &out, 90000)) {
    error_ = QStringLiteral("the window \"Kivo Auto\" did not appear");
    return false;
  }
  // If several windows match, the id on the first line of the output is kept.
  windowId_ = out.split(u'\n', Qt::SkipEmptyParts).value(0).trimmed();
  return focusWindow();
}

// SIGTERM is sent first so the program can shut down on its own. It is killed only if it has not
// finished after 15 s.
void DesktopSession::stopProgram() {
  if (program_.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
  if (!program_.waitForFinished(15000)) {
    program_.kill();
    program_.waitForFinished(5000);
  }
}

// waitForFinished(0) lets QProcess notice an exit without an event loop running. Only then is the
// state read again.
bool DesktopSession::programAlive() {
  if (program_.state() == QProcess::NotRunning) return false;
  program_.waitForFinished(0);
  return program_.state() == QProcess::Running;
}

// Empty while the program runs. Otherwise it returns a phrase that fits into the messages "the
// program %1 while ...".
QString DesktopSession::programEnd() {
  if (programAlive()) return QString();
  return program_.exitStatus() == QProcess::CrashExit
             ? QStringLiteral("killed by signal %1").arg(program_.exitCode())
             : QStringLiteral("exited with code %1").arg(program_.exitCode());
}

bool DesktopSession::focusWindow() {
  // No window manager runs here: the input focus is set directly.
  return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId_});
}

bool DesktopSession::windowShown() {
  QString out;
  return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Kivo Auto$")},
                 &out, 10000) &&
         out.contains(windowId_);
}

// Every call runs a fresh xdotool process against display_. A timeout kills it, and a nonzero exit
// or a crash counts as failure with its stderr put in error_. `out`, when given, is filled before
// the exit check.
bool DesktopSession::xdotool(const QStringList& args, QString* out, int timeoutMs) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForStarted(5000)) {
    error_ = QStringLiteral("xdotool did not start: ") + p.errorString();
    return false;
  }
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(2000);
    error_ = QStringLiteral("xdotool %1 did not finish").arg(args.join(u' '));
    return false;
  }
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error_ = QStringLiteral("xdotool %1 failed: %2")
                 .arg(args.join(u' '), QString::fromUtf8(p.readAllStandardError()));
    return false;
  }
  return true;
}

// Yields the default status if the file cannot be opened. A report without "sequence" gets -1,
// which is never newer than any sequence that waitForReport is asked to wait past.
ProgramStatus DesktopSession::status() const {
  QFile f(dir_.filePath(QStringLiteral("status.json")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  return {o.value(QStringLiteral("sequence")).toInteger(-1), o.value(QStringLiteral("location")).toString(),
          o.value(QStringLiteral("focus")).toString(), o.value(QStringLiteral("focus_class")).toString()};
}

// Polls every 25 ms. The location is checked before liveness, so a match in the program's last
// report still counts after it has exited.
bool DesktopSession::waitForLocation(const QString& location, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (status().location == location) return true;
    if (!programAlive()) {
      error_ = QStringLiteral("the program %1 while waiting for %2").arg(programEnd(), location);
      return false;
    }
    if (deadline.hasExpired()) {
      error_ = QStringLiteral("still on \"%1\" after %2 ms, expected \"%3\"")
                   .arg(status().location)
                   .arg(timeoutMs)
                   .arg(location);
      return false;
    }
    pause(25);
  }
}

bool DesktopSession::waitForLocationMatching(const QString& pattern, int timeoutMs) {
  // Anchored, so the whole location must match. For example, "cars/\d+" matches "cars/12" but not
  // "cars/12/edit".
  const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (whole.match(status().location).hasMatch()) return true;
    if (!programAlive()) {
      error_ = QStringLiteral("the program %1 while waiting for %2").arg(programEnd(), pattern);
      return false;
    }
    if (deadline.hasExpired()) {
      error_ = QStringLiteral("still on \"%1\" after %2 ms, expected a match of \"%3\"")
                   .arg(status().location)
                   .arg(timeoutMs)
                   .arg(pattern);
      return false;
    }
    pause(25);
  }
}

// Waits for a report numbered above `after`. It returns false on timeout or when the program dies,
// without setting error_; callers decide what that means.
bool DesktopSession::waitForReport(qint64 after, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (status().sequence <= after) {
    if (!programAlive() || deadline.hasExpired()) return false;
    pause(10);
  }
  return true;
}

// Keeps taking newer reports while each one comes within 150 ms of the previous, for at most 3 s,
// and returns the last.
ProgramStatus DesktopSession::settledStatus() {
  // A page being built or torn down may still move the focus on its own; those reports come in a burst.
  ProgramStatus now = status();
  const QDeadlineTimer deadline(3000);
  while (!deadline.hasExpired() && waitForReport(now.sequence, 150)) now = status();
  return now;
}

// Each Tab is followed by a wait for a new report. Any report resets the count of silent presses.
// The second silent press in a row refocuses the window, and the fifth fails.
bool DesktopSession::focusWidget(const std::function<bool(const ProgramStatus&)>& matches, Walk walk,
                                 int maxPresses) {
  const QString tab = walk == Walk::forward ? QStringLiteral("Tab") : QStringLiteral("shift+Tab");
  // Only a settled report is trusted: one still on its way when Tab is pressed would be taken for the
  // Tab's own, and the next Tab would overshoot.
  ProgramStatus now = settledStatus();
  // A widget that already has the focus costs no key press.
  if (matches(now)) return true;
  int unmoved = 0;
  for (int i = 0; i < maxPresses; ++i) {
    if (!key(tab)) return false;
    // Every focus change is reported; a Tab that moves nowhere reports nothing.
    if (waitForReport(now.sequence, 2000)) {
      unmoved = 0;
    } else if (!programAlive()) {
      error_ = QStringLiteral("the program %1 while moving the focus").arg(programEnd());
      return false;
    } else if (++unmoved == 2) {
      // The window may have lost the input focus (a dialog closed): give it back once.
      focusWindow();
    } else if (unmoved > 4) {
      error_ = QStringLiteral("Tab moves the focus nowhere on %1").arg(now.location);
      return false;
    }
    now = settledStatus();
    if (matches(now)) return true;
  }
  error_ = QStringLiteral("no focusable widget matched after %1 presses of %2 on %3 (last: \"%4\" %5)")
               .arg(maxPresses)
               .arg(tab, now.location, now.focus, now.focusClass);
  return false;
}

// Returns once some widget outside `focusClass` has the focus. An empty class means no widget has
// it, and the window is refocused until focusWindow succeeds once. settledStatus waits up to 150
// ms in each round, so this loop does not spin.
bool DesktopSession::waitForFocusLeaving(const QString& focusClass, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  bool regained = false;
  for (;;) {
    const ProgramStatus now = settledStatus();
    if (!now.focusClass.isEmpty() && now.focusClass != focusClass) return true;
    if (!programAlive()) {
      error_ = QStringLiteral("the program %1 while a dialog closed").arg(programEnd());
      return false;
    }
    if (deadline.hasExpired()) {
      error_ = QStringLiteral("the focus stayed on \"%1\" %2").arg(now.focus, now.focusClass);
      return false;
    }
    // No window manager hands the focus back to the main window when a dialog closes.
    if (now.focusClass.isEmpty() && !regained) regained = focusWindow();
  }
}

// An empty `focusClass` accepts a widget of any class. On failure the reason from focusWidget is
// kept after the name.
bool DesktopSession::focusNamed(const QString& name, const QString& focusClass, Walk walk) {
  const bool found = focusWidget(
      [&](const ProgramStatus& s) {
        return s.focus == name && (focusClass.isEmpty() || s.focusClass == focusClass);
      },
      walk);
  if (!found) error_ = QStringLiteral("cannot reach \"%1\" with Tab: ").arg(name) + error_;
  return found;
}

bool DesktopSession::key(const QString& keys) {
  // --clearmodifiers releases held modifiers while sending, and a 30 ms delay separates
  // keystrokes.
  return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                  QStringLiteral("30"), keys});
}

bool DesktopSession::type(const QString& text) {
  // "--" ends xdotool's options, so text starting with '-' is typed rather than parsed.
  return xdotool(
      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QStringLiteral("--"), text});
}

QString DesktopSession::programOutput() const {
  QFile f(dir_.filePath(QStringLiteral("program.log")));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString DesktopSession::saveEvidence(const QString& name) {
  const QString folder = QDir(outputDir_).filePath(name);
  QDir().mkpath(folder);
  QFile log(QDir(folder).filePath(QStringLiteral("program.log")));
  if (log.open(QIODevice::WriteOnly)) log.write(programOutput().toUtf8());
  QFile statusCopy(QDir(folder).filePath(QStringLiteral("status.json")));
  // The old copy is removed first because QFile::copy does not overwrite an existing file.
  QFile::remove(statusCopy.fileName());
  QFile::copy(dir_.filePath(QStringLiteral("status.json")), statusCopy.fileName());
  // The screen is taken by this test program itself, started again as a Qt client of the X server.
  if (!display_.isEmpty()) {
    QProcess grab;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    grab.setProcessEnvironment(env);
    // Runs this test binary with --grab-screen on the same display. It is killed if it has not
    // finished in 20 s.
    grab.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--grab-screen"), QDir(folder).filePath(QStringLiteral("screen.png"))});
    if (!grab.waitForFinished(20000)) grab.kill();
  }
  return folder;
}

// The same folder that startProgram gives the program as HOME.
QString DesktopSession::homePath() const {
  return dir_.filePath(QStringLiteral("home"));
}

}  // namespace kivo::e2e
