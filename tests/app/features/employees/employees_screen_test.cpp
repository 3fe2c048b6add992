// The employees screen and the employee editor against the real service: paging (50 and 51 rows), the
// search sent once after fast typing, the specialty that stays selectable, the salary texts of the table
// and the cards, the status switch (taken, and refused on stale data), the actions by job, and the
// editor's checks, bodies and failures.
#include "features/employees/ui/employees_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "core/components/async_state_view.h"
#include "core/components/refresh_button.h"
#include "core/components/stat_cards.h"
#include "core/components/state_views.h"
#include "entity_service_fixture.h"
#include "features/employees/ui/employee_editor.h"
#include "features/employees/ui/staff_kit.h"
#include "text_fit_check.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

// Sends the press, then the release, straight to the widget; sendEvent delivers both at once,
// without the event loop.
void press(QWidget* widget, Qt::Key key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &up);
}

// Focuses `edit`, types `text` as key presses and leaves the field as Tab would.
void typeInto(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  // Select all, then Backspace, clears any earlier text the way a user would, so the edit sees a
  // real change.
  edit->selectAll();
  press(edit, Qt::Key_Backspace);
  test::typeText(edit, text);
  // The focus-out is sent without moving focus; it runs the field's leaving checks, such as the
  // date error read right after it in the editor test.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
}

QString labelText(QWidget* cell) {
  // A cell that is not a label, or a null cell, gives an empty string rather than failing.
  auto* label = qobject_cast<QLabel*>(cell);
  return label ? label->text() : QString();
}

// Seeds employees straight through the service as manager and reads them back from the service and
// its log, so the checks do not depend on the screen.
class EmployeesScreenTest : public test::ScreenServiceTest {
 protected:
  // Only the width is chosen and the height stays 720; no wait follows, so tests poll for rows
  // themselves.
  std::unique_ptr<EmployeesScreen> open(int width = 1280) {
    auto page = std::make_unique<EmployeesScreen>(pages_.context(u"/employees"_s));
    page->resize(width, 720);
    page->show();
    return page;
  }
  QJsonObject addEmployee(QJsonObject body) {
    // Status and currency are filled in only when the body leaves them out, so a test can still
    // seed other values.
    if (!body.contains(u"status"_s)) body.insert(u"status"_s, u"active"_s);
    if (!body.contains(u"salary_currency"_s)) body.insert(u"salary_currency"_s, u"syp"_s);
    const auto reply = service_.client().post("/employees", body, managerToken());
    EXPECT_TRUE(reply.success()) << reply.message().toStdString();
    // A refused add fails the test but still returns the reply's data.
    return reply.data();
  }
  QJsonObject employee(qint64 id) {
    // The reply's data holds the record under "employee", which is where callers read it.
    return service_.client().get("/employees/" + std::to_string(id), managerToken()).data();
  }
  // GET /employees requests in the service's log.
  int listReads() {
    int n = 0;
    // The trailing space keeps reads of one employee, "GET /employees/<id>", out of the count.
    for (const QString& line : service_.process().log().split(u'\n'))
      n += line.contains(u"GET /employees "_s);
    return n;
  }
  static bool loaded(const EmployeesScreen& page) {
    // Both the phase and the refresh button are checked, because a refresh can run over rows
    // already shown.
    return page.listView()->phase() != AsyncStateView::Phase::loading && !page.refreshButton()->isRunning() &&
           page.refreshButton()->isEnabled();
  }
  static QStringList names(const EmployeesScreen& page) {
    QStringList out;
    for (const StaffRecord& r : page.rows()) out.append(r.value(u"name"_s).toString());
    return out;
  }
};

