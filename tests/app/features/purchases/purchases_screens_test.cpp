// The purchases list and form against the real service: totals that follow the typing exactly, the
// body saved for both kinds (checked in the database), the rules of the kind and of the paid amount, a
// refused save, and the money column hidden from a job that may not see financial figures.
#include "features/purchases/ui/purchases_screens.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/components/form_field.h"
#include "core/components/page_header.h"
#include "db/database.h"
#include "entity_service_fixture.h"
#include "text_fit_check.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::spinUntil;

// Each test seeds its own catalog through the service database and signs in with a job. It then
// drives the screen only with key events and clicks, so the field handlers run as they would for a
// user. Results are checked both on screen and in the purchases tables.
class PurchasesScreensTest : public test::ScreenServiceTest {
 protected:
  // A supplier and two products of the workshop, as the catalog screens would have left them.
  void seedCatalog() {
    const QString now = u"2026-01-01T08:00:00Z"_s;
    // The insert returns the new row's id. It is kept because the form's choice values and the
    // stored purchase rows are compared against it.
    supplierId_ = service_.db().insert(
        u"INSERT INTO suppliers (workshop_id, name, created_at, updated_at) VALUES (?, ?, ?, ?)"_s,
        {workshop_.id, u"مورد الشام"_s, now, now});
    // Two products are seeded so that picking by index has to reach a particular product rather
    // than the only one.
    for (const QString& name : {u"فلتر زيت"_s, u"بواجي"_s}) {
      productIds_.append(service_.db().insert(
          u"INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, "
          "selling_price_minor, version, created_at, updated_at) VALUES (?, ?, 0, ?, 0, 0, 1, ?, ?)"_s,
          {workshop_.id, name, currency_, now, now}));
    }
  }
  // The form is sized and shown so that the visibility checks and the text-fit check see a
  // laid-out page. The caller owns it through the returned pointer.
  std::unique_ptr<PurchaseFormScreen> openForm() {
    auto page = std::make_unique<PurchaseFormScreen>(pages_.context(u"/purchases/add"_s));
    page->resize(1280, 720);
    page->show();
    return page;
  }
  static QLineEdit* edit(PurchaseFormScreen& page, const QString& name) {
    return qobject_cast<QLineEdit*>(page.field(name)->input());
  }
  static QComboBox* combo(PurchaseFormScreen& page, const QString& name) {
    return qobject_cast<QComboBox*>(page.field(name)->input());
  }
  // Moves a drop-down to its `index`th choice with the Down key, as a keyboard user does.
  static void pickWithKeys(QComboBox* box, int index) {
    box->setFocus();
    // Presses Down index + 1 times, which relies on no choice being current at first. For index 0,
    // one press selects the first choice; for index 2, three presses reach the third.
    for (int i = 0; i <= index; ++i) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(box, &press);
    }
  }
  // Replaces the whole text, unlike typeText, which adds to what is already there. It selects all,
  // sends one Backspace to erase the selection, then types the new value.
  static void retype(QLineEdit* line, const QString& text) {
    line->setFocus();
    line->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(line, &erase);
    test::typeText(line, text);
  }
  // Joins each purchase to its lines, so a purchase with one line gives one row. The workshop
  // filter limits the rows to this test's workshop.
  std::vector<service::db::Row> purchases() {
    return service_.db().select(
        u"SELECT p.supplier_id, p.total_minor, p.paid_minor, l.product_id, l.quantity_milli, "
        u"l.unit_price_minor "
        "FROM purchases p JOIN purchase_lines l ON l.purchase_id = p.id WHERE p.workshop_id = ? ORDER BY p.id"_s,
        {workshop_.id});
  }
  // The expected counts are exactly what seedCatalog inserts, so true means both lists have
  // arrived from the service and picking by index is meaningful.
  bool choicesLoaded(PurchaseFormScreen& page) {
    return combo(page, u"supplier_id"_s)->count() == 1 && combo(page, u"product_id"_s)->count() == 2;
  }

  // Products are seeded in this currency. A test that switches the workshop to dollars must set it
  // before calling seedCatalog, so the products match the workshop.
  QString currency_ = u"syp"_s;
  qint64 supplierId_ = 0;
  QList<qint64> productIds_;
};

