// The order screens and the technicians against the real service, driven by key presses: the list by job,
// the new-order form (car choices, default date, the technicians and what is saved), the technician
// selector and its choice dialog, and the order card that changes the assignment.
#include "features/orders/ui/orders_screens.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "core/components/page_header.h"
#include "core/components/refresh_button.h"
#include "entity_service_fixture.h"
#include "features/orders/ui/order_employees.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using OrderRules::EmployeeIds;
using test::spinUntil;

// The press and its release go straight to the widget through QApplication::sendEvent,
// synchronously and without the focus chain. A button acts on the Space release, so both events
// are needed.
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &up);
}

// Focus on `widget`, then Space, as a keyboard user ticks a box or presses a button.
void pressSpace(QWidget* widget) {
  widget->setFocus();
  press(widget, Qt::Key_Space);
}

// Ctrl+A then Backspace empties the field through its own key handling, so its change signals fire
// as they would for a user.
void clearText(QWidget* edit) {
  edit->setFocus();
  press(edit, Qt::Key_A, Qt::ControlModifier);
  press(edit, Qt::Key_Backspace);
}

// Runs against the real service. SetUp keeps a manager token, which the helpers below use to
// arrange and read data directly, apart from the job the screen under test signs in as.
class OrdersScreensTest : public test::ScreenServiceTest {
 protected:
  void SetUp() override {
    ScreenServiceTest::SetUp();
    // When the base setup skipped the test or failed fatally, no token is requested.
    if (IsSkipped() || HasFatalFailure()) return;
    manager_ = managerToken();
  }

