// The customers' payments against the real service: the payment dialog (the account and currency it shows
// for a new payment and a correction, the amount typed as users type it, the checks, the saving state, the
// credit confirmation and what follows a save) and the payment history (accounts, allocations, edit,
// delete and a refused delete), opened from the rows of the customer list.
#include "features/customers/ui/customer_payments.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "core/auth/job_access.h"
#include "core/components/credit_confirmation.h"
#include "core/components/form_field.h"
#include "core/components/page_kit.h"
#include "core/network/crud_providers.h"
#include "core/utils/app_formatters.h"
#include "core/utils/number_input.h"
#include "entity_service_fixture.h"
#include "features/customers/ui/customers_screens.h"
#include "money_seed.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::ApiReply;
using test::SeededCustomer;
using test::spinUntil;

QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

// Sends the press and release straight to the widget, so the key reaches it whichever widget has
// focus.
void press(QWidget* widget, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// Empties the field with the keyboard, then types `text` key by key.
void retype(QWidget* edit, const QString& text) {
  // For a line edit, selecting all lets one backspace clear the text. Other inputs receive only
  // the single backspace.
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  press(edit, Qt::Key_Backspace);
  test::typeText(edit, text);
}

// Reads a form field's text when its input is a line edit or a plain-text edit; any other input
// gives empty text.
QString lineText(const FormField* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field->input())) return edit->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field->input())) return plain->toPlainText();
  return {};
}