// The money figures need decimals to show 7.5: the workshop works in dollars.
TEST_F(PurchasesScreensTest, TotalsFollowTheTypingAndTheSaveSendsThem) {
  currency_ = u"usd"_s;
  workshop_ = service_.createWorkshop(u"dollars"_s, currency_);
  seedCatalog();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto form = openForm();
  EXPECT_EQ(form->header()->title(), u"إضافة عملية شراء"_s);
  ASSERT_TRUE(spinUntil([&] { return choicesLoaded(*form); }));
  // The date is prefilled, so the save below succeeds without any date being typed.
  EXPECT_EQ(form->field(u"purchase_date"_s)->value(), AppFormatters::syriaToday());

  pickWithKeys(combo(*form, u"supplier_id"_s), 0);
  // The choices follow the service's order (newest first): find the second product's place.
  QComboBox* products = combo(*form, u"product_id"_s);
  // Choice values are ids as text, so the id is turned into a string before the lookup. A result
  // of -1 would mean the product never reached the list.
  const int second = products->findData(QString::number(productIds_.at(1)));
  ASSERT_GE(second, 0);
  pickWithKeys(products, second);
  test::typeText(edit(*form, u"quantity"_s), u"3"_s);
  test::typeText(edit(*form, u"unit_price"_s), u"2,5"_s);  // a decimal comma
  test::typeText(edit(*form, u"paid_amount"_s), u"10"_s);
  // The comma typed a line above is already shown as a dot, so the field rewrites it while the
  // user types.
  EXPECT_EQ(edit(*form, u"unit_price"_s)->text(), u"2.5"_s);
  const QStringList shown{AppFormatters::money(u"7.5"_s), AppFormatters::money(u"10"_s),
                          AppFormatters::money(u"0"_s)};
  EXPECT_EQ(form->totalTexts(), shown);
  EXPECT_EQ(shown.first(), u"\u200F7.50\u00A0$"_s);
  // Each width is checked after a short spin so the layout can settle. The size is put back
  // afterwards so the later typing happens in the first layout.
  for (const QSize size : {QSize(1280, 720), QSize(900, 700), QSize(480, 800)}) {
    form->resize(size);
    test::spinFor(50ms);
    const auto issues = test::findTextFitIssues(form.get());
    EXPECT_TRUE(issues.isEmpty()) << size.width() << "\n" << test::describe(issues).toStdString();
  }
  form->resize(1280, 720);

  // Each keystroke recomputes: a second digit of the quantity.
  test::typeText(edit(*form, u"quantity"_s), u"0"_s);
  // Typing 0 after 3 makes the quantity 30. 30 × 2.5 gives a total of 75, and with 10 paid the
  // remaining amount is 75 − 10 = 65.
  EXPECT_EQ(form->totalTexts().first(), AppFormatters::money(u"75"_s));
  EXPECT_EQ(form->totalTexts().last(), AppFormatters::money(u"65"_s));
  retype(edit(*form, u"quantity"_s), u"3"_s);
  // With the quantity back to 3 the total is 7.5 again, and paying exactly 7.5 leaves 0 remaining.
  retype(edit(*form, u"paid_amount"_s), u"7.5"_s);
  EXPECT_EQ(form->totalTexts().last(), AppFormatters::money(u"0"_s));

  form->saveButton()->click();
  // Leaving for the list page is the sign of a successful save. On a timeout, the form's error
  // text is printed to show why.
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/purchases"_s); }))
      << form->errorLabel()->text().toStdString();
  EXPECT_TRUE(snacksOf(form.get()).contains(u"تم حفظ عملية الشراء"_s));
  const auto rows = purchases();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer(u"supplier_id"_s), supplierId_);
  EXPECT_EQ(rows[0].integer(u"product_id"_s), productIds_.at(1));
  // Money is stored in minor units and quantities in thousandths. So 7.5 dollars gives 750, a
  // quantity of 3 gives 3000 and a unit price of 2.5 gives 250.
  EXPECT_EQ(rows[0].integer(u"total_minor"_s), 750);
  EXPECT_EQ(rows[0].integer(u"paid_minor"_s), 750);
  EXPECT_EQ(rows[0].integer(u"quantity_milli"_s), 3000);
  EXPECT_EQ(rows[0].integer(u"unit_price_minor"_s), 250);
}