// With 25 rows to a page, 50 rows fill exactly two pages, so next is disabled on page 2; the 51st
// row, after a refresh, enables it.
TEST_F(EmployeesScreenTest, FiftyRowsMakeTwoFullPagesAndTheFiftyFirstAThird) {
  // Names are zero-padded, so their order by name follows their numbers and page 2 starts at موظف
  // 25.
  for (int i = 0; i < 50; ++i) addEmployee({{u"name"_s, u"موظف %1"_s.arg(i, 2, 10, QChar(u'0'))}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 25; }));
  EXPECT_EQ(page->table()->rowCount(), 25);
  EXPECT_FALSE(page->pager()->previousButton()->isEnabled());
  ASSERT_TRUE(page->pager()->nextButton()->isEnabled());
  EXPECT_EQ(page->pager()->summary()->text(), u"50 سجل · صفحة 1"_s);

  page->pager()->nextButton()->click();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 25 && names(*page).first() == u"موظف 25"_s; }));
  EXPECT_EQ(page->query().page, 2);
  EXPECT_TRUE(page->pager()->previousButton()->isEnabled());
  EXPECT_FALSE(page->pager()->nextButton()->isEnabled()) << "2 × 25 rows cover all 50";

  addEmployee({{u"name"_s, u"موظف 50"_s}});
  // The refresh keeps page 2, as the summary shows.
  page->refreshButton()->trigger();
  ASSERT_TRUE(spinUntil([&] { return page->pager()->summary()->text() == u"51 سجل · صفحة 2"_s; }));
  EXPECT_TRUE(page->pager()->nextButton()->isEnabled());
  // The stats count every employee, not the page.
  ASSERT_EQ(page->stats()->cards().size(), 4);
  EXPECT_EQ(page->stats()->cards().at(0)->title(), u"إجمالي الموظفين"_s);
  // Card 0 shows all 51 although a page shows at most 25 rows.
  EXPECT_EQ(page->stats()->cards().at(0)->value(), u"51"_s);
  EXPECT_EQ(page->stats()->cards().at(1)->value(), u"51"_s);
  EXPECT_EQ(page->stats()->cards().at(3)->value(), u"0"_s);
}

TEST_F(EmployeesScreenTest, FastTypingSendsOneSearchForPageOneAfterThePause) {
  // With 31 employees, page 2 holds 31 − 25 = 6 rows.
  for (int i = 0; i < 30; ++i) addEmployee({{u"name"_s, u"عامل %1"_s.arg(i, 2, 10, QChar(u'0'))}});
  addEmployee({{u"name"_s, u"سامر الحلبي"_s}, {u"phone"_s, u"0933111222"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 25; }));
  page->pager()->nextButton()->click();
  ASSERT_TRUE(
      spinUntil([&] { return page->query().page == 2 && loaded(*page) && page->rows().size() == 6; }));
  // Baseline for counting the searches sent from here on.
  const int before = listReads();

  page->searchField()->setFocus();
  test::typeText(page->searchField(), u"سامر"_s);
  // 120 ms after typing, nothing has gone out and the query is unchanged; the request waits for
  // typing to stop.
  test::spinFor(std::chrono::milliseconds(120));
  EXPECT_EQ(listReads(), before) << "nothing is sent while typing";
  EXPECT_EQ(page->query().search, QString());
  ASSERT_TRUE(spinUntil([&] { return names(*page) == QStringList{u"سامر الحلبي"_s}; }));
  // A new search returns to page 1 even though page 2 was open.
  EXPECT_EQ(page->query().page, 1);
  EXPECT_EQ(page->query().search, u"سامر"_s);
  // A further 400 ms shows that no late second request followed.
  test::spinFor(std::chrono::milliseconds(400));
  EXPECT_EQ(listReads(), before + 1) << "one request for the whole word";

  // The phone is searched too.
  test::typeText(page->searchField(), QString());
  // typeInto clears the field, types and ends the edit; this phone prefix matches only the
  // employee seeded with it.
  typeInto(page->searchField(), u"0933111"_s);
  ASSERT_TRUE(spinUntil([&] { return page->query().search == u"0933111"_s && loaded(*page); }));
  EXPECT_EQ(names(*page), QStringList{u"سامر الحلبي"_s});
}

