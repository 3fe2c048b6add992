// The order details' own rules and dialogs without a service: which columns, totals and bins each job
// sees on the line cards, how cells and bodies are written, the invoice dialog's discount limit and live
// net line (typed with key events), and the delivery confirmation's figures, reason and refusal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/auth/auth_state.h"
#include "core/auth/job_access.h"
#include "core/components/form_field.h"
#include "core/components/snack_message.h"
#include "core/utils/app_formatters.h"
#include "entity_test_support.h"
#include "features/orders/ui/invoice_issue_dialog.h"
#include "features/orders/ui/order_details_screen.h"
#include "features/orders/ui/order_lines.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using OrderLines::Kind;

// Each call builds a fresh authenticated state whose user comes from the test support's staff user
// for that job, so no case reuses another case's sign-in.
AuthState signedIn(const QString& job) {
  AuthState s;
  s.status = AuthStatus::authenticated;
  s.user = test::staffUser(job);
  return s;
}

// The id goes in first and then each pair is inserted, so a pair keyed "id" would replace it,
// because QJsonObject::insert overwrites an existing key.
QJsonObject line(int id, std::initializer_list<std::pair<QString, QJsonValue>> values) {
  QJsonObject o{{u"id"_s, id}};
  for (const auto& [k, v] : values) o.insert(k, v);
  return o;
}

// Builds order 12 in syp with one line of each kind, while only the status and invoice id vary.
// The services array also holds a bare string, which the card cases expect to be dropped, so
// services still give one row.
Record orderWith(const QString& status, const QJsonValue& invoiceId) {
  return Record{
      {u"id"_s, 12},
      {u"status"_s, status},
      {u"invoice_id"_s, invoiceId},
      {u"currency"_s, u"syp"_s},
      {u"services"_s,
       QJsonArray{line(1, {{u"service_name"_s, u"غيار زيت"_s}, {u"service_price"_s, u"1500"_s}}),
                  u"not a line"_s}},
      {u"products"_s, QJsonArray{line(2, {{u"product_name"_s, u"فلتر"_s},
                                          {u"quantity_used"_s, u"2"_s},
                                          {u"total_price"_s, u"4000"_s}})}},
      {u"maintenance_codes"_s, QJsonArray{line(3, {{u"code"_s, u"P0300"_s}})}},
      {u"services_total"_s, u"1500"_s},
      {u"products_total"_s, u"4000"_s},
  };
}

class OrderDetailsUiTest : public ::testing::Test {
 protected:
  // Sets the active currency to syp in every test, so expectations built with AppFormatters::money
  // match cells that carry no currency of their own. The usd cases spell out their expected text
  // in full.
  void SetUp() override {
    test::prepareUi();
    AppFormatters::setActiveCurrency(u"syp"_s);
  }
  // Flushes deferred deletes, so a dialog closed with WA_DeleteOnClose is destroyed before the
  // next test starts.
  void TearDown() override { test::flushDeferredDeletes(); }

  // Searches the top-level window of w rather than w itself, so snack messages raised from a
  // dialog are found wherever they are parented. Their texts come back in findChildren order.
  static QStringList snacks(const QWidget* w) {
    QStringList out;
    for (auto* s : w->window()->findChildren<SnackMessage*>()) out.append(s->text());
    return out;
  }
};

