// The employee's file against the real service, typed with key events: the header, basic values and
// buttons by job; a work row without a code; the payments filter (a month fills the year, the year and
// date-range checks); totals per currency, never added; the row actions by job and status; the audit
// trail; the cancel dialog (reason check, a refusal keeps it open, a cancellation reloads); the three
// window sizes without clipped text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>

#include "core/components/async_state_view.h"
#include "core/components/page_header.h"
#include "core/components/refresh_button.h"
#include "core/components/state_views.h"
#include "core/components/status_badges.h"
#include "features/employees/ui/employee_details_screen.h"
#include "features/employees/ui/payment_dialogs.h"
#include "features/employees/ui/payment_editor.h"
#include "features/employees/ui/staff_kit.h"
#include "payroll_test_support.h"
#include "text_fit_check.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;
using Phase = AsyncStateView::Phase;

// The fixture drives the employee screen only through mouse clicks and key presses, then reads the
// requests the proxy recorded to check what the client actually sent to the service.
class EmployeeDetailsTest : public test::EmployeeFileTest {
 protected:
  // Resizing before show() means the first layout already uses the requested size. EXPECT is used
  // rather than ASSERT because gtest allows ASSERT only in functions returning void. The page is
  // returned even if the wait timed out, so callers check the phase themselves.
  std::unique_ptr<EmployeeDetailsScreen> openFile(const QJsonObject& employee, QSize size = {1280, 720}) {
    const QString id = RawValue(employee.value(u"id"_s)).text();
    auto page = std::make_unique<EmployeeDetailsScreen>(pages_.context(u"/employees/"_s + id, id));
    page->resize(size);
    page->show();
    EXPECT_TRUE(spinUntil([&] { return page->stateView()->phase() != Phase::loading; }));
    return page;
  }
  // Shows the payments section and waits for its rows.
  static EmployeePaymentsSection* payments(EmployeeDetailsScreen& page) {
    // The section is fetched after the click, so callers get the section that the payments tab
    // shows.
    QTest::mouseClick(page.paymentsTab(), Qt::LeftButton);
    EmployeePaymentsSection* section = page.paymentsSection();
    // On failure this returns null, so every caller follows it with ASSERT_TRUE(section) before
    // using it.
    EXPECT_TRUE(section);
    // The guard keeps a null section from being dereferenced inside the wait.
    if (section) EXPECT_TRUE(spinUntil([&] { return section->stateView()->phase() != Phase::loading; }));
    return section;
  }
  // Moves the box one arrow key at a time, as a user would, so the box's own key handling emits
  // its signals. For example, from index 0 to a target at index 5 takes five Key_Down presses.
  static void choose(QComboBox* box, const QString& value) {
    box->setFocus();
    const int target = box->findData(value);
    // When the value is missing, findData gives -1 and this ASSERT returns early, so the loop
    // below never chases index -1.
    ASSERT_GE(target, 0) << value.toStdString();
    while (box->currentIndex() != target)
      QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  }
  // Ctrl+A followed by Delete clears whatever is in the field before typing. Passing an empty text
  // leaves the field empty, which is how the year test clears the year.
  static void retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    test::typeText(edit, text);
  }
  // The query of the last payments read the client sent.
  QUrlQuery lastPaymentsQuery(const QJsonObject& employee) const {
    // This is the same per-employee payments route that the section reads from.
    const QString route = u"/employees/"_s + RawValue(employee.value(u"id"_s)).text() + u"/payments"_s;
    QUrlQuery last;
    // Each match overwrites the previous one, so the latest GET wins. With no match the query
    // stays empty, queryItemValue returns an empty string, and spinUntil keeps polling.
    for (const test::RecordedRequest& r : proxy_.requests()) {
      // The recorded target holds only the path and query, so a scheme and host are put in front
      // to make it parse as an absolute URL before the query is read.
      if (r.method == "GET" && test::ForwardingProxy::routeOf(r) == route)
        last = QUrlQuery(QUrl::fromEncoded("http://x" + r.target).query());
    }
    return last;
  }
  // Buttons are compared by accessible name and kept in their on-screen order, so the expected
  // lists below also check that order.
  static QStringList actionNames(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (QPushButton* b : buttons) out.append(b->accessibleName());
    return out;
  }
};

