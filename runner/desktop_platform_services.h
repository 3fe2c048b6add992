// The desktop's print dialog, save dialog and browser, for the application module.
#pragma once

#include <QPointer>
#include <QWidget>

#include "kivo/platform_services.h"

namespace kivo::runner {

class DesktopPlatformServices final : public PlatformServices {
 public:
  explicit DesktopPlatformServices(QWidget* dialogParent) : parent_(dialogParent) {}

  bool printPdf(const QByteArray& pdf, const QString& suggestedName) override;
  bool saveFile(const QByteArray& bytes, const QString& suggestedName) override;
  bool openUrl(const QUrl& url) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace kivo::runner
