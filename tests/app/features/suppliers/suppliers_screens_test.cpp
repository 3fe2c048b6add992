// The supplier screens against the real service: the list's columns by job, the editor's check, the return
// dialog (every product offered, its checks, a refused return, the saved body and what follows), and the
// supplier debts (which purchases are listed, the payments of one, a payment and a refused over-payment,
// the empty and error states).
#include "features/suppliers/ui/suppliers_screens.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/components/async_state_view.h"
#include "core/components/page_header.h"
#include "core/components/refresh_button.h"
#include "core/components/state_views.h"
#include "core/utils/number_input.h"
#include "entity_service_fixture.h"
#include "features/suppliers/ui/supplier_dialogs.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

// Presses a key on `widget` as the keyboard would.
void press(QWidget* widget, Qt::Key key) {
  // The key goes down and then up, through sendEvent, so the widget has handled both before press
  // returns.
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// Selecting all and pressing Backspace clears the field through the keyboard. The new text then
// passes through the field's own input handling, such as digit normalisation, just as a user's
// typing would. Typing without clearing would append to the old text.
void retype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  press(edit, Qt::Key_Backspace);
  test::typeText(edit, text);
}

// Each test starts its own service with a workshop and signs in by job. It opens pages through the
// pages_ context, and dialog_ keeps the last dialog a page reported.
class SuppliersScreensTest : public test::ScreenServiceTest {
 protected:
  void SetUp() override {
    ScreenServiceTest::SetUp();
    // A skipped or fatally failed base setup leaves no usable service, so no workshop is created.
    if (IsSkipped() || HasFatalFailure()) return;
    // Debts of a cent need a currency with cents.
    workshop_ = service_.createWorkshop(u"dollars"_s, u"usd"_s);
  }

  // A fixed size and show() give real layouts and visibility for the checks. The requires test
  // connects dialogOpened only for page types that declare it, so one helper serves pages with and
  // without dialogs.
  template <typename Page>
  std::unique_ptr<Page> open(const QString& location, const QString& id = {}) {
    auto page = std::make_unique<Page>(pages_.context(location, id));
    page->resize(1280, 720);
    page->show();
    if constexpr (requires { &Page::dialogOpened; })
      QObject::connect(page.get(), &Page::dialogOpened, page.get(), [this](QDialog* d) { dialog_ = d; });
    return page;
  }
  // Setup data is always posted as the manager, whoever is signed in for the test. A refused post
  // is a non-fatal failure, and the id then reads as 0 because toInteger gives 0 for a missing
  // value.
  qint64 post(const std::string& route, const QJsonObject& body) {
    const auto reply = service_.client().post(route, body, managerToken());
    EXPECT_TRUE(reply.success()) << route << ": " << reply.message().toStdString();
    return reply.data().value(u"id"_s).toInteger();
  }
  qint64 addSupplier(const QString& name) {
    return post("/suppliers", {{u"name"_s, name}, {u"phone"_s, u"0944000200"_s}, {u"address"_s, u"حلب"_s}});
  }
  qint64 addProduct(qint64 supplier, const QString& name, const QString& quantity) {
    return post("/products", {{u"supplier_id"_s, QString::number(supplier)},
                              {u"name"_s, name},
                              {u"category"_s, u"قطع"_s},
                              {u"quantity"_s, quantity},
                              {u"purchase_price"_s, u"4"_s},
                              {u"selling_price"_s, u"6"_s}});
  }
  // One line of `quantity` × `price`; no supplier when `supplier` is 0.
  qint64 addPurchase(qint64 supplier, qint64 product, const QString& price, const QString& paid) {
    QJsonObject body{{u"purchase_date"_s, u"2026-01-10"_s},
                     {u"total_amount"_s, price},
                     {u"paid_amount"_s, paid},
                     {u"items"_s, QJsonArray{QJsonObject{{u"product_id"_s, QString::number(product)},
                                                         {u"quantity"_s, u"1"_s},
                                                         {u"unit_price"_s, price}}}}};
    // The key is left out rather than sent empty, which gives a purchase with no supplier, one the
    // debt rule skips.
    if (supplier != 0) body.insert(u"supplier_id"_s, QString::number(supplier));
    return post("/purchases", body);
  }
  QJsonObject get(const std::string& route) { return service_.client().get(route, managerToken()).data(); }
  // The keys come back in shown order, so comparisons check the columns' order as well as which
  // ones appear.
  static QStringList keys(const EntityListPage& page) {
    QStringList out;
    for (const TableColumnSpec& c : page.visibleColumns()) out.append(c.key);
    return out;
  }
  // openedDialog waits until a reported dialog is visible. It returns null on timeout or when the
  // dialog is of another type. Tests set dialog_ back to null between dialogs so that an earlier
  // one is never taken for the next.
  template <typename Dialog>
  Dialog* openedDialog() {
    if (!spinUntil([&] { return dialog_ != nullptr && dialog_->isVisible(); })) return nullptr;
    return qobject_cast<Dialog*>(dialog_.data());
  }

