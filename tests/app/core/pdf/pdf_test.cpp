// The PDF documents as users get them: each is written, then read back with poppler (pdftotext for the
// text that copying and searching give, -bbox for where words sit, pdftoppm for the pixels).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <set>

#include "async_wait.h"
#include "core/pdf/arabic_pdf.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_studio.h"
#include "core/pdf/pdf_text_map.h"
#include "core/utils/app_formatters.h"
#include "kivo/platform_services.h"
#include "pdf_probe.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::hasNonAsciiDigit;
using test::PdfProbe;
using test::wordsInOrder;

// Colours the tests look for in the rendered pages, opaque ARGB. countColor compares only red,
// green and blue.
constexpr QRgb kPrimary = 0xFF2563EB;
constexpr QRgb kSoftBlue = 0xFFEFF6FF;
constexpr QRgb kNavy = 0xFF101D33;
constexpr QRgb kSuccess = 0xFF047857;
constexpr QRgb kWarn = 0xFFB45309;
constexpr QRgb kDanger = 0xFFB91C1C;

// The text with all white space removed: poppler moves the spaces around a number inside right-to-left
// text ("صفحة 2 من 3" comes out as "صفحة  2من  3"), so phrases holding numbers are compared this way.
QString squeezed(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (!c.isSpace()) out += c;
  }
  return out;
}

// The footer "صفحة N من M  -  نظام إدارة مركز الصيانة" as poppler gives it back: its bidi guess moves
// the dash next to the page count ("صفحة 2من - 3نظام ...").
bool hasFooter(const QString& text, int page, int count) {
  // Applied to squeezed text, so the pattern has no spaces. The dashes are optional because
  // poppler may move them, and both captured numbers must equal page and count.
  static const QRegularExpression kFooter(u"صفحة(\\d+)من-?(\\d+)-?نظامإدارةمركزالصيانة"_s);
  const auto m = kFooter.match(squeezed(text));
  return m.hasMatch() && m.captured(1).toInt() == page && m.captured(2).toInt() == count;
}

const QStringList kCustomerHeaders{u"العميل"_s, u"الهاتف"_s, u"العنوان"_s, u"الرصيد"_s, u"#"_s};

// The number at the end makes every row's name distinct, so the export test can tell which rows
// reached a page.
QString customerName(int i) {
  return u"محمد عبد الله الأحمد "_s + QString::number(i);
}

QList<QStringList> customerRows(int count) {
  // Five cells per row in kCustomerHeaders order, with the row number last.
  QList<QStringList> rows;
  for (int i = 1; i <= count; ++i) {
    // the phone is typed with Arabic-Indic digits, as users do
    rows.append({customerName(i), u"٠٩٤٤١٢٣٤٥٦"_s, u"دمشق - المزة"_s, u"1500 ل.س"_s, QString::number(i)});
  }
  return rows;
}

// A fixed export date lets the printed date be checked. rows decides how many pages the list
// takes.
PdfDocument customerList(int rows) {
  return PdfStudio::tableDocument(kCustomerHeaders, customerRows(rows), u"العملاء"_s, u"ورشة النور للصيانة"_s,
                                  QDate(2024, 5, 1));
}

TEST(ArabicPdf, FoldsArabicIndicDigitsAndNothingElse) {
  const struct {
    QString in, out;
  } cases[] = {
      {u""_s, u""_s},
      {u"٠١٢٣٤٥٦٧٨٩"_s, u"0123456789"_s},
      {u"۰۱۲۳۴۵۶۷۸۹"_s, u"0123456789"_s},
      {u"فاتورة رقم #١٢٥"_s, u"فاتورة رقم #125"_s},
      {u"١٫٥ و ٢,٠"_s, u"1٫5 و 2,0"_s},  // separators stay: only digits are folded
      {u"Plate 55-ABC لا"_s, u"Plate 55-ABC لا"_s},
  };
  // The cases cover an empty string, both digit ranges, digits inside Arabic text, separators that
  // must stay, and Latin text that must not change.
  for (const auto& c : cases) EXPECT_EQ(ArabicPdf::t(c.in), c.out) << qPrintable(c.in);
}