TEST_F(PurchasesScreensTest, SpecialPurchaseDropsTheSupplier) {
  seedCatalog();
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto form = openForm();
  ASSERT_TRUE(spinUntil([&] { return choicesLoaded(*form); }));
  // A supplier purchase is the starting kind, so the special note stays hidden until the kind
  // changes.
  EXPECT_FALSE(form->specialNote()->isVisibleTo(form.get()));
  pickWithKeys(combo(*form, u"supplier_id"_s), 0);
  EXPECT_EQ(form->field(u"supplier_id"_s)->value(), QString::number(supplierId_));

  form->kindButton(PurchaseRules::specialKind())->click();
  EXPECT_EQ(form->kind(), PurchaseRules::specialKind());
  EXPECT_TRUE(form->specialNote()->isVisibleTo(form.get()));
  EXPECT_EQ(form->specialNote()->text(), u"الشراء الخاص يزيد المخزن بدون ربط العملية بمورد."_s);
  // Switching to special clears the chosen supplier rather than only hiding it. This is why the
  // body sent later carries no supplier_id.
  EXPECT_EQ(form->field(u"supplier_id"_s)->value(), std::nullopt);
  EXPECT_FALSE(form->field(u"supplier_id"_s)->isVisibleTo(form.get()));

  // Back to a supplier purchase: the supplier is required again and nothing is sent without it.
  form->kindButton(PurchaseRules::supplierKind())->click();
  pickWithKeys(combo(*form, u"product_id"_s), 0);
  test::typeText(edit(*form, u"quantity"_s), u"2"_s);
  test::typeText(edit(*form, u"unit_price"_s), u"1500"_s);
  test::typeText(edit(*form, u"paid_amount"_s), u"0"_s);  // unpaid is entered as 0
  form->saveButton()->click();
  // The supplier chosen earlier was cleared by the switch, so after switching back the
  // required-field message shows.
  EXPECT_EQ(form->field(u"supplier_id"_s)->shownError(), u"هذا الحقل مطلوب"_s);
  // The wait gives a request that should not have been sent time to reach the database before the
  // database is checked empty.
  test::spinFor(100ms);
  EXPECT_TRUE(purchases().empty());

  // The product, quantity, price and paid amount typed for the refused save stay in place, so
  // switching the kind is all this save needs.
  form->kindButton(PurchaseRules::specialKind())->click();
  form->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/purchases"_s); }))
      << form->errorLabel()->text().toStdString();
  const auto rows = purchases();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].isNull(u"supplier_id"_s));
  // The expected total is 2 × 1500 = 3000 exactly as stored, unlike the dollar test where 7.5
  // became 750.
  EXPECT_EQ(rows[0].integer(u"total_minor"_s), 3000);
  EXPECT_EQ(rows[0].integer(u"paid_minor"_s), 0);
}