class CustomerPaymentsTest : public test::ScreenServiceTest {
 protected:
  // Opens the customer list and waits for the list state. A timeout is recorded as a failure, but
  // the page is still returned.
  std::unique_ptr<CustomersScreen> openList() {
    auto page = std::make_unique<CustomersScreen>(pages_.context(u"/customers"_s));
    page->resize(1280, 720);
    page->show();
    EXPECT_TRUE(spinUntil([&] { return page->shown() == EntityListPage::Shown::list; }));
    return page;
  }
  // Created through the service as the manager. Returns the new id, or 0 when the reply carries
  // none.
  qint64 addCustomer(const QString& name, const QString& phone) {
    const auto reply = service_.client().post(
        "/customers", QJsonObject{{u"full_name"_s, name}, {u"phone"_s, phone}}, managerToken());
    EXPECT_TRUE(reply.success()) << reply.message().toStdString();
    return reply.data().value(u"id"_s).toInteger();
  }
  template <typename Dialog>
  Dialog* openedOver(QWidget* page) {
    Dialog* found = nullptr;
    spinUntil([&] {
      for (Dialog* d : page->findChildren<Dialog*>()) {
        if (d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return found;
  }
  // The row action captioned `caption` of the list's first shown row.
  static int actionIndex(const EntityListPage& list, const QString& caption) {
    const QList<RowAction> actions = list.actionButtons(list.shownRecords().first());
    for (int i = 0; i < actions.size(); ++i) {
      if (actions.at(i).caption == caption) return i;
    }
    return -1;
  }
};

// The manager, accountant and employee all get the same four actions in the same order; the
// technician gets none.
TEST_F(CustomerPaymentsTest, RowActionsByJob) {
  addCustomer(u"سامر الخطيب"_s, u"0944000111"_s);
  struct Case {
    QString job;
    QStringList captions;
  };
  const Case cases[] = {
      {JobAccess::manager(), {u"تعديل"_s, u"إضافة دفعة"_s, u"سجل الدفعات"_s, u"حذف"_s}},
      {JobAccess::accountant(), {u"تعديل"_s, u"إضافة دفعة"_s, u"سجل الدفعات"_s, u"حذف"_s}},
      {JobAccess::employee(), {u"تعديل"_s, u"إضافة دفعة"_s, u"سجل الدفعات"_s, u"حذف"_s}},
      {JobAccess::technician(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    auto list = openList();
    QStringList captions;
    for (const RowAction& a : list->actionButtons(list->shownRecords().first())) captions.append(a.caption);
    EXPECT_EQ(captions, c.captions);
  }
}

// Each dialog is built directly over a plain widget, without signing in or calling the service, to
// check only what it shows.
TEST_F(CustomerPaymentsTest, TheDialogShowsTheAccountOfThePaymentsCurrency) {
  AppFormatters::setActiveCurrency(u"syp"_s);
  const Record plain = object(R"({"id": 5, "full_name": "ليلى حداد", "currency": "syp",
                                  "remaining_balance": "1500", "credit_balance": "250"})");
  const Record twoAccounts = object(R"({"id": 5, "full_name": "ليلى حداد", "currency": "syp",
      "remaining_balance": "1500", "credit_balance": "250",
      "currency_accounts": [{"currency": "syp", "remaining_balance": "1500", "credit_balance": "250"},
                            {"currency": "usd", "remaining_balance": "40", "credit_balance": "2.5"}]})");
  const Record usdPayment = object(R"({"id": 9, "customer_id": 5, "currency": "usd", "amount": "35.50",
      "payment_date": "2026-02-03T08:00:00Z", "payment_method": "تحويل", "notes": "على دفعتين"})");
  struct Case {
    const char* name;
    Record customer;
    std::optional<Record> payment;
    QString title, remaining, credit, currency;
    bool note;
    QString date, amount, method, notes;
  };
  // For a new payment on a record without accounts, the dialog shows the record's own figures in
  // pounds, the note, today's date, an empty amount and the default method. A usd correction shows
  // the usd account's 40 and 2.5, no note, the date cut from its timestamp, and the stored method
  // and notes.
  const Case cases[] = {
      {"a new payment of a customer without accounts: the record's own figures", plain, std::nullopt,
       u"دفعة ليلى حداد"_s, u"المستحق على العميل: \u200F1,500\u00A0ل.س"_s,
       u"رصيد للعميل: \u200F250\u00A0ل.س"_s, u"عملة الدفعة: الليرة السورية"_s, true,
       AppFormatters::syriaToday(), u""_s, u"نقداً"_s, u""_s},
      {"a correction keeps its dollars and shows the dollar account", twoAccounts, usdPayment,
       u"تعديل دفعة ليلى حداد"_s, u"المستحق على العميل: \u200F40.00\u00A0$"_s,
       u"رصيد للعميل: \u200F2.50\u00A0$"_s, u"عملة الدفعة: الدولار"_s, false, u"2026-02-03"_s, u"35.50"_s,
       u"تحويل"_s, u"على دفعتين"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget page;
    page.resize(1000, 700);
    // The dialog lives on the stack, so it is destroyed at the end of each case.
    CustomerPaymentDialog dialog(&container(), c.customer, c.payment, &page, &page);
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.remainingLine()->text(), c.remaining);
    EXPECT_EQ(dialog.creditLine()->text(), c.credit);
    EXPECT_EQ(dialog.currencyLine()->text(), c.currency);
    // The overpayment note exists only for a new payment; a correction has none.
    EXPECT_EQ(dialog.note() != nullptr, c.note);
    if (dialog.note()) {
      EXPECT_EQ(
          dialog.note()->text(),
          u"تُسدَّد الفواتير المستحقة أولاً. أي زيادة تُحفظ رصيداً للعميل وتُستخدم لفواتيره اللاحقة بعد تأكيدك."_s);
    }
    EXPECT_EQ(lineText(dialog.dateField()), c.date);
    EXPECT_EQ(lineText(dialog.amountField()), c.amount);
    EXPECT_EQ(lineText(dialog.methodField()), c.method);
    EXPECT_EQ(lineText(dialog.notesField()), c.notes);
  }
}

TEST_F(CustomerPaymentsTest, TheAmountIsCheckedAndTypedDigitsAreNormalised) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  addCustomer(u"فادي جبور"_s, u"0944000222"_s);
  auto list = openList();
  const int add = actionIndex(*list, u"إضافة دفعة"_s);
  ASSERT_GE(add, 0);
  // Opens the dialog through the list's row action, as a user would.
  ASSERT_TRUE(list->pressRowAction(0, add));
  auto* dialog = openedOver<CustomerPaymentDialog>(list.get());
  ASSERT_NE(dialog, nullptr);
  QWidget* amount = dialog->amountField()->input();

  const QString required = AppValidators::message({u"required"_s, {}});
  const QString positive = AppValidators::message({u"positiveNumber"_s, {}});
  struct Case {
    QString typed;
    QString shown;  // what the field holds after the keys
    std::optional<QString> error;
  };
  // Each case replaces the field's whole text. While the keys arrive, the field converts
  // Arabic-Indic digits and the Arabic decimal separator and turns a comma into a point, so "٧٫٢٥"
  // shows "7.25" and "12,5" shows "12.5".
  const Case cases[] = {
      {u""_s, u""_s, required},
      {u"0"_s, u"0"_s, positive},
      {u"١٥٠٠"_s, u"1500"_s, std::nullopt},
      {u"12,5"_s, u"12.5"_s, std::nullopt},
      {u"٧٫٢٥"_s, u"7.25"_s, std::nullopt},
      {u"12a"_s, u"12"_s, std::nullopt},  // letters never enter an amount
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    retype(amount, c.typed);
    EXPECT_EQ(lineText(dialog->amountField()), c.shown);
    // Only the refused cases press save; the accepted ones are checked through the field's own
    // error, so no payment is ever sent.
    if (c.error) {
      // A refused save sends nothing and stays open, the error under the field.
      dialog->saveButton()->click();
      EXPECT_FALSE(dialog->isSaving());
      EXPECT_EQ(dialog->amountField()->shownError(), c.error);
      EXPECT_TRUE(dialog->isVisible());
    } else {
      EXPECT_EQ(dialog->amountField()->error(), std::nullopt);
    }
  }
  dialog->cancelButton()->click();
  // Cancelling closes the dialog and releases it, so no payment dialog remains under the list.
  EXPECT_TRUE(spinUntil([&] { return list->findChildren<CustomerPaymentDialog*>().isEmpty(); }));
}

// ---- with the service's money

class CustomerMoneyTest : public CustomerPaymentsTest {
 protected:
  // Seeding is skipped when the base setup was skipped or failed fatally. Otherwise the active
  // currency is set to pounds and the money seed is built with the manager's token.
  void SetUp() override {
    CustomerPaymentsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    AppFormatters::setActiveCurrency(u"syp"_s);
    seed_.emplace(service_, managerToken());
  }
  // The seeded customer's name is this prefix followed by the plate, which is what the dialog
  // titles below are compared against.
  QString nameOf(const SeededCustomer& c) const { return u"عميل "_s + c.plate; }
  // The list narrowed to `customer` by the search, its row action `caption` pressed.
  void pressOn(CustomersScreen& list, const SeededCustomer& customer, const QString& caption) {
    list.setSearchText(customer.phone);
    ASSERT_EQ(list.shownRecords().size(), 1);
    const int index = actionIndex(list, caption);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(list.pressRowAction(0, index));
  }
  // Finds the customer by id among the controller's current items; returns an empty record when it
  // is not loaded.
  Record customerIn(const CrudController* customers, qint64 id) const {
    for (const Record& c : customers->state().items) {
      if (c.value(u"id"_s).toInteger() == id) return c;
    }
    return {};
  }
  // Reads every payment as the manager and keeps those whose customer_id matches as an integer.
  QList<QJsonObject> paymentsOf(qint64 customerId) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : service_.client().get("/customer-payments", managerToken()).list()) {
      if (v.toObject().value(u"customer_id"_s).toInteger() == customerId) out.append(v.toObject());
    }
    return out;
  }