TEST(PdfTextMap, GlyphsReadBackAsTheLettersWritten) {
  const struct {
    QString mapped, readable;
  } cases[] = {
      {u"\uFEE3"_s, u"\u0645"_s},        // meem, initial form
      {u"\uFE8E"_s, u"\u0627"_s},        // alef, final form
      {u"\uFEFB"_s, u"\u0627\u0644"_s},  // lam-alef: listed right to left, read back as lam, alef
      {u"\uFEF9"_s, u"\u0625\u0644"_s},  // lam with alef-hamza below
      {u"\t"_s, u" "_s},                 // the space glyph, found through the tab first
      {u"\u0627"_s, u"\u0627"_s},
      {u"A"_s, u"A"_s},
      {u"5"_s, u"5"_s},
  };
  // readableText must turn the presentation forms written into the PDF back into the base letters,
  // so copied text matches what was typed.
  for (const auto& c : cases)
    EXPECT_EQ(PdfTextMap::readableText(c.mapped), c.readable) << qPrintable(c.mapped);
}

TEST(PdfTextMap, LeavesFilesItCannotReadUnchanged) {
  // Input that is not a PDF, or a PDF cut in half, must come back byte for byte.
  const QByteArray notPdf = "hello";
  EXPECT_EQ(PdfTextMap::repairToUnicode(notPdf), notPdf);
  const QByteArray whole = customerList(1).bytes;
  const QByteArray cut = whole.left(whole.size() / 2);
  EXPECT_EQ(PdfTextMap::repairToUnicode(cut), cut);
  EXPECT_EQ(PdfTextMap::repairToUnicode(whole), whole);  // a repaired file is left as it is
}

// Records each print request and answers with `answer` from the event loop. saveFile always
// reports failure and openUrl declines.
class RecordingPlatform final : public PlatformServices {
 public:
  // Answers like a user who closes the dialog later: from the event loop.
  void printPdf(const QByteArray& pdf, const QString& suggestedName, Done done) override {
    printed.append({pdf, suggestedName});
    // The answer is captured when the call is made, so changing answer later does not alter a
    // reply already queued.
    QTimer::singleShot(0, [done, ok = answer] { done(ok); });
  }
  void saveFile(const QByteArray&, const QString&, Done done) override { done(false); }
  bool openUrl(const QUrl&) override { return false; }

  QList<std::pair<QByteArray, QString>> printed;
  bool answer = true;
};

TEST(PdfIo, HandsTheDocumentToThePrintDialogUnderItsName) {
  RecordingPlatform platform;
  // Any non-empty bytes work here, since the document only goes to the recording platform.
  const PdfDocument document{"%PDF-1.4 bytes", 1};
  // The name gains ".pdf" unless it already ends with it, as the names checked below show.
  EXPECT_TRUE(test::await(PdfIo::open(platform, document, u"customers"_s)));
  EXPECT_TRUE(test::await(PdfIo::open(platform, document, u"invoice-7.pdf"_s)));
  platform.answer = false;
  EXPECT_FALSE(test::await(PdfIo::open(platform, document, u"reports"_s)));  // cancelled
  ASSERT_EQ(platform.printed.size(), 3);
  EXPECT_EQ(platform.printed[0].first, document.bytes);
  EXPECT_EQ(platform.printed[0].second, u"customers.pdf"_s);
  EXPECT_EQ(platform.printed[1].second, u"invoice-7.pdf"_s);
  EXPECT_EQ(platform.printed[2].second, u"reports.pdf"_s);

  // An empty document makes open return false without ever calling printPdf.
  EXPECT_FALSE(test::await(PdfIo::open(platform, PdfDocument{}, u"empty"_s)));
  EXPECT_EQ(platform.printed.size(), 3);  // a failed document is never offered
}

TEST(PdfIo, SlugForTitles) {
  const struct {
    QString title, stem;
  } cases[] = {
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
      {u"الموظفون"_s, u"export"_s},
      {u""_s, u"export"_s},
      {u"العملاء "_s, u"export"_s},
  };
  // Only exact titles map to stems. Anything else, even a known title with a trailing space, falls
  // back to "export".
  for (const auto& c : cases) EXPECT_EQ(PdfIo::slugFor(c.title), c.stem) << qPrintable(c.title);
}

