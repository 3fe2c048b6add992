// What the application module asks of the program that hosts it: the few system facilities that differ
// per platform. The host implements it; tests hand in recording fakes.
//
// Contract: every call runs on the UI thread and may open a modal system dialog; a call returns false
// when the user cancelled or the system refused, true when the bytes went where the user chose.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kivo {

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  // Shows the system print dialog for a finished PDF document; `suggestedName` ends in ".pdf".
  virtual bool printPdf(const QByteArray& pdf, const QString& suggestedName) = 0;
  // Hands bytes to the system's save/share facility under a suggested file name (CSV exports).
  virtual bool saveFile(const QByteArray& bytes, const QString& suggestedName) = 0;
  // Opens an address in the system browser.
  virtual bool openUrl(const QUrl& url) = 0;
};

}  // namespace kivo