TEST_F(EmployeesScreenTest, AChosenSpecialtyStaysSelectableWhenTheSearchFindsNoneOfIt) {
  addEmployee({{u"name"_s, u"أحمد"_s}, {u"specialty"_s, u"ميكانيك"_s}});
  addEmployee({{u"name"_s, u"بشير"_s}, {u"specialty"_s, u"كهرباء سيارات"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 2; }));
  QComboBox* specialty = page->specialtyFilter();
  // Three items: the "all" entry at index 0, then the two specialties in use.
  ASSERT_EQ(specialty->count(), 3);
  EXPECT_EQ(specialty->itemText(0), u"كل الاختصاصات"_s);

  // Down on the closed list picks the next specialty, as the keyboard does.
  specialty->setFocus();
  // On a closed combo, Down moves to the next item, so index 1 becomes current and its data is the
  // chosen specialty.
  press(specialty, Qt::Key_Down);
  const QString chosen = specialty->currentData().toString();
  ASSERT_FALSE(chosen.isEmpty());
  ASSERT_TRUE(spinUntil([&] { return page->query().specialty == chosen && loaded(*page); }));
  // Only one seeded employee has that specialty.
  EXPECT_EQ(page->rows().size(), 1);

  // A search that matches nobody, together with the chosen specialty, leaves the list empty.
  typeInto(page->searchField(), u"لا أحد بهذا الاسم"_s);
  ASSERT_TRUE(spinUntil([&] { return !page->query().search.isEmpty() && loaded(*page); }));
  EXPECT_TRUE(page->rows().isEmpty());
  EXPECT_EQ(page->listView()->phase(), AsyncStateView::Phase::empty);
  EXPECT_EQ(page->listView()->emptyView()->title(), u"لا يوجد موظفون مطابقون"_s);
  EXPECT_EQ(page->listView()->emptyView()->message(), u"أضف فريق الورشة أو عدّل معايير البحث والتصفية."_s);
  ASSERT_NE(page->listView()->emptyView()->action(), nullptr) << "a manager may add from the empty view";
  // Even with no row carrying it, the chosen specialty keeps its entry and stays current.
  ASSERT_GE(specialty->findData(chosen), 1) << "the chosen specialty is still offered";
  EXPECT_EQ(specialty->currentData().toString(), chosen);
  // A change of filter or search resets to page 1.
  EXPECT_EQ(page->query().page, 1);
}

TEST_F(EmployeesScreenTest, SalaryTextsOfTheTableAndTheCards) {
  addEmployee({{u"name"_s, u"بلا راتب"_s}});
  addEmployee({{u"name"_s, u"براتب"_s},
               {u"base_salary"_s, u"1500"_s},
               {u"salary_currency"_s, u"usd"_s},
               {u"specialty"_s, u"تكييف سيارات"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 2; }));
  ASSERT_TRUE(page->showsTable());
  // Rows come sorted by name: "براتب" before "بلا راتب".
  EXPECT_EQ(labelText(page->table()->cell(0, 4)), u"\u200F1,500.00\u00A0$"_s);
  EXPECT_EQ(labelText(page->table()->cell(1, 4)), u"غير محدد"_s);
  EXPECT_EQ(labelText(page->table()->cell(1, 1)), u"-"_s) << "an empty phone shows a dash";
  EXPECT_EQ(labelText(page->table()->cell(1, 5)), u"0"_s);

  // At 480 wide the cards replace the table on a later layout pass, hence the wait.
  page->resize(480, 800);
  ASSERT_TRUE(spinUntil([&] { return !page->showsTable(); }));
  const QList<QLabel*> salaries = page->cards()->findChildren<QLabel*>(u"employee-card-salary"_s);
  // Cards follow the row order, so index 1 is the employee without a salary.
  ASSERT_EQ(salaries.size(), 2);
  EXPECT_EQ(salaries.at(1)->text(), u"الراتب غير محدد"_s);
  EXPECT_TRUE(spinUntil([&] {
    const QStringList texts = test::visibleTexts(page->cards());
    return texts.contains(u"اختصاص غير محدد"_s) && texts.contains(u"0 طلب صيانة"_s);
  }));
  // In card mode the table is hidden, not removed.
  EXPECT_FALSE(page->table()->isVisibleTo(page.get()));

  // Tapping the card's head opens the employee.
  QWidget* head = page->cards()->findChildren<QWidget*>(u"employee-card-head"_s).value(0);
  ASSERT_NE(head, nullptr);
  // Only a release is sent; that alone opens the employee, whose route pages_ records.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), head->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(head, &release);
  ASSERT_TRUE(spinUntil([&] { return !pages_.visited.isEmpty(); }));
  // The route ends with the id of row 0, which is the first card.
  EXPECT_EQ(pages_.visited.last(),
            u"/employees/"_s + QString::number(page->rows().at(0).value(u"id"_s).toInteger()));
}