// ---- the list export ------------------------------------------------------------------------------

TEST(ListExport, EveryPageHasTheBrandHeaderTheHeaderRowAndItsNumber) {
  // Sixty rows need more than one page, so the brand, the header row and the footer are checked on
  // every page.
  const PdfDocument doc = customerList(60);
  PdfProbe pdf(doc, u"list-60"_s);
  ASSERT_TRUE(pdf.ok());
  const int pages = pdf.pages();
  ASSERT_GE(pages, 2);
  // The writer's page count must equal what pdfinfo counts, so the total printed in each footer is
  // right.
  EXPECT_EQ(doc.pageCount, pages);

  std::set<int> rowsSeen;
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const QString text = pdf.flatText(page);
    EXPECT_TRUE(wordsInOrder(text, u"ورشة النور للصيانة"_s)) << qPrintable(text);
    EXPECT_TRUE(wordsInOrder(text, u"العملاء"_s));
    EXPECT_TRUE(wordsInOrder(text, u"العميل الهاتف العنوان الرصيد"_s)) << qPrintable(text);
    EXPECT_TRUE(hasFooter(text, page, pages)) << qPrintable(text);
    EXPECT_FALSE(hasNonAsciiDigit(text));
    for (int i = 1; i <= 60; ++i) {
      // A set, so a row found on two pages counts once and a lost row shows as a smaller size.
      if (wordsInOrder(text, customerName(i))) rowsSeen.insert(i);
    }
    // the header row is painted on the primary colour on every page
    EXPECT_GT(test::countColor(pdf.image(page), kPrimary), 2000);
  }
  EXPECT_EQ(rowsSeen.size(), 60u);  // every row once, none lost at a page break

  const QString first = pdf.flatText(1);
  EXPECT_TRUE(wordsInOrder(first, u"عدد السجلات"_s));
  // The record count and export date are only required on the first page.
  EXPECT_TRUE(first.contains(u"60"_s));
  EXPECT_TRUE(wordsInOrder(first, u"تاريخ التصدير"_s));
  EXPECT_TRUE(first.contains(u"01/05/2024"_s));
  EXPECT_TRUE(first.contains(u"0944123456"_s)) << "typed Arabic-Indic digits print as ASCII";
  EXPECT_GT(test::countColor(pdf.image(1), kSoftBlue), 2000) << "odd rows are soft blue";
}

// Forty rows must give exactly two pages, and the second must repeat the brand, the title and the
// header row.
TEST(ListExport, ListFillingTwoPagesIsNumberedTwoOfTwo) {
  PdfProbe pdf(customerList(40), u"list-40"_s);
  ASSERT_TRUE(pdf.ok());
  ASSERT_EQ(pdf.pages(), 2);
  const QString second = pdf.flatText(2);
  EXPECT_TRUE(wordsInOrder(second, u"ورشة النور للصيانة العملاء"_s)) << qPrintable(second);
  EXPECT_TRUE(wordsInOrder(second, u"العميل الهاتف العنوان الرصيد"_s));
  EXPECT_TRUE(hasFooter(second, 2, 2)) << qPrintable(second);
}

TEST(ListExport, FirstHeaderIsTheRightmostColumn) {
  // Latin captions, because poppler reports the letters of right-to-left words one by one in -bbox mode
  const QStringList headers{u"FIRST"_s, u"SECOND"_s, u"THIRD"_s, u"FOURTH"_s};
  // One row of single letters keeps the page simple, so only the caption positions matter.
  PdfProbe pdf(PdfStudio::tableDocument(headers, {{u"أ"_s, u"ب"_s, u"ت"_s, u"ث"_s}}, u"العملاء"_s, u"-"_s),
               u"list-columns"_s);
  ASSERT_TRUE(pdf.ok());
  const auto words = pdf.words(1);
  QList<qreal> x;
  for (const QString& caption : headers) {
    const auto word =
        std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.text == caption; });
    ASSERT_NE(word, words.end()) << qPrintable(caption);
    // Centres are compared so that captions of different widths do not skew the order.
    x.append(word->box.center().x());
  }
  // Iterating backwards checks that x falls from the first caption to the last, so the first
  // header is rightmost.
  EXPECT_TRUE(std::is_sorted(x.rbegin(), x.rend())) << "captions run right to left";
}

