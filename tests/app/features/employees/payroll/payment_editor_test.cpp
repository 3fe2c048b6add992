// The payment editor against the real service, typed with key events: the period fields follow the
// period and the start, a payment without a period sends null dates, amounts must be above zero, one
// operation key serves every retry from one opening (and the service keeps one payment), closing after a
// failure reports a possible save, who may confirm, and the reason a correction needs.
#include "features/employees/ui/payment_editor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "core/utils/number_input.h"
#include "features/employees/ui/staff_kit.h"
#include "payroll_test_support.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

// The note the editor adds after a newline to every failed save; the retry test checks only this
// tail, so whatever message comes before it can vary.
const QString kRetryNote =
    u"إذا انقطع الاتصال، حدّث سجل الدفعات قبل إنشاء دفعة جديدة. إعادة الحفظ من هذه النافذة تستخدم مفتاح العملية نفسه."_s;

// Builds on EmployeeFileTest, so every request the editor makes passes through proxy_ and is
// recorded there.
class PaymentEditorTest : public test::EmployeeFileTest {
 protected:
  // The editor opened as the screens open it; `result` receives what it yields once it closes.
  QPointer<EmployeePaymentEditor> open(const QJsonObject& employee, std::optional<QJsonObject> payment = {},
                                       std::optional<bool>* result = nullptr) {
    // Each call replaces the previous host, and deleting that QWidget deletes the editor under it;
    // this is why tests hold editors in QPointer and check them before use.
    host_ = std::make_unique<QWidget>();
    host_->resize(1280, 720);
    // Shown so that isVisible() checks on the editor can be true; isVisibleTo alone would not need
    // it.
    host_->show();
    // Captureless, so the task and the out pointer live in the coroutine frame as parameters
    // rather than as captures. It stores the editor's bool only after it finishes, so `result`
    // stays empty until then and tests wait with spinUntil(has_value).
    auto run = [](QCoro::Task<bool> task, std::optional<bool>* out) -> QCoro::Task<void> {
      const bool r = co_await std::move(task);
      if (out) *out = r;
    };
    running_ = std::make_unique<QCoro::Task<void>>(
        run(showEmployeePaymentEditor(&container(), employee, std::move(payment), host_.get()), result));
    // Looked up right after the task starts, so the editor must already exist under the host by
    // then. This uses EXPECT rather than ASSERT because the helper returns a value; callers ASSERT
    // on the pointer.
    QPointer<EmployeePaymentEditor> editor = host_->findChild<EmployeePaymentEditor*>();
    EXPECT_TRUE(editor);
    return editor;
  }
  // Chooses the item whose data is `value` with Down/Up key presses, as a user does on a closed box.
  static void choose(QComboBox* box, const QString& value) {
    box->setFocus();
    // ASSERT_GE stops the helper, though not the calling test, when no item has that data; without
    // it the loop below would never reach a target of -1.
    const int target = box->findData(value);
    ASSERT_GE(target, 0) << value.toStdString();
    while (box->currentIndex() != target) {
      // Each press moves one item toward the target, Down forward and Up back, so the loop ends
      // exactly on it.
      QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
  }
  // Replaces the text of `edit` by typing, as a user selecting all first.
  static void retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // Ctrl+A then Delete clears the old text, and the new text is then typed key by key, so it
    // passes through the field's input filter as a user's would.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    test::typeText(edit, text);
  }
  static void retype(QPlainTextEdit* edit, const QString& text) {
    edit->setFocus();
    // The plain text edit is selected through selectAll() instead of the Ctrl+A key.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    test::typeText(edit, text);
  }
  QString paymentsRoute(const QJsonObject& employee) const {
    // Built the way ForwardingProxy::routeOf reports a path, with no entry point and no query, so
    // proxy_.bodies() can match it exactly.
    return u"/employees/"_s + RawValue(employee.value(u"id"_s)).text() + u"/payments"_s;
  }

  std::unique_ptr<QWidget> host_;
  std::unique_ptr<QCoro::Task<void>> running_;
};

