// The money screens drawn as PNG files for people to look at (build/shots/money, or $KIVO_SHOTS_DIR): the
// invoices list with its unpaid filter on (a table at 1280 × 720 and 900 × 700, cards at 480 × 800, both
// looks), the discount dialog, the credit confirmation in both wordings, the payment dialog (new and
// correction), the payment history and the printed invoice's pages (through pdftoppm when installed).
// Data comes from a scripted service with the real service's keys. Every screen and dialog drawn is also
// checked for texts that do not fit, at each of the three window sizes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include "../../core/network/scripted_server.h"
#include "core/components/credit_confirmation.h"
#include "entity_test_support.h"
#include "features/customers/ui/customer_payments.h"
#include "features/invoices/ui/invoices_screen.h"
#include "text_fit_check.h"

namespace kivo::test {
namespace {

using namespace Qt::StringLiterals;

// Draws the invoices list and the money dialogs into PNG files against a scripted server. The
// server answers the invoice list and single invoices 101–112 from generated records, and returns
// 404 for everything else. Each test opens an InvoicesScreen off-screen through a fresh
// PageFixture signed in as a manager, grabs the widgets into the shots directory and runs the
// text-fit check on them. Files are named from the screen, the width and the theme, so each size
// and look gets its own file. The directory is KIVO_SHOTS_DIR when that variable is set and
// non-empty, otherwise the build-time default.
QString shotsDir() {
  const QByteArray env = qgetenv("KIVO_SHOTS_DIR");
  return env.isEmpty() ? QStringLiteral(KIVO_MONEY_SHOTS_DIR) : QString::fromLocal8Bit(env);
}

// Wraps data in the same success, message and data shape that the 404 reply below uses, as compact
// JSON.
QByteArray envelope(const QJsonValue& data) {
  return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"message"_s, u""_s}, {u"data"_s, data}})
      .toJson(QJsonDocument::Compact);
}

// Every figure of invoice i (0–11) is derived from i. Services are 150000 + ((i × 37) mod 11) ×
// 25000, parts are (i mod 3) × 45000, and the discount is 20000 when i mod 4 is 1. For i = 1: 37
// mod 11 = 4, so services are 250000 and parts 45000, giving a total of 275000.
QJsonObject invoice(int i) {
  const QStringList names{u"أحمد سليمان الخطيب"_s, u"سامر يوسف"_s,       u"ليلى حداد"_s,
                          u"محمد علي الحموي"_s,    u"رنا العلي"_s,       u"خالد الشامي"_s,
                          u"ورشة النور للنقل"_s,   u"يوسف كرم"_s,        u"هبة منصور"_s,
                          u"فادي جبور"_s,          u"نور الدين زيدان"_s, u"مريم الأحمد"_s};
  const qint64 services = 150000 + (i * 37 % 11) * 25000;
  const qint64 products = (i % 3) * 45000;
  const qint64 discount = i % 4 == 1 ? 20000 : 0;
  const qint64 total = services + products - discount;
  // Payment follows i mod 3: 0 is fully paid, 1 is half paid by integer division (137500 for i =
  // 1) and 2 is unpaid. The status text follows from paid against total.
  const qint64 paid = i % 3 == 0 ? total : (i % 3 == 1 ? total / 2 : 0);
  const QString status = paid == total ? u"مدفوعة"_s : (paid > 0 ? u"مدفوعة جزئياً"_s : u"غير مدفوعة"_s);
  // The first line takes services less the 50000 of the second, so the lines add up to
  // services_total. The second line has a null service_id.
  QJsonArray lines{QJsonObject{{u"id"_s, 1},
                               {u"service_id"_s, 3},
                               {u"service_name"_s, u"تبديل زيت المحرك"_s},
                               {u"service_price"_s, QString::number(services - 50000)}},
                   QJsonObject{{u"id"_s, 2},
                               {u"service_id"_s, QJsonValue()},
                               {u"service_name"_s, u"فحص كمبيوتر"_s},
                               {u"service_price"_s, u"50000"_s}}};
  QJsonArray parts;
  // A parts line exists only when i mod 3 is non-zero; its quantity is i mod 3 at 45000 each,
  // matching products.
  if (products > 0) {
    parts.append(QJsonObject{{u"id"_s, 4},
                             {u"product_id"_s, 8},
                             {u"product_name"_s, u"فلتر زيت أصلي"_s},
                             {u"quantity_used"_s, QString::number(i % 3)},
                             {u"unit_price"_s, u"45000"_s},
                             {u"total_price"_s, QString::number(products)}});
  }
  // Ids run from 101 to 112, the range serve answers one by one.
  return {{u"id"_s, 101 + i},
          {u"order_id"_s, 40 + i},
          {u"customer_id"_s, 1 + i},
          {u"car_id"_s, 60 + i},
          {u"maintenance_code"_s, u"M2026-%1"_s.arg(7 + i, 4, 10, QLatin1Char('0'))},
          {u"maintenance_codes"_s, i % 2 ? u"P0300، P0171"_s : u""_s},
          {u"customer_name"_s, names[i % names.size()]},
          {u"customer_phone"_s, u"09%1"_s.arg(31234500 + i * 7919)},
          {u"plate_number"_s, u"%1-%2 دمشق"_s.arg(100 + i * 3).arg(4000 + i * 211)},
          {u"brand"_s, u"كيا"_s},
          {u"model"_s, u"ريو"_s},
          {u"invoice_date"_s, u"2026-03-%1"_s.arg(1 + i, 2, 10, QLatin1Char('0'))},
          {u"currency"_s, u"syp"_s},
          {u"gross_amount"_s, QString::number(services + products)},
          {u"discount_amount"_s, QString::number(discount)},
          {u"total_amount"_s, QString::number(total)},
          {u"paid_amount"_s, QString::number(paid)},
          {u"remaining_amount"_s, QString::number(total - paid)},
          {u"payment_method"_s, u"نقداً"_s},
          {u"payment_status"_s, status},
          {u"services_total"_s, QString::number(services)},
          {u"products_total"_s, QString::number(products)},
          {u"services"_s, lines},
          {u"products"_s, parts},
          {u"created_at"_s, u"2026-03-01T09:00:00Z"_s}};
}