// Every glyph on the page lies between the side margins, and below the body only the footer's line is
// printed (poppler's glyph boxes follow the font's tall line metrics, so lines are told apart by their
// centres: the body's last line sits near 775, the footer's near 803).
void expectInsideThePage(const PdfProbe& pdf, int page) {
  // Page width and margins in points: 595 wide, 26 on each side, plus half a point of slack. Below
  // a centre of 780 exactly one rounded line must remain, and it must lie past 798.
  std::set<int> lowLines;
  for (const auto& word : pdf.words(page)) {
    EXPECT_GE(word.box.left(), 26 - 0.5) << qPrintable(word.text);
    EXPECT_LE(word.box.right(), 595 - 26 + 0.5) << qPrintable(word.text);
    if (word.box.center().y() > 780) lowLines.insert(qRound(word.box.center().y()));
  }
  ASSERT_EQ(lowLines.size(), 1u) << "the footer alone below the body";
  EXPECT_GT(*lowLines.begin(), 798);
}

TEST(ListExport, LongCellsWrapInsideTheirColumn) {
  QString note;
  // Twelve copies of one phrase make a note far wider than its column.
  for (int i = 0; i < 12; ++i) note += u"ملاحظة طويلة جدا عن حالة السيارة "_s;
  const QString vin = QString(u"WDB"_s).repeated(40);  // 120 letters without a space
  const PdfDocument doc =
      PdfStudio::tableDocument({u"السيارة"_s, u"الملاحظات"_s, u"رقم الهيكل"_s}, {{u"كامري"_s, note, vin}},
                               u"السيارات"_s, u"-"_s, QDate(2024, 5, 1));
  PdfProbe pdf(doc, u"list-long-cell"_s);
  ASSERT_TRUE(pdf.ok());
  // The long cells must wrap, not push the table onto another page.
  ASSERT_EQ(pdf.pages(), 1);
  expectInsideThePage(pdf, 1);
  const QString text = pdf.text(1);
  EXPECT_TRUE(wordsInOrder(text.simplified(), u"مركز صيانة السيارات"_s))
      << "a workshop \"-\" prints the default name";
  // Each of the twelve copies must survive wrapping.
  EXPECT_EQ(text.count(u"ملاحظة"_s), 12);
  int noteLines = 0;
  for (const QString& line : text.split(u'\n')) noteLines += line.contains(u"ملاحظة"_s) ? 1 : 0;
  EXPECT_GT(noteLines, 2) << "the note wraps over several lines\n" << qPrintable(text);
  std::set<int> vinLines;
  for (const auto& word : pdf.words(1)) {
    // Collects the rounded tops of boxes holding WDB. More than one distinct top means the
    // unbroken run was split over lines.
    if (word.text.contains(u"WDB"_s)) vinLines.insert(qRound(word.box.top()));
  }
  EXPECT_GT(vinLines.size(), 1u) << "a word wider than its column breaks inside";
  // Counted without spaces, since a break may add one: 40 repeats must remain.
  EXPECT_EQ(squeezed(text).count(u"WDB"_s), 40) << "and loses no letter";
}