TEST_F(EmployeesScreenTest, StatusSwitchTakenOrRefusedOnStaleData) {
  // The id is kept to change and read the record through the service behind the screen.
  const qint64 id = addEmployee({{u"name"_s, u"خالد"_s}}).value(u"id"_s).toInteger();
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 1; }));
  QList<QToolButton*> actions = page->rowActions(0);
  // A manager gets three row actions; index 2 is the status switch, and its tooltip follows the
  // current status.
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions.at(2)->toolTip(), u"إيقاف"_s);

  // Changed behind the screen's back: the row's version is stale now.
  const QJsonObject current = employee(id).value(u"employee"_s).toObject();
  // A PUT with the current version raises the stored version, so the row the screen holds now
  // carries an old one.
  const auto bump = service_.client().put("/employees/" + std::to_string(id),
                                          {{u"notes"_s, u"x"_s}, {u"version"_s, current.value(u"version"_s)}},
                                          managerToken());
  ASSERT_TRUE(bump.success());
  const int before = listReads();
  // seen collects the dialog's texts so its title and message can be checked.
  auto seen = std::make_shared<QStringList>();
  test::answerNextDialog(u"تأكيد"_s, seen);
  actions.at(2)->click();
  // The screen stays busy from the click until the service answers.
  EXPECT_TRUE(page->isBusy());
  ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }));
  EXPECT_TRUE(seen->contains(u"إيقاف الموظف"_s));
  EXPECT_TRUE(seen->contains(u"ستبقى أعماله ودفعاته محفوظة، ولن يظهر ضمن خيارات الإسناد الجديد."_s));
  // The same stale change is sent directly to get the service's refusal text, which the screen's
  // snack must show word for word.
  const auto stale = service_.client().put(
      "/employees/" + std::to_string(id),
      {{u"status"_s, u"inactive"_s}, {u"version"_s, current.value(u"version"_s)}}, managerToken());
  ASSERT_FALSE(stale.success());
  ASSERT_TRUE(spinUntil([&] { return snacksOf(page.get()).contains(stale.message()); }));
  // The extra 100 ms gives a late list read time to show up before the count is checked.
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_EQ(listReads(), before) << "a refused switch marks nothing stale";
  EXPECT_EQ(employee(id).value(u"employee"_s).toObject().value(u"status"_s), QJsonValue(u"active"_s));

  // Read again, the switch goes through.
  page->refreshButton()->trigger();
  // The refresh picks up the new version; exactly one more list read is expected.
  ASSERT_TRUE(spinUntil([&] { return loaded(*page) && listReads() == before + 1; }));
  test::answerNextDialog(u"تأكيد"_s);
  page->rowActions(0).at(2)->click();
  // After the success snack the list is read again, and the row's status and the switch's tooltip
  // both change.
  ASSERT_TRUE(spinUntil([&] { return snacksOf(page.get()).contains(u"تم تحديث حالة الموظف"_s); }));
  ASSERT_TRUE(spinUntil([&] {
    return loaded(*page) && page->rows().size() == 1 &&
           page->rows().at(0).value(u"status"_s) == QJsonValue(u"inactive"_s);
  }));
  EXPECT_EQ(page->rowActions(0).at(2)->toolTip(), u"إعادة تفعيل"_s);

  // Going back asks with the other texts; "رجوع" changes nothing.
  auto again = std::make_shared<QStringList>();
  // Answering رجوع declines, so no request and no list read follow.
  test::answerNextDialog(u"رجوع"_s, again);
  const int reads = listReads();
  page->rowActions(0).at(2)->click();
  ASSERT_TRUE(spinUntil([&] { return !page->isBusy(); }));
  EXPECT_TRUE(again->contains(u"إعادة تفعيل الموظف"_s));
  EXPECT_TRUE(again->contains(u"سيظهر الموظف مجدداً ضمن خيارات الإسناد."_s));
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_EQ(listReads(), reads);
}

TEST_F(EmployeesScreenTest, AnAccountantSeesTheListWithoutTheManagersActions) {
  addEmployee({{u"name"_s, u"فادي"_s}});
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 1; }));
  // The add button exists but is hidden for an accountant.
  EXPECT_FALSE(page->addButton()->isVisibleTo(page.get()));
  const QList<QToolButton*> actions = page->rowActions(0);
  // Only the view action remains, and it navigates to the employee's route.
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions.at(0)->toolTip(), u"عرض الملف"_s);
  actions.at(0)->click();
  ASSERT_TRUE(spinUntil([&] { return !pages_.visited.isEmpty(); }));
  EXPECT_TRUE(pages_.visited.last().startsWith(u"/employees/"_s));
}

