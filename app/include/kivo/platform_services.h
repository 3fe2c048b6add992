// What the application module asks of the program that hosts it: the few system facilities that differ
// per platform. The host implements it; tests hand in recording fakes.
//
// Contract: every call is made on the UI thread and returns at once, without waiting for the user or the
// system (no nested event loop, no blocking wait): a dialog is opened window-modal and the outcome is
// reported later through `done`. `done` is called exactly once, on the UI thread (possibly before the call
// returns): false when the user cancelled or the system refused, true when the bytes went where the user
// chose.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace kivo {

class PlatformServices {
 public:
  using Done = std::function<void(bool ok)>;

  virtual ~PlatformServices() = default;

  // Shows the system print dialog for a finished PDF document; `suggestedName` ends in ".pdf".
  virtual void printPdf(const QByteArray& pdf, const QString& suggestedName, Done done) = 0;
  // Hands bytes to the system's save/share facility under a suggested file name (CSV exports).
  virtual void saveFile(const QByteArray& bytes, const QString& suggestedName, Done done) = 0;
  // Opens an address in the system browser; the system does it without waiting, so the answer is direct.
  virtual bool openUrl(const QUrl& url) = 0;
};

}  // namespace kivo