TEST(ListExport, RowTallerThanAPageRunsOverPages) {
  QString note;
  // 600 numbered sentences make one cell taller than a page, so the row must continue on later
  // pages.
  for (int i = 1; i <= 600; ++i) note += u"ملاحظة رقم "_s + QString::number(i) + u" عن حالة السيارة "_s;
  const PdfDocument doc = PdfStudio::tableDocument(
      {u"السيارة"_s, u"الملاحظات"_s}, {{u"كامري"_s, u"قصيرة"_s}, {u"سوناتا"_s, note}, {u"أكورد"_s, u"-"_s}},
      u"السيارات"_s, u"-"_s, QDate(2024, 5, 1));
  PdfProbe pdf(doc, u"list-tall-row"_s);
  ASSERT_TRUE(pdf.ok());
  const int pages = pdf.pages();
  // At least three pages: the tall row alone fills more than two.
  ASSERT_GE(pages, 3);
  std::set<int> seen;
  QString all;
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    expectInsideThePage(pdf, page);
    const QString text = pdf.flatText(page);
    EXPECT_TRUE(wordsInOrder(text, u"السيارة الملاحظات"_s)) << "header row on every page";
    EXPECT_TRUE(hasFooter(text, page, pages));
    // Pages are joined with a space, so a numbered sentence cut by a page break can still be
    // matched.
    all += text + u' ';
  }
  for (int i = 1; i <= 600; ++i) {
    // wordsInOrder needs whole words. So "1" does not match inside "10": the following '0'
    // continues the digit.
    if (wordsInOrder(all, u"ملاحظة رقم "_s + QString::number(i))) seen.insert(i);
  }
  EXPECT_EQ(seen.size(), 600u) << "no line of the row is lost at a page break";
  // The short row before the tall one must be on the first page, and the row after it on the last.
  EXPECT_TRUE(wordsInOrder(pdf.flatText(1), u"كامري قصيرة"_s));
  EXPECT_TRUE(wordsInOrder(pdf.flatText(pages), u"أكورد"_s));
}

TEST(ListExport, EmbedsItsFonts) {
  PdfProbe pdf(customerList(2), u"list-fonts"_s);
  ASSERT_TRUE(pdf.ok());
  const QStringList lines =
      pdf.fonts().split(u'\n', Qt::SkipEmptyParts).mid(2);  // after the two heading lines
  ASSERT_FALSE(lines.isEmpty());
  for (const QString& line : lines) {
    // Every font line must name NotoSans and carry a yes flag.
    EXPECT_TRUE(line.contains(u"NotoSans"_s)) << qPrintable(line);
    EXPECT_TRUE(line.contains(u" yes "_s)) << "embedded: " << qPrintable(line);
  }
}

// ---- the invoice ----------------------------------------------------------------------------------

QJsonObject invoiceFixture() {
  // Prices come as text, as a number, and beside names with extra spaces; one entry is not an
  // object. This checks what the invoice writer accepts.
  QJsonArray services;
  services.append(
      QJsonObject{{u"service_name"_s, u"  تبديل زيت المحرك "_s}, {u"service_price"_s, u"25.5"_s}});
  services.append(QJsonObject{{u"service_name"_s, u"فحص الفرامل"_s}, {u"service_price"_s, 40}});
  services.append(u"not a line"_s);  // not a map: skipped
  QJsonArray products;
  products.append(QJsonObject{{u"product_name"_s, u"فلتر زيت"_s},
                              {u"quantity_used"_s, u"2"_s},
                              {u"unit_price"_s, u"7.25"_s},
                              {u"total_price"_s, u"14.5"_s}});
  // The totals agree: 65.50 plus 14.50, less 5, gives 75.00. Of that, 50 is paid, leaving 25.
  return QJsonObject{
      {u"id"_s, 125},
      {u"invoice_date"_s, u"2024-05-01"_s},
      {u"workshop_name"_s, u"ورشة الإتقان"_s},
      {u"workshop_phone"_s, u"٠١١٢٢٣٣٤٤"_s},
      {u"workshop_email"_s, u"info@itqan.example"_s},
      {u"maintenance_code"_s, u"MC-77"_s},
      {u"payment_method"_s, u"نقدي"_s},
      {u"payment_status"_s, u"مدفوعة جزئياً"_s},
      {u"customer_name"_s, u"سامر الخطيب"_s},
      {u"customer_phone"_s, u"0933000111"_s},
      {u"brand"_s, u"تويوتا"_s},
      {u"model"_s, u" "_s},
      {u"plate_number"_s, u"123456"_s},
      {u"services"_s, services},
      {u"products"_s, products},
      {u"services_total"_s, u"65.50"_s},
      {u"products_total"_s, u"14.50"_s},
      {u"discount_amount"_s, u"5"_s},
      {u"total_amount"_s, u"75.00"_s},
      {u"paid_amount"_s, u"50"_s},
      {u"remaining_amount"_s, u"25"_s},
  };
}