TEST_F(OrderDetailsUiTest, CardsShowColumnsTotalsAndBinsByJobAndLock) {
  const QString waiting = u"قيد الانتظار"_s;
  const QString delivered = u"تم التسليم"_s;
  struct Case {
    QString job;
    QString status;
    QJsonValue invoiceId;
    QStringList productKeys;
    bool totals;
    bool canAdd;
    bool canRemove;
  };
  const QStringList withPrice{u"product_name"_s, u"quantity_used"_s, u"total_price"_s};
  const QStringList noPrice{u"product_name"_s, u"quantity_used"_s};
  // Per the cases: a manager sees everything until an invoice exists or the order is delivered. A
  // technician or employee gets neither the price column nor totals. An accountant sees prices but
  // can neither add nor remove.
  const Case cases[] = {
      {JobAccess::manager(), waiting, QJsonValue::Null, withPrice, true, true, true},
      {JobAccess::manager(), waiting, u"0"_s, withPrice, true, true, true},     // "0" is no invoice
      {JobAccess::manager(), waiting, u"null"_s, withPrice, true, true, true},  // nor is "null"
      {JobAccess::manager(), waiting, 44, withPrice, true, true, false},        // invoiced: add only
      {JobAccess::manager(), delivered, 44, withPrice, true, false, false},     // delivered: nothing
      {JobAccess::technician(), waiting, QJsonValue::Null, noPrice, false, true, true},
      {JobAccess::employee(), waiting, QJsonValue::Null, noPrice, false, true, false},  // never a bin
      {JobAccess::accountant(), waiting, QJsonValue::Null, withPrice, true, false, false},
  };
  for (const Case& c : cases) {
    // Labels every failing expectation with the job, the status and the invoice value, so the case
    // that broke can be identified.
    SCOPED_TRACE((c.job + u" "_s + c.status + u" "_s + RawValue(c.invoiceId).text()).toStdString());
    const Record order = orderWith(c.status, c.invoiceId);
    const OrderLines::CardSpec products = OrderLines::cardSpec(Kind::products, order, signedIn(c.job));
    EXPECT_EQ(products.keys, c.productKeys);
    // Headers must pair one for one with keys, whichever columns a job is allowed to see.
    EXPECT_EQ(products.headers.size(), products.keys.size());
    EXPECT_EQ(products.showTotal, c.totals);
    EXPECT_EQ(products.canAdd, c.canAdd);
    EXPECT_EQ(products.canRemove, c.canRemove);
    const OrderLines::CardSpec services = OrderLines::cardSpec(Kind::services, order, signedIn(c.job));
    // The service price column follows the same rule as the product totals.
    EXPECT_EQ(services.keys.contains(u"service_price"_s), c.totals);
    EXPECT_EQ(services.rows.size(), 1) << "a line that is not a map is dropped";
    const OrderLines::CardSpec codes = OrderLines::cardSpec(Kind::codes, order, signedIn(c.job));
    // Maintenance codes never show a total, for any job or lock.
    EXPECT_FALSE(codes.showTotal);

    LineItemsCard card;
    card.setSpec(products);
    // isVisibleTo(&card) judges visibility relative to the card, so it works even though the card
    // is never shown in this test.
    EXPECT_EQ(card.addButton()->isVisibleTo(&card), c.canAdd);
    // There is exactly one product row, so the count is 1 when removal is allowed and 0 otherwise.
    EXPECT_EQ(card.removableRows(), c.canRemove ? 1 : 0);
    EXPECT_EQ(card.totalLabel()->isVisibleTo(&card), c.totals);
  }
}

