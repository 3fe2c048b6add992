// The invoices screen against the real service: columns and row actions by job, the unpaid filter and
// the search, printing (the invoice read again and printed with its lines, discount and status strip; an
// invoice the service no longer returns printed from its row with the user's workshop data), and the
// discount (its limit, typed digits, a refusal, and a discount that creates credit, after which both the
// invoices and the customers are read again).
#include "features/invoices/ui/invoices_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/auth/job_access.h"
#include "core/components/credit_confirmation.h"
#include "core/components/state_views.h"
#include "core/network/crud_providers.h"
#include "core/utils/app_formatters.h"
#include "core/utils/number_input.h"
#include "entity_service_fixture.h"
#include "money_seed.h"
#include "pdf_probe.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::ApiReply;
using test::SeededCustomer;
using test::spinUntil;

// End-to-end tests of InvoicesScreen against the live service fixture. Each test seeds orders and
// invoices through MoneySeed, signs in as a job, opens the list and drives it through its public
// hooks: filter, search, row actions and the dialogs it announces through dialogOpened. Results
// are read back from the platform's printed files, the text and pixels of the rendered PDF, snack
// messages, the shared invoices and customers controllers, and direct reads from the service.
// SetUp must run first, since it creates the seed and the one customer whose car carries every
// order. The three colours are the status-strip colours counted in printed pages.
constexpr QRgb kSuccess = 0xFF047857;
constexpr QRgb kWarn = 0xFFB45309;
constexpr QRgb kDanger = 0xFFB91C1C;

// Delivers a press and its release straight to the widget with sendEvent, so the widget does not
// need focus.
void press(QWidget* widget, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// Clears the field through key events (select all, then Backspace) instead of setText before
// typing the new value.
void retype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  press(edit, Qt::Key_Backspace);
  test::typeText(edit, text);
}

// Drops every whitespace character, including the non-breaking space between an amount and its
// currency sign. This lets PDF text be searched without regard to how the extractor spaced it.
QString squeezed(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (!c.isSpace()) out += c;
  }
  return out;
}

// seed_ stays empty until SetUp emplaces it. dialog_ is a QPointer, so it becomes null when the
// dialog it points to is deleted.
class InvoicesScreenTest : public test::ScreenServiceTest {
 protected:
  void SetUp() override {
    ScreenServiceTest::SetUp();
    // When the base SetUp skipped or failed there is no service to seed, so the seeding is skipped
    // too.
    if (IsSkipped() || HasFatalFailure()) return;
    seed_.emplace(service_, managerToken());
    customer_ = service_.createCustomer(workshop_, workshop_.id, u"501001"_s, u"0933501001"_s);
  }