class InvoiceDocument : public ::testing::Test {
 protected:
  // The fixture has no currency key, so its amounts are expected with a dollar sign while usd is
  // active. TearDown puts syp back for the other tests.
  void SetUp() override { AppFormatters::setActiveCurrency(u"usd"_s); }
  void TearDown() override { AppFormatters::setActiveCurrency(u"syp"_s); }
};

TEST_F(InvoiceDocument, PrintsEveryPartOfTheInvoice) {
  const PdfDocument doc = PdfStudio::invoiceDocument(invoiceFixture());
  PdfProbe pdf(doc, u"invoice"_s);
  ASSERT_TRUE(pdf.ok());
  // The fixture's few lines must fit on one page.
  ASSERT_EQ(pdf.pages(), 1);
  const QString text = pdf.flatText(1);
  // The squeezed form is used for figures, whose spacing poppler shuffles.
  const QString flat = squeezed(text);
  // Each text of the invoice comes back with its words in order. Which of two boxes side by side comes
  // first (a caption and its value) is poppler's guess, so those are checked one by one.
  for (const QString& phrase : {u"ورشة الإتقان"_s,
                                u"فاتورة صيانة سيارة"_s,
                                u"فاتورة رقم"_s,
                                u"هاتف الورشة"_s,
                                u"بيانات الطلب"_s,
                                u"كود الصيانة"_s,
                                u"طريقة الدفع"_s,
                                u"نقدي"_s,
                                u"حالة الدفع"_s,
                                u"بيانات العميل"_s,
                                u"الاسم"_s,
                                u"سامر الخطيب"_s,
                                u"السيارة"_s,
                                u"تويوتا"_s,
                                u"الخدمات"_s,
                                u"الخدمة السعر"_s,
                                u"تبديل زيت المحرك"_s,
                                u"فحص الفرامل"_s,
                                u"القطع المستخدمة"_s,
                                u"القطعة الكمية سعر الوحدة الإجمالي"_s,
                                u"فلتر زيت"_s,
                                u"إجمالي الخدمات"_s,
                                u"إجمالي القطع"_s,
                                u"حسم"_s,
                                u"الإجمالي"_s,
                                u"المدفوع"_s,
                                u"المتبقي"_s,
                                u"مدفوعة جزئياً"_s,
                                u"شكرا لثقتكم هذه الفاتورة صادرة إلكترونيا من نظام إدارة مركز الصيانة"_s}) {
    EXPECT_TRUE(wordsInOrder(text, phrase)) << qPrintable(phrase) << "\n" << qPrintable(text);
  }
  // numbers with their signs, as poppler orders them beside right-to-left text ("25.50 $" -> "$ 25.50")
  for (const QString& piece : {u"#125"_s, u"01/05/2024"_s, u"011223344"_s, u"info@itqan.example"_s,
                               u"MC-77"_s, u"0933000111"_s, u"123456"_s, u"$25.50"_s, u"$40.00"_s, u"$7.25"_s,
                               u"$14.50"_s, u"$65.50"_s, u"$5.00"_s, u"$75.00"_s, u"$50.00"_s, u"$25.00"_s}) {
    // Worked figures: the text 25.5 prints as $25.50 and the number 40 as $40.00, always with two
    // decimals. The phone typed in Arabic-Indic digits comes back as ASCII.
    EXPECT_TRUE(flat.contains(piece)) << qPrintable(piece) << "\n" << qPrintable(text);
  }
  EXPECT_TRUE(hasFooter(text, 1, 1));
  // The array entry that was a string is skipped, not printed.
  EXPECT_FALSE(text.contains(u"not a line"_s));
  EXPECT_FALSE(hasNonAsciiDigit(text));
  const QImage page = pdf.image(1);
  EXPECT_GT(test::countColor(page, kNavy), 5000) << "the navy title block";
  // A partly paid invoice must draw the amber strip.
  EXPECT_GT(test::countColor(page, kWarn), 500) << "partly paid: the amber strip";
}