TEST_F(PaymentEditorTest, PeriodFieldsFollowThePeriodAndNoPeriodSendsNullDates) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  const QJsonObject employee = addEmployee({{u"name"_s, u"رامي"_s}, {u"salary_currency"_s, u"usd"_s}});
  std::optional<bool> result;
  QPointer<EmployeePaymentEditor> editor = open(employee, std::nullopt, &result);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->windowTitle(), u"تسجيل دفعة"_s);
  EXPECT_EQ(editor->confirmButton()->text(), u"تأكيد تسجيل الدفعة"_s);
  // Starting values: the employee's currency, a salary, today, no period, cash.
  EXPECT_EQ(editor->currencyField()->currentData().toString(), u"usd"_s);
  EXPECT_EQ(editor->typeField()->currentData().toString(), u"salary"_s);
  EXPECT_EQ(editor->dateField()->text(), AppFormatters::syriaToday());
  EXPECT_EQ(editor->methodField()->text(), u"نقداً"_s);
  EXPECT_FALSE(editor->startField()->isVisibleTo(editor));
  EXPECT_FALSE(editor->periodNote()->isVisibleTo(editor));
  // The key exists as soon as the editor opens, before any save.
  EXPECT_EQ(editor->requestKey().size(), 32);

  choose(editor->periodField(), u"month"_s);
  EXPECT_TRUE(editor->startField()->isVisibleTo(editor));
  EXPECT_TRUE(editor->periodNote()->isVisibleTo(editor));
  EXPECT_FALSE(editor->endField()->isFieldEnabled()) << "a computed end is not typed";
  test::typeText(editor->startField()->edit(), u"2024-01-31"_s);
  // The expected ends fit an inclusive end one day before start plus the period. 2024-01-31 plus
  // one month clamps to 2024-02-29, and one day less is 2024-02-28. Likewise 2024-02-01 plus one
  // week gives 2024-02-07.
  EXPECT_EQ(editor->endField()->text(), u"2024-02-28"_s);
  test::typeText(editor->endField()->edit(), u"9"_s);
  EXPECT_EQ(editor->endField()->text(), u"2024-02-28"_s);

  // Custom keeps the computed end and lets it be typed; a computed period recomputes it from the start.
  choose(editor->periodField(), u"custom"_s);
  // Switching to custom keeps the end that was last computed and enables the field.
  EXPECT_EQ(editor->endField()->text(), u"2024-02-28"_s);
  ASSERT_TRUE(editor->endField()->isFieldEnabled());
  retype(editor->endField()->edit(), u"2024-02-20"_s);
  retype(editor->startField()->edit(), u"2024-02-01"_s);
  // Under custom, changing the start does not touch an end the user typed.
  EXPECT_EQ(editor->endField()->text(), u"2024-02-20"_s) << "a custom end stays as typed";
  choose(editor->periodField(), u"week"_s);
  EXPECT_EQ(editor->endField()->text(), u"2024-02-07"_s);
  retype(editor->startField()->edit(), u"2024-02-3"_s);
  // "2024-02-3" has a one-digit day, so it is not read as a date, and the computed end is cleared
  // rather than kept stale.
  EXPECT_EQ(editor->endField()->text(), QString()) << "no end for a start that is not a date";

  // None clears both dates; they go as null.
  choose(editor->periodField(), u"none"_s);
  EXPECT_EQ(editor->startField()->text(), QString());
  EXPECT_EQ(editor->endField()->text(), QString());
  test::typeText(editor->amountField(), u"250,5"_s);
  QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // Exactly one POST: the payment goes through the proxy once, and the service then lists one
  // payment.
  const QList<QJsonObject> sent = proxy_.bodies("POST", paymentsRoute(employee));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].value(u"amount"_s), u"250.5"_s);
  EXPECT_EQ(sent[0].value(u"period_type"_s), u"none"_s);
  EXPECT_TRUE(sent[0].value(u"period_start"_s).isNull());
  EXPECT_TRUE(sent[0].value(u"period_end"_s).isNull());
  EXPECT_EQ(sent[0].value(u"currency"_s), u"usd"_s);
  EXPECT_EQ(payments(employee.value(u"id"_s)).size(), 1);
}

