// The order details screen against the real service, on each engine: the summary, the status picker and
// the delivery confirmation, the line dialogs (typed with key events) and removals, the locks of a
// delivered order, what each job may see and do, and the loading view while another order is selected.
#include "features/orders/ui/order_details_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/clock.h"
#include "core/components/credit_confirmation.h"
#include "core/components/form_field.h"
#include "core/money.h"
#include "core/network/crud_providers.h"
#include "core/utils/app_formatters.h"
#include "domain/job_access.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"
#include "entity_service_fixture.h"
#include "features/orders/ui/invoice_issue_dialog.h"
#include "features/orders/ui/order_employees.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using OrderLines::Kind;
using test::spinUntil;

// These captions are both the shown text and the data of the status picker's items.
const QString kWaiting = u"قيد الانتظار"_s;
const QString kDelivered = u"تم التسليم"_s;

class OrderDetailsScreenTest : public test::ScreenServiceTest {
 protected:
  void SetUp() override {
    ScreenServiceTest::SetUp();
    // Stops here if the base fixture failed or skipped, so no customer is seeded.
    if (HasFatalFailure() || IsSkipped()) return;
    car_ = service_.createCustomer(workshop_, workshop_.id, u"555-1234"_s, u"0944000111"_s);
    // Used for direct service calls, independently of whoever signs in to the screen.
    token_ = managerToken();
  }