TEST_F(InvoiceDocument, StatusStripColourFollowsThePaymentStatus) {
  const struct {
    QString status, printed;
    QRgb strip;
  } cases[] = {
      {u"مدفوعة"_s, u"مدفوعة"_s, kSuccess},
      {u"مدفوعة جزئياً"_s, u"مدفوعة جزئياً"_s, kWarn},
      {u"غير مدفوعة"_s, u"غير مدفوعة"_s, kDanger},
      {u""_s, u"-"_s, kDanger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qPrintable(c.status));
    QJsonObject invoice = invoiceFixture();
    invoice[u"payment_status"_s] = c.status;
    PdfProbe pdf(PdfStudio::invoiceDocument(invoice), u"invoice-status"_s);
    ASSERT_TRUE(pdf.ok());
    const QImage page = pdf.image(1);
    // Only the expected strip colour may appear. Colours that must be absent are checked with a
    // tighter tolerance of 2.
    for (QRgb tone : {kSuccess, kWarn, kDanger}) {
      if (tone == c.strip) {
        EXPECT_GT(test::countColor(page, tone), 500);
      } else {
        EXPECT_EQ(test::countColor(page, tone, 2), 0);
      }
    }
    const QString text = pdf.flatText(1);
    // An empty status prints "-" and still gets the danger strip.
    EXPECT_TRUE(wordsInOrder(text, c.printed)) << qPrintable(text);
  }
}

TEST_F(InvoiceDocument, DiscountLineOnlyForAPositiveDiscount) {
  const struct {
    QJsonValue discount;
    bool shown;
  } cases[] = {{u"0"_s, false},   {0, false},       {u"0.00"_s, false}, {QJsonValue(), false},
               {u"abc"_s, false}, {u"-3"_s, false}, {5, true},          {u"0.01"_s, true}};
  for (const auto& c : cases) {
    QJsonObject invoice = invoiceFixture();
    invoice[u"discount_amount"_s] = c.discount;
    PdfProbe pdf(PdfStudio::invoiceDocument(invoice), u"invoice-discount"_s);
    ASSERT_TRUE(pdf.ok());
    EXPECT_EQ(wordsInOrder(pdf.flatText(1), u"حسم"_s), c.shown) << qPrintable(RawValue(c.discount).text());
  }
}

TEST_F(InvoiceDocument, EmptyInvoicePrintsPlaceholders) {
  // Only a placeholder workshop name and a null phone. The default name, the empty-list messages
  // and a "-" invoice number must appear.
  PdfProbe pdf(PdfStudio::invoiceDocument(
                   QJsonObject{{u"workshop_name"_s, u"-"_s}, {u"workshop_phone"_s, QJsonValue()}}),
               u"invoice-empty"_s);
  ASSERT_TRUE(pdf.ok());
  const QString text = pdf.flatText(1);
  EXPECT_TRUE(wordsInOrder(text, u"مركز صيانة السيارات فاتورة صيانة سيارة"_s)) << qPrintable(text);
  EXPECT_FALSE(text.contains(u"هاتف الورشة"_s)) << "a null phone prints no phone line";
  EXPECT_TRUE(wordsInOrder(text, u"الخدمة السعر لا توجد خدمات"_s)) << qPrintable(text);
  EXPECT_TRUE(wordsInOrder(text, u"القطعة الكمية سعر الوحدة الإجمالي لا توجد قطع"_s)) << qPrintable(text);
  // Poppler may put the dash on either side of the #, so both orders are accepted.
  EXPECT_TRUE(squeezed(text).contains(u"#-"_s) || squeezed(text).contains(u"-#"_s)) << qPrintable(text);
  EXPECT_FALSE(wordsInOrder(text, u"حسم"_s));
}

