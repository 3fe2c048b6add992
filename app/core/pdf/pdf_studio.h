// PdfStudio composes the program's three PDF documents: the export of a list (one table), the financial
// and operational report (titled tables) and the printed invoice.
//
// Every document is A4 portrait with margins of 26 points left and right, 24 at the top and 34 at the
// bottom, white paper, and on every page the footer "صفحة N من M  -  نظام إدارة مركز الصيانة". The list
// export and the report also open every page with the brand header (workshop name, document title).
// Texts are Arabic, each set as a right-to-left block with the bundled font and its digits folded to
// ASCII (ArabicPdf::t); table columns run right to left and their header row repeats on every page.
// Copying or extracting text from the file gives the letters in the order they were written.
//
// Inputs are plain data as the screens hold them. Building never fails on missing keys: every value is
// read through AppFormatters, which write "-" or 0. Money goes through AppFormatters::pdfMoney in the
// active currency, dates through AppFormatters::pdfDate. The builders paint with Qt's text engine, so they
// run on the UI thread; they return the finished file, empty only when the PDF writer itself failed.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "core/pdf/pdf_document.h"
#include "core/utils/raw_value.h"

namespace kivo {

class PdfStudio {
 public:
  // The list export: titled `title` under the workshop's name, the chips "عدد السجلات" (the number of
  // rows) and "تاريخ التصدير" (`exportDate`), then the table of `rows` under `headers`; the first header
  // is the rightmost column. A workshop that is empty or "-" is printed as "مركز صيانة السيارات".
  static PdfDocument tableDocument(const QStringList& headers, const QList<QStringList>& rows,
                                   const QString& title, const QString& workshop,
                                   const QDate& exportDate = QDate::currentDate());

  // The report "التقرير المالي والتشغيلي" for the range `from`..`to` (date texts): the chips "من" and
  // "إلى", then each section as a titled table, or "لا توجد بيانات في هذه الفترة" when it has no rows.
  static PdfDocument reportDocument(const RawValue& from, const QList<PdfSection>& sections,
                                    const RawValue& to, const QString& workshop);

  // The printed invoice of an invoice record as the service sends it (with its `services` and
  // `products` lines and the workshop's name, phone and e-mail): the navy title block, the order and
  // customer cards, the services and parts tables (each with a placeholder row when empty), the totals
  // box with the payment-status strip (green "مدفوعة", amber when partly paid, red otherwise) and the
  // closing line. No page header.
  static PdfDocument invoiceDocument(const QJsonObject& invoice);
  static PdfDocument invoiceDocument(const QVariantMap& invoice) {
    return invoiceDocument(QJsonObject::fromVariantMap(invoice));
  }
};

}  // namespace kivo