TEST_F(EmployeesScreenTest, EditorChecksSendsBlankOptionalsAndShowsRefusals) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto page = open();
  ASSERT_TRUE(spinUntil([&] { return loaded(*page); }));
  // With no employees, the list ends in the empty phase.
  EXPECT_EQ(page->listView()->phase(), AsyncStateView::Phase::empty);
  page->addButton()->click();
  EmployeeEditor* editor = nullptr;
  // The editor is a child of the page, so it is found by its type.
  ASSERT_TRUE(
      spinUntil([&] { return (editor = page->findChild<EmployeeEditor*>()) && editor->isVisible(); }));
  EXPECT_EQ(editor->windowTitle(), u"إضافة موظف"_s);
  EXPECT_EQ(editor->statusField()->currentText(), u"نشط"_s);
  EXPECT_EQ(editor->frequencyField()->currentText(), u"غير محددة"_s);
  EXPECT_EQ(editor->currencyField()->currentData().toString(), u"syp"_s);

  // Nothing typed: the name is required and nothing is sent.
  const int before = listReads();
  // Without a name the save stops in the editor with the required message, and nothing is sent.
  editor->saveButton()->click();
  EXPECT_EQ(editor->shownError(u"name"_s), u"هذا الحقل مطلوب"_s);
  EXPECT_TRUE(editor->isVisible());

  // The spaces around the name are trimmed by the time it is stored, as checked below.
  typeInto(editor->nameField(), u"  سليم  "_s);
  EXPECT_EQ(editor->shownError(u"name"_s), std::nullopt);
  // The minus sign is dropped as it is typed; the field is cleared afterwards, so the salary is
  // blank at save.
  typeInto(editor->salaryField(), u"-5"_s);
  EXPECT_EQ(editor->salaryField()->text(), u"5"_s) << "the amount field takes no minus sign";
  typeInto(editor->salaryField(), QString());
  // 2023 is not a leap year, so 29 February fails the date check; in 2024 it passes below.
  typeInto(editor->startField()->edit(), u"2023-02-29"_s);
  EXPECT_EQ(editor->startField()->shownError(), u"تاريخ غير صالح، استخدم YYYY-MM-DD"_s);
  editor->saveButton()->click();
  EXPECT_TRUE(editor->isVisible()) << "an impossible date stops the save";
  typeInto(editor->startField()->edit(), u"2024-02-29"_s);
  EXPECT_EQ(editor->startField()->shownError(), std::nullopt);

  // A suggested specialty replaces the text.
  typeInto(editor->specialtyField(), u"شيء"_s);
  // A typed specialty offers eight suggestions; triggering one replaces the typed text.
  const QList<QAction*> suggestions = editor->suggestionsMenu()->actions();
  ASSERT_EQ(suggestions.size(), 8);
  suggestions.at(1)->trigger();
  EXPECT_EQ(editor->specialtyField()->text(), u"كهرباء سيارات"_s);

  // The QPointer guards against the editor being deleted once it closes; the wait accepts either a
  // deleted or a hidden editor.
  QPointer<EmployeeEditor> watched(editor);
  editor->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return !watched || !watched->isVisible(); }));
  ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 1; })) << "the list is read again after a save";
  EXPECT_GT(listReads(), before);
  const qint64 id = page->rows().at(0).value(u"id"_s).toInteger();
  const QJsonObject saved = employee(id).value(u"employee"_s).toObject();
  EXPECT_EQ(saved.value(u"name"_s), QJsonValue(u"سليم"_s));
  EXPECT_TRUE(saved.value(u"phone"_s).toString().isEmpty());
  EXPECT_TRUE(saved.value(u"base_salary"_s).isNull()) << "a blank salary is sent as null";
  EXPECT_EQ(saved.value(u"start_date"_s), QJsonValue(u"2024-02-29"_s));
  EXPECT_EQ(saved.value(u"specialty"_s), QJsonValue(u"كهرباء سيارات"_s));

  // Editing a stale row: the service's refusal shows in the editor, which stays open with its values.
  const auto bump = service_.client().put("/employees/" + std::to_string(id),
                                          {{u"notes"_s, u"y"_s}, {u"version"_s, saved.value(u"version"_s)}},
                                          managerToken());
  ASSERT_TRUE(bump.success());
  // The bump above made this row stale. Action 1 opens a new editor on the row, found by type and
  // in editing mode.
  page->rowActions(0).at(1)->click();
  ASSERT_TRUE(spinUntil([&] {
    editor = page->findChild<EmployeeEditor*>();
    return editor && editor->isVisible() && editor->isEditing();
  }));
  EXPECT_EQ(editor->windowTitle(), u"تعديل الموظف"_s);
  EXPECT_EQ(editor->nameField()->text(), u"سليم"_s);
  EXPECT_EQ(editor->startField()->text(), u"2024-02-29"_s);
  // The save below is refused for the stale version whatever the amount; the amount is in
  // Arabic-Indic digits.
  typeInto(editor->salaryField(), u"٢٥٠٠"_s);
  editor->saveButton()->click();
  // The refusal shows in the editor's error label, and the editor stays open and usable.
  ASSERT_TRUE(spinUntil([&] { return !editor->errorLabel()->isHidden(); }));
  EXPECT_FALSE(editor->errorLabel()->text().isEmpty());
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(editor->saveButton()->isEnabled()) << "the saving state ends after a failure";
  editor->cancelButton()->click();
  ASSERT_TRUE(spinUntil([&] { return !editor->isVisible(); }));
  // After the refused save and the cancel, the stored salary is still null.
  EXPECT_EQ(employee(id).value(u"employee"_s).toObject().value(u"base_salary"_s).isNull(), true);
}