TEST_F(EmployeeDetailsTest, HeaderBasicValuesAndButtonsByJob) {
  // The phone is sent as an empty string, and the basic values below expect it to show as "-".
  const QJsonObject employee = addEmployee({{u"name"_s, u"سامر الفني"_s}, {u"phone"_s, QString()}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openFile(employee);
  ASSERT_EQ(page->stateView()->phase(), Phase::content);
  EXPECT_EQ(page->header()->title(), u"سامر الفني"_s);
  EXPECT_EQ(page->header()->subtitle(), u"المعلومات الأساسية، سجل الأعمال، والرواتب والدفعات."_s);
  // The six basic lines are compared as one ordered list, so reordering them on the screen fails
  // this check.
  EXPECT_EQ(page->basicTexts(),
            (QStringList{u"الاختصاص: ميكانيك"_s, u"الهاتف: -"_s, u"تاريخ بدء العمل: -"_s,
                         u"الراتب الأساسي: غير محدد"_s, u"دورية الراتب: غير محددة"_s, u"ملاحظات: -"_s}));
  EXPECT_EQ(page->statusBadge()->status(), u"نشط"_s);
  EXPECT_EQ(page->toggleButton()->text(), u"إيقاف الموظف"_s);
  EXPECT_TRUE(page->editButton()->isVisibleTo(page.get()));
  EXPECT_TRUE(page->payButton()->isEnabled());
  // The work section is the one shown when the file opens, which is why the refresh below reloads
  // the orders route.
  EXPECT_EQ(page->section(), EmployeeDetailsScreen::Section::work);

  // "تحديث" reads the employee and the section shown again, together.
  const QString id = RawValue(employee.value(u"id"_s)).text();
  // Counts every GET to a route recorded so far, across the whole test.
  const auto reads = [&](const QString& route) {
    return std::count_if(proxy_.requests().begin(), proxy_.requests().end(),
                         [&](const test::RecordedRequest& r) {
                           return r.method == "GET" && test::ForwardingProxy::routeOf(r) == route;
                         });
  };
  // Both counts are taken before the click, so the checks below compare increases rather than
  // totals.
  const auto employeeReads = reads(u"/employees/"_s + id);
  const auto workReads = reads(u"/employees/"_s + id + u"/orders"_s);
  QTest::mouseClick(page->refreshButton()->button(), Qt::LeftButton);
  // The wait ends only once the refresh has stopped running and the employee has been read again,
  // so the orders count below is final.
  ASSERT_TRUE(spinUntil(
      [&] { return !page->refreshButton()->isRunning() && reads(u"/employees/"_s + id) > employeeReads; }));
  // Exactly one more orders read means the shown section is reloaded once alongside the employee,
  // not twice.
  EXPECT_EQ(reads(u"/employees/"_s + id + u"/orders"_s), workReads + 1);

  // The back button goes to the list.
  QTest::mouseClick(page->backButton(), Qt::LeftButton);
  // pages_.visited records each navigation, and the test waits until the first one arrives.
  ASSERT_TRUE(spinUntil([&] { return !pages_.visited.isEmpty(); }));
  EXPECT_EQ(pages_.visited.last(), u"/employees"_s);

  // Each case gives one job and the edit visibility and pay state that job should see. The
  // manager's view was already checked above.
  struct Case {
    QString job;
    bool edit;
    bool payEnabled;
  };
  // The accountant may pay but not edit, and the technician may do neither.
  for (const Case& c :
       {Case{JobAccess::accountant(), false, true}, Case{JobAccess::technician(), false, false}}) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    auto other = openFile(employee);
    EXPECT_EQ(other->editButton()->isVisibleTo(other.get()), c.edit);
    EXPECT_FALSE(other->toggleButton()->isVisibleTo(other.get())) << "the switch is the manager's";
    EXPECT_EQ(other->payButton()->isEnabled(), c.payEnabled);
  }
}

TEST_F(EmployeeDetailsTest, WorkSectionEmptyAndARowWithoutACode) {
  const QJsonObject employee = addEmployee({});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openFile(employee);
  EmployeeWorkSection* work = page->workSection();
  // The work section has its own state view, so it is awaited separately from the page.
  ASSERT_TRUE(spinUntil([&] { return work->stateView()->phase() != Phase::loading; }));
  // A new employee has no orders, so the section settles on the empty phase.
  ASSERT_EQ(work->stateView()->phase(), Phase::empty);
  EXPECT_EQ(work->stateView()->emptyView()->title(), u"لا توجد أعمال مطابقة"_s);

  // The service lists no orders until orders exist: the proxy answers the work list itself.
  const QString route = u"/employees/"_s + RawValue(employee.value(u"id"_s)).text() + u"/orders"_s;
  // Only the orders route is answered here. Returning nullopt lets every other request reach the
  // real service. The scripted row has an empty maintenance_code, which is the case under test.
  proxy_.setIntercept([&](const test::RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (test::ForwardingProxy::routeOf(r) != route) return std::nullopt;
    return test::ScriptedReply::json(200, R"({"success":true,"message":"","data":{"items":[
        {"id":41,"maintenance_code":"","customer_name":"","plate_number":"123456","receive_date":"2024-05-02",
         "maintenance_type":"","status":"قيد الصيانة"}],"total":1}})");
  });
  // Typing narrows the list 300 ms after the last key, from page 1.
  test::typeText(work->searchField(), u"123"_s);
  // The intercepted reply holds one item, so the section moves from empty to content.
  ASSERT_TRUE(spinUntil([&] { return work->stateView()->phase() == Phase::content; }));
  EXPECT_EQ(work->query().search, u"123"_s);
  ASSERT_EQ(work->orderButtons().size(), 1);
  // Because the code is empty, the button shows "#" followed by the row id, 41.
  EXPECT_EQ(work->orderButtons().first()->text(), u"#41"_s);
  QTest::mouseClick(work->orderButtons().first(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !pages_.visited.isEmpty(); }));
  // The click navigates by the row id, not by the empty code.
  EXPECT_EQ(pages_.visited.last(), u"/maintenance-orders/41"_s);
}