TEST_F(PaymentEditorTest, AnAmountMustBeAboveZero) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  const QJsonObject employee = addEmployee({});
  QPointer<EmployeePaymentEditor> editor = open(employee);
  ASSERT_TRUE(editor);
  // Zero, zero with decimals, a lone separator and empty all count as not above zero and show the
  // same message.
  for (const QString& amount : {u"0"_s, u"0.00"_s, u"."_s, QString()}) {
    SCOPED_TRACE(amount.toStdString());
    retype(editor->amountField(), amount);
    QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(editor->shownError(u"amount"_s), u"أدخل مبلغاً أكبر من الصفر"_s);
  }
  // The decimal filter takes no letters at all.
  retype(editor->amountField(), u"abc"_s);
  // The letters are all filtered out as they are typed, leaving the field empty.
  EXPECT_EQ(editor->amountField()->text(), QString());
  // Spaces only count as empty for the method. The amount is also empty at this point, but only
  // the method's message is checked.
  retype(editor->methodField(), u"  "_s);
  QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(editor->shownError(u"method"_s), u"هذا الحقل مطلوب"_s);
  // Gives any request that had started time to reach the proxy before the test checks that none
  // was sent.
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(proxy_.bodies("POST", paymentsRoute(employee)).isEmpty());
  EXPECT_TRUE(editor->isVisible());
}

// The first attempt reaches the service but its reply is lost; the second is refused on its way; the
// third goes through. All three carry the key made when the editor opened, and the service keeps one
// payment.
TEST_F(PaymentEditorTest, RetriesFromOneOpeningSendTheSameKeyAndPayOnce) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  const QJsonObject employee = addEmployee({});
  const QString route = paymentsRoute(employee);
  // Shared by reference with the intercept, which counts only this employee's payment POSTs;
  // sign-in and list requests pass through untouched.
  int attempts = 0;
  proxy_.setIntercept([&](const test::RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method != "POST" || test::ForwardingProxy::routeOf(r) != route) return std::nullopt;
    ++attempts;
    if (attempts == 1) {
      // The service stores the payment, but the client gets a 502, so it sees a failure even
      // though the save happened.
      proxy_.forward(r);  // stored by the service, but the answer never arrives
      return test::ScriptedReply::text(502, "gateway lost the reply");
    }
    if (attempts == 2)
      return test::ScriptedReply::json(503, R"({"success":false,"message":"الخدمة مشغولة","data":null})");
    return std::nullopt;
  });
  std::optional<bool> result;
  QPointer<EmployeePaymentEditor> editor = open(employee, std::nullopt, &result);
  ASSERT_TRUE(editor);
  test::typeText(editor->amountField(), u"125000"_s);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
    // Waits until this attempt reached the intercept and the editor has finished saving; `editor`
    // is checked in case it was deleted.
    ASSERT_TRUE(spinUntil([&] { return attempts == attempt && editor && !editor->isSaving(); }));
    ASSERT_TRUE(editor && editor->isVisible()) << "the editor stays open after a failure";
    const QString error = editor->errorLabel()->text();
    EXPECT_TRUE(error.endsWith(u"\n"_s + kRetryNote)) << error.toStdString();
    EXPECT_EQ(editor->amountField()->text(), u"125000"_s) << "the values stay";
  }
  EXPECT_TRUE(editor->errorLabel()->text().startsWith(u"الخدمة مشغولة\n"_s));
  QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);

  const QList<QJsonObject> sent = proxy_.bodies("POST", route);
  // The proxy records every request, including the two the intercept answered, so all three bodies
  // are here.
  ASSERT_EQ(sent.size(), 3);
  const QString key = sent[0].value(u"request_key"_s).toString();
  EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(key).hasMatch()) << key.toStdString();
  for (const QJsonObject& body : sent) EXPECT_EQ(body.value(u"request_key"_s).toString(), key);
  EXPECT_EQ(payments(employee.value(u"id"_s)).size(), 1) << "one payment for three attempts";

  // A new opening is a new operation.
  QPointer<EmployeePaymentEditor> again = open(employee);
  ASSERT_TRUE(again);
  // open() replaced the host, deleting the first editor; the new one makes its own key.
  EXPECT_NE(again->requestKey(), key);
}