  // A QPointer turns null when its dialog is deleted, which the isNull checks after saving rely
  // on.
  QPointer<QDialog> dialog_;
};

// The manager sees the debt and payment columns. The technician gets the same list without
// total_debt, total_paid and remaining_balance, but keeps unallocated_credit.
TEST_F(SuppliersScreensTest, ListColumnsByJobAndTheEditorsCheck) {
  addSupplier(u"الأمل للتجارة"_s);
  struct Case {
    QString job;
    QStringList keys;
  };
  const Case cases[] = {
      {JobAccess::manager(),
       {u"id"_s, u"name"_s, u"phone"_s, u"unallocated_credit"_s, u"total_debt"_s, u"total_paid"_s,
        u"remaining_balance"_s, u"created_at"_s}},
      // Returned value awaiting review is no figure of the accounts: every job that sees the list sees it.
      {JobAccess::technician(), {u"id"_s, u"name"_s, u"phone"_s, u"unallocated_credit"_s, u"created_at"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    auto list = open<SuppliersScreen>(u"/suppliers"_s);
    EXPECT_EQ(keys(*list), c.keys);
  }

  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto list = open<SuppliersScreen>(u"/suppliers"_s);
  // Row actions are read only after loading, since shownRecords is empty before then.
  ASSERT_TRUE(spinUntil([&] { return list->shown() == EntityListPage::Shown::list; }));
  // The only row is the supplier added above, and its second action opens the supplier return.
  const QList<RowAction> actions = list->actionButtons(list->shownRecords().first());
  ASSERT_EQ(actions.size(), 3);  // edit, return, delete
  EXPECT_EQ(actions.at(1).caption, u"مرتجع مورد"_s);

  // The name as first typed is refused. One more letter is then appended, and the save goes
  // through and leads to the list route. The phone number typed with spaces is accepted.
  auto form = open<SupplierFormScreen>(u"/suppliers/add"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"name"_s)), u"نو"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"phone"_s)), u"0933 222 111"_s);
  form->saveButton()->click();
  EXPECT_TRUE(form->shownError(u"name"_s).has_value());
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"name"_s)), u"ر"_s);
  form->saveButton()->click();
  // On failure, the controller's error text explains why the page did not move on.
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/suppliers"_s); }))
      << form->controllerError()->text().toStdString();
  // Two suppliers: the one added at the start and the one just saved.
  EXPECT_EQ(service_.client().get("/suppliers", managerToken()).list().size(), 2);
}

