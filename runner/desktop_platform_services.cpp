#include "desktop_platform_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace kivo::runner {
namespace {

// A print job that has not ended by then is given up (and reported as failed).
constexpr int kPrintJobLimitMs = 30000;

bool writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

QString documentsPath(const QString& name) {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

// Sends the PDF to a print server, which on the desktop accepts PDF directly; the arguments go as a
// list, never through a shell. `done` is called once, when lp ends, fails to start or runs too long.
void sendToPrinter(const QByteArray& pdf, const QString& title, const QString& printerName, int copies,
                   PlatformServices::Done done) {
  auto* lp = new QProcess;
  auto finish = std::make_shared<PlatformServices::Done>(std::move(done));
  auto report = [lp, finish](bool ok) {
    if (!*finish) return;
    const PlatformServices::Done callback = std::exchange(*finish, {});
    lp->disconnect();
    lp->deleteLater();
    callback(ok);
  };
  QObject::connect(lp, &QProcess::started, lp, [lp, pdf] {
    lp->write(pdf);
    lp->closeWriteChannel();
  });
  QObject::connect(lp, &QProcess::errorOccurred, lp, [report](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) report(false);
  });
  QObject::connect(lp, &QProcess::finished, lp, [report](int exitCode, QProcess::ExitStatus status) {
    report(status == QProcess::NormalExit && exitCode == 0);
  });
  QTimer::singleShot(kPrintJobLimitMs, lp, [lp, report] {
    lp->kill();
    report(false);
  });
  lp->start(QStringLiteral("lp"), {QStringLiteral("-d"), printerName, QStringLiteral("-t"), title,
                                   QStringLiteral("-n"), QString::number(copies), QStringLiteral("-")});
}

// The caller's `done`, called at most once: a dialog closed with the window never finishes, and is
// then reported as cancelled.
struct Pending {
  explicit Pending(PlatformServices::Done d) : done(std::move(d)) {}
  void report(bool ok) {
    if (done) std::exchange(done, {})(ok);
  }
  PlatformServices::Done done;
  bool answered = false;
};

void openWindowModal(QDialog* dialog) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

}  // namespace

void DesktopPlatformServices::printPdf(const QByteArray& pdf, const QString& suggestedName, Done done) {
  auto* printer = new QPrinter;
  printer->setDocName(suggestedName);
  printer->setOutputFileName(documentsPath(suggestedName));
  auto* dialog = new QPrintDialog(printer, parent_);
  auto pending = std::make_shared<Pending>(std::move(done));
  QObject::connect(dialog, &QDialog::finished, dialog, [printer, pdf, suggestedName, pending](int result) {
    pending->answered = true;
    if (result != QDialog::Accepted) return pending->report(false);
    // "Print to file" keeps the finished document as it is rather than re-rendering it.
    if (printer->outputFormat() == QPrinter::PdfFormat || printer->printerName().isEmpty()) {
      return pending->report(writeAtomically(printer->outputFileName(), pdf));
    }
    sendToPrinter(pdf, suggestedName, printer->printerName(), printer->copyCount(),
                  [pending](bool ok) { pending->report(ok); });
  });
  // The printer lives as long as the dialog that configures it.
  QObject::connect(dialog, &QObject::destroyed, [printer, pending] {
    delete printer;
    if (!pending->answered) pending->report(false);
  });
  openWindowModal(dialog);
}

void DesktopPlatformServices::saveFile(const QByteArray& bytes, const QString& suggestedName, Done done) {
  auto* dialog = new QFileDialog(parent_, QString(), documentsPath(suggestedName));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  auto pending = std::make_shared<Pending>(std::move(done));
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, bytes, pending](int result) {
    pending->answered = true;
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty()) return pending->report(false);
    pending->report(writeAtomically(chosen.first(), bytes));
  });
  QObject::connect(dialog, &QObject::destroyed, [pending] {
    if (!pending->answered) pending->report(false);
  });
  openWindowModal(dialog);
}

bool DesktopPlatformServices::openUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

}  // namespace kivo::runner