  qint64 openOrder(const QString& description = u"صوت في المحرك عند التشغيل"_s) {
    const auto r = service_.client().post("/maintenance-orders",
                                          {{u"car_id"_s, car_.carId},
                                           {u"receive_date"_s, u"2026-03-02"_s},
                                           {u"problem_description"_s, description},
                                           {u"notes"_s, u""_s}},
                                          token_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(u"id"_s).toInteger();
  }
  qint64 addService(const QString& name, const QString& price) {
    const auto r = service_.client().post("/services", {{u"name"_s, name}, {u"price"_s, price}}, token_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(u"id"_s).toInteger();
  }
  // A product with stock given by a count (buying it is another screen's business).
  qint64 addProduct(const QString& name, qint64 sellingMinor, qint64 stockUnits) {
    using namespace kivo::service;
    const QString now = clock::nowMoment();
    // The product starts with zero quantity. Stock is then added through the ledger, so the
    // service sees a recorded stock move rather than a bare column value.
    const qint64 id = service_.db().insert(
        u"INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, "
        u"selling_price_minor, version, created_at, updated_at) VALUES (?, ?, 0, ?, 0, ?, 1, ?, ?)"_s,
        {workshop_.id, name, u"syp"_s, sellingMinor, now, now});
    const auto scope =
        SystemAccess::tenant(workshop_.id, workshop_.id, workshop_.manager().id, jobs::kManager);
    ledger::transact(service_.db(), scope, [&](ledger::Tx& tx) {
      // Quantities are in thousandths, so 4 units become Quantity(4000).
      ledger::stock::move(tx, id, Quantity(stockUnits * 1000), ledger::stock::Source::StockCount, id);
    });
    return id;
  }
  QJsonObject orderOf(qint64 id) {
    return service_.client().get("/maintenance-orders/" + std::to_string(id), token_).data();
  }
  // Writes the status straight into the database, bypassing the service's rules. This is how an
  // order becomes delivered without an invoice.
  void setStored(qint64 id, const QString& status) {
    service_.db().exec(u"UPDATE maintenance_orders SET status = ? WHERE id = ?"_s, {status, id});
  }

  // Records every dialog the screen opens in dialog_. As a QPointer, dialog_ turns null once that
  // dialog is deleted. Returns only after the order view is shown.
  std::unique_ptr<MaintenanceOrderDetailsScreen> openScreen(qint64 id, QSize size = {1280, 720}) {
    const QString sid = QString::number(id);
    auto page =
        std::make_unique<MaintenanceOrderDetailsScreen>(pages_.context(u"/maintenance-orders/"_s + sid, sid));
    page->resize(size);
    page->show();
    QObject::connect(page.get(), &MaintenanceOrderDetailsScreen::dialogOpened,
                     [this](QDialog* d) { dialog_ = d; });
    EXPECT_TRUE(spinUntil([&] { return page->shown() == MaintenanceOrderDetailsScreen::Shown::order; }));
    return page;
  }
  // Opens a line dialog and waits until it shows.
  LineDialog* openLineDialog(MaintenanceOrderDetailsScreen& page, Kind kind) {
    // Cleared first so a previous dialog cannot satisfy the wait.
    dialog_ = nullptr;
    page.card(kind)->addButton()->click();
    EXPECT_TRUE(spinUntil([&] { return dialog_ && dialog_->isVisible(); }));
    return qobject_cast<LineDialog*>(dialog_.data());
  }
  static void choose(FormField* field, const QString& value) {
    auto* combo = qobject_cast<QComboBox*>(field->input());
    ASSERT_NE(combo, nullptr);
    // The catalog may still be loading when the dialog opens; its choices follow.
    ASSERT_TRUE(spinUntil([&] { return combo->findData(value) >= 0; })) << value.toStdString();
    combo->setCurrentIndex(combo->findData(value));
    ASSERT_GE(combo->currentIndex(), 0) << value.toStdString();
    // QComboBox emits activated only on user choice, not on setCurrentIndex, so it is emitted by
    // hand to reach the screen's handler.
    Q_EMIT combo->activated(combo->currentIndex());
  }
  // Select-all makes the typed text replace the old value. A field whose input is not a QLineEdit
  // is left untouched.
  static void type(FormField* field, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(field->input())) {
      edit->setFocus();
      edit->selectAll();
      test::typeText(edit, text);
    }
  }
  static QStringList column(const LineItemsCard* card, int col) {
    QStringList out;
    for (int row = 0; row < card->table()->rowCount(); ++row) out.append(card->rowTexts(row).value(col));
    return out;
  }
  // The shown dialog of that kind (a closed one may linger until deleted).
  template <typename Dialog>
  static Dialog* visibleChild(const QWidget& page) {
    for (Dialog* d : page.findChildren<Dialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // Opens the invoice dialog from the header and waits until it shows.
  InvoiceIssueDialog* openIssue(MaintenanceOrderDetailsScreen& page) {
    page.issueButton()->click();
    InvoiceIssueDialog* dialog = nullptr;
    EXPECT_TRUE(spinUntil([&] {
      dialog = visibleChild<InvoiceIssueDialog>(page);
      return dialog != nullptr;
    }));
    return dialog;
  }
  // Clicks `caption` of the credit confirmation once it shows.
  bool answerCredit(MaintenanceOrderDetailsScreen& page, bool confirm) {
    CreditConfirmationDialog* credit = nullptr;
    // Returns false if no credit confirmation appears within the spin.
    if (!spinUntil([&] {
          credit = visibleChild<CreditConfirmationDialog>(page);
          return credit != nullptr;
        }))
      return false;
    (confirm ? credit->confirmButton() : credit->backButton())->click();
    return true;
  }
  // An order with a service of 1000 and a product of 2500.
  qint64 orderWithLines() {
    const qint64 id = openOrder();
    const qint64 service = addService(u"فحص كهرباء"_s, u"1000"_s);
    // With the service line, the order totals 1000 + 2500 × 1 = 3500.
    const qint64 product = addProduct(u"شمعة احتراق"_s, 2500, 4);
    const std::string base = "/maintenance-orders/" + std::to_string(id);
    EXPECT_EQ(service_.client().post(base + "/services", {{u"service_id"_s, service}}, token_).status, 200);
    EXPECT_EQ(
        service_.client()
            .post(base + "/products", {{u"product_id"_s, product}, {u"quantity_used"_s, u"1"_s}}, token_)
            .status,
        200);
    return id;
  }

  // Counts the lines of the service process's log that contain `fragment`.
  int requestsTo(const QString& fragment) { return int(service_.process().log().count(fragment)); }

  test::SeededCustomer car_;
  QString token_;
  QPointer<QDialog> dialog_;
};

TEST_F(OrderDetailsScreenTest, ManagerWorksTheOrderThroughItsDialogs) {
  const qint64 id = openOrder();
  const qint64 oil = addService(u"غيار زيت"_s, u"15000"_s);
  addProduct(u"فلتر زيت"_s, 2500, 5);  // 2,500 ل.س each (syp has no minor unit), five in stock
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen(id);

  const QJsonObject stored = orderOf(id);
  const QStringList info = page->infoTexts();
  // Info rows 0, 1, 3 and 4 are checked; row 2 is not.
  EXPECT_EQ(info.at(0), u"كود الصيانة: "_s + stored.value(u"maintenance_code"_s).toString());
  EXPECT_EQ(info.at(1), u"العميل: عميل 555-1234"_s);
  EXPECT_EQ(info.at(3), u"الاستلام: "_s + AppFormatters::date(u"2026-03-02"_s));
  EXPECT_EQ(info.at(4), u"التسليم: -"_s);
  EXPECT_EQ(page->descriptionLabel()->text(), u"صوت في المحرك عند التشغيل"_s);
  EXPECT_EQ(page->statusBox()->currentText(), kWaiting);
  EXPECT_TRUE(page->statusBox()->isEnabled());
  EXPECT_TRUE(page->issueButton()->isVisibleTo(page.get())) << "no invoice yet, and a manager";
  EXPECT_FALSE(page->deliveredNotice()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->invoicedNotice()->isVisibleTo(page.get()));
  EXPECT_TRUE(page->card(Kind::services)->emptyNote()->isVisibleTo(page.get()));

  // A catalog service, picked from its captioned choice.
  LineDialog* dialog = openLineDialog(*page, Kind::services);
  ASSERT_NE(dialog, nullptr);
  choose(dialog->field(u"service_id"_s), QString::number(oil));
  // Picking a catalog service hides the custom name field.
  EXPECT_FALSE(dialog->field(u"custom_name"_s)->isVisibleTo(dialog));
  dialog->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return page->card(Kind::services)->table()->rowCount() == 1; }));
  EXPECT_EQ(page->card(Kind::services)->rowTexts(0),
            (QStringList{u"غيار زيت"_s, AppFormatters::money(15000)}));
  EXPECT_EQ(page->card(Kind::services)->totalLabel()->text(),
            u"إجمالي الخدمات: "_s + AppFormatters::money(15000));