  // Posts as the manager. A failed reply is recorded as a test failure naming the route, and
  // whatever data came back is still returned to the caller.
  QJsonObject post(const std::string& route, const QJsonObject& body) {
    const auto reply = service_.client().post(route, body, manager_);
    EXPECT_TRUE(reply.success()) << route << ": " << reply.message().toStdString();
    return reply.data();
  }
  // Creates an active employee paid in syp; the specialty key is sent only when one is given.
  qint64 addEmployee(const QString& name, const QString& specialty = {}) {
    QJsonObject body{{u"name"_s, name}, {u"status"_s, u"active"_s}, {u"salary_currency"_s, u"syp"_s}};
    if (!specialty.isEmpty()) body.insert(u"specialty"_s, specialty);
    return post("/employees", body).value(u"id"_s).toInteger();
  }
  // The employee is read first so that its current version goes with the change. The ASSERT here
  // ends only this helper, not the calling test.
  void stopEmployee(qint64 id) {
    const std::string route = "/employees/" + std::to_string(id);
    const QJsonObject current = service_.client().get(route, manager_).data().value(u"employee"_s).toObject();
    const auto reply = service_.client().put(
        route, {{u"status"_s, u"inactive"_s}, {u"version"_s, current.value(u"version"_s)}}, manager_);
    ASSERT_TRUE(reply.success()) << reply.message().toStdString();
  }
  // Creates an order for the car as the manager, with the given employee ids, which default to an
  // empty array.
  qint64 addOrder(qint64 carId, const QString& problem, const QJsonArray& employees = {}) {
    return post("/maintenance-orders",
                {{u"car_id"_s, carId}, {u"problem_description"_s, problem}, {u"employee_ids"_s, employees}})
        .value(u"id"_s)
        .toInteger();
  }
  // Reads the order as the manager, so checks see the service's state whatever job the screen
  // uses.
  QJsonObject order(qint64 id) {
    return service_.client().get("/maintenance-orders/" + std::to_string(id), manager_).data();
  }
  // Sorted, so comparisons do not depend on the order in which the service lists employees.
  static QList<qint64> employeeIdsOf(const QJsonObject& order) {
    QList<qint64> ids = OrderRules::orderEmployeeIds(order);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  template <typename Widget>
  std::unique_ptr<Widget> shown(std::unique_ptr<Widget> widget, int width = 1280) {
    widget->resize(width, 720);
    widget->show();
    return widget;
  }
  // The dialog a widget announced, once it is on screen.
  template <typename Dialog>
  Dialog* openedDialog(QPointer<QDialog>& slot) {
    // Spins the event loop until a dialog was announced into the slot and is visible. Returns null
    // if spinUntil gives up or if the dialog is not of the asked type.
    if (!spinUntil([&] { return slot != nullptr && slot->isVisible(); })) return nullptr;
    return qobject_cast<Dialog*>(slot.data());
  }

  // The manager token from SetUp, used by every helper above.
  QString manager_;
};

// ---- the list

TEST_F(OrdersScreensTest, ListColumnsActionsAndSearchByJob) {
  // One car with two orders; only the first is found by the search below.
  const auto car = service_.createCustomer(workshop_, workshop_.id, u"445566"_s, u"0944000111"_s);
  const qint64 id = addOrder(car.carId, u"صوت طقطقة في المقود"_s);
  addOrder(car.carId, u"تبديل زيت دوري"_s);

  struct Case {
    QString job;
    bool mayChange;
  };
  const Case cases[] = {
      {JobAccess::manager(), true},
      {JobAccess::technician(), true},
      {JobAccess::employee(), true},
      {JobAccess::accountant(), false},
  };
  // Each job signs in and opens its own list. Visited pages are cleared so the final navigation
  // check sees only this job.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    pages_.visited.clear();
    auto list = shown(std::make_unique<MaintenanceOrdersScreen>(pages_.context(u"/maintenance-orders"_s)));
    // The list loads asynchronously, so checks start only once it shows records.
    ASSERT_TRUE(spinUntil([&] { return list->shown() == EntityListPage::Shown::list; }));
    QStringList keys;
    for (const TableColumnSpec& col : list->visibleColumns()) keys.append(col.key + u':' + col.label);
    EXPECT_EQ(keys,
              (QStringList{u"id:#"_s, u"maintenance_code:كود الصيانة"_s, u"customer_name:العميل"_s,
                           u"plate_number:السيارة"_s, u"status:الحالة"_s, u"receive_date:تاريخ الاستلام"_s}));
    // The fifth column, the status, is marked as a status column.
    EXPECT_TRUE(list->visibleColumns().at(4).isStatus);
    // The button must exist and be visible for jobs that change orders; for the accountant, its
    // absence or its being hidden both pass.
    EXPECT_EQ(list->addButton() != nullptr && list->addButton()->isVisibleTo(list.get()), c.mayChange);
    ASSERT_EQ(list->shownRecords().size(), 2);
    // Details always; delete only for jobs that change orders; never an edit.
    const QList<RowAction> actions = list->actionButtons(list->shownRecords().first());
    // Two row actions, details and delete, for jobs that change orders; only details otherwise.
    ASSERT_EQ(actions.size(), c.mayChange ? 2 : 1);

    // The search looks in the problem description too.
    list->searchField()->setFocus();
    test::typeText(list->searchField(), u"طقطقة"_s);
    // Checked right after typing with no wait, so the filter applies at once.
    ASSERT_EQ(list->shownRecords().size(), 1);
    const Record row = list->shownRecords().first();
    EXPECT_EQ(RawValue(row.value(u"id"_s)).text(), QString::number(id));
    // A new order shows the first status of the list and today's date in the workshop's zone,
    // formatted as the list formats dates.
    EXPECT_EQ(ListRules::cellText(list->visibleColumns().at(4), row), u"قيد الانتظار"_s);
    EXPECT_EQ(ListRules::cellText(list->visibleColumns().at(5), row),
              AppFormatters::date(AppFormatters::syriaToday()));
    // The first action on the first row is details, which navigates to the order's own path.
    ASSERT_TRUE(list->pressRowAction(0, 0));
    ASSERT_TRUE(spinUntil([&] { return !pages_.visited.isEmpty(); }));
    EXPECT_EQ(pages_.visited.last(), u"/maintenance-orders/"_s + QString::number(id));
  }
}