QJsonArray invoices() {
  QJsonArray out;
  // Highest index first, so the list arrives from 112 down to 101.
  for (int i = 11; i >= 0; --i) out.append(invoice(i));
  return out;
}

ScriptedReply serve(const RecordedRequest& r) {
  // Keeps what follows "/index.php" in the target, skipping its 10 characters.
  const QByteArray path = r.target.mid(r.target.indexOf("/index.php") + 10);
  if (path == "/invoices") return ScriptedReply::json(200, envelope(invoices()));
  if (path.startsWith("/invoices/")) {
    // mid(10) skips "/invoices/". A non-numeric id reads as 0 and falls through to the 404.
    const int id = path.mid(10).toInt();
    if (id >= 101 && id <= 112) return ScriptedReply::json(200, envelope(invoice(id - 101)));
  }
  return ScriptedReply::json(404, R"({"success":false,"message":"غير موجود","data":null})");
}

// A customer owing in syp with a usd account in credit, shown by the payment dialogs.
const Record kCustomer = QJsonDocument::fromJson(R"({"id": 3, "full_name": "ليلى حداد", "currency": "syp",
    "remaining_balance": "175000", "credit_balance": "0",
    "currency_accounts": [{"currency": "syp", "remaining_balance": "175000", "credit_balance": "0"},
                          {"currency": "usd", "remaining_balance": "0", "credit_balance": "12.50"}]})")
                             .object();

// The first payment is split across two invoices, and its 250000 less the 225000 allocated leaves
// the 25000 credit. The second payment is all credit with no allocations.
QList<Record> payments() {
  return {
      QJsonDocument::fromJson(
          R"({"id": 21, "customer_id": 3, "payment_date": "2026-03-04", "amount": "250000",
            "currency": "syp", "credit_amount": "25000", "payment_method": "نقداً", "notes": "دفعة عند التسليم",
            "invoice_allocations": [{"invoice_id": 103, "amount": "175000"}, {"invoice_id": 104, "amount": "50000"}]})")
          .object(),
      QJsonDocument::fromJson(R"({"id": 22, "customer_id": 3, "payment_date": "2026-03-09", "amount": "12.50",
            "currency": "usd", "credit_amount": "12.50", "payment_method": "تحويل", "notes": "",
            "invoice_allocations": []})")
          .object()};
}

const QList<QSize> kSizes{{1280, 720}, {900, 700}, {480, 800}};

QString stem(const QString& name, QSize size, ThemeMode mode) {
  return u"%1-%2-%3"_s.arg(name).arg(size.width()).arg(mode == ThemeMode::Dark ? u"dark"_s : u"light"_s);
}

class MoneyGallery : public ::testing::Test {
 protected:
  // The shots directory and the scripted server must exist before any page fetches from it.
  void SetUp() override {
    dir_ = shotsDir();
    QDir().mkpath(dir_);
    ASSERT_TRUE(server_.start());
    server_.setHandler(serve);
  }
  void TearDown() override { flushDeferredDeletes(); }

  // A page the size of the window, signed in as the manager of a workshop in pounds.
  std::unique_ptr<InvoicesScreen> openInvoices(PageFixture& fixture, QSize size) {
    // The fixture is pointed at this server and signed in before the screen is built from its
    // context.
    fixture.start(server_.baseUrl());
    fixture.signInAs(u"مدير"_s, u"مركز النور لصيانة السيارات"_s);
    auto page = std::make_unique<InvoicesScreen>(fixture.context(u"/invoices"_s));
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(size);
    page->show();
    // A list that fails to load is recorded as a failure, but the page is still returned and shot.
    EXPECT_TRUE(spinUntil([&] { return page->shown() == EntityListPage::Shown::list; }));
    return page;
  }
  // Saves the dialog and checks its texts fit.
  void shoot(QDialog* dialog, const QString& file) {
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    // Gives layout and painting 150 ms before the grab.
    spinFor(std::chrono::milliseconds(150));
    EXPECT_TRUE(dialog->grab().save(QDir(dir_).filePath(file + u".png"_s))) << file.toStdString();
    const QList<TextFitIssue> issues = findTextFitIssues(dialog);
    EXPECT_TRUE(issues.isEmpty()) << file.toStdString() << "\n" << describe(issues).toStdString();
  }