TEST_F(OrderDetailsUiTest, CardCellsAndTheEmptyNote) {
  const Record order = orderWith(u"قيد الانتظار"_s, QJsonValue::Null);
  LineItemsCard card;
  card.setSpec(OrderLines::cardSpec(Kind::products, order, signedIn(JobAccess::manager())));
  ASSERT_EQ(card.table()->rowCount(), 1);
  // The cells are the name, the quantity exactly as given, and total_price written as money.
  EXPECT_EQ(card.rowTexts(0), (QStringList{u"فلتر"_s, u"2"_s, AppFormatters::money(4000)}));
  EXPECT_EQ(card.totalLabel()->text(), u"إجمالي المنتجات: "_s + AppFormatters::money(4000));
  QJsonValue removed;
  QObject::connect(&card, &LineItemsCard::removeRequested, [&](const QJsonValue& id) { removed = id; });
  // The bin is the row's last cell: a click on it asks to remove that line.
  card.resize(600, 300);
  card.show();
  const int bin = card.table()->columnCount() - 1;
  QTest::mouseClick(card.table()->viewport(), Qt::LeftButton, {},
                    card.table()->visualRect(card.table()->model()->index(0, bin)).center());
  // Id 2 is the product line's id from orderWith, and it arrives as a number.
  EXPECT_EQ(removed, QJsonValue(2));
  // Resets to undefined so the second click is judged on its own result.
  removed = QJsonValue();
  QTest::mouseClick(card.table()->viewport(), Qt::LeftButton, {},
                    card.table()->visualRect(card.table()->model()->index(0, 0)).center());
  EXPECT_TRUE(removed.isUndefined() || removed.isNull()) << "the other cells remove nothing";

  // Without a products key the spec has no rows: the empty note shows and the table hides.
  Record empty = order;
  empty.remove(u"products"_s);
  card.setSpec(OrderLines::cardSpec(Kind::products, empty, signedIn(JobAccess::manager())));
  EXPECT_TRUE(card.emptyNote()->isVisibleTo(&card));
  EXPECT_EQ(card.emptyNote()->text(), u"لا توجد عناصر بعد"_s);
  EXPECT_FALSE(card.table()->isVisibleTo(&card));

  // Money for keys naming a price or a total, in the order's currency; plain text otherwise.
  const struct {
    QString key;
    QJsonValue value;
    QString currency;
    QString expected;
  } cells[] = {
      {u"service_price"_s, u"1500"_s, {}, AppFormatters::money(1500)},
      {u"total_price"_s, 12.5, u"usd"_s, u"\u200F12.50\u00A0$"_s},
      {u"quantity_used"_s, u"3"_s, {}, u"3"_s},
      {u"code"_s, QJsonValue::Null, {}, u"-"_s},
  };
  // In the usd case 12.5 becomes a right-to-left mark, two decimals, a no-break space and a dollar
  // sign. A null value becomes "-".
  for (const auto& c : cells)
    EXPECT_EQ(OrderLines::cellText(c.key, c.value, c.currency), c.expected) << c.key.toStdString();
}