// ---- the technician selector and its choice dialog

TEST_F(OrdersScreensTest, SelectorAndChoiceDialog) {
  // Three employees: one with a specialty, one without, and one stopped after creation.
  const qint64 sami = addEmployee(u"سامي"_s, u"كهرباء"_s);
  const qint64 hani = addEmployee(u"هاني"_s);
  const qint64 rami = addEmployee(u"رامي"_s, u"ميكانيك"_s);
  stopEmployee(rami);
  ASSERT_TRUE(signIn(JobAccess::technician()));

  // The dialogOpened handler keeps the dialog, changed records each emitted id list, and ready
  // counts finished loads.
  auto selector = shown(std::make_unique<EmployeeSelector>(&container()), 800);
  QPointer<QDialog> dialogSlot;
  QObject::connect(selector.get(), &EmployeeSelector::dialogOpened, selector.get(),
                   [&](QDialog* d) { dialogSlot = d; });
  QList<EmployeeIds> changes;
  QObject::connect(selector.get(), &EmployeeSelector::changed, selector.get(),
                   [&](const EmployeeIds& ids) { changes.append(ids); });
  int readies = 0;
  QObject::connect(selector.get(), &EmployeeSelector::ready, selector.get(), [&] { ++readies; });
  // The options are still being read before the event loop runs, so the selector shows its loading
  // state.
  EXPECT_EQ(selector->shown(), EmployeeSelector::Shown::loading);
  ASSERT_TRUE(spinUntil([&] { return readies > 0; }));
  EXPECT_EQ(selector->shown(), EmployeeSelector::Shown::options);
  EXPECT_TRUE(selector->chipTexts().isEmpty());
  EXPECT_TRUE(test::visibleTexts(selector.get()).contains(u"لم يُحدّد فني بعد"_s));
  EXPECT_TRUE(test::visibleTexts(selector.get()).contains(u"الفنيون المسؤولون عن الصيانة (اختياري)"_s));
  EXPECT_EQ(selector->chooseButton()->text(), u"اختيار الفنيين"_s);

  pressSpace(selector->chooseButton());
  auto* dialog = openedDialog<EmployeeChoiceDialog>(dialogSlot);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), u"اختيار الفنيين المسؤولين"_s);
  EXPECT_EQ(dialog->confirmButton()->text(), u"اعتماد (0)"_s);
  // A stopped employee is listed, marked, and cannot be added.
  ASSERT_NE(dialog->boxOf(rami), nullptr);
  EXPECT_FALSE(dialog->boxOf(rami)->isEnabled());
  EXPECT_TRUE(test::visibleTexts(dialog).contains(u"ميكانيك · متوقف"_s));
  EXPECT_TRUE(test::visibleTexts(dialog).contains(u"اختصاص غير محدد"_s));

  // The search looks in names and specialties, whatever the case.
  struct Search {
    QString typed;
    QList<qint64> shown;
  };
  const Search searches[] = {
      {u"كهر"_s, {sami}},
      {u"هاني"_s, {hani}},
      {u"لا أحد"_s, {}},
      {u""_s, {sami, hani, rami}},
  };
  // Ids are compared sorted, since the display order is not checked here. The no-match text shows
  // only for an empty result. The empty search lists all three employees, the stopped one
  // included.
  for (const Search& s : searches) {
    SCOPED_TRACE(s.typed.toStdString());
    // Emptied first, so each search replaces the previous text instead of adding to it.
    clearText(dialog->searchField());
    test::typeText(dialog->searchField(), s.typed);
    QList<qint64> got = dialog->shownIds();
    QList<qint64> want = s.shown;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(dialog->noMatches()->isVisibleTo(dialog), s.shown.isEmpty());
  }
  EXPECT_EQ(dialog->noMatches()->text(), u"لا يوجد موظفون مطابقون. يمكن حفظ الطلب دون إسناد."_s);

  // Chosen in the order hani, sami; the disabled box ignores Space.
  pressSpace(dialog->boxOf(hani));
  pressSpace(dialog->boxOf(sami));
  pressSpace(dialog->boxOf(rami));
  EXPECT_FALSE(dialog->boxOf(rami)->isChecked());
  // Two are counted; the Space on the stopped employee's box changed nothing.
  EXPECT_EQ(dialog->confirmButton()->text(), u"اعتماد (2)"_s);
  pressSpace(dialog->confirmButton());
  ASSERT_TRUE(spinUntil([&] { return !changes.isEmpty(); }));
  // The ids come in the order they were ticked, not sorted.
  EXPECT_EQ(changes.last(), (EmployeeIds{hani, sami}));
  EXPECT_EQ(selector->chipTexts(), (QStringList{u"هاني"_s, u"سامي"_s}));

  // Cancelling the dialog changes nothing.
  const qsizetype before = changes.size();
  // Cleared so the wait below sees only the newly opened dialog.
  dialogSlot = nullptr;
  pressSpace(selector->chooseButton());
  dialog = openedDialog<EmployeeChoiceDialog>(dialogSlot);
  ASSERT_NE(dialog, nullptr);
  // The dialog opens with the current choice ticked. Unticking hani and then cancelling must leave
  // both the changed signal and the chips untouched.
  EXPECT_TRUE(dialog->boxOf(hani)->isChecked());
  pressSpace(dialog->boxOf(hani));
  pressSpace(dialog->cancelButton());
  // Waits for the modal dialog to close; the result is not asserted, only what follows.
  spinUntil([] { return QApplication::activeModalWidget() == nullptr; });
  EXPECT_EQ(changes.size(), before);
  EXPECT_EQ(selector->chipTexts(), (QStringList{u"هاني"_s, u"سامي"_s}));

  // Removing a chip by its close button; an id nobody knows shows as itself, a stopped one marked.
  pressSpace(selector->chips().first()->removeButton());
  // Removing a chip emits changed at once, with no spin, carrying the remaining ids in their
  // order.
  ASSERT_EQ(changes.size(), before + 1);
  EXPECT_EQ(changes.last(), (EmployeeIds{sami}));
  // Sets the choice from code: the unknown id is shown as its number and the stopped employee with
  // its mark, as chipText does.
  selector->setSelectedIds({sami, 987654, rami});
  EXPECT_EQ(selector->chipTexts(), (QStringList{u"سامي"_s, u"987654"_s, u"رامي · متوقف"_s}));
}