TEST_F(EmployeeDetailsTest, PaymentFiltersApplyOnlyWhenValid) {
  const QJsonObject employee = addEmployee({});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openFile(employee);
  EmployeePaymentsSection* section = payments(*page);
  ASSERT_TRUE(section);
  EXPECT_EQ(section->stateView()->emptyView()->title(), u"لا توجد دفعات مطابقة"_s);

  // A month with an empty year fills this year on the workshop's clock; nothing applies before the button.
  choose(section->monthField(), u"5"_s);
  EXPECT_EQ(section->yearField()->text(), QString::number(AppFormatters::syriaNow().date().year()));
  // Filling the year changes only the field; the applied filter stays the default until the apply
  // button is pressed.
  EXPECT_EQ(section->appliedFilter(), PayrollRules::PaymentFilter{});

  // With month 5 chosen and the year cleared, applying gives the "year required" message.
  retype(section->yearField(), QString());
  QTest::mouseClick(section->applyButton(), Qt::LeftButton);
  EXPECT_EQ(section->yearError()->text(), u"حدد السنة"_s);
  EXPECT_TRUE(section->yearError()->isVisibleTo(section));
  // A year of 1899 is refused with a different message than an empty year.
  retype(section->yearField(), u"1899"_s);
  QTest::mouseClick(section->applyButton(), Qt::LeftButton);
  EXPECT_EQ(section->yearError()->text(), u"سنة غير صالحة"_s);
  EXPECT_EQ(section->appliedFilter(), PayrollRules::PaymentFilter{});

  retype(section->yearField(), u"2024"_s);
  // A start date of the 10th and an end date of the 1st are typed so that the end comes before the
  // start.
  test::typeText(section->fromField()->edit(), u"2024-05-10"_s);
  test::typeText(section->toField()->edit(), u"2024-05-01"_s);
  QTest::mouseClick(section->applyButton(), Qt::LeftButton);
  // The range error is shown as a snack, not under a field, and the filter stays unchanged.
  EXPECT_TRUE(snacksOf(page.get()).contains(u"تاريخ النهاية قبل البداية"_s));
  EXPECT_EQ(section->appliedFilter(), PayrollRules::PaymentFilter{});

  // retype clears both date fields first, since they already hold text from the refused attempt.
  retype(section->fromField()->edit(), u"2024-05-01"_s);
  retype(section->toField()->edit(), u"2024-05-10"_s);
  choose(section->typeField(), u"advance"_s);
  QTest::mouseClick(section->applyButton(), Qt::LeftButton);
  // PaymentFilter is initialised here in the order: from, to, type, month, year.
  EXPECT_EQ(section->appliedFilter(),
            (PayrollRules::PaymentFilter{u"2024-05-01"_s, u"2024-05-10"_s, u"advance"_s, u"5"_s, u"2024"_s}));
  // The read is sent asynchronously, so the test waits for a request carrying the new "from" value
  // before checking the other parameters.
  ASSERT_TRUE(
      spinUntil([&] { return lastPaymentsQuery(employee).queryItemValue(u"from"_s) == u"2024-05-01"_s; }));
  const QUrlQuery sent = lastPaymentsQuery(employee);
  EXPECT_EQ(sent.queryItemValue(u"to"_s), u"2024-05-10"_s);
  EXPECT_EQ(sent.queryItemValue(u"payment_type"_s), u"advance"_s);
  EXPECT_EQ(sent.queryItemValue(u"month"_s), u"5"_s);
  EXPECT_EQ(sent.queryItemValue(u"year"_s), u"2024"_s);
  // Applying a filter restarts at page 1.
  EXPECT_EQ(sent.queryItemValue(u"page"_s), u"1"_s);
}