  // Optional, so it can be built in SetUp only after the base setup has succeeded.
  std::optional<test::MoneySeed> seed_;
};

// The invoice is 1000 and the payment 1500, leaving 500 beyond the debt, which must be confirmed
// before the payment is stored.
TEST_F(CustomerMoneyTest, APaymentBeyondTheDebtIsConfirmedThenTheListsReload) {
  const SeededCustomer customer =
      service_.createCustomer(workshop_, workshop_.id, u"601001"_s, u"0933601001"_s);
  seed_->invoice(seed_->order(customer.carId, {u"1000"_s}));
  ASSERT_TRUE(signIn(JobAccess::employee()));
  auto list = openList();
  pressOn(*list, customer, u"إضافة دفعة"_s);
  auto* dialog = openedOver<CustomerPaymentDialog>(list.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->remainingLine()->text(), u"المستحق على العميل: \u200F1,000\u00A0ل.س"_s);
  retype(dialog->amountField()->input(), u"١٥٠٠"_s);
  retype(dialog->notesField()->input(), u"دفعة مقدمة"_s);

  // While the request runs: both buttons off, the save button says so.
  dialog->saveButton()->click();
  // The saving state is checked straight after the click, while the confirmation is still pending.
  EXPECT_TRUE(dialog->isSaving());
  EXPECT_EQ(dialog->saveButton()->text(), u"جارٍ الحفظ…"_s);
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());

  // 500 beyond the debt: asked first; backing out keeps the dialog and its values, and saves nothing.
  CreditConfirmationDialog* asked = openedOver<CreditConfirmationDialog>(dialog);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->windowTitle(), u"تأكيد دفع مبلغ زائد"_s);
  EXPECT_EQ(asked->remainingBeforeLine()->text(), u"المستحق قبل الدفعة: \u200F1,000\u00A0ل.س"_s);
  EXPECT_EQ(asked->creditIncreaseLine()->text(), u"الزيادة التي ستُحفظ للعميل: \u200F500\u00A0ل.س"_s);
  asked->backButton()->click();
  // Backing out ends the saving state asynchronously, so the test waits for it.
  ASSERT_TRUE(spinUntil([&] { return !dialog->isSaving(); }));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(lineText(dialog->amountField()), u"1500"_s);
  EXPECT_EQ(dialog->saveButton()->text(), u"حفظ"_s);
  EXPECT_TRUE(paymentsOf(customer.customerId).isEmpty());

  // A second save asks again. The first confirmation may still exist hidden, so only a visible one
  // is taken.
  dialog->saveButton()->click();
  asked = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (auto* d : dialog->findChildren<CreditConfirmationDialog*>()) {
      if (d->isVisible()) asked = d;
    }
    return asked != nullptr;
  }));
  asked->confirmButton()->click();
  // The success message appears as a snack on the list page.
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(u"تم تسجيل الدفعة"_s); }));
  EXPECT_TRUE(spinUntil([&] { return list->findChildren<CustomerPaymentDialog*>().isEmpty(); }))
      << "the closed dialog is released";

  // The amount went as typed, normalised; both lists hold the new figures.
  const QList<QJsonObject> saved = paymentsOf(customer.customerId);
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(NumberInput::parse(saved.first().value(u"amount"_s)), 1500.0);
  EXPECT_EQ(NumberInput::parse(saved.first().value(u"credit_amount"_s)), 500.0);
  EXPECT_EQ(saved.first().value(u"notes"_s).toString(), u"دفعة مقدمة"_s);
  // The controllers are read from the container. The 1000 debt is now 0, the extra 500 is credit,
  // and the payments controller holds the one payment, so both lists were reloaded.
  const Record shown = customerIn(container().read(customersProvider), customer.customerId);
  EXPECT_EQ(NumberInput::parse(shown.value(u"remaining_balance"_s)), 0.0);
  EXPECT_EQ(NumberInput::parse(shown.value(u"credit_balance"_s)), 500.0);
  EXPECT_EQ(container().read(customerPaymentsProvider)->state().items.size(), 1);
}