TEST_F(OrdersScreensTest, SelectorWhenTheOptionsFail) {
  // A client that reaches no service: the options read fails.
  test::PageFixture offline;
  offline.start(u"http://127.0.0.1:9"_s);
  auto selector = shown(std::make_unique<EmployeeSelector>(&offline.client.container()), 800);
  int readies = 0;
  QObject::connect(selector.get(), &EmployeeSelector::ready, selector.get(), [&] { ++readies; });
  // The selector ends in its failed state once the options read gives up.
  ASSERT_TRUE(spinUntil([&] { return selector->shown() == EmployeeSelector::Shown::failed; }));
  EXPECT_TRUE(test::visibleTexts(selector.get()).contains(u"تعذّر تحميل خيارات الفنيين"_s));
  // The failure shows a heading, a non-empty detail and an enabled retry, and hides the choose
  // button so nothing can be picked.
  EXPECT_FALSE(selector->failureText()->text().isEmpty());
  EXPECT_TRUE(selector->failureText()->isVisibleTo(selector.get()));
  EXPECT_FALSE(selector->chooseButton()->isVisibleTo(selector.get()));
  ASSERT_NE(selector->retryButton()->button(), nullptr);
  EXPECT_EQ(selector->retryButton()->button()->text(), u"إعادة المحاولة"_s);
  EXPECT_TRUE(selector->retryButton()->isEnabled());
  // The edit dialog over such options cannot be saved.
  auto dialog = shown(
      std::make_unique<OrderEmployeesDialog>(&offline.client.container(), Record{{u"id"_s, 1}}, nullptr),
      700);
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  ASSERT_TRUE(spinUntil([&] { return dialog->selector()->shown() == EmployeeSelector::Shown::failed; }));
  EXPECT_FALSE(dialog->saveButton()->isEnabled());

  // A retry that fails again keeps the failure; nothing was ever ready.
  selector->retryButton()->trigger();
  ASSERT_TRUE(spinUntil([&] { return !selector->retryButton()->isRunning(); }));
  EXPECT_EQ(selector->shown(), EmployeeSelector::Shown::failed);
  EXPECT_EQ(readies, 0);
}