TEST_F(EmployeeDetailsTest, TotalsPerCurrencyAndRowActionsByJobAndStatus) {
  const QJsonObject employee = addEmployee({});
  const QJsonValue id = employee.value(u"id"_s);
  // Three payments are set up: 150000 syp as salary, 40 usd as a bonus, and 9000 as an advance
  // with no currency given, which is cancelled next.
  addPayment(id, {{u"amount"_s, u"150000"_s}, {u"currency"_s, u"syp"_s}, {u"payment_type"_s, u"salary"_s}});
  addPayment(id, {{u"amount"_s, u"40"_s}, {u"currency"_s, u"usd"_s}, {u"payment_type"_s, u"bonus"_s}});
  const QJsonObject cancelled = addPayment(id, {{u"amount"_s, u"9000"_s}, {u"payment_type"_s, u"advance"_s}});
  // The cancellation goes straight through the service client, with the payment's version and a
  // reason, before any screen is opened.
  ASSERT_TRUE(
      service_.client()
          .post("/employee-payments/" + RawValue(cancelled.value(u"id"_s)).text().toStdString() + "/cancel",
                {{u"version"_s, cancelled.value(u"version"_s)}, {u"reason"_s, u"سجلت خطأ"_s}}, token())
          .success());

  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openFile(employee);
  EmployeePaymentsSection* section = payments(*page);
  ASSERT_TRUE(section);
  ASSERT_EQ(section->stateView()->phase(), Phase::content);
  const QList<QStringList> totals = section->totalsTexts();
  // The syp group below still expects 150000, so the cancelled 9000 adds nothing to any total.
  ASSERT_EQ(totals.size(), 2) << "one group per currency, never one sum";
  QStringList headings;
  for (const QStringList& group : totals) headings.append(group.value(0));
  EXPECT_TRUE(headings.contains(u"الدفعات الفعالة حسب الفلاتر — ليرة سورية"_s));
  EXPECT_TRUE(headings.contains(u"الدفعات الفعالة حسب الفلاتر — دولار"_s));
  // Each group is told apart by the currency word at the end of its heading. Joining the lines
  // with '|' lets one contains() check search the whole group and print it on failure.
  for (const QStringList& group : totals) {
    const bool usd = group.value(0).endsWith(u"دولار"_s);
    const QString total = staffMoney(usd ? u"40"_s : u"150000"_s, usd ? u"usd"_s : u"syp"_s);
    EXPECT_TRUE(group.join(u'|').contains(total)) << group.join(u'|').toStdString();
  }

  const QList<Record> rows = section->rows();
  // The cancelled payment still appears as a row, even though it is left out of the totals.
  ASSERT_EQ(rows.size(), 3);
  for (int r = 0; r < rows.size(); ++r) {
    // A cancelled row offers only the audit trail; an active row offers audit, correction and
    // cancellation, in that order.
    const bool isCancelled = RawValue(rows[r].value(u"status"_s)).text() == u"cancelled"_s;
    EXPECT_EQ(actionNames(section->rowActions(r)),
              isCancelled ? QStringList{u"سجل التدقيق"_s}
                          : (QStringList{u"سجل التدقيق"_s, u"تصحيح الدفعة"_s, u"إلغاء الدفعة"_s}));
  }

  // The accountant sees all three payments, but every row offers the audit trail only.
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto seen = openFile(employee);
  EmployeePaymentsSection* other = payments(*seen);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->rows().size(), 3) << "the payments are shown to the accountant";
  for (int r = 0; r < 3; ++r) EXPECT_EQ(actionNames(other->rowActions(r)), QStringList{u"سجل التدقيق"_s});
}