TEST_F(CustomerMoneyTest, ARefusedPaymentShowsTheServicesMessageAndKeepsTheValues) {
  const SeededCustomer customer =
      service_.createCustomer(workshop_, workshop_.id, u"602002"_s, u"0933602002"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto list = openList();
  pressOn(*list, customer, u"إضافة دفعة"_s);
  auto* dialog = openedOver<CustomerPaymentDialog>(list.get());
  ASSERT_NE(dialog, nullptr);
  // The service refuses this date. The same body is first sent directly to obtain the service's
  // refusal text, so the expectation does not hard-code its wording.
  retype(dialog->dateField()->input(), u"2026-13-45"_s);
  retype(dialog->amountField()->input(), u"100"_s);
  const ApiReply refused = seed_->send("POST", "/customer-payments",
                                       {{u"customer_id"_s, customer.customerId},
                                        {u"payment_date"_s, u"2026-13-45"_s},
                                        {u"amount"_s, u"100"_s},
                                        {u"payment_method"_s, u"نقداً"_s},
                                        {u"notes"_s, u""_s}});
  ASSERT_FALSE(refused.success());
  // The dialog's save must surface that same refusal text as a snack on the list.
  dialog->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(refused.message()); }))
      << snacksOf(list.get()).join(u" | "_s).toStdString();
  // After the refusal the dialog stays open, the saving state ends and the typed values remain.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isSaving());
  EXPECT_EQ(lineText(dialog->dateField()), u"2026-13-45"_s);
  EXPECT_EQ(lineText(dialog->amountField()), u"100"_s);
}