// The two products belong to different suppliers, so the dialog must offer products beyond the
// chosen supplier's own.
TEST_F(SuppliersScreensTest, ReturnDialog) {
  const qint64 mine = addSupplier(u"الأمل"_s);
  const qint64 other = addSupplier(u"النور"_s);
  const qint64 filter = addProduct(mine, u"فلتر"_s, u"10"_s);
  const qint64 belt = addProduct(other, u"سير"_s, u"4"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto list = open<SuppliersScreen>(u"/suppliers"_s);
  // The wait covers the products provider too, so both products are loaded before the dialog
  // opens.
  ASSERT_TRUE(spinUntil([&] {
    return list->shown() == EntityListPage::Shown::list &&
           container().read(productsProvider)->state().items.size() == 2;
  }));
  const QList<Record> rows = list->shownRecords();
  // The row is found by id rather than by position, because the test does not fix the list's
  // order.
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const Record& r) {
    return RawValue(r.value(u"id"_s)).text() == QString::number(mine);
  });
  ASSERT_NE(row, rows.end());
  ASSERT_TRUE(list->pressRowAction(int(row - rows.begin()), 1));
  auto* dialog = openedDialog<SupplierReturnDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), u"مرتجع الأمل"_s);

  // Every loaded product, whoever sold it.
  QComboBox* product = dialog->productField();
  // Both sides are sorted so the check does not depend on the combo's order.
  QStringList offered;
  for (int i = 0; i < product->count(); ++i) offered.append(product->itemData(i).toString());
  offered.sort();
  QStringList expected{QString::number(filter), QString::number(belt)};
  expected.sort();
  EXPECT_EQ(offered, expected);
  EXPECT_FALSE(dialog->refundBox()->isChecked());
  EXPECT_EQ(dialog->refundBox()->text(), u"استلمت نقداً أي فرق يتجاوز دين المورد"_s);
  EXPECT_TRUE(test::visibleTexts(dialog).contains(
      u"يُخصم المرتجع من الدين أولاً، ويُسجل الفرق في الصندوق عند تأكيد استلامه."_s));

  // Nothing chosen, a quantity of 0: refused in the dialog; a unit price of 0 is fine.
  test::typeText(dialog->quantityField(), u"0"_s);
  test::typeText(dialog->unitPriceField(), u"0"_s);
  // With errors showing, saving keeps the dialog open.
  dialog->saveButton()->click();
  EXPECT_TRUE(dialog->shownError(u"product_id"_s).has_value());
  EXPECT_TRUE(dialog->shownError(u"quantity"_s).has_value());
  EXPECT_FALSE(dialog->shownError(u"unit_price"_s).has_value());
  EXPECT_TRUE(dialog->isVisible());

  // Down keys move the choice as a user would. The loop stops at the last item so it ends even if
  // the product is absent, and the assert then reports it.
  product->setFocus();
  while (product->currentData().toString() != QString::number(filter) &&
         product->currentIndex() < product->count() - 1)
    press(product, Qt::Key_Down);
  ASSERT_EQ(product->currentData().toString(), QString::number(filter));
  // Choosing a product clears its error without another save.
  EXPECT_FALSE(dialog->shownError(u"product_id"_s).has_value());

  // More than the store holds: the service refuses and the dialog stays with its message.
  retype(dialog->quantityField(), u"٥٠"_s);
  // The field itself turns Arabic-Indic digits into ASCII as they are typed.
  EXPECT_EQ(dialog->quantityField()->text(), u"50"_s);
  dialog->saveButton()->click();
  // The service's refusal appears as an Arabic snack inside the dialog, which stays open.
  ASSERT_TRUE(spinUntil([&] { return !snacksOf(dialog).isEmpty(); }));
  EXPECT_TRUE(test::hasArabic(snacksOf(dialog).first()));
  EXPECT_TRUE(dialog->isVisible());

  retype(dialog->quantityField(), u"٢"_s);
  test::typeText(dialog->reasonField(), u"تالف"_s);
  dialog->saveButton()->click();
  // After success, the message shows on the list page and the dialog is gone or hidden.
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(u"تم تسجيل مرتجع المورد"_s); }));
  EXPECT_TRUE(dialog_.isNull() || !dialog_->isVisible());
  // The service stores amounts in fixed units: a quantity of 2 is kept as 2000 milli-units, and a
  // unit price of 0 stays 0 minor units.
  const auto saved = service_.db().selectOne(
      u"SELECT refund_received, quantity_milli, unit_price_minor, reason FROM supplier_returns WHERE supplier_id = ?"_s,
      {mine});
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->flag(u"refund_received"_s));
  EXPECT_EQ(saved->integer(u"quantity_milli"_s), 2000);
  EXPECT_EQ(saved->integer(u"unit_price_minor"_s), 0);
  EXPECT_EQ(saved->text(u"reason"_s), u"تالف"_s);
  // The stock the provider holds was read again after the return.
  const QList<Record> stock = container().read(productsProvider)->state().items;
  const auto kept = std::find_if(stock.begin(), stock.end(), [&](const Record& r) {
    return RawValue(r.value(u"id"_s)).text() == QString::number(filter);
  });
  ASSERT_NE(kept, stock.end());
  // The stock of 10 less the 2 returned gives 8, a value the provider holds only if it reloaded
  // after the save.
  EXPECT_EQ(NumberInput::parse(kept->value(u"quantity"_s)), 8);
}

