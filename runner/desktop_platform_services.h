// The desktop's print dialog, save dialog and browser, for the application module. Nothing here waits on
// the UI thread: the dialogs open window-modal and the print job runs as a child process whose end is
// reported through its signal.
#pragma once

#include <QPointer>
#include <QWidget>

#include "kivo/platform_services.h"

namespace kivo::runner {

class DesktopPlatformServices final : public PlatformServices {
 public:
  explicit DesktopPlatformServices(QWidget* dialogParent) : parent_(dialogParent) {}

  void printPdf(const QByteArray& pdf, const QString& suggestedName, Done done) override;
  void saveFile(const QByteArray& bytes, const QString& suggestedName, Done done) override;
  bool openUrl(const QUrl& url) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kivo::runner