TEST_F(InvoiceDocument, ManyLinesRunOverPagesWithTheHeaderRowRepeated) {
  QJsonObject invoice = invoiceFixture();
  QJsonArray products;
  // 45 product lines push the invoice past one page.
  for (int i = 1; i <= 45; ++i) {
    products.append(QJsonObject{{u"product_name"_s, u"قطعة غيار رقم "_s + QString::number(i)},
                                {u"quantity_used"_s, 1},
                                {u"unit_price"_s, u"3"_s},
                                {u"total_price"_s, u"3"_s}});
  }
  invoice[u"products"_s] = products;
  const PdfDocument doc = PdfStudio::invoiceDocument(invoice);
  PdfProbe pdf(doc, u"invoice-long"_s);
  ASSERT_TRUE(pdf.ok());
  const int pages = pdf.pages();
  ASSERT_GE(pages, 2);
  // The writer's page count must match poppler's, as each footer prints it.
  EXPECT_EQ(doc.pageCount, pages);
  std::set<int> seen;
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const QString text = pdf.flatText(page);
    EXPECT_TRUE(hasFooter(text, page, pages)) << qPrintable(text);
    bool hasLines = false;
    for (int i = 1; i <= 45; ++i) {
      if (wordsInOrder(text, u"قطعة غيار رقم "_s + QString::number(i))) {
        seen.insert(i);
        hasLines = true;
      }
    }
    // Pages without product lines, such as one holding only totals, need not repeat the header
    // row.
    if (hasLines) {
      EXPECT_TRUE(wordsInOrder(text, u"القطعة الكمية سعر الوحدة الإجمالي"_s)) << qPrintable(text);
    }
  }
  // Every line appears somewhere, none lost at a page break.
  EXPECT_EQ(seen.size(), 45u);
  const QString last = pdf.flatText(pages);
  EXPECT_TRUE(wordsInOrder(last, u"قطعة غيار رقم 45"_s));
  EXPECT_TRUE(last.contains(u"المتبقي"_s) && last.contains(u"شكرا لثقتكم"_s))
      << "totals follow the last line";
}

// ---- the report -----------------------------------------------------------------------------------

TEST(ReportDocument, SectionsWithTablesAndAnEmptyOne) {
  // The second section has no rows and must print the no-data message. The third holds an amount
  // in Arabic-Indic digits, which must read back as 200.
  const QList<PdfSection> sections{
      {u"المبيعات"_s,
       {u"الفاتورة"_s, u"العميل"_s, u"المبلغ"_s},
       {{u"12"_s, u"سامر الخطيب"_s, u"100.00 $"_s}}},
      {u"المصاريف"_s, {u"البند"_s, u"المبلغ"_s}, {}},
      {u"ديون الموردين"_s, {u"المورد"_s, u"الرصيد"_s}, {{u"شركة الأمل"_s, u"٢٠٠"_s}}},
  };
  // The last argument is empty, and the title must then begin with the default name.
  const PdfDocument doc = PdfStudio::reportDocument(u"2024-05-01"_s, sections, u"2024-05-31"_s, u""_s);
  PdfProbe pdf(doc, u"report"_s);
  ASSERT_TRUE(pdf.ok());
  ASSERT_EQ(pdf.pages(), 1);
  const QString text = pdf.flatText(1);
  EXPECT_TRUE(wordsInOrder(text, u"مركز صيانة السيارات التقرير المالي والتشغيلي"_s)) << qPrintable(text);
  EXPECT_TRUE(wordsInOrder(text, u"المبيعات الفاتورة العميل المبلغ سامر الخطيب"_s)) << qPrintable(text);
  EXPECT_TRUE(wordsInOrder(text, u"المصاريف لا توجد بيانات في هذه الفترة ديون الموردين"_s))
      << qPrintable(text);
  EXPECT_TRUE(wordsInOrder(text, u"المورد الرصيد شركة الأمل"_s)) << qPrintable(text);
  // Both bounds of the period print day first, then month and year.
  EXPECT_TRUE(text.contains(u"01/05/2024"_s) && text.contains(u"31/05/2024"_s)) << qPrintable(text);
  EXPECT_TRUE(text.contains(u"200"_s));
  EXPECT_FALSE(hasNonAsciiDigit(text));
}

}  // namespace
}  // namespace kivo