TEST_F(CustomerMoneyTest, TheHistoryShowsTheCustomersPaymentsThenCorrectsAndDeletes) {
  const SeededCustomer owner = service_.createCustomer(workshop_, workshop_.id, u"603003"_s, u"0933603003"_s);
  const SeededCustomer other = service_.createCustomer(workshop_, workshop_.id, u"604004"_s, u"0933604004"_s);
  // The owner's invoice is 1000 and the payments are 600 and 500, totalling 1100. That leaves the
  // debt at 0 and 100 as credit. The other customer's 300 must not be listed.
  const QJsonObject invoice = seed_->invoice(seed_->order(owner.carId, {u"1000"_s}));
  const QJsonObject first = seed_->payment(owner.customerId, u"600"_s, u"أولى"_s);
  seed_->payment(owner.customerId, u"500"_s);
  seed_->payment(other.customerId, u"300"_s);
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto list = openList();

  pressOn(*list, owner, u"سجل الدفعات"_s);
  auto* history = openedOver<CustomerPaymentHistoryDialog>(list.get());
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->windowTitle(), u"دفعات "_s + nameOf(owner));
  ASSERT_FALSE(history->accountLines().isEmpty());
  EXPECT_EQ(history->accountLines().first()->text(),
            u"المستحق: \u200F0\u00A0ل.س • رصيد للعميل: \u200F100\u00A0ل.س"_s);
  EXPECT_EQ(history->allocationNote()->text(),
            u"التخصيص أدناه يعرض الوضع الحالي لكل دفعة؛ لا ينشئ قبضاً إضافياً."_s);
  ASSERT_NE(history->table(), nullptr);
  ASSERT_EQ(history->table()->rowCount(), 2);  // the other customer's payment is not listed
  QStringList allocations;
  for (int row = 0; row < 2; ++row) allocations.append(history->table()->item(row, 1)->text());
  const QString invoiceId = RawValue(invoice.value(u"id"_s)).text();
  // The 600 payment is fully allocated to the invoice and the 500 payment only 400 of it, matching
  // the 100 credit.
  EXPECT_TRUE(allocations.contains(u"#"_s + invoiceId + u": \u200F600\u00A0ل.س"_s))
      << allocations.join(u" | "_s).toStdString();
  EXPECT_TRUE(allocations.contains(u"#"_s + invoiceId + u": \u200F400\u00A0ل.س"_s))
      << allocations.join(u" | "_s).toStdString();

  // "تعديل": the history closes and the correction opens with the payment's values.
  int firstRow = -1;
  // The row is found by its notes column, index 4, since the table's row order is left to the
  // dialog.
  for (int row = 0; row < 2; ++row) {
    if (history->table()->item(row, 4)->text() == u"أولى"_s) firstRow = row;
  }
  ASSERT_GE(firstRow, 0);
  // Edit closes the history and opens the correction over the list.
  history->editButton(firstRow)->click();
  auto* correction = openedOver<CustomerPaymentDialog>(list.get());
  ASSERT_NE(correction, nullptr);
  EXPECT_TRUE(spinUntil([&] { return list->findChildren<CustomerPaymentHistoryDialog*>().isEmpty(); }));
  EXPECT_EQ(correction->windowTitle(), u"تعديل دفعة "_s + nameOf(owner));
  EXPECT_EQ(NumberInput::parse(lineText(correction->amountField())), 600.0);
  EXPECT_EQ(correction->note(), nullptr);
  retype(correction->amountField()->input(), u"550"_s);
  correction->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(u"تم تعديل الدفعة"_s); }));
  bool corrected = false;
  for (const QJsonObject& p : paymentsOf(owner.customerId)) {
    if (p.value(u"id"_s) == first.value(u"id"_s))
      corrected = NumberInput::parse(p.value(u"amount"_s)) == 550.0;
  }
  EXPECT_TRUE(corrected);

  // "حذف": asked first, then removed; the history closes and the customers are read again.
  test::flushDeferredDeletes();
  pressOn(*list, owner, u"سجل الدفعات"_s);
  history = openedOver<CustomerPaymentHistoryDialog>(list.get());
  ASSERT_NE(history, nullptr);
  // Shared with the dialog helper, which collects the texts of the question it answers.
  auto seen = std::make_shared<QStringList>();
  // The answer is armed before the click, because the question opens during it.
  test::answerNextDialog(u"تأكيد الحذف"_s, seen);
  history->deleteButton(0)->click();
  ASSERT_TRUE(spinUntil([&] { return list->findChildren<CustomerPaymentHistoryDialog*>().isEmpty(); }));
  EXPECT_TRUE(seen->contains(u"حذف الدفعة؟"_s));
  EXPECT_TRUE(seen->contains(
      u"سيُحذف مبلغها من الصندوق ويُعاد حساب رصيد العميل والفواتير. لا تستخدم الحذف لتسجيل إعادة مبلغ نقدي للعميل."_s));
  // Deleting the first row leaves one of the owner's two payments.
  EXPECT_EQ(paymentsOf(owner.customerId).size(), 1);
  // With one payment gone, the rest no longer covers the 1000 invoice, so the remaining balance
  // rises above 0 once the customers are reloaded.
  ASSERT_TRUE(spinUntil([&] {
    return NumberInput::parse(customerIn(container().read(customersProvider), owner.customerId)
                                  .value(u"remaining_balance"_s)) > 0;
  })) << "the customers are read again after the deletion";
}