  QString dir_;
  ScriptedServer server_;
};

TEST_F(MoneyGallery, TheInvoicesListWithItsUnpaidFilter) {
  // Two themes times three sizes make six shots of the list, each taken with the unpaid filter on.
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    for (const QSize& size : kSizes) {
      prepareUi(mode);
      PageFixture fixture;
      auto page = openInvoices(fixture, size);
      page->setFilterOn(true);
      spinFor(std::chrono::milliseconds(300));
      const QString file = stem(u"invoices-unpaid"_s, size, mode);
      EXPECT_TRUE(page->grab().save(QDir(dir_).filePath(file + u".png"_s)));
      const QList<TextFitIssue> issues = findTextFitIssues(page.get());
      EXPECT_TRUE(issues.isEmpty()) << file.toStdString() << "\n" << describe(issues).toStdString();
      // The page is destroyed and deferred deletions are flushed before the next size or theme
      // starts.
      page.reset();
      flushDeferredDeletes();
    }
  }
}

TEST_F(MoneyGallery, TheDialogsAtEverySize) {
  for (const QSize& size : kSizes) {
    SCOPED_TRACE(size.width());
    prepareUi(ThemeMode::Light);
    PageFixture fixture;
    auto page = openInvoices(fixture, size);

    QPointer<QDialog> discount;
    QObject::connect(page.get(), &InvoicesScreen::dialogOpened, page.get(),
                     [&](QDialog* d) { discount = d; });
    // The discount dialog is opened on the first shown invoice and caught through dialogOpened. It
    // is rejected once shot.
    QCoro::Task<void> opening = page->changeDiscount(page->shownRecords().first());
    ASSERT_TRUE(spinUntil([&] { return discount != nullptr; }));
    shoot(discount, stem(u"invoice-discount"_s, size, ThemeMode::Light));
    discount->reject();
    spinFor(std::chrono::milliseconds(50));

    const CreditConfirmationRequest asked{u"175000"_s, u"25000"_s, u"25000"_s, u"syp"_s};
    // false draws the payment wording and true the discount wording, from the same figures.
    for (const bool isDiscount : {false, true}) {
      CreditConfirmationDialog confirm(asked, isDiscount, page.get());
      shoot(&confirm, stem(isDiscount ? u"credit-confirmation-discount"_s : u"credit-confirmation-payment"_s,
                           size, ThemeMode::Light));
    }

    // With no payment the dialog is for a new one; the correction uses the usd payment.
    const std::optional<Record> none;
    CustomerPaymentDialog newPayment(&fixture.client.container(), kCustomer, none, page.get(), page.get());
    shoot(&newPayment, stem(u"customer-payment-new"_s, size, ThemeMode::Light));
    CustomerPaymentDialog correction(&fixture.client.container(), kCustomer, payments().at(1), page.get(),
                                     page.get());
    shoot(&correction, stem(u"customer-payment-correction"_s, size, ThemeMode::Light));
    CustomerPaymentHistoryDialog history(&fixture.client.container(), kCustomer, payments(), page.get(),
                                         page.get());
    shoot(&history, stem(u"customer-payment-history"_s, size, ThemeMode::Light));
    // An empty payment list draws the history's empty state.
    CustomerPaymentHistoryDialog empty(&fixture.client.container(), kCustomer, {}, page.get(), page.get());
    shoot(&empty, stem(u"customer-payment-history-empty"_s, size, ThemeMode::Light));
  }
}

TEST_F(MoneyGallery, ThePrintedInvoicesPages) {
  prepareUi(ThemeMode::Light);
  PageFixture fixture;
  auto page = openInvoices(fixture, {1280, 720});
  // Partly paid, with a discount, a service line without a catalog id and a product line.
  Record row;
  // Invoice 102 is i = 1: half paid, with the 20000 discount, a service line without a catalog id
  // and one parts line.
  for (const Record& r : page->filteredRecords()) {
    if (r.value(u"id"_s).toInt() == 102) row = r;
  }
  ASSERT_FALSE(row.isEmpty());
  ASSERT_TRUE(await(page->printInvoice(row)));
  ASSERT_EQ(fixture.platform.printed.size(), 1);
  EXPECT_EQ(fixture.platform.printed.last().name, u"invoice-102.pdf"_s);
  QFile file(QDir(dir_).filePath(u"invoice-pdf.pdf"_s));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(fixture.platform.printed.last().bytes);
  file.close();
  // The PDF is written before the check, so it is kept even when the PNG step is skipped.
  if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  // -r 70 renders at 70 dpi, and pdftoppm adds each page's number to the invoice-pdf prefix.
  EXPECT_EQ(QProcess::execute(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"70"_s, file.fileName(),
                                              QDir(dir_).filePath(u"invoice-pdf"_s)}),
            0);
}

}  // namespace
}  // namespace kivo::test