  // A service of this order only: typed name and price (Arabic digits).
  dialog = openLineDialog(*page, Kind::services);
  // The custom choice reveals the name field.
  choose(dialog->field(u"service_id"_s), OrderLines::customServiceValue());
  EXPECT_TRUE(dialog->field(u"custom_name"_s)->isVisibleTo(dialog));
  type(dialog->field(u"custom_name"_s), u"تلميع"_s);
  // Arabic-Indic digits are accepted as the price.
  type(dialog->field(u"service_price"_s), u"٥٠٠٠"_s);
  dialog->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return page->card(Kind::services)->table()->rowCount() == 2; }));
  EXPECT_TRUE(column(page->card(Kind::services), 0).contains(u"تلميع"_s));

  // A product: zero is refused by the field, then two are taken from stock.
  dialog = openLineDialog(*page, Kind::products);
  // Held as a QPointer to observe that the dialog is deleted once it saves.
  const QPointer<LineDialog> productDialog(dialog);
  FormField* product = dialog->field(u"product_id"_s);
  auto* productBox = qobject_cast<QComboBox*>(product->input());
  // This workshop has a single product, so exactly one choice appears once the catalog has loaded.
  ASSERT_TRUE(spinUntil([&] { return productBox->count() == 1; }));
  EXPECT_EQ(productBox->itemText(0), u"فلتر زيت - متوفر: 5 - "_s + AppFormatters::money(2500));
  choose(product, productBox->itemData(0).toString());
  type(dialog->field(u"quantity_used"_s), u"0"_s);
  dialog->saveButton()->click();
  // Zero is refused on the client side, and the dialog stays open with a field error.
  EXPECT_EQ(dialog->field(u"quantity_used"_s)->shownError(), u"يجب أن تكون القيمة أكبر من صفر"_s);
  type(dialog->field(u"quantity_used"_s), u"٢"_s);
  dialog->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return page->card(Kind::products)->table()->rowCount() == 1; }));
  // Column 2 holds the line total: 2 × 2500 = 5000.
  EXPECT_EQ(page->card(Kind::products)->rowTexts(0).at(2), AppFormatters::money(5000));
  EXPECT_FALSE(productDialog) << "closed once saved";
  // The stock was read again after the change.
  ASSERT_TRUE(spinUntil([&] {
    const QList<Record> items = container().read(productsProvider)->state().items;
    // Stock went from 5 to 3 after using two.
    return !items.isEmpty() && RawValue(items.first().value(u"quantity"_s)).text().startsWith(u"3"_s);
  }));

  // Too many: the service refuses, the dialog stays with its message.
  dialog = openLineDialog(*page, Kind::products);
  choose(dialog->field(u"product_id"_s),
         qobject_cast<QComboBox*>(dialog->field(u"product_id"_s)->input())->itemData(0).toString());
  // 50 is more than the 3 left. The service refuses, and its message matches the orders provider's
  // error.
  type(dialog->field(u"quantity_used"_s), u"50"_s);
  dialog->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return !snacksOf(dialog).isEmpty(); }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(snacksOf(dialog).last(), *container().read(maintenanceOrdersProvider)->state().error);
  // Closes the dialog the refusal left open.
  dialog->cancelButton()->click();

  // A code, typed and saved with Enter; then removed by its bin, without a question.
  dialog = openLineDialog(*page, Kind::codes);
  auto* code = qobject_cast<QLineEdit*>(dialog->field(u"code"_s)->input());
  // The spaces around the code are trimmed on save, and Enter submits the dialog.
  test::typeText(code, u" P0300 "_s);
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return page->card(Kind::codes)->table()->rowCount() == 1; }));
  EXPECT_EQ(page->card(Kind::codes)->rowTexts(0), QStringList{u"P0300"_s});
  ASSERT_EQ(page->card(Kind::codes)->removableRows(), 1);
  page->card(Kind::codes)->pressRemove(0);
  ASSERT_TRUE(spinUntil([&] { return page->card(Kind::codes)->emptyNote()->isVisibleTo(page.get()); }));

  // A product's removal gives its stock back and reads the products again.
  page->card(Kind::products)->pressRemove(0);
  ASSERT_TRUE(spinUntil([&] {
    const QList<Record> items = container().read(productsProvider)->state().items;
    return page->card(Kind::products)->table()->rowCount() == 0 && !items.isEmpty() &&
           RawValue(items.first().value(u"quantity"_s)).text().startsWith(u"5"_s);
  }));
}

