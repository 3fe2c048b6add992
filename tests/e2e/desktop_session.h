// DesktopSession: the built KivoAuto program on its own X server (Xvfb), driven from outside the process
// by real input events (xdotool), the way a user runs it. Nothing in the program is reached directly: the
// program reports where it stands through the status file named by KIVO_TEST_LOCATION_FILE (the current
// location and the name of the focused widget), and the session waits for that file to change.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace kivo::e2e {

struct ProgramStatus {
  qint64 sequence = -1;  // grows with every report
  QString location;
  QString focus;       // accessible name, a button's text, or the object name
  QString focusClass;  // the Qt class of the focused widget
};

class DesktopSession {
 public:
  // `binDir` holds KivoAuto and data/app.so; `outputDir` receives the evidence of a failure.
  DesktopSession(QString binDir, QString outputDir);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Starts the X server; false with `error()` when it cannot.
  bool startDisplay();
  // Starts the program against the service at `apiUrl` with fresh preferences and waits for its window.
  bool startProgram(const QString& apiUrl, const QStringList& arguments = {});
  void stopProgram();

  // Whether the program still runs; the test runs no event loop, so its end is collected here.
  bool programAlive();
  // How the program ended ("killed by signal 6"); empty while it runs.
  QString programEnd();
  QString error() const { return error_; }
  QString display() const { return display_; }

  ProgramStatus status() const;
  // Waits until the location is `location` (exactly); false on time-out or when the program died.
  bool waitForLocation(const QString& location, int timeoutMs = 30000);
  // The same for a location that matches `pattern` whole (a record's page whose id the service chose).
  bool waitForLocationMatching(const QString& pattern, int timeoutMs = 30000);
  enum class Walk { forward, backward };
  // Presses Tab (or Shift+Tab, walking backward) until the focused widget matches; false when it never
  // does. Either way reaches every widget of the page; the direction only shortens the walk.
  bool focusWidget(const std::function<bool(const ProgramStatus&)>& matches, Walk walk = Walk::forward,
                   int maxPresses = 120);
  bool focusNamed(const QString& name, const QString& focusClass = QString(), Walk walk = Walk::forward);
  // Waits until the focus has settled on a widget that is not `focusClass` (a closed dialog's), giving
  // the window the input focus back when the closed dialog took it away.
  bool waitForFocusLeaving(const QString& focusClass, int timeoutMs = 10000);

  // Real input: keys and typed text, sent by xdotool to the program's window.
  bool key(const QString& keys);
  bool type(const QString& text);
  bool windowShown();

  // The program's home folder (fresh for each start); its Documents folder exists, so a document printed
  // to a file lands there.
  QString homePath() const;

  // Everything the program wrote to stderr and stdout so far.
  QString programOutput() const;
  // A screenshot of the whole screen (PNG) and the program's output, saved to the output folder under
  // `name`; returns the folder.
  QString saveEvidence(const QString& name);

 private:
  bool xdotool(const QStringList& args, QString* out = nullptr, int timeoutMs = 30000);
  bool focusWindow();
  bool waitForReport(qint64 after, int timeoutMs);
  // The status once no report has come for a moment.
  ProgramStatus settledStatus();

  QString binDir_;
  QString outputDir_;
  QTemporaryDir dir_;
  QProcess xvfb_;
  QProcess program_;
  QString display_;
  QString windowId_;
  QString error_;
};

}  // namespace kivo::e2e