// Of the four purchases, only two are debts. Total 10 with 9.99 paid leaves 0.01, and total 3 is
// unpaid. The fully paid purchase and the one without a supplier are left out.
TEST_F(SuppliersScreensTest, DebtsPaymentsAndPaying) {
  const qint64 supplier = addSupplier(u"الأمل"_s);
  const qint64 product = addProduct(supplier, u"فلتر"_s, u"1"_s);
  const qint64 owed = addPurchase(supplier, product, u"10"_s, u"9.99"_s);
  const qint64 unpaid = addPurchase(supplier, product, u"3"_s, u"0"_s);
  addPurchase(supplier, product, u"5"_s, u"5"_s);  // paid in full
  addPurchase(0, product, u"7"_s, u"0"_s);         // bought on the market
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open<SupplierDebtsScreen>(u"/supplier-debts"_s);
  ASSERT_TRUE(spinUntil([&] { return page->shown() == SupplierDebtsScreen::Shown::table; }));
  // rowOf gives a purchase's index in the page's debts, or -1 if it is absent. It reads the debts
  // afresh on each call, so it still holds after a payment reloads the page.
  const auto rowOf = [&](qint64 id) {
    const QList<Record> debts = page->debts();
    for (int i = 0; i < debts.size(); ++i) {
      if (RawValue(debts.at(i).value(u"id"_s)).text() == QString::number(id)) return i;
    }
    return -1;
  };
  ASSERT_EQ(page->debts().size(), 2);
  const int row = rowOf(owed);
  ASSERT_GE(row, 0);
  ASSERT_GE(rowOf(unpaid), 0);
  QTableWidget* table = page->table();
  ASSERT_EQ(table->rowCount(), 2);
  QStringList headers;
  // Column order: a payments button, id, supplier, total, paid, remaining and a pay button.
  for (int c = 0; c < table->columnCount(); ++c) headers.append(table->horizontalHeaderItem(c)->text());
  EXPECT_EQ(headers, (QStringList{u"الدفعات"_s, u"#"_s, u"المورد"_s, u"الإجمالي"_s, u"المدفوع"_s,
                                  u"المتبقي"_s, u"دفع"_s}));
  EXPECT_EQ(table->item(row, 1)->text(), QString::number(owed));
  EXPECT_EQ(table->item(row, 2)->text(), u"الأمل"_s);
  EXPECT_EQ(table->item(row, 3)->text(), AppFormatters::money(10));
  EXPECT_EQ(table->item(row, 4)->text(), AppFormatters::money(9.99));
  EXPECT_EQ(table->item(row, 5)->text(), AppFormatters::money(0.01));
  EXPECT_TRUE(AppFormatters::money(0.01).contains(u"$"_s)) << "the workshop's currency";

  // The payments of a debt, read by id: the amount paid when buying, or none.
  page->openPayments(row);
  // The 9.99 paid at purchase is listed as one payment, dated on the purchase date.
  auto* payments = openedDialog<PurchasePaymentsDialog>();
  ASSERT_NE(payments, nullptr);
  EXPECT_EQ(payments->windowTitle(), u"دفعات الأمل"_s);
  ASSERT_NE(payments->table(), nullptr);
  ASSERT_EQ(payments->table()->rowCount(), 1);
  EXPECT_EQ(payments->table()->item(0, 0)->text(), AppFormatters::date(u"2026-01-10"_s));
  EXPECT_EQ(payments->table()->item(0, 1)->text(), AppFormatters::money(9.99));
  // accept closes the dialog, and dialog_ is cleared so the next openedDialog waits for the new
  // one.
  payments->accept();
  dialog_ = nullptr;
  page->openPayments(rowOf(unpaid));
  payments = openedDialog<PurchasePaymentsDialog>();
  ASSERT_NE(payments, nullptr);
  // With no payments there is no table, and a note is shown instead.
  EXPECT_EQ(payments->table(), nullptr);
  ASSERT_NE(payments->emptyNote(), nullptr);
  EXPECT_EQ(payments->emptyNote()->text(), u"لا توجد دفعات مسجلة لهذه العملية"_s);
  payments->accept();
  dialog_ = nullptr;

  // More than is owed: the service refuses; the dialog closes without a message.
  page->openPayment(row);
  // The dialog starts with today's date in Syria, the cash method, and the remaining 0.01 written
  // out.
  auto* pay = openedDialog<PurchasePaymentDialog>();
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->dateField()->text(), AppFormatters::syriaToday());
  EXPECT_EQ(pay->methodField()->currentText(), u"نقداً"_s);
  EXPECT_EQ(pay->remainingNote()->text(), u"المتبقي: "_s + AppFormatters::money(0.01));
  pay->saveButton()->click();
  EXPECT_TRUE(pay->shownError(u"amount"_s).has_value()) << "an amount is required";
  EXPECT_TRUE(pay->isVisible());
  // 5 is more than the 0.01 owed. The dialog closes and the provider holds the service's error. No
  // success snack appears, and the purchase still owes 0.01.
  test::typeText(pay->amountField(), u"٥"_s);
  pay->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return dialog_.isNull() || !dialog_->isVisible(); }));
  EXPECT_TRUE(container().read(purchasesProvider)->state().error.has_value());
  EXPECT_FALSE(snacksOf(page.get()).contains(u"تم تسجيل الدفعة"_s));
  EXPECT_EQ(NumberInput::parse(get("/purchases/" + std::to_string(owed)).value(u"remaining_amount"_s)), 0.01);
  dialog_ = nullptr;

  // The last cent, typed in Arabic-Indic digits.
  page->openPayment(rowOf(owed));
  pay = openedDialog<PurchasePaymentDialog>();
  ASSERT_NE(pay, nullptr);
  // "٠٫٠١" becomes 0.01 in the field, the Arabic decimal sign included.
  test::typeText(pay->amountField(), u"٠٫٠١"_s);
  EXPECT_EQ(pay->amountField()->text(), u"0.01"_s);
  // One Down key moves the method from the first entry to the second.
  press(pay->methodField(), Qt::Key_Down);
  EXPECT_EQ(pay->methodField()->currentText(), u"تحويل"_s);
  test::typeText(pay->notesField(), u"تسديد"_s);
  pay->saveButton()->click();
  // After success the debts reload: the paid-off purchase drops out and one debt is left.
  ASSERT_TRUE(spinUntil([&] { return snacksOf(page.get()).contains(u"تم تسجيل الدفعة"_s); }));
  EXPECT_EQ(rowOf(owed), -1) << "paid off, no longer a debt";
  EXPECT_EQ(page->debts().size(), 1);
  // Two payments now exist, the one made when buying and the new one. The new one is found by its
  // notes because the test does not rely on their order.
  const QJsonArray recorded = get("/purchases/" + std::to_string(owed)).value(u"payments"_s).toArray();
  ASSERT_EQ(recorded.size(), 2);
  const auto last = std::find_if(recorded.begin(), recorded.end(), [](const QJsonValue& p) {
    return p.toObject().value(u"notes"_s).toString() == u"تسديد"_s;
  });
  ASSERT_NE(last, recorded.end());
  EXPECT_EQ(NumberInput::parse(last->toObject().value(u"amount"_s)), 0.01);
  EXPECT_EQ(last->toObject().value(u"payment_method"_s).toString(), u"تحويل"_s);
  EXPECT_EQ(last->toObject().value(u"payment_date"_s).toString(), AppFormatters::syriaToday());
}