TEST_F(OrderDetailsScreenTest, StatusChangesAndDeliveryWithoutInvoice) {
  const qint64 id = openOrder();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen(id);
  // Captured before the change so its growth can be checked.
  const int revision = page->statusRevision();

  page->chooseStatus(u"قيد الفحص"_s);
  ASSERT_TRUE(spinUntil([&] { return snacksOf(page.get()).contains(u"تم تحديث الحالة"_s); }));
  EXPECT_EQ(orderOf(id).value(u"status"_s).toString(), u"قيد الفحص"_s);
  ASSERT_TRUE(spinUntil([&] { return page->statusBox()->currentText() == u"قيد الفحص"_s; }));
  EXPECT_GT(page->statusRevision(), revision);

  // Delivery without an invoice: the dialog says why, cannot be confirmed, and cancelling puts the
  // stored status back in the picker without a request.
  auto* box = page->statusBox();
  // Picks delivery the way a user would, which opens the confirmation dialog.
  box->setCurrentIndex(box->findData(kDelivered));
  Q_EMIT box->activated(box->currentIndex());
  ASSERT_TRUE(spinUntil([&] { return dialog_ && dialog_->isVisible(); }));
  auto* delivery = qobject_cast<DeliveryConfirmDialog*>(dialog_.data());
  ASSERT_NE(delivery, nullptr);
  EXPECT_TRUE(delivery->lines().contains(u"يجب إصدار فاتورة قبل التسليم."_s));
  EXPECT_FALSE(delivery->confirmButton()->isEnabled());
  EXPECT_EQ(delivery->reasonField(), nullptr);
  // PUTs are counted before cancelling; the count staying the same proves cancelling sent nothing.
  const int puts = requestsTo(u"PUT /api/index.php/maintenance-orders/"_s);
  delivery->cancelButton()->click();
  ASSERT_TRUE(spinUntil([&] { return box->currentText() == u"قيد الفحص"_s; }));
  EXPECT_EQ(requestsTo(u"PUT /api/index.php/maintenance-orders/"_s), puts);
  EXPECT_EQ(orderOf(id).value(u"status"_s).toString(), u"قيد الفحص"_s);
}