TEST_F(CustomerMoneyTest, ADeletionTheServiceRefusesKeepsTheHistoryOpen) {
  // The payment's credit paid a later invoice: it cannot be taken back.
  const SeededCustomer customer =
      service_.createCustomer(workshop_, workshop_.id, u"605005"_s, u"0933605005"_s);
  // The 300 paid before any invoice becomes credit, and that credit then pays the 200 invoice.
  seed_->payment(customer.customerId, u"300"_s);
  seed_->invoice(seed_->order(customer.carId, {u"200"_s}));
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto list = openList();
  pressOn(*list, customer, u"سجل الدفعات"_s);
  auto* history = openedOver<CustomerPaymentHistoryDialog>(list.get());
  ASSERT_NE(history, nullptr);
  ASSERT_NE(history->table(), nullptr);
  const QString id = RawValue(paymentsOf(customer.customerId).first().value(u"id"_s)).text();
  // Sending the delete directly obtains the service's refusal text, which the snack must match.
  const ApiReply refused = seed_->send("DELETE", "/customer-payments/" + id.toStdString());
  ASSERT_FALSE(refused.success());
  test::answerNextDialog(u"تأكيد الحذف"_s);
  history->deleteButton(0)->click();
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(refused.message()); }))
      << snacksOf(list.get()).join(u" | "_s).toStdString();
  // After the refused delete, the history stays open and the payment is still stored.
  EXPECT_TRUE(history->isVisible());
  EXPECT_EQ(paymentsOf(customer.customerId).size(), 1);

  // Backing out of the question removes nothing.
  test::answerNextDialog(u"إلغاء"_s);
  history->deleteButton(0)->click();
  // Backing out sends nothing, so the test waits a fixed time to let any stray request show.
  test::spinFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(history->isVisible());
  EXPECT_EQ(paymentsOf(customer.customerId).size(), 1);
  history->closeButton()->click();
}

TEST_F(CustomerMoneyTest, TheSummaryCountsEveryLoadedCustomerWhileSearching) {
  const SeededCustomer owing = service_.createCustomer(workshop_, workshop_.id, u"606006"_s, u"0933606006"_s);
  const SeededCustomer clear = service_.createCustomer(workshop_, workshop_.id, u"607007"_s, u"0933607007"_s);
  // One customer is left owing and the other is settled, which gives the expected counts of one
  // each.
  seed_->invoice(seed_->order(owing.carId, {u"900"_s}), u"100"_s);
  seed_->invoice(seed_->order(clear.carId, {u"400"_s}), u"400"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto list = openList();
  const QList<ListSummarySpec> expected{
      {u"إجمالي العملاء"_s, 2}, {u"عليهم متبقي"_s, 1}, {u"بدون متبقي"_s, 1}};
  EXPECT_EQ(list->summary(), expected);
  // Searching narrows the shown rows to one, but the summary still counts both loaded customers.
  list->setSearchText(clear.phone);
  EXPECT_EQ(list->filteredRecords().size(), 1);
  EXPECT_EQ(list->summary(), expected);
}

}  // namespace
}  // namespace kivo