// Without purchases the page shows its empty state with a title and a note, and refreshing stays
// possible.
TEST_F(SuppliersScreensTest, DebtsEmptyAndError) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open<SupplierDebtsScreen>(u"/supplier-debts"_s);
  ASSERT_TRUE(spinUntil([&] { return page->shown() == SupplierDebtsScreen::Shown::empty; }));
  const QStringList texts = test::visibleTexts(page.get());
  EXPECT_TRUE(texts.contains(u"لا توجد ديون على الموردين"_s));
  EXPECT_TRUE(texts.contains(u"لا توجد بيانات مطابقة حالياً."_s));
  EXPECT_TRUE(page->refreshButton()->isEnabled());
  // The page is destroyed before signing in as another job.
  page.reset();

  // A job the service does not show purchases to: the error view with the service's words.
  ASSERT_TRUE(signIn(JobAccess::technician()));
  // The service refuses purchases to a technician, and the page shows the provider's own error
  // text.
  page = open<SupplierDebtsScreen>(u"/supplier-debts"_s);
  ASSERT_TRUE(spinUntil([&] { return page->shown() == SupplierDebtsScreen::Shown::error; }));
  const std::optional<QString> error = container().read(purchasesProvider)->state().error;
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(test::visibleTexts(page.get()).contains(*error));
}

}  // namespace
}  // namespace kivo