TEST_F(OrderDetailsScreenTest, ADeliveredOrderIsClosed) {
  const qint64 id = openOrder();
  const qint64 service = addService(u"فحص"_s, u"1000"_s);
  service_.client().post("/maintenance-orders/" + std::to_string(id) + "/services",
                         {{u"service_id"_s, service}}, token_);
  // Delivered directly in the database, without an invoice.
  setStored(id, kDelivered);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen(id);
  EXPECT_TRUE(page->deliveredNotice()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->invoicedNotice()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->statusBox()->isEnabled());
  // Every card loses both adding and removing.
  for (const Kind kind : {Kind::services, Kind::products, Kind::codes}) {
    EXPECT_FALSE(page->card(kind)->addButton()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->card(kind)->removableRows() == 0);
  }
  // The existing lines are still shown.
  EXPECT_EQ(page->card(Kind::services)->table()->rowCount(), 1);
  EXPECT_FALSE(page->employeesSection()->editButton()->isVisibleTo(page.get()));
}

TEST_F(OrderDetailsScreenTest, EachJobSeesWhatItMayDo) {
  const qint64 id = openOrder();
  const qint64 service = addService(u"فحص"_s, u"1000"_s);
  service_.client().post("/maintenance-orders/" + std::to_string(id) + "/services",
                         {{u"service_id"_s, service}}, token_);
  const struct {
    QString job;
    bool prices;
    bool status;
    bool add;
    bool remove;
    bool invoice;
    bool technicians;
  } cases[] = {
      {JobAccess::manager(), true, true, true, true, true, true},
      {JobAccess::accountant(), true, false, false, false, true, false},
      {JobAccess::technician(), false, true, true, true, false, true},
      {JobAccess::employee(), false, true, true, false, false, true},
  };
  // Each sign-in replaces the session, and a fresh page is opened for that job.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    auto page = openScreen(id);
    const LineItemsCard* services = page->card(Kind::services);
    // Prices are taken out of the card's columns, not merely hidden.
    EXPECT_EQ(services->spec().keys.contains(u"service_price"_s), c.prices);
    EXPECT_EQ(services->totalLabel()->isVisibleTo(page.get()), c.prices);
    EXPECT_EQ(page->card(Kind::products)->spec().keys.contains(u"total_price"_s), c.prices);
    EXPECT_EQ(page->statusBox()->isEnabled(), c.status);
    EXPECT_EQ(services->addButton()->isVisibleTo(page.get()), c.add);
    // The order has one service line, so removable rows are either 1 or 0.
    EXPECT_EQ(services->removableRows(), c.remove ? 1 : 0);
    EXPECT_EQ(page->issueButton()->isVisibleTo(page.get()), c.invoice);
    EXPECT_EQ(page->issueButton()->isEnabled(), c.invoice);
    EXPECT_EQ(page->employeesSection()->editButton()->isVisibleTo(page.get()), c.technicians);
  }
}