  // Each call builds a new screen at the /invoices route. Every dialog it opens is recorded in
  // dialog_, through a connection that ends when the page is destroyed.
  std::unique_ptr<InvoicesScreen> openList() {
    auto page = std::make_unique<InvoicesScreen>(pages_.context(u"/invoices"_s));
    page->resize(1280, 720);
    page->show();
    QObject::connect(page.get(), &InvoicesScreen::dialogOpened, page.get(),
                     [this](QDialog* d) { dialog_ = d; });
    return page;
  }
  bool listed(const InvoicesScreen& page) const { return page.shown() == EntityListPage::Shown::list; }
  static QStringList keys(const EntityListPage& page) {
    QStringList out;
    for (const TableColumnSpec& c : page.visibleColumns()) out.append(c.key);
    return out;
  }
  static QStringList captions(const QList<RowAction>& actions) {
    QStringList out;
    for (const RowAction& a : actions) out.append(a.caption);
    return out;
  }
  // Ids are compared as text, so a numeric id matches a string id. Returns -1 when the record is
  // not shown.
  static int rowOf(const EntityListPage& page, qint64 id) {
    const QList<Record> shown = page.shownRecords();
    for (int i = 0; i < shown.size(); ++i) {
      if (RawValue(shown.at(i).value(u"id"_s)).text() == QString::number(id)) return i;
    }
    return -1;
  }
  // Waits for a recorded dialog to become visible. Returns nullptr on timeout or when the dialog
  // is not a discount dialog.
  InvoiceDiscountDialog* discountDialog() {
    if (!spinUntil([&] { return dialog_ != nullptr && dialog_->isVisible(); })) return nullptr;
    return qobject_cast<InvoiceDiscountDialog*>(dialog_.data());
  }
  // Polls the page's children for a visible credit confirmation; the last visible one found wins,
  // and the result is nullptr on timeout.
  CreditConfirmationDialog* confirmation(QWidget* page) {
    CreditConfirmationDialog* found = nullptr;
    spinUntil([&] {
      for (auto* d : page->findChildren<CreditConfirmationDialog*>()) {
        if (d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return found;
  }
  QString idOf(const QJsonObject& record) const { return RawValue(record.value(u"id"_s)).text(); }

  std::optional<test::MoneySeed> seed_;
  SeededCustomer customer_;
  QPointer<QDialog> dialog_;
};

TEST_F(InvoicesScreenTest, ColumnsAndRowActionsByJob) {
  const QJsonObject invoice = seed_->invoice(seed_->order(customer_.carId, {u"1000"_s}));
  // Managers and accountants see every column. Technicians and employees lose gross, discount and
  // total amounts but keep paid and remaining.
  const QStringList all{u"id"_s,
                        u"maintenance_code"_s,
                        u"maintenance_codes"_s,
                        u"customer_name"_s,
                        u"plate_number"_s,
                        u"invoice_date"_s,
                        u"gross_amount"_s,
                        u"discount_amount"_s,
                        u"total_amount"_s,
                        u"paid_amount"_s,
                        u"remaining_amount"_s,
                        u"payment_method"_s,
                        u"payment_status"_s};
  const QStringList withoutFigures{u"id"_s,
                                   u"maintenance_code"_s,
                                   u"maintenance_codes"_s,
                                   u"customer_name"_s,
                                   u"plate_number"_s,
                                   u"invoice_date"_s,
                                   u"paid_amount"_s,
                                   u"remaining_amount"_s,
                                   u"payment_method"_s,
                                   u"payment_status"_s};
  struct Case {
    QString job;
    QStringList keys;
    QStringList actions;
  };
  // Only the first two jobs get row actions: print at index 0 and discount at index 1, the indices
  // the later tests press.
  const Case cases[] = {
      {JobAccess::manager(), all, {u"طباعة PDF"_s, u"حسم"_s}},
      {JobAccess::accountant(), all, {u"طباعة PDF"_s, u"حسم"_s}},
      {JobAccess::technician(), withoutFigures, {}},
      {JobAccess::employee(), withoutFigures, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    // Each case signs in afresh and opens a new page, so the columns and actions are built for
    // that job.
    ASSERT_TRUE(signIn(c.job));
    auto page = openList();
    EXPECT_EQ(keys(*page), c.keys);
    EXPECT_EQ(captions(page->actionButtons(invoice)), c.actions);
  }
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openList();
  ASSERT_TRUE(spinUntil([&] { return listed(*page); }));
  EXPECT_EQ(page->addButton(), nullptr);  // invoices are issued from their orders
}

TEST_F(InvoicesScreenTest, TheUnpaidFilterAndTheSearch) {
  const SeededCustomer other = service_.createCustomer(workshop_, workshop_.id, u"502002"_s, u"0933502002"_s);
  // Three invoices: one fully paid, one partly paid whose order carries a maintenance code, and
  // one unpaid for a second customer whose plate is searched below.
  const QJsonObject paid = seed_->invoice(seed_->order(customer_.carId, {u"1000"_s}), u"1000"_s);
  const QJsonObject partly =
      seed_->invoice(seed_->order(customer_.carId, {u"800"_s}, 0, u"0"_s, {u"P0300"_s}), u"300"_s);
  const QJsonObject unpaid = seed_->invoice(seed_->order(other.carId, {u"500"_s}));
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openList();
  // With the filter still off, all three invoices are listed.
  ASSERT_TRUE(spinUntil([&] { return listed(*page) && page->filteredRecords().size() == 3; }));
  ASSERT_NE(page->filterChip(), nullptr);
  EXPECT_EQ(page->filterChip()->text(), u"غير المسددة فقط"_s);

  const auto ids = [&] {
    QStringList out;
    for (const Record& r : page->filteredRecords()) out.append(idOf(r));
    return out;
  };
  page->setFilterOn(true);
  EXPECT_EQ(ids(), (QStringList{idOf(unpaid), idOf(partly)}));  // newest first; the paid one ("0") is gone
  struct Search {
    QString text;
    QStringList found;
  };
  // Each search narrows the filtered list to one invoice. The last search uses the unpaid
  // invoice's own maintenance code, read back from the service.
  const Search searches[] = {
      {u"P0300"_s, {idOf(partly)}},         // a maintenance code of the order
      {u"502002"_s, {idOf(unpaid)}},        // the plate
      {u"مدفوعة جزئياً"_s, {idOf(partly)}},  // the payment status
      {RawValue(unpaid.value(u"maintenance_code"_s)).text(), {idOf(unpaid)}},
  };
  for (const Search& s : searches) {
    page->setSearchText(s.text);
    EXPECT_EQ(ids(), s.found) << s.text.toStdString();
  }
  // With no match, the empty view's wording depends on the filter: one text while it is on,
  // another once it is off.
  page->setSearchText(u"لا شيء بهذا الاسم"_s);
  ASSERT_EQ(page->shown(), EntityListPage::Shown::empty);
  EXPECT_TRUE(test::visibleTexts(page->emptyView()).contains(u"لا توجد فواتير غير مسددة تطابق البحث"_s));
  page->setFilterOn(false);
  EXPECT_TRUE(test::visibleTexts(page->emptyView()).contains(u"لا توجد فواتير بعد"_s));
  page->setSearchText({});
  // Clearing the search with the filter off brings back all three, newest first.
  EXPECT_EQ(ids(), (QStringList{idOf(unpaid), idOf(partly), idOf(paid)}));
}

TEST_F(InvoicesScreenTest, PrintingReadsTheInvoiceAgainWithItsLines) {
  AppFormatters::setActiveCurrency(u"syp"_s);
  // The order arguments are the service prices, the parts count and the part price (plus
  // maintenance codes in the filter test). The invoice arguments are the amount paid and then the
  // discount.
  const QJsonObject plain = seed_->invoice(seed_->order(customer_.carId, {u"1000"_s}), u"1000"_s);
  const QJsonObject discounted =
      seed_->invoice(seed_->order(customer_.carId, {u"700"_s, u"300"_s}, 2, u"250"_s), u"400"_s, u"100"_s);
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto page = openList();
  ASSERT_TRUE(spinUntil([&] { return listed(*page) && page->shownRecords().size() == 2; }));

  struct Case {
    const char* name;
    QJsonObject invoice;
    QStringList phrases;
    bool discountLine;
    QRgb strip;
  };
  const Case cases[] = {
      {"paid, one service, no parts", plain, {u"خدمة 1"_s, u"لا توجد قطع"_s, u"مدفوعة"_s}, false, kSuccess},
      {"partly paid with a discount and parts",
       discounted,
       {u"خدمة 1"_s, u"خدمة 2"_s, u"فلتر زيت"_s, u"مدفوعة جزئياً"_s},
       true,
       kWarn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = rowOf(*page, c.invoice.value(u"id"_s).toInteger());
    ASSERT_GE(row, 0);
    // The count is taken before pressing, so the wait below sees exactly one new file.
    const qsizetype before = pages_.platform.printed.size();
    ASSERT_TRUE(page->pressRowAction(row, 0));
    ASSERT_TRUE(spinUntil([&] { return pages_.platform.printed.size() == before + 1; }));
    EXPECT_EQ(pages_.platform.printed.last().name, u"invoice-"_s + idOf(c.invoice) + u".pdf"_s);
    PdfDocument document;
    document.bytes = pages_.platform.printed.last().bytes;
    test::PdfProbe pdf(document, u"invoice-from-service"_s);
    ASSERT_TRUE(pdf.ok());
    const QString text = pdf.flatText(1);
    for (const QString& phrase : c.phrases)
      EXPECT_TRUE(test::wordsInOrder(text, phrase)) << qPrintable(phrase);
    EXPECT_EQ(test::wordsInOrder(text, u"حسم"_s), c.discountLine) << qPrintable(text);
    // The id is looked for with its leading '#' after spaces are removed.
    EXPECT_TRUE(squeezed(text).contains(u"#"_s + idOf(c.invoice))) << qPrintable(text);
    // More than 500 pixels of the expected strip colour, and none of the other two, tie the strip
    // to the payment status.
    EXPECT_GT(test::countColor(pdf.image(1), c.strip), 500);
    for (QRgb other : {kSuccess, kWarn, kDanger}) {
      if (other != c.strip) EXPECT_EQ(test::countColor(pdf.image(1), other, 2), 0);
    }
  }
  // 1000 of services and 2 × 250 of parts, less 100 of discount: 1400, 400 paid.
  const QString flat =
      squeezed(test::PdfProbe(PdfDocument{pages_.platform.printed.last().bytes}, u"last"_s).flatText(1));
  // The last file printed is the discounted invoice. 1000 is listed twice, so one occurrence
  // satisfies both entries.
  for (const QString& piece :
       {u"1000ل.س"_s, u"500ل.س"_s, u"100ل.س"_s, u"1400ل.س"_s, u"400ل.س"_s, u"1000ل.س"_s})
    EXPECT_TRUE(flat.contains(piece)) << qPrintable(piece) << "\n" << qPrintable(flat);
}

TEST_F(InvoicesScreenTest, AnInvoiceTheServiceNoLongerReturnsPrintsFromItsRow) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openList();
  // A row as the list once held it, of an invoice the service does not know (any more).
  const Record row{{u"id"_s, 987654},
                   {u"customer_name"_s, u"ريم الأيوبي"_s},
                   {u"maintenance_code"_s, u"M2026-0999"_s},
                   {u"total_amount"_s, u"2500"_s},
                   {u"payment_status"_s, u"غير مدفوعة"_s}};
  // The row alone is printed. Its customer and code must appear, together with the workshop name
  // of the signed-in user.
  ASSERT_TRUE(test::await(page->printInvoice(row)));
  ASSERT_EQ(pages_.platform.printed.size(), 1);
  EXPECT_EQ(pages_.platform.printed.last().name, u"invoice-987654.pdf"_s);
  // The workshop name expected in the PDF comes from the auth state's user and must not be empty.
  const QJsonObject user = *container().read(authProvider)->state().user;
  const QString workshop = user.value(u"workshop_name"_s).toString();
  ASSERT_FALSE(workshop.isEmpty());
  test::PdfProbe pdf(PdfDocument{pages_.platform.printed.last().bytes}, u"invoice-row"_s);
  const QString text = pdf.flatText(1);
  EXPECT_TRUE(test::wordsInOrder(text, workshop)) << qPrintable(text);
  EXPECT_TRUE(test::wordsInOrder(text, u"ريم الأيوبي"_s)) << qPrintable(text);
  EXPECT_TRUE(squeezed(text).contains(u"M2026-0999"_s));
}

TEST_F(InvoicesScreenTest, TheDiscountStaysWithinTheServicesAndIsSentAsTyped) {
  // Services 1000, parts 5 × 1000: the parts never raise the limit.
  const QJsonObject invoice =
      seed_->invoice(seed_->order(customer_.carId, {u"600"_s, u"400"_s}, 5, u"1000"_s));
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openList();
  ASSERT_TRUE(spinUntil([&] { return listed(*page); }));
  ASSERT_TRUE(page->pressRowAction(0, 1));
  InvoiceDiscountDialog* dialog = discountDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), u"حسم"_s);
  // The field starts at 0 because the invoice has no discount yet, and the limit line shows the
  // 1000 of services.
  EXPECT_EQ(dialog->amountField()->text(), u"0"_s);
  EXPECT_TRUE(dialog->amountField()->hasFocus() || dialog->focusWidget() == dialog->amountField());
  EXPECT_EQ(dialog->limitLine()->text(), u"حتى \u200F1,000\u00A0ل.س"_s);

  // 1001 is just over the services; 6000 fits services plus parts but is still over the limit.
  // Each is refused with a snack and the dialog stays open.
  for (const QString& tooMuch : {u"1001"_s, u"6000"_s}) {
    retype(dialog->amountField(), tooMuch);
    dialog->saveButton()->click();
    EXPECT_TRUE(snacksOf(page.get()).contains(u"الحسم يجب أن يكون ضمن الحد المسموح"_s))
        << tooMuch.toStdString();
    EXPECT_TRUE(dialog->isVisible());
  }
  // The Arabic-Indic digits are converted in the field itself, so the edit reads 250 before
  // saving.
  retype(dialog->amountField(), u"٢٥٠"_s);
  EXPECT_EQ(dialog->amountField()->text(), u"250"_s);
  dialog->saveButton()->click();
  CrudController* invoices = container().read(invoicesProvider);
  // The shared invoices controller holding the new discount shows that the list was read again.
  ASSERT_TRUE(spinUntil([&] {
    for (const Record& r : invoices->state().items) {
      if (r.value(u"id"_s) == invoice.value(u"id"_s) &&
          NumberInput::parse(r.value(u"discount_amount"_s)) == 250)
        return true;
    }
    return false;
  })) << "the list is read again with the new discount";
  const QJsonObject saved = seed_->get("/invoices/" + idOf(invoice).toStdString());
  EXPECT_EQ(NumberInput::parse(saved.value(u"discount_amount"_s)), 250.0);
  // The total is 1000 of services plus 5 × 1000 of parts less 250, which is 5750.
  EXPECT_EQ(NumberInput::parse(saved.value(u"total_amount"_s)), 5750.0);
}

TEST_F(InvoicesScreenTest, ADiscountThatCreatesCreditAsksThenReloadsInvoicesAndCustomers) {
  const QJsonObject invoice = seed_->invoice(seed_->order(customer_.carId, {u"1000"_s}), u"1000"_s);
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  CrudController* customers = container().read(customersProvider);
  test::await(customers->fetch());
  // Reads this customer's credit from the customers controller, or -1 when the customer is not
  // listed.
  const auto creditOf = [&] {
    for (const Record& c : customers->state().items) {
      if (c.value(u"id"_s).toInteger() == customer_.customerId)
        return NumberInput::parse(c.value(u"credit_balance"_s));
    }
    return -1.0;
  };
  ASSERT_EQ(creditOf(), 0.0);
  auto page = openList();
  ASSERT_TRUE(spinUntil([&] { return listed(*page); }));

  // Backing out of the confirmation sends nothing more and says nothing.
  ASSERT_TRUE(page->pressRowAction(0, 1));
  InvoiceDiscountDialog* dialog = discountDialog();
  ASSERT_NE(dialog, nullptr);
  retype(dialog->amountField(), u"300"_s);
  dialog->saveButton()->click();
  CreditConfirmationDialog* asked = confirmation(page.get());
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->windowTitle(), u"تأكيد رصيد ناتج عن الحسم"_s);
  // The invoice is fully paid, so nothing is owed before the discount and all 300 goes to credit.
  EXPECT_EQ(asked->remainingBeforeLine()->text(), u"المستحق قبل الحسم: \u200F0\u00A0ل.س"_s);
  EXPECT_EQ(asked->creditIncreaseLine()->text(), u"الزيادة التي ستُحفظ للعميل: \u200F300\u00A0ل.س"_s);
  asked->backButton()->click();
  // A fixed wait, since nothing is expected to happen that could be waited for.
  test::spinFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(snacksOf(page.get()).isEmpty());
  EXPECT_EQ(
      NumberInput::parse(seed_->get("/invoices/" + idOf(invoice).toStdString()).value(u"discount_amount"_s)),
      0.0);

  // Confirmed: the difference is the customer's credit, and both lists are read again.
  dialog_ = nullptr;
  // dialog_ was cleared just above, so discountDialog waits for the new dialog instead of
  // returning the earlier one.
  ASSERT_TRUE(page->pressRowAction(0, 1));
  dialog = discountDialog();
  ASSERT_NE(dialog, nullptr);
  retype(dialog->amountField(), u"300"_s);
  dialog->saveButton()->click();
  asked = confirmation(page.get());
  ASSERT_NE(asked, nullptr);
  asked->confirmButton()->click();
  // The credit reaches 300 only once the customers list has been fetched again.
  ASSERT_TRUE(spinUntil([&] { return creditOf() == 300.0; })) << "customers read again";
  const QList<Record> rows = container().read(invoicesProvider)->state().items;
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(NumberInput::parse(rows.first().value(u"discount_amount"_s)), 300.0);
  // Paid falls from 1000 to 700, the new total, with the other 300 held as credit.
  EXPECT_EQ(NumberInput::parse(rows.first().value(u"paid_amount"_s)), 700.0);
}

TEST_F(InvoicesScreenTest, ARefusedDiscountShowsTheServicesMessage) {
  const QJsonObject invoice = seed_->invoice(seed_->order(customer_.carId, {u"1000"_s}));
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openList();
  ASSERT_TRUE(spinUntil([&] { return listed(*page); }));
  ASSERT_TRUE(page->pressRowAction(0, 1));
  InvoiceDiscountDialog* dialog = discountDialog();
  ASSERT_NE(dialog, nullptr);
  // Someone else changes the discount while the dialog is open.
  const ApiReply behind =
      seed_->send("POST", "/invoices/" + idOf(invoice).toStdString() + "/discount",
                  {{u"discount_amount"_s, u"50"_s}, {u"expected_discount_amount"_s, u"0"_s}});
  // The other writer's change succeeds, so the dialog's expected discount of 0 is now out of date.
  ASSERT_TRUE(behind.success()) << behind.message().toStdString();
  retype(dialog->amountField(), u"80"_s);
  dialog->saveButton()->click();
  // The same out-of-date request is sent directly to learn the service's refusal message, which
  // the screen must show word for word.
  const ApiReply stale =
      seed_->send("POST", "/invoices/" + idOf(invoice).toStdString() + "/discount",
                  {{u"discount_amount"_s, u"80"_s}, {u"expected_discount_amount"_s, u"0"_s}});
  ASSERT_FALSE(stale.success());
  ASSERT_TRUE(spinUntil([&] { return snacksOf(page.get()).contains(stale.message()); }))
      << snacksOf(page.get()).join(u" | "_s).toStdString();
  // The service keeps the other writer's 50.
  EXPECT_EQ(
      NumberInput::parse(seed_->get("/invoices/" + idOf(invoice).toStdString()).value(u"discount_amount"_s)),
      50.0);
}

}  // namespace
}  // namespace kivo
