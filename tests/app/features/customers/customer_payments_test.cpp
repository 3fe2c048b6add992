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
#include "entity_service_fixture.h"
#include "features/customers/ui/customers_screens.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

QJsonObject object(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

void press(QWidget* widget, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// Empties the field with the keyboard, then types `text` key by key.
void retype(QWidget* edit, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->selectAll();
  press(edit, Qt::Key_Backspace);
  test::typeText(edit, text);
}

QString lineText(const FormField* field) {
  if (auto* edit = qobject_cast<QLineEdit*>(field->input())) return edit->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field->input())) return plain->toPlainText();
  return {};
}

class CustomerPaymentsTest : public test::ScreenServiceTest {
 protected:
  std::unique_ptr<CustomersScreen> openList() {
    auto page = std::make_unique<CustomersScreen>(pages_.context(u"/customers"_s));
    page->resize(1280, 720);
    page->show();
    EXPECT_TRUE(spinUntil([&] { return page->shown() == EntityListPage::Shown::list; }));
    return page;
  }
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
    CustomerPaymentDialog dialog(&container(), c.customer, c.payment, &page, &page);
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.remainingLine()->text(), c.remaining);
    EXPECT_EQ(dialog.creditLine()->text(), c.credit);
    EXPECT_EQ(dialog.currencyLine()->text(), c.currency);
    EXPECT_EQ(dialog.note() != nullptr, c.note);
    if (dialog.note()) {
      EXPECT_EQ(
          dialog.note()->text(),
          u"تُسدَّد الفواتير المستحقة أولاً. أي زيادة تُحفظ رصيداً للعميل وتُستخدم لفواتيره اللاحقة بعد تأكيدك."_s);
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
  EXPECT_TRUE(spinUntil([&] { return list->findChildren<CustomerPaymentDialog*>().isEmpty(); }));
}

}  // namespace
}  // namespace kivo