TEST_F(OrderDetailsUiTest, PathsChoicesAndBodies) {
  EXPECT_EQ(OrderLines::removePath(Kind::services, 5), u"/order-services/5"_s);
  EXPECT_EQ(OrderLines::removePath(Kind::products, u"6"_s), u"/order-products/6"_s);
  EXPECT_EQ(OrderLines::removePath(Kind::codes, 7), u"/order-maintenance-codes/7"_s);
  // The id is percent-encoded, so "../x" stays a single path segment, with its slash written as
  // %2F.
  EXPECT_EQ(OrderLines::removePath(Kind::codes, u"../x"_s), u"/order-maintenance-codes/..%2Fx"_s);
  EXPECT_EQ(OrderLines::addPath(Kind::products, u"9"_s), u"/maintenance-orders/9/products"_s);
  EXPECT_EQ(OrderLines::addPath(Kind::codes, u"9"_s), u"/maintenance-orders/9/codes"_s);

  const QList<Record> services{{{u"id"_s, 4}, {u"name"_s, u"فحص"_s}, {u"price"_s, u"2500"_s}}};
  // With the price flag on, a "__custom__" choice comes first and each caption reads "name -
  // price". With the flag off there is no custom entry and only the name is shown.
  EXPECT_EQ(OrderLines::serviceChoices(services, true),
            (QList<FieldChoice>{{u"__custom__"_s, u"خدمة خاصة بهذا الطلب"_s},
                                {u"4"_s, u"فحص - "_s + AppFormatters::money(2500)}}));
  EXPECT_EQ(OrderLines::serviceChoices(services, false), (QList<FieldChoice>{{u"4"_s, u"فحص"_s}}));
  const QList<Record> products{
      {{u"id"_s, 8}, {u"name"_s, u"فلتر"_s}, {u"quantity"_s, 3}, {u"selling_price"_s, u"2000"_s}}};
  // Stock availability is always in the caption, while the price is added only when the flag is
  // on.
  EXPECT_EQ(OrderLines::productChoices(products, true).first().caption,
            u"فلتر - متوفر: 3 - "_s + AppFormatters::money(2000));
  EXPECT_EQ(OrderLines::productChoices(products, false).first().caption, u"فلتر - متوفر: 3"_s);

  // A catalog service sends only service_id, and the typed name and price are ignored.
  EXPECT_EQ(OrderLines::serviceBody(u"4"_s, u"x"_s, u"1"_s), (QJsonObject{{u"service_id"_s, u"4"_s}}));
  // A custom service gets a trimmed name, and its price has Arabic digits and the Arabic decimal
  // separator turned into "12.5".
  EXPECT_EQ(OrderLines::serviceBody(u"__custom__"_s, u"  تلميع "_s, u"١٢٫٥"_s),
            (QJsonObject{{u"custom_name"_s, u"تلميع"_s}, {u"service_price"_s, u"12.5"_s}}));
  // An empty name is left out and the service refuses it with its own message.
  EXPECT_EQ(OrderLines::serviceBody(u"__custom__"_s, u"  "_s, {}),
            (QJsonObject{{u"service_price"_s, u""_s}}));
  // The quantity is passed on exactly as typed, so the Arabic digit stays unconverted here, unlike
  // a service price.
  EXPECT_EQ(OrderLines::productBody(u"8"_s, u"٢"_s),
            (QJsonObject{{u"product_id"_s, u"8"_s}, {u"quantity_used"_s, u"٢"_s}}));
  // The code is trimmed at both ends.
  EXPECT_EQ(OrderLines::codeBody(u" P0300 "_s), (QJsonObject{{u"code"_s, u"P0300"_s}}));
}

TEST_F(OrderDetailsUiTest, DiscountLimitAndNetPreview) {
  // Services 100.00 plus products 50, in usd.
  Record order{{u"services_total"_s, u"100.00"_s}, {u"products_total"_s, u"50"_s}, {u"currency"_s, u"usd"_s}};
  Record noServices{{u"products_total"_s, u"50"_s}};
  const struct {
    const Record* order;
    QString discount;
    bool allowed;
  } limits[] = {
      {&order, u"100"_s, true},      // at the services total
      {&order, u"100.01"_s, false},  // one cent above, though products raise the total
      {&order, u""_s, true},         // empty is 0
      {&order, u"٩٩٫٥"_s, true},     // Arabic digits and separator
      {&order, u"-1"_s, false},        {&order, u"abc"_s, false},
      {&noServices, u"0"_s, true},  // no services total: only 0
      {&noServices, u"0.01"_s, false},
  };
  // The limit is the services total alone, so 100 passes and 100.01 fails even though the whole
  // order is 150. Empty counts as 0, negatives and non-numbers fail, and without a services total
  // only 0 passes.
  for (const auto& c : limits)
    EXPECT_EQ(InvoiceIssue::discountWithinLimit(*c.order, c.discount), c.allowed) << c.discount.toStdString();

  // 100.00 + 50 gives 150, written without trailing zeros.
  EXPECT_EQ(InvoiceIssue::orderTotal(order).toString(), u"150"_s);
  // An unparseable discount counts as 0, giving a net of 150.00. A discount of 120 gives 150 − 120
  // = 30.00, so the preview does not apply the limit.
  EXPECT_EQ(InvoiceIssue::netText(order, u"abc"_s), u"الصافي بعد الحسم: \u200F150.00\u00A0$"_s);
  EXPECT_EQ(InvoiceIssue::netText(order, u"120"_s), u"الصافي بعد الحسم: \u200F30.00\u00A0$"_s);

  // The string id "12" is sent as the number 12, and the empty last value reaches payment_notes as
  // empty text rather than being left out.
  const QJsonObject body = InvoiceIssue::body(u"12"_s, {u"10"_s, u"0"_s, u"نقداً"_s, {}});
  EXPECT_EQ(body.value(u"order_id"_s), QJsonValue(12));
  EXPECT_EQ(body.value(u"discount_amount"_s), QJsonValue(u"10"_s));
  EXPECT_EQ(body.value(u"payment_notes"_s), QJsonValue(u""_s));
}