TEST_F(PaymentEditorTest, ClosingAfterAFailureReportsAPossibleSave) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  const QJsonObject employee = addEmployee({});
  // Every POST fails without being forwarded, so nothing is ever stored in this test.
  proxy_.setIntercept([&](const test::RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method != "POST") return std::nullopt;
    return test::ScriptedReply::text(502, "lost");
  });
  std::optional<bool> untouched;
  QPointer<EmployeePaymentEditor> editor = open(employee, std::nullopt, &untouched);
  ASSERT_TRUE(editor);
  QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return untouched.has_value(); }));
  // Closing before any save attempt yields false.
  EXPECT_FALSE(*untouched);

  std::optional<bool> failed;
  editor = open(employee, std::nullopt, &failed);
  ASSERT_TRUE(editor);
  test::typeText(editor->amountField(), u"5000"_s);
  QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(
      spinUntil([&] { return editor && !editor->isSaving() && !editor->errorLabel()->text().isEmpty(); }));
  QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return failed.has_value(); }));
  // Closing after a failed save yields true, since a failure can hide a stored payment, as the
  // retry test shows.
  EXPECT_TRUE(*failed) << "the payment may have been stored: the caller reloads";
}

TEST_F(PaymentEditorTest, WhoMayConfirmNewPaymentsAndCorrections) {
  // Seeded with the fixture's own manager token, apart from the sign-in the screen uses in each
  // case.
  const QJsonObject employee = addEmployee({});
  const QJsonObject payment = addPayment(employee.value(u"id"_s), {});
  struct Case {
    QString job;
    bool newPayment;
    bool correction;
  };
  // Manager may confirm both, accountant only new payments, technician neither.
  const Case cases[] = {
      {JobAccess::manager(), true, true},
      {JobAccess::accountant(), true, false},
      {JobAccess::technician(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    QPointer<EmployeePaymentEditor> fresh = open(employee);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->confirmButton()->isEnabled(), c.newPayment);
    // Each editor is closed as a cancel before the next open.
    fresh->reject();
    QPointer<EmployeePaymentEditor> correction = open(employee, payment);
    ASSERT_TRUE(correction);
    EXPECT_EQ(correction->confirmButton()->isEnabled(), c.correction);
    correction->reject();
  }
}

TEST_F(PaymentEditorTest, ACorrectionNeedsAFiveCharacterReasonAndSendsTheVersion) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  const QJsonObject employee = addEmployee({});
  const QJsonObject payment = addPayment(employee.value(u"id"_s), {{u"amount"_s, u"100000"_s},
                                                                   {u"period_type"_s, u"month"_s},
                                                                   {u"period_start"_s, u"2024-04-01"_s},
                                                                   {u"period_end"_s, u"2024-04-30"_s},
                                                                   {u"notes"_s, u"نيسان"_s}});
  std::optional<bool> result;
  QPointer<EmployeePaymentEditor> editor = open(employee, payment, &result);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->windowTitle(), u"تصحيح دفعة موظف"_s);
  EXPECT_EQ(editor->confirmButton()->text(), u"تأكيد التصحيح"_s);
  // A correction opens with the stored period and its dates filled in.
  EXPECT_EQ(editor->periodField()->currentData().toString(), u"month"_s);
  EXPECT_EQ(editor->startField()->text(), u"2024-04-01"_s);
  EXPECT_EQ(editor->endField()->text(), u"2024-04-30"_s);
  ASSERT_TRUE(editor->reasonField());
  retype(editor->amountField(), u"120000"_s);

  // Corrections go as PUT to the payment's own path, not to the employee's payments path.
  const QString route = u"/employee-payments/"_s + RawValue(payment.value(u"id"_s)).text();
  retype(editor->reasonField(), u"  خطأ1  "_s);
  QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(editor->shownError(u"reason"_s), u"اكتب خمسة أحرف على الأقل"_s);
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(proxy_.bodies("PUT", route).isEmpty());

  retype(editor->reasonField(), u" خطأ12 "_s);
  QTest::mouseClick(editor->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  const QList<QJsonObject> sent = proxy_.bodies("PUT", route);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].value(u"reason"_s), u"خطأ12"_s);
  // The version is taken from the loaded payment as it was seeded.
  EXPECT_EQ(sent[0].value(u"version"_s), payment.value(u"version"_s));
  EXPECT_FALSE(sent[0].contains(u"request_key"_s));
  // The untouched period end is sent as loaded.
  EXPECT_EQ(sent[0].value(u"period_end"_s), u"2024-04-30"_s);
  const QList<QJsonObject> stored = payments(employee.value(u"id"_s));
  ASSERT_EQ(stored.size(), 1);
  // The correction changes the stored payment's amount; the service still lists a single payment.
  EXPECT_EQ(NumberInput::parse(stored[0].value(u"amount"_s)), 120000);
}

}  // namespace
}  // namespace kivo
