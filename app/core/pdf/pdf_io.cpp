/*
 * Prepares finished PDF documents for the system. open() refuses an empty document, normalises the
 * suggested name with fileName() and hands the bytes to printWith on the given platform services,
 * completing with its result.
 */
#include "core/pdf/pdf_io.h"

#include <QHash>

#include "core/state/platform_services_provider.h"
#include "kivo/platform_services.h"

namespace kivo {

using namespace Qt::StringLiterals;

QString PdfIo::fileName(const QString& name) {
  // The check is case-sensitive: "Report.PDF" becomes "Report.PDF.pdf".
  return name.endsWith(u".pdf"_s) ? name : name + u".pdf"_s;
}

QCoro::Task<bool> PdfIo::open(PlatformServices& platform, PdfDocument document, QString name) {
  if (document.isEmpty()) co_return false;
  const QString suggested = fileName(name);
  co_return co_await printWith(&platform, document.bytes, suggested);
}

QString PdfIo::slugFor(const QString& title) {
  // The table is built once, on the first call. Two pairs of titles share a stem ("orders" and
  // "expenses"), so their files are offered under the same name.
  static const QHash<QString, QString> kStems{
      {u"العملاء"_s, u"customers"_s},
      {u"السيارات"_s, u"cars"_s},
      {u"الخدمات"_s, u"services"_s},
      {u"أوامر الصيانة"_s, u"orders"_s},
      {u"طلبات الصيانة"_s, u"orders"_s},
      {u"المنتجات والمخزن"_s, u"products"_s},
      {u"الموردون / أصحاب الجملة"_s, u"suppliers"_s},
      {u"مشتريات المخزن"_s, u"purchases"_s},
      {u"ديون الموردين"_s, u"supplier-debts"_s},
      {u"المصاريف"_s, u"expenses"_s},
      {u"المصاريف والموازنة"_s, u"expenses"_s},
      {u"الفواتير"_s, u"invoices"_s},
      {u"التقارير"_s, u"reports"_s},
  };
  // Lookup is exact: a title with extra spaces or other wording falls back to "export".
  return kStems.value(title, u"export"_s);
}

}  // namespace kivo