TEST_F(EmployeeDetailsTest, AuditTrailLines) {
  const QJsonObject employee = addEmployee({});
  const QJsonObject payment = addPayment(employee.value(u"id"_s), {{u"amount"_s, u"100000"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openFile(employee);
  EmployeePaymentsSection* section = payments(*page);
  ASSERT_TRUE(section && section->rows().size() == 1);

  // QPointer becomes null if the dialog is deleted. The connection uses section as its context, so
  // it is dropped along with the section.
  QPointer<QDialog> shown;
  QObject::connect(section, &EmployeePaymentsSection::dialogOpened, section, [&](QDialog* d) { shown = d; });
  // Opening the audit directly skips finding the row button; the dialog is captured through the
  // dialogOpened signal.
  section->openAudit(section->rows().first());
  ASSERT_TRUE(shown);
  auto* audit = qobject_cast<PaymentAuditDialog*>(shown.data());
  ASSERT_TRUE(audit);
  EXPECT_EQ(audit->windowTitle(), u"تدقيق الدفعة #"_s + RawValue(payment.value(u"id"_s)).text());
  EXPECT_LE(audit->width(), PaymentAuditDialog::kWidth);
  // The audit cards arrive after a read, so the test waits until at least one is shown.
  ASSERT_TRUE(spinUntil([&] { return !audit->cardTexts().isEmpty(); }));
  const QList<QStringList> created = audit->cardTexts();
  ASSERT_EQ(created.size(), 1);
  EXPECT_TRUE(created[0].value(0).startsWith(u"تسجيل الدفعة — "_s)) << created[0].value(0).toStdString();
  EXPECT_TRUE(created[0].contains(u"المبلغ المسجل: "_s + staffMoney(u"100000"_s, u"syp"_s)));
  EXPECT_TRUE(created[0].contains(u"الحالة: مسجلة"_s));
  // A creation entry has no previous amount; only a correction adds that line.
  for (const QString& line : created[0]) EXPECT_FALSE(line.startsWith(u"المبلغ السابق"_s)) << "a creation";
  // The height is capped at a share of the window height. The +1 allows for the fraction dropped
  // when the product is converted to int.
  EXPECT_LE(audit->height(), int(page->window()->height() * PaymentAuditDialog::kMaxHeightShare) + 1);
  QTest::mouseClick(audit->closeButton(), Qt::LeftButton);
  // The wait accepts either outcome of closing: the dialog being deleted or only hidden.
  ASSERT_TRUE(spinUntil([&] { return !shown || !shown->isVisible(); }));

  // A correction adds an entry with the amount before it and the reason.
  QJsonObject correction{{u"amount"_s, u"90000"_s},
                         {u"currency"_s, u"syp"_s},
                         {u"payment_type"_s, u"salary"_s},
                         {u"period_type"_s, u"none"_s},
                         {u"period_start"_s, QJsonValue::Null},
                         {u"period_end"_s, QJsonValue::Null},
                         {u"payment_date"_s, u"2024-05-02"_s},
                         {u"payment_method"_s, u"نقداً"_s},
                         {u"notes"_s, QString()},
                         {u"version"_s, payment.value(u"version"_s)},
                         {u"reason"_s, u"المبلغ الصحيح أقل"_s}};
  // The correction is sent through the service with the payment's current version and a reason,
  // bypassing the editor.
  ASSERT_TRUE(service_.client()
                  .put("/employee-payments/" + RawValue(payment.value(u"id"_s)).text().toStdString(),
                       correction, token())
                  .success());
  // Reopening emits dialogOpened again, so shown now points to the new dialog.
  section->openAudit(section->rows().first());
  ASSERT_TRUE(shown);
  audit = qobject_cast<PaymentAuditDialog*>(shown.data());
  ASSERT_TRUE(spinUntil([&] { return audit->cardTexts().size() == 2; }));
  QStringList corrected;
  // The correction card is found by its heading, so the test does not depend on the order of the
  // cards.
  for (const QStringList& card : audit->cardTexts()) {
    if (card.value(0).startsWith(u"تصحيح الدفعة — "_s)) corrected = card;
  }
  EXPECT_TRUE(corrected.contains(u"المبلغ السابق: "_s + staffMoney(u"100000"_s, u"syp"_s)))
      << corrected.join(u'|').toStdString();
  EXPECT_TRUE(corrected.contains(u"المبلغ المسجل: "_s + staffMoney(u"90000"_s, u"syp"_s)));
  EXPECT_TRUE(corrected.contains(u"السبب: المبلغ الصحيح أقل"_s));
  // accept() closes the second dialog without clicking its close button.
  audit->accept();
}

TEST_F(EmployeeDetailsTest, CancelDialogChecksTheReasonStaysOpenOnARefusalAndReloads) {
  const QJsonObject employee = addEmployee({});
  const QJsonObject payment = addPayment(employee.value(u"id"_s), {{u"amount"_s, u"70000"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = openFile(employee);
  EmployeePaymentsSection* section = payments(*page);
  ASSERT_TRUE(section && section->rows().size() == 1);
  QPointer<QDialog> shown;
  QObject::connect(section, &EmployeePaymentsSection::dialogOpened, section, [&](QDialog* d) { shown = d; });
  // The cancel dialog is captured through dialogOpened, just as the audit dialog was.
  section->openCancel(section->rows().first());
  auto* dialog = qobject_cast<CancelEmployeePaymentDialog*>(shown.data());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), u"إلغاء تسجيل الدفعة"_s);
  // The warning text names the payment's own amount, formatted with staffMoney for syp.
  EXPECT_TRUE(
      test::visibleTexts(dialog).contains(u"سيُلغى أثر "_s + staffMoney(u"70000"_s, u"syp"_s) +
                                          u" في المصاريف والصندوق، وتبقى الدفعة وسجلات التدقيق محفوظة."_s));

  const QString route = u"/employee-payments/"_s + RawValue(payment.value(u"id"_s)).text() + u"/cancel"_s;
  // Once its surrounding spaces are trimmed, "خطأ" is three letters, below the five required, so
  // confirming sends nothing.
  test::typeText(dialog->reasonField(), u"  خطأ  "_s);
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->reasonError()->text(), u"اكتب خمسة أحرف على الأقل"_s);
  EXPECT_TRUE(proxy_.bodies("POST", route).isEmpty());

  // A refusal stays in the dialog, under the field, and the buttons come back.
  proxy_.setIntercept([&](const test::RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (test::ForwardingProxy::routeOf(r) != route) return std::nullopt;
    return test::ScriptedReply::json(409,
                                     R"({"success":false,"message":"تغيرت الدفعة، حدّث السجل","data":null})");
  });
  // selectAll makes the new typing replace the short reason.
  dialog->reasonField()->selectAll();
  test::typeText(dialog->reasonField(), u"  سجلت مرتين  "_s);
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  // While the request is running, the confirm button shows the running text and the back button is
  // disabled.
  EXPECT_EQ(dialog->confirmButton()->text(), u"جارٍ الإلغاء..."_s);
  EXPECT_FALSE(dialog->backButton()->isEnabled());
  // A reject during the request is ignored, so the dialog stays open.
  dialog->reject();
  EXPECT_TRUE(dialog->isVisible()) << "no closing while the request runs";
  ASSERT_TRUE(spinUntil([&] { return !dialog->isRunning(); }));
  // The server's message appears in the dialog's error label instead of closing the dialog.
  EXPECT_EQ(dialog->errorLabel()->text(), u"تغيرت الدفعة، حدّث السجل"_s);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->backButton()->isEnabled());
  EXPECT_EQ(dialog->confirmButton()->text(), u"تأكيد الإلغاء"_s);

  // Clearing the intercept lets the second confirmation reach the real service.
  proxy_.setIntercept({});
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  // A successful cancellation deletes the dialog, which nulls the QPointer.
  ASSERT_TRUE(spinUntil([&] { return !shown; }));
  const QList<QJsonObject> sent = proxy_.bodies("POST", route);
  // There are two POSTs: the refused one and this one. The too-short attempt sent none.
  ASSERT_EQ(sent.size(), 2);
  // The surrounding spaces typed earlier are trimmed before sending.
  EXPECT_EQ(sent.last().value(u"reason"_s), u"سجلت مرتين"_s);
  // The version is still the one from creation, because the refused attempt changed nothing on the
  // service.
  EXPECT_EQ(sent.last().value(u"version"_s), payment.value(u"version"_s));
  // The payroll was marked stale: the section reads again and shows the payment cancelled.
  ASSERT_TRUE(spinUntil([&] {
    return section->rows().size() == 1 &&
           RawValue(section->rows().first().value(u"status"_s)).text() == u"cancelled"_s;
  }));
  EXPECT_EQ(actionNames(section->rowActions(0)), QStringList{u"سجل التدقيق"_s});
}

TEST_F(EmployeeDetailsTest, CancelIsTheManagersOnly) {
  const QJsonObject employee = addEmployee({});
  const QJsonObject payment = addPayment(employee.value(u"id"_s), {});
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto host = std::make_unique<QWidget>();
  // The dialog is built directly, with the accountant signed in and an unshown host widget as
  // parent. Only the state of its confirm button is checked.
  CancelEmployeePaymentDialog dialog(&container(), payment, host.get());
  EXPECT_FALSE(dialog.confirmButton()->isEnabled());
}

TEST_F(EmployeeDetailsTest, NoClippedTextAtTheThreeSizes) {
  const QJsonObject employee = addEmployee({{u"name"_s, u"عبد الرحمن الميكانيكي"_s},
                                            {u"base_salary"_s, u"1500000"_s},
                                            {u"salary_frequency"_s, u"month"_s},
                                            {u"notes"_s, u"يعمل على المحركات وناقل الحركة"_s}});
  addPayment(employee.value(u"id"_s), {{u"period_type"_s, u"month"_s},
                                       {u"period_start"_s, u"2024-04-01"_s},
                                       {u"period_end"_s, u"2024-04-30"_s},
                                       {u"notes"_s, u"راتب نيسان"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  // The sizes run from 1280x720 down to 480x800, with each page opened fresh at that size.
  for (const QSize size : {QSize(1280, 720), QSize(900, 700), QSize(480, 800)}) {
    SCOPED_TRACE(size.width());
    auto page = openFile(employee, size);
    // The first check covers the header and the work section as they are when the file opens.
    auto issues = test::findTextFitIssues(page.get());
    EXPECT_TRUE(issues.isEmpty()) << test::describe(issues).toStdString();
    EmployeePaymentsSection* section = payments(*page);
    ASSERT_TRUE(section);
    // Fifty milliseconds of event processing let layout work queued by the newly shown rows run
    // before the second check.
    test::spinFor(std::chrono::milliseconds(50));
    issues = test::findTextFitIssues(page.get());
    EXPECT_TRUE(issues.isEmpty()) << test::describe(issues).toStdString();
  }
}

}  // namespace
}  // namespace kivo