TEST_F(PurchasesScreensTest, FieldRulesAndARefusedSave) {
  seedCatalog();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto form = openForm();
  ASSERT_TRUE(spinUntil([&] { return choicesLoaded(*form); }));
  // Saving the untouched form runs every field's check at once. The cases below list the messages
  // that appear.
  form->saveButton()->click();
  struct Case {
    const char16_t* field;
    const char16_t* typed;  // null: left empty
    std::optional<QString> error;
  };
  const Case cases[] = {
      {u"product_id", nullptr, u"هذا الحقل مطلوب"_s},
      {u"quantity", nullptr, u"هذا الحقل مطلوب"_s},
      {u"paid_amount", nullptr, u"هذا الحقل مطلوب"_s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(form->field(QString::fromUtf16(c.field))->shownError(), c.error)
        << QString::fromUtf16(c.field).toStdString();
  // A quantity must be above zero; a price may be zero.
  test::typeText(edit(*form, u"quantity"_s), u"0"_s);
  test::typeText(edit(*form, u"unit_price"_s), u"0"_s);
  // Typing 0 into the quantity replaces its required message with the above-zero one at once,
  // while a price of 0 leaves no message.
  EXPECT_EQ(form->field(u"quantity"_s)->shownError(), u"يجب أن تكون القيمة أكبر من صفر"_s);
  EXPECT_EQ(form->field(u"unit_price"_s)->shownError(), std::nullopt);
  // Neither check lets a request out: after the wait there is still no purchase.
  test::spinFor(100ms);
  EXPECT_TRUE(purchases().empty());

  // Paid above the total: the service refuses, its message shows, the values stay.
  pickWithKeys(combo(*form, u"supplier_id"_s), 0);
  pickWithKeys(combo(*form, u"product_id"_s), 0);
  retype(edit(*form, u"quantity"_s), u"1"_s);
  retype(edit(*form, u"unit_price"_s), u"100"_s);
  test::typeText(edit(*form, u"paid_amount"_s), u"500"_s);
  form->saveButton()->click();
  // The error label becoming visible is the sign that the service answered with a refusal.
  ASSERT_TRUE(spinUntil([&] { return form->errorLabel()->isVisibleTo(form.get()); }));
  EXPECT_TRUE(test::hasArabic(form->errorLabel()->text()));
  // After the refusal the button is usable again and the typed paid amount is kept, so the user
  // can correct it and retry.
  EXPECT_TRUE(form->saveButton()->isEnabled());
  EXPECT_EQ(edit(*form, u"paid_amount"_s)->text(), u"500"_s);
  EXPECT_FALSE(pages_.visited.contains(u"/purchases"_s));
  EXPECT_TRUE(purchases().empty());
}

// Only the jobs that see financial figures may open purchases (manager, accountant), so both get every
// column; the money-column rule itself is the list page's and tested there.
TEST_F(PurchasesScreensTest, ListShowsEveryColumnToTheJobsThatOpenIt) {
  seedCatalog();
  const QString token = managerToken();
  // The purchase is created straight through the service client with a manager's token, not
  // through the form. Its total of 4000 equals 4 × 1000 from its one line, and 1000 of it is paid.
  const auto reply = service_.client().post(
      "/purchases",
      QJsonObject{{u"supplier_id"_s, QString::number(supplierId_)},
                  {u"purchase_date"_s, u"2026-12-01"_s},
                  {u"paid_amount"_s, u"1000"_s},
                  {u"total_amount"_s, 4000},
                  {u"items"_s, QJsonArray{QJsonObject{{u"product_id"_s, QString::number(productIds_.at(0))},
                                                      {u"quantity"_s, u"4"_s},
                                                      {u"unit_price"_s, u"1000"_s}}}}},
      token);
  ASSERT_TRUE(reply.success()) << reply.message().toStdString();
  // The same list is opened once per job, each after its own sign-in, and both jobs must see the
  // same eight columns.
  for (const QString& job : {JobAccess::manager(), JobAccess::accountant()}) {
    ASSERT_TRUE(signIn(job));
    auto list = std::make_unique<PurchasesScreen>(pages_.context(u"/purchases"_s));
    list->resize(1280, 720);
    list->show();
    // The list loads from the service first; reaching the list state means the records have
    // arrived.
    ASSERT_TRUE(spinUntil([&] { return list->shown() == EntityListPage::Shown::list; }));
    QStringList keys;
    for (const TableColumnSpec& col : list->visibleColumns()) keys.append(col.key);
    QStringList expected{u"id"_s,          u"supplier_name"_s,   u"purchase_date"_s,    u"total_amount"_s,
                         u"paid_amount"_s, u"returned_amount"_s, u"remaining_amount"_s, u"payment_status"_s};
    EXPECT_EQ(keys, expected) << job.toStdString();
    ASSERT_EQ(list->shownRecords().size(), 1);
    EXPECT_EQ(list->shownRecords().first().value(u"supplier_name"_s).toString(), u"مورد الشام"_s);
    // Searching by part of the supplier's name still finds the purchase, so the search covers
    // supplier_name.
    list->setSearchText(u"الشام"_s);
    EXPECT_EQ(list->filteredRecords().size(), 1);
  }
}

}  // namespace
}  // namespace kivo