TEST_F(OrderDetailsUiTest, IssueDialogFollowsTheDiscountAndKeepsItWithinTheServices) {
  QWidget page;
  page.resize(1280, 720);
  // A shown page gives the dialog a visible window, so snack messages can appear on it.
  page.show();
  const Record order{{u"services_total"_s, u"1000"_s}, {u"products_total"_s, u"500"_s}};
  auto* dialog = new InvoiceIssueDialog(order, &page);
  // The dialog deletes itself once closed; the QPointer below notices if that has already
  // happened.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  // The total is 1000 + 500 = 1500, while the limit note names only the services total of 1000.
  EXPECT_EQ(dialog->totalLabel()->text(), u"إجمالي الفاتورة: "_s + AppFormatters::money(1500));
  EXPECT_EQ(dialog->limitNote()->text(), u"حتى "_s + AppFormatters::money(1000));
  EXPECT_EQ(dialog->methodField()->value(), u"نقداً"_s);
  EXPECT_EQ(dialog->paidField()->value(), u"0"_s);

  auto* discount = qobject_cast<QLineEdit*>(dialog->discountField()->input());
  ASSERT_NE(discount, nullptr);
  discount->selectAll();
  // The Arabic digits are stored as 1001, and the net updates live as 1500 − 1001 = 499, even
  // though 1001 is over the limit.
  test::typeText(discount, u"١٠٠١"_s);  // typed in Arabic digits, one above the services total
  EXPECT_EQ(dialog->discountField()->value(), u"1001"_s);
  EXPECT_EQ(dialog->netLabel()->text(), u"الصافي بعد الحسم: "_s + AppFormatters::money(499));
  // The over-limit discount is refused with a snack message, the dialog stays open and no values
  // are produced.
  dialog->issueButton()->click();
  EXPECT_TRUE(snacks(dialog).contains(u"الحسم يجب أن يكون ضمن الحد المسموح"_s));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->values());

  // A negative discount is the field's own refusal (the filter keeps "-" from being typed).
  dialog->discountField()->setValue(u"-5"_s);
  dialog->issueButton()->click();
  EXPECT_EQ(dialog->discountField()->shownError(), u"يجب إدخال رقم صحيح"_s);
  EXPECT_FALSE(dialog->values());

  discount->selectAll();
  test::typeText(discount, u"1000"_s);
  auto* paid = qobject_cast<QLineEdit*>(dialog->paidField()->input());
  paid->selectAll();
  // A comma works as the decimal separator and is stored as 200.5.
  test::typeText(paid, u"200,5"_s);
  // Accepting the dialog can close it, and with WA_DeleteOnClose that deletes it, so it is read
  // through a guarded pointer.
  const QPointer<InvoiceIssueDialog> alive(dialog);
  dialog->issueButton()->click();
  ASSERT_TRUE(alive && alive->values());
  EXPECT_EQ(alive->values()->discountAmount, u"1000"_s);
  EXPECT_EQ(alive->values()->paidAmount, u"200.5"_s);
  // The default payment method survives because only the discount and paid fields were typed into.
  EXPECT_EQ(alive->values()->paymentMethod, u"نقداً"_s);
}