TEST_F(OrderDetailsScreenTest, AnotherOrdersRouteShowsLoadingNotTheOldOrder) {
  const qint64 first = openOrder();
  const qint64 second = openOrder(u"تسريب زيت من أسفل المحرك"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  // Loads the first order into the provider, so the second order's screen could show stale data
  // while it loads.
  test::await(container().read(maintenanceOrdersProvider)->find(QString::number(first)));

  const QString sid = QString::number(second);
  MaintenanceOrderDetailsScreen page(pages_.context(u"/maintenance-orders/"_s + sid, sid));
  page.resize(1280, 720);
  page.show();
  // Checked right after show, before the second order has arrived.
  EXPECT_EQ(page.shown(), MaintenanceOrderDetailsScreen::Shown::loading) << "never the other order";
  ASSERT_TRUE(spinUntil([&] { return page.shown() == MaintenanceOrderDetailsScreen::Shown::order; }));
  EXPECT_EQ(page.descriptionLabel()->text(), u"تسريب زيت من أسفل المحرك"_s);

  // An id that does not exist may end as either an error or not-found.
  MaintenanceOrderDetailsScreen missing(pages_.context(u"/maintenance-orders/999999"_s, u"999999"_s));
  missing.show();
  ASSERT_TRUE(spinUntil([&] {
    return missing.shown() == MaintenanceOrderDetailsScreen::Shown::error ||
           missing.shown() == MaintenanceOrderDetailsScreen::Shown::notFound;
  }));
  EXPECT_FALSE(missing.issueButton()->isEnabled());
}

TEST_F(OrderDetailsScreenTest, InvoiceIssuedThenDeliveredWithTheManagersException) {
  const qint64 id = orderWithLines();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openScreen(id);

  // A discount of the whole services total is allowed; what was received now is typed too.
  InvoiceIssueDialog* dialog = openIssue(*page);
  ASSERT_NE(dialog, nullptr);
  // 1000 for the service plus 2500 for the product.
  EXPECT_EQ(dialog->totalLabel()->text(), u"إجمالي الفاتورة: "_s + AppFormatters::money(3500));
  auto* discount = qobject_cast<QLineEdit*>(dialog->discountField()->input());
  discount->selectAll();
  // The discount equals the whole services total, so the net is 3500 − 1000 = 2500.
  test::typeText(discount, u"1000"_s);
  EXPECT_EQ(dialog->netLabel()->text(), u"الصافي بعد الحسم: "_s + AppFormatters::money(2500));
  auto* paid = qobject_cast<QLineEdit*>(dialog->paidField()->input());
  paid->selectAll();
  // Paying 500 of the 2500 net leaves 2000.
  test::typeText(paid, u"500"_s);
  dialog->issueButton()->click();
  const QString issued = u"تم إصدار الفاتورة (حالة الطلب لم تتغيّر — سجّل التسليم يدوياً عند الحاجة)"_s;
  ASSERT_TRUE(spinUntil([&] { return snacksOf(page.get()).contains(issued); }));
  ASSERT_TRUE(spinUntil([&] { return page->invoicedNotice()->isVisibleTo(page.get()); }));
  EXPECT_EQ(container().read(invoicesProvider)->state().items.size(), 1) << "the invoices were read again";
  const QJsonObject stored = orderOf(id);
  EXPECT_EQ(stored.value(u"status"_s).toString(), kWaiting) << "issuing never changes the status";
  EXPECT_EQ(RawValue(stored.value(u"invoice_remaining"_s)).text().toDouble(), 2000);

  // Invoiced: the status still changes and lines are still added, but nothing is removed and the
  // technicians stay as they are; the invoice button is gone.
  EXPECT_FALSE(page->issueButton()->isVisibleTo(page.get()));
  EXPECT_TRUE(page->statusBox()->isEnabled());
  EXPECT_TRUE(page->card(Kind::services)->addButton()->isVisibleTo(page.get()));
  EXPECT_TRUE(page->card(Kind::services)->removableRows() == 0);
  EXPECT_TRUE(page->card(Kind::products)->removableRows() == 0);
  EXPECT_FALSE(page->employeesSection()->editButton()->isVisibleTo(page.get()));

  // Delivery with 2000 left: the manager must give a reason of five letters.
  page->chooseStatus(kDelivered);
  ASSERT_TRUE(spinUntil([&] { return dialog_ && dialog_->isVisible(); }));
  auto* delivery = qobject_cast<DeliveryConfirmDialog*>(dialog_.data());
  ASSERT_NE(delivery, nullptr);
  EXPECT_TRUE(delivery->lines().contains(u"المبلغ المتبقي: "_s + AppFormatters::money(2000) +
                                         u". يحتاج التسليم إلى موافقة مدير الورشة."_s));
  ASSERT_NE(delivery->reasonField(), nullptr);
  // A three-letter word padded with spaces is refused, which shows the reason's length is counted
  // without the padding.
  test::typeText(delivery->reasonField(), u"سبب    "_s);
  delivery->confirmButton()->click();
  EXPECT_TRUE(snacksOf(delivery).contains(u"اكتب سبباً من 5 أحرف على الأقل"_s));
  EXPECT_TRUE(delivery->isVisible());
  // Cleared so the new reason does not append to the refused one.
  delivery->reasonField()->clear();
  test::typeText(delivery->reasonField(), u"عميل دائم يسدد لاحقاً"_s);
  delivery->confirmButton()->click();
  ASSERT_TRUE(spinUntil([&] { return page->deliveredNotice()->isVisibleTo(page.get()); }));
  EXPECT_TRUE(snacksOf(page.get()).contains(u"تم تحديث الحالة"_s));
  // Delivery locks the status, and the delivered notice takes the invoiced notice's place.
  EXPECT_FALSE(page->statusBox()->isEnabled());
  EXPECT_FALSE(page->invoicedNotice()->isVisibleTo(page.get()));
  // The exception card states the 2000 left, the manager's name first and the reason last.
  ASSERT_TRUE(page->exceptionCard()->isVisibleTo(page.get()));
  EXPECT_EQ(page->exceptionTitle()->text(), u"استثناء تسليم مع رصيد "_s + AppFormatters::money(2000));
  EXPECT_TRUE(page->exceptionText()->text().endsWith(u"\nالسبب: عميل دائم يسدد لاحقاً"_s));
  EXPECT_TRUE(page->exceptionText()->text().startsWith(u"المدير: "_s));
  for (const Kind kind : {Kind::services, Kind::products, Kind::codes})
    EXPECT_FALSE(page->card(kind)->addButton()->isVisibleTo(page.get()));

  // The exception is for those who see money only.
  ASSERT_TRUE(signIn(JobAccess::technician()));
  auto technician = openScreen(id);
  EXPECT_FALSE(technician->exceptionCard()->isVisibleTo(technician.get()));
  EXPECT_TRUE(technician->deliveredNotice()->isVisibleTo(technician.get()));
}

TEST_F(OrderDetailsScreenTest, AnOverpaidInvoiceAsksBeforeKeepingCredit) {
  const qint64 id = orderWithLines();
  ASSERT_TRUE(signIn(JobAccess::accountant()));  // may issue, though not touch the order itself
  auto page = openScreen(id);
  EXPECT_FALSE(page->statusBox()->isEnabled());

  // Backing out of the confirmation issues nothing and says nothing.
  InvoiceIssueDialog* dialog = openIssue(*page);
  ASSERT_NE(dialog, nullptr);
  auto* paid = qobject_cast<QLineEdit*>(dialog->paidField()->input());
  paid->selectAll();
  // 5000 against a total of 3500 is an overpayment, which triggers the credit confirmation.
  test::typeText(paid, u"5000"_s);
  dialog->issueButton()->click();
  // The spin gives any late reply time to show; afterwards there is no snack and no invoice.
  ASSERT_TRUE(answerCredit(*page, false));
  test::spinFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(snacksOf(page.get()).isEmpty());
  EXPECT_TRUE(orderOf(id).value(u"invoice_id"_s).isNull());
  EXPECT_TRUE(page->issueButton()->isVisibleTo(page.get()));

  // Confirmed: issued, the excess kept as the customer's credit.
  dialog = openIssue(*page);
  paid = qobject_cast<QLineEdit*>(dialog->paidField()->input());
  paid->selectAll();
  test::typeText(paid, u"5000"_s);
  dialog->issueButton()->click();
  ASSERT_TRUE(answerCredit(*page, true));
  ASSERT_TRUE(spinUntil([&] { return page->invoicedNotice()->isVisibleTo(page.get()); }));
  // Paid in full, and the 5000 − 3500 = 1500 excess becomes the customer's credit.
  EXPECT_EQ(RawValue(orderOf(id).value(u"invoice_remaining"_s)).text().toDouble(), 0);
  const QJsonObject customer =
      service_.client().get("/customers/" + std::to_string(car_.customerId), token_).data();
  EXPECT_EQ(RawValue(customer.value(u"credit_balance"_s)).text().toDouble(), 1500);
}

TEST_F(OrderDetailsScreenTest, LineCardsSitTwoInARowFrom980) {
  const qint64 id = openOrder();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto wide = openScreen(id, {1280, 720});
  // At a width of 1280 the product and service cards sit side by side, equal in width to within a
  // pixel.
  ASSERT_TRUE(spinUntil([&] { return wide->linesInTwoColumns(); }));
  const int services = wide->card(Kind::services)->width();
  EXPECT_NEAR(services, wide->card(Kind::products)->width(), 1);
  auto narrow = openScreen(id, {700, 720});
  // Gives the narrow page's layout time to settle before checking that it stays in one column.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(narrow->linesInTwoColumns());
}

}  // namespace
}  // namespace kivo
