// The printed invoice of a record shaped as the service sends it: every line and money figure is printed
// in the invoice's own currency, whatever the workshop's currency is when it is printed.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "core/pdf/pdf_studio.h"
#include "core/utils/app_formatters.h"
#include "pdf_probe.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::PdfProbe;

// Drops every white-space character. Poppler moves the spaces around numbers beside right-to-left
// text, so a figure and its currency sign can only be matched reliably without them.
QString squeezed(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (!c.isSpace()) out += c;
  }
  return out;
}

// An invoice record with the service's keys: ids as numbers, money as numeric text in its currency.
QJsonObject serviceInvoice(const QString& currency, const QString& price, const QString& unit,
                           const QString& total) {
  // Amounts are numeric text in the invoice's own currency. Each case sets the workshop's active
  // currency separately, so the two can differ.
  return {{u"id"_s, 31},
          {u"order_id"_s, 12},
          {u"customer_id"_s, 4},
          {u"car_id"_s, 6},
          {u"maintenance_code"_s, u"M2026-0007"_s},
          {u"maintenance_codes"_s, u"P0300، P0171"_s},
          {u"customer_name"_s, u"سامر الخطيب"_s},
          {u"customer_phone"_s, u"0933000111"_s},
          {u"plate_number"_s, u"123456"_s},
          {u"brand"_s, u"كيا"_s},
          {u"model"_s, u"ريو"_s},
          {u"invoice_date"_s, u"2026-03-02"_s},
          {u"currency"_s, currency},
          {u"gross_amount"_s, total},
          {u"discount_amount"_s, u"0"_s},
          {u"total_amount"_s, total},
          {u"paid_amount"_s, u"0"_s},
          {u"remaining_amount"_s, total},
          {u"payment_method"_s, u"نقداً"_s},
          {u"payment_status"_s, u"غير مدفوعة"_s},
          {u"services_total"_s, price},
          {u"products_total"_s, unit},
          {u"services"_s, QJsonArray{QJsonObject{{u"id"_s, 1},
                                                 {u"service_id"_s, QJsonValue()},
                                                 {u"service_name"_s, u"ضبط محرك"_s},
                                                 {u"service_price"_s, price}}}},
          {u"products"_s, QJsonArray{QJsonObject{{u"id"_s, 2},
                                                 {u"product_id"_s, 9},
                                                 {u"product_name"_s, u"شمعة احتراق"_s},
                                                 {u"quantity_used"_s, u"1"_s},
                                                 {u"unit_price"_s, unit},
                                                 {u"total_price"_s, unit}}}},
          {u"workshop_name"_s, u"مركز النور"_s},
          {u"workshop_phone"_s, QJsonValue()},
          {u"workshop_email"_s, QJsonValue()},
          {u"created_at"_s, u"2026-03-02T09:15:00Z"_s}};
}

TEST(InvoicePdf, MoneyIsPrintedInTheInvoicesCurrency) {
  // Each case pairs a workshop currency with an invoice in the other one. Pieces in printed must
  // appear in the squeezed page text, and pieces in absent must not.
  struct Case {
    const char* name;
    QString workshopCurrency;
    QJsonObject invoice;
    QStringList printed;  // as poppler gives them back beside right-to-left text, spaces removed
    QStringList absent;
  };
  // In the dollar case, 40.5 must print as $40.50 (two decimals added) and the pound sign must not
  // appear. In the pound case, 150000 must print with the pound sign, with no dollar sign and no
  // added .00.
  const Case cases[] = {
      {"a dollar invoice in a workshop now in pounds",
       u"syp"_s,
       serviceInvoice(u"usd"_s, u"40.5"_s, u"12.25"_s, u"52.75"_s),
       {u"$40.50"_s, u"$12.25"_s, u"$52.75"_s, u"$0.00"_s},
       {u"ل.س"_s}},
      {"a pound invoice in a workshop now in dollars",
       u"usd"_s,
       serviceInvoice(u"syp"_s, u"150000"_s, u"25000"_s, u"175000"_s),
       {u"150000ل.س"_s, u"25000ل.س"_s, u"175000ل.س"_s},
       {u"$"_s, u"150000.00"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The active currency is global state, so it is set before each document and put back to syp
    // after the loop for the tests that follow.
    AppFormatters::setActiveCurrency(c.workshopCurrency);
    // Both cases use the same file name. Each PdfProbe has its own temporary folder, but when
    // KIVO_PDF_OUT is set the second file overwrites the first.
    PdfProbe pdf(PdfStudio::invoiceDocument(c.invoice), u"invoice-currency"_s);
    ASSERT_TRUE(pdf.ok());
    const QString flat = squeezed(pdf.flatText(1));
    for (const QString& piece : c.printed)
      EXPECT_TRUE(flat.contains(piece)) << qPrintable(piece) << "\n" << qPrintable(flat);
    for (const QString& piece : c.absent) EXPECT_FALSE(flat.contains(piece)) << qPrintable(piece);
  }
  AppFormatters::setActiveCurrency(u"syp"_s);
}

}  // namespace
}  // namespace kivo