// ---- the new-order form

TEST_F(OrdersScreensTest, NewOrderForm) {
  // Two customers with a car each and two employees. The form is used by the employee job, which
  // may create orders.
  const auto first = service_.createCustomer(workshop_, workshop_.id, u"112233"_s, u"0944000222"_s);
  const auto second = service_.createCustomer(workshop_, workshop_.id, u"998877"_s, u"0944000333"_s);
  const qint64 sami = addEmployee(u"سامي"_s, u"كهرباء"_s);
  const qint64 hani = addEmployee(u"هاني"_s);
  ASSERT_TRUE(signIn(JobAccess::employee()));

  // Saved before the technician options arrived: nobody is assigned from here.
  {
    // Saved at once, before the options arrived. optionsLoaded stays false through the save, so no
    // employee_ids are sent and the order is created without technicians.
    auto form =
        shown(std::make_unique<MaintenanceOrderFormScreen>(pages_.context(u"/maintenance-orders/add"_s)));
    EXPECT_FALSE(form->draft().optionsLoaded);
    form->setValue(u"car_id"_s, QString::number(first.carId));
    auto* problem = qobject_cast<QPlainTextEdit*>(form->control(u"problem_description"_s));
    ASSERT_NE(problem, nullptr);
    test::typeText(problem, u"المكيف لا يبرد"_s);
    pressSpace(form->saveButton());
    EXPECT_FALSE(form->draft().optionsLoaded);
    // Success shows as navigation back to the list; on timeout the controller's error text is
    // printed.
    ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/maintenance-orders"_s); }))
        << form->controllerError()->text().toStdString();
  }
  // Exactly one order exists after the first save.
  const QJsonArray afterFirst = service_.client().get("/maintenance-orders", manager_).list();
  ASSERT_EQ(afterFirst.size(), 1);
  EXPECT_TRUE(order(afterFirst.at(0).toObject().value(u"id"_s).toInteger())
                  .value(u"employees"_s)
                  .toArray()
                  .isEmpty());

  pages_.visited.clear();
  auto form =
      shown(std::make_unique<MaintenanceOrderFormScreen>(pages_.context(u"/maintenance-orders/add"_s)));
  QPointer<QDialog> dialogSlot;
  QObject::connect(form.get(), &MaintenanceOrderFormScreen::dialogOpened, form.get(),
                   [&](QDialog* d) { dialogSlot = d; });
  EXPECT_EQ(form->header()->title(), u"إنشاء طلب صيانة"_s);
  // The cars, in the list's order, as plate and owner; the date starts today in the workshop's zone.
  auto* picker = qobject_cast<EntitySearchableField*>(form->control(u"car_id"_s));
  ASSERT_NE(picker, nullptr);
  // Waits for both the two cars and the technician options before going on.
  ASSERT_TRUE(spinUntil([&] { return picker->items().size() == 2 && form->draft().optionsLoaded; }));
  QStringList captions;
  for (const FieldChoice& c : picker->items()) captions.append(c.caption);
  // Sorted before comparing; each caption is plate then customer name, as carChoices builds it.
  captions.sort();
  EXPECT_EQ(captions, (QStringList{u"112233 - عميل 112233"_s, u"998877 - عميل 998877"_s}));
  // With no car picked, the picker shows its hint text.
  EXPECT_EQ(picker->shownText(), u"ابحث برقم اللوحة"_s);
  EXPECT_EQ(form->value(u"receive_date"_s), FieldValue(AppFormatters::syriaToday()));

  // Nothing chosen, a four-letter description: refused in the form.
  auto* problem = qobject_cast<QPlainTextEdit*>(form->control(u"problem_description"_s));
  test::typeText(problem, u"صوت"_s);
  pressSpace(form->saveButton());
  // Both fields carry an error and no navigation happened, so nothing was sent.
  EXPECT_TRUE(form->shownError(u"car_id"_s).has_value());
  EXPECT_TRUE(form->shownError(u"problem_description"_s).has_value());
  EXPECT_TRUE(pages_.visited.isEmpty());

  // Picking a car and typing more clears the description error at once, without another save
  // attempt.
  form->setValue(u"car_id"_s, QString::number(second.carId));
  // Appended to the earlier text; the saved description checked further on is the two parts
  // together.
  test::typeText(problem, u" عالٍ"_s);
  EXPECT_FALSE(form->shownError(u"problem_description"_s).has_value());
  // The date may be cleared: the field is optional.
  clearText(form->control(u"receive_date"_s));
  EXPECT_EQ(form->value(u"receive_date"_s), FieldValue());
  EXPECT_FALSE(form->shownError(u"receive_date"_s).has_value());

  // Technicians chosen in the order hani, sami.
  pressSpace(form->employeeSelector()->chooseButton());
  auto* choice = openedDialog<EmployeeChoiceDialog>(dialogSlot);
  ASSERT_NE(choice, nullptr);
  pressSpace(choice->boxOf(hani));
  pressSpace(choice->boxOf(sami));
  pressSpace(choice->confirmButton());
  // The form's draft takes the confirmed choice, kept in the order ticked.
  ASSERT_TRUE(spinUntil([&] { return form->draft().chosen.size() == 2; }));
  EXPECT_EQ(form->draft().chosen, (EmployeeIds{hani, sami}));

  pressSpace(form->saveButton());
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/maintenance-orders"_s); }))
      << form->controllerError()->text().toStdString();
  QJsonObject saved;
  // Two orders now exist, so the saved one is found by its car.
  for (const QJsonValue& v : service_.client().get("/maintenance-orders", manager_).list())
    if (v.toObject().value(u"car_id"_s).toInteger() == second.carId)
      saved = order(v.toObject().value(u"id"_s).toInteger());
  ASSERT_FALSE(saved.isEmpty());
  // Both technicians were stored; the ids are compared ascending.
  EXPECT_EQ(employeeIdsOf(saved), (QList<qint64>{std::min(sami, hani), std::max(sami, hani)}));
  // A new order starts with the first status of the list.
  EXPECT_EQ(saved.value(u"status"_s).toString(), u"قيد الانتظار"_s);
  EXPECT_EQ(saved.value(u"problem_description"_s).toString(), u"صوت عالٍ"_s);
  // A cleared date is the workshop's today on the service's side.
  EXPECT_EQ(AppFormatters::dateOnly(saved.value(u"receive_date"_s)), AppFormatters::syriaToday());
}

