// Handing a finished PDF document to the system, and the file names it is offered under.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "core/pdf/pdf_document.h"

namespace kivo {

class PlatformServices;

namespace PdfIo {

// `name` with ".pdf" appended unless it already ends in ".pdf".
QString fileName(const QString& name);

// Shows the system print dialog (with its preview, and saving as a file) for `document` under
// fileName(name); completes when the dialog is closed, with true when the document was printed or saved.
// An empty document (the writer failed) is not offered and gives false.
QCoro::Task<bool> open(PlatformServices& platform, PdfDocument document, QString name);

// The file name stem for a list page's title: "العملاء" -> "customers", "السيارات" -> "cars", ...;
// "export" for a title it does not know.
QString slugFor(const QString& title);

}  // namespace PdfIo

}  // namespace kivo
