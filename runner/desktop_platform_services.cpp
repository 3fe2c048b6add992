#include "desktop_platform_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace kivo::runner {
namespace {

bool writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

QString documentsPath(const QString& name) {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

}  // namespace

bool DesktopPlatformServices::printPdf(const QByteArray& pdf, const QString& suggestedName) {
  QPrinter printer;
  printer.setDocName(suggestedName);
  printer.setOutputFileName(documentsPath(suggestedName));
  QPrintDialog dialog(&printer, parent_);
  if (dialog.exec() != QDialog::Accepted) return false;
  // "Print to file" keeps the finished document as it is rather than re-rendering it.
  if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty()) {
    return writeAtomically(printer.outputFileName(), pdf);
  }
  // Print servers on the desktop accept PDF directly; arguments go as a list, never through a shell.
  QProcess lp;
  lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), printer.printerName(), QStringLiteral("-t"), suggestedName,
                                  QStringLiteral("-n"), QString::number(printer.copyCount()), QStringLiteral("-")});
  if (!lp.waitForStarted(5000)) return false;
  lp.write(pdf);
  lp.closeWriteChannel();
  return lp.waitForFinished(30000) && lp.exitStatus() == QProcess::NormalExit && lp.exitCode() == 0;
}

bool DesktopPlatformServices::saveFile(const QByteArray& bytes, const QString& suggestedName) {
  const QString path = QFileDialog::getSaveFileName(parent_, QString(), documentsPath(suggestedName));
  if (path.isEmpty()) return false;
  return writeAtomically(path, bytes);
}

bool DesktopPlatformServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace kivo::runner