// ---- the order card

TEST_F(OrdersScreensTest, OrderCardChangesTheAssignment) {
  const auto car = service_.createCustomer(workshop_, workshop_.id, u"776655"_s, u"0944000444"_s);
  const qint64 sami = addEmployee(u"سامي"_s, u"كهرباء"_s);
  const qint64 rami = addEmployee(u"رامي"_s);
  const qint64 hani = addEmployee(u"هاني"_s);
  const qint64 fadi = addEmployee(u"فادي"_s);
  // The order is created with sami and rami. rami is then stopped; fadi is stopped without ever
  // being assigned.
  const qint64 id = addOrder(car.carId, u"فحص الفرامل"_s, QJsonArray{sami, rami});
  // Stopped after being assigned, and one stopped who never was.
  stopEmployee(rami);
  stopEmployee(fadi);
  ASSERT_TRUE(signIn(JobAccess::technician()));

  int reloads = 0;
  std::unique_ptr<OrderEmployeesSection> card;
  // The details screen's reload: read the order again and hand it to the card.
  OrderEmployeesSection::Reload reload = [&]() -> QCoro::Task<void> {
    ++reloads;
    if (card) card->setOrder(order(id), false);
    co_return;
  };
  // The last argument false means the card is not locked.
  card = shown(std::make_unique<OrderEmployeesSection>(&container(), order(id), reload, false), 900);
  QPointer<QDialog> dialogSlot;
  QObject::connect(card.get(), &OrderEmployeesSection::dialogOpened, card.get(),
                   [&](QDialog* d) { dialogSlot = d; });
  EXPECT_TRUE(test::visibleTexts(card.get()).contains(u"الفنيون المسؤولون"_s));
  // Chip order is not checked, so both lists are sorted.
  QStringList chips = card->chipTexts();
  chips.sort();
  QStringList expectedChips{u"سامي — كهرباء"_s, u"رامي · متوقف"_s};
  expectedChips.sort();
  EXPECT_EQ(chips, expectedChips);
  ASSERT_TRUE(card->editButton()->isVisibleTo(card.get()));
  EXPECT_EQ(card->editButton()->text(), u"تعديل الإسناد"_s);

  // The edit dialog waits for the options before it can be saved.
  pressSpace(card->editButton());
  auto* edit = openedDialog<OrderEmployeesDialog>(dialogSlot);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->windowTitle(), u"تعديل الفنيين المسؤولين"_s);
  // Save stays disabled until the selector's options arrive.
  EXPECT_FALSE(edit->saveButton()->isEnabled());
  ASSERT_TRUE(spinUntil([&] { return edit->saveButton()->isEnabled(); }));
  QPointer<QDialog> choiceSlot;
  // The choice dialog is announced by the edit dialog's selector, not by the card, so a second
  // slot listens there.
  QObject::connect(edit->selector(), &EmployeeSelector::dialogOpened, edit,
                   [&](QDialog* d) { choiceSlot = d; });
  pressSpace(edit->selector()->chooseButton());
  auto* choice = openedDialog<EmployeeChoiceDialog>(choiceSlot);
  ASSERT_NE(choice, nullptr);
  // The assigned stopped employee can be unticked; the other stopped one cannot be ticked.
  ASSERT_NE(choice->boxOf(rami), nullptr);
  EXPECT_TRUE(choice->boxOf(rami)->isChecked());
  EXPECT_TRUE(choice->boxOf(rami)->isEnabled());
  ASSERT_NE(choice->boxOf(fadi), nullptr);
  EXPECT_FALSE(choice->boxOf(fadi)->isEnabled());
  pressSpace(choice->boxOf(rami));
  pressSpace(choice->boxOf(hani));
  pressSpace(choice->confirmButton());
  // After confirming, the working set is sami and hani: rami unticked, hani added.
  ASSERT_TRUE(spinUntil([&] { return edit->working().size() == 2 && edit->working().contains(hani); }));
  // An employee's file on screen meanwhile: it reads again after the change.
  QList<ResourceHolder*> fileHolders;
  // The subscription delivers the current holder at once, hence one entry; a second arrival shows
  // that the save refreshed that employee's file.
  const ProviderSubscription file = container().listen<ResourceHolder*>(
      employeeDetailProvider(QString::number(hani)), [&](ResourceHolder* const& h) { fileHolders.append(h); },
      true);
  ASSERT_EQ(fileHolders.size(), 1);
  pressSpace(edit->saveButton());
  // Waits for both the reload and the card's saving flag to clear before reading results.
  ASSERT_TRUE(spinUntil([&] { return reloads == 1 && !card->isSaving(); }));
  EXPECT_EQ(fileHolders.size(), 2);
  EXPECT_EQ(employeeIdsOf(order(id)), (QList<qint64>{std::min(sami, hani), std::max(sami, hani)}));
  // The success message is shown and no error is visible.
  EXPECT_TRUE(snacksOf(card->window()).contains(u"تم تحديث الفنيين المسؤولين"_s));
  EXPECT_FALSE(card->errorText()->isVisibleTo(card.get()));
  chips = card->chipTexts();
  chips.sort();
  expectedChips = QStringList{u"سامي — كهرباء"_s, u"هاني"_s};
  expectedChips.sort();
  EXPECT_EQ(chips, expectedChips);

  // Saved without a change: the request is still sent and the order read again.
  dialogSlot = nullptr;
  pressSpace(card->editButton());
  edit = openedDialog<OrderEmployeesDialog>(dialogSlot);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(spinUntil([&] { return edit->saveButton()->isEnabled(); }));
  pressSpace(edit->saveButton());
  // A second reload proves the unchanged request went out and the order was read again.
  ASSERT_TRUE(spinUntil([&] { return reloads == 2 && !card->isSaving(); }));

  // Changed by someone else meanwhile: the service refuses the stale choice and the card says why.
  const auto behind = service_.client().put(
      "/maintenance-orders/" + std::to_string(id) + "/employees",
      {{u"employee_ids"_s, QJsonArray{sami}},
       {u"expected_employee_ids"_s, QJsonArray{std::min(sami, hani), std::max(sami, hani)}}},
      manager_);
  ASSERT_TRUE(behind.success()) << behind.message().toStdString();
  dialogSlot = nullptr;
  pressSpace(card->editButton());
  edit = openedDialog<OrderEmployeesDialog>(dialogSlot);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(spinUntil([&] { return edit->saveButton()->isEnabled(); }));
  pressSpace(edit->saveButton());
  ASSERT_TRUE(spinUntil([&] { return card->errorText()->isVisibleTo(card.get()); }));
  // The refusal is shown in Arabic. No reload follows a failed save, so reloads stays at 2, and
  // the service keeps the manager's assignment.
  EXPECT_TRUE(test::hasArabic(card->errorText()->text()));
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(employeeIdsOf(order(id)), (QList<qint64>{sami}));
}