TEST_F(OrderDetailsUiTest, DeliveryDialogNeedsAnInvoiceAndTheManagerForABalance) {
  // No invoice id at all, so the dialog must block delivery.
  const Record none{{u"status"_s, u"جاهزة للتسليم"_s}};
  // A remaining 0.005 is under a cent and counts as no balance: there is no balance line and even
  // a technician can confirm.
  const Record tiny{{u"invoice_id"_s, 3}, {u"invoice_remaining"_s, u"0.005"_s}};
  // A remaining cent is a balance, which only a manager may override, and then only by giving a
  // reason.
  const Record cent{{u"invoice_id"_s, 3}, {u"invoice_remaining"_s, u"0.01"_s}, {u"currency"_s, u"usd"_s}};
  // The remaining is 0 but the flag marks a balance, so an employee can neither confirm nor give a
  // reason.
  const Record flagged{
      {u"invoice_id"_s, 3}, {u"invoice_remaining"_s, u"0"_s}, {u"invoice_has_balance"_s, true}};
  const QString locked = u"بعد التسليم يُقفل الطلب وخدماته وقطعه نهائياً."_s;
  const QString balance = u"المبلغ المتبقي: \u200F0.01\u00A0$. يحتاج التسليم إلى موافقة مدير الورشة."_s;
  const struct {
    const char* name;
    const Record* order;
    QString job;
    QStringList lines;
    bool reasonField;
    bool canConfirm;
  } cases[] = {
      {"no invoice", &none, JobAccess::manager(), {locked, u"يجب إصدار فاتورة قبل التسليم."_s}, false, false},
      {"half a cent", &tiny, JobAccess::manager(), {locked}, false, true},
      {"half a cent, technician", &tiny, JobAccess::technician(), {locked}, false, true},
      {"a cent, manager", &cent, JobAccess::manager(), {locked, balance}, true, true},
      {"a cent, technician", &cent, JobAccess::technician(), {locked, balance}, false, false},
      {"flagged balance", &flagged, JobAccess::employee(), {}, false, false},
  };
  QWidget page;
  page.resize(1280, 720);
  page.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The figures depend on both the order and the signed-in job, and the dialog is built from
    // those figures together with the order.
    const OrderRules::DeliveryFigures figures = OrderRules::deliveryFigures(*c.order, signedIn(c.job));
    DeliveryConfirmDialog dialog(figures, *c.order, &page);
    // The lines are compared only when a case lists them; the flagged case checks just the reason
    // field and the button.
    if (!c.lines.isEmpty()) EXPECT_EQ(dialog.lines(), c.lines);
    EXPECT_EQ(dialog.reasonField() != nullptr, c.reasonField);
    EXPECT_EQ(dialog.confirmButton()->isEnabled(), c.canConfirm);
  }

  // The manager's reason: four letters and spaces are refused, five letters pass trimmed.
  DeliveryConfirmDialog dialog(OrderRules::deliveryFigures(cent, signedIn(JobAccess::manager())), cent,
                               &page);
  dialog.open();
  // Trimmed, this is four letters, one short of the minimum, so the click is refused and the
  // dialog stays open.
  test::typeText(dialog.reasonField(), u"سببي   "_s);
  dialog.confirmButton()->click();
  EXPECT_TRUE(snacks(&dialog).contains(u"اكتب سبباً من 5 أحرف على الأقل"_s));
  EXPECT_TRUE(dialog.isVisible());
  dialog.reasonField()->clear();
  test::typeText(dialog.reasonField(), u"  عميل دائم  "_s);
  dialog.confirmButton()->click();
  // The accepted reason is trimmed at both ends, and the dialog closes as accepted.
  EXPECT_EQ(dialog.reason(), u"عميل دائم"_s);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // No balance: the reason is the empty text.
  DeliveryConfirmDialog plain(OrderRules::deliveryFigures(tiny, signedIn(JobAccess::manager())), tiny, &page);
  // Without a balance there is no reason field, and confirming at once accepts the dialog.
  plain.confirmButton()->click();
  EXPECT_EQ(plain.reason(), u""_s);
}

}  // namespace
}  // namespace kivo