TEST_F(EmployeesScreenTest, OnlyAManagerMaySaveInTheEditor) {
  ASSERT_TRUE(signIn(JobAccess::accountant()));
  auto page = open();
  // Built directly with no record and parented to the page, so it is destroyed with the page.
  auto* editor = new EmployeeEditor(&container(), std::nullopt, page.get());
  editor->show();
  typeInto(editor->nameField(), u"اسم"_s);
  // For an accountant, save stays disabled even with a name typed, while cancel stays usable.
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  EXPECT_TRUE(editor->cancelButton()->isEnabled());
}

// No text is cut or runs into another, on the list (table and cards) and in the editor, at each size.
TEST_F(EmployeesScreenTest, TextsFitAtEverySize) {
  // A long name, phone, specialty and salary, with other statuses and currencies, are the hardest
  // texts to fit.
  addEmployee({{u"name"_s, u"عبد الرحمن محمد الخطيب"_s},
               {u"phone"_s, u"+963 944 123 456"_s},
               {u"specialty"_s,
                u"إلكترونيات وبرمجة وحدات التحكم في السيارات الهجينة والكهربائية مع معايرة "
                u"الحساسات وأنظمة المساعدة على القيادة"_s},
               {u"base_salary"_s, u"12500000"_s},
               {u"salary_frequency"_s, u"month"_s},
               {u"status"_s, u"probation"_s}});
  addEmployee({{u"name"_s, u"ليلى"_s},
               {u"status"_s, u"inactive"_s},
               {u"salary_currency"_s, u"usd"_s},
               {u"base_salary"_s, u"950.5"_s}});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  for (const QSize size : {QSize(1280, 720), QSize(900, 700), QSize(480, 800)}) {
    SCOPED_TRACE(size.width());
    // open sets the width, and the resize then sets the height for this size.
    auto page = open(size.width());
    page->resize(size);
    ASSERT_TRUE(spinUntil([&] { return page->rows().size() == 2; }));
    // A short pause lets the layout settle before the texts are measured.
    test::spinFor(std::chrono::milliseconds(60));
    auto issues = test::findTextFitIssues(page.get());
    EXPECT_TRUE(issues.isEmpty()) << test::describe(issues).toStdString();

    for (const bool editing : {false, true}) {
      std::optional<StaffRecord> record;
      // Both the add editor (no record) and the edit editor (row 0) are checked at each size.
      if (editing) record = page->rows().at(0);
      page->openEditor(record);
      EmployeeEditor* editor = nullptr;
      ASSERT_TRUE(
          spinUntil([&] { return (editor = page->findChild<EmployeeEditor*>()) && editor->isVisible(); }));
      test::spinFor(std::chrono::milliseconds(60));
      issues = test::findTextFitIssues(editor);
      EXPECT_TRUE(issues.isEmpty()) << editing << "\n" << test::describe(issues).toStdString();
      QPointer<EmployeeEditor> watched(editor);
      editor->cancelButton()->click();
      // Cancel deletes the editor; waiting on the QPointer means findChild finds the next editor,
      // not this one.
      ASSERT_TRUE(spinUntil([&] { return !watched; }));
    }
  }
}

}  // namespace
}  // namespace kivo