TEST_F(OrdersScreensTest, OrderCardEditButtonByJobAndLock) {
  // The edit button shows for the manager and the employee on an unlocked card. It is hidden for
  // the technician when the card is locked, and for the accountant even when it is not. No reload
  // is passed, since nothing is saved here.
  const Record order{{u"id"_s, 5},
                     {u"employees"_s, QJsonArray{QJsonObject{{u"id"_s, 3}, {u"name"_s, u"سامي"_s}}}}};
  const Record bare{{u"id"_s, 6}};
  struct Case {
    QString job;
    const Record* order;
    bool locked;
    bool editable;
  };
  const Case cases[] = {
      {JobAccess::manager(), &order, false, true},
      {JobAccess::technician(), &order, true, false},
      {JobAccess::accountant(), &order, false, false},
      {JobAccess::employee(), &bare, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    // Switches the signed-in job in place for each case.
    pages_.signInAs(c.job);
    auto card =
        shown(std::make_unique<OrderEmployeesSection>(&container(), *c.order, nullptr, c.locked), 900);
    EXPECT_EQ(card->editButton()->isVisibleTo(card.get()), c.editable);
    // An order without an employees key shows no chips and the empty text instead.
    if (c.order == &bare) {
      EXPECT_TRUE(card->chipTexts().isEmpty());
      EXPECT_EQ(card->emptyText()->text(), u"لم يُحدّد فني مسؤول عن هذا الطلب."_s);
      EXPECT_TRUE(card->emptyText()->isVisibleTo(card.get()));
    } else {
      EXPECT_EQ(card->chipTexts(), QStringList{u"سامي"_s});
      EXPECT_FALSE(card->emptyText()->isVisibleTo(card.get()));
    }
  }
}

}  // namespace
}  // namespace kivo
