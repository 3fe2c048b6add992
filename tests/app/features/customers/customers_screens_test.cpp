// The customers list and editor against the real service: create, edit (filled from the list at once,
// then from the service), search, paging, delete and a refused delete, both exports, and what a
// technician may see and do.
#include "features/customers/ui/customers_screens.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "core/auth/job_access.h"
#include "core/components/list_cards.h"
#include "core/components/page_header.h"
#include "core/components/snack_message.h"
#include "core/utils/app_formatters.h"
#include "entity_service_fixture.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

class CustomersScreensTest : public test::ScreenServiceTest {
 protected:
  // Returns only once the list phase is reached, but the check is an EXPECT, so on a timeout the
  // test goes on with a page still loading. The size decides whether the table or the cards show,
  // as TableOrCardsByWidth relies on.
  std::unique_ptr<CustomersScreen> openList(QSize size = {1280, 720}) {
    auto page = std::make_unique<CustomersScreen>(pages_.context(u"/customers"_s));
    page->resize(size);
    page->show();
    EXPECT_TRUE(spinUntil([&] { return page->shown() == EntityListPage::Shown::list; }));
    return page;
  }
  std::unique_ptr<CustomerFormScreen> openForm(const QString& id = {}) {
    // An empty id gives the add route; any other id gives the edit route and is also passed on as
    // the record to load. No wait follows, so a caller can see what the form shows before the
    // service answers.
    auto page = std::make_unique<CustomerFormScreen>(
        pages_.context(id.isEmpty() ? u"/customers/add"_s : u"/customers/edit/"_s + id, id));
    page->resize(1280, 720);
    page->show();
    return page;
  }
  QStringList names(const EntityListPage& page) const {
    QStringList out;
    // Reads the records left after the search filter, in their shown order, so a test can compare
    // a whole result list in one check.
    for (const Record& r : page.filteredRecords()) out.append(r.value(u"full_name"_s).toString());
    return out;
  }
  qint64 addCustomer(const QString& name, const QString& phone) {
    // Posted with the manager token whatever account is signed in, which lets the technician test
    // seed before signing in; a reply without an id yields 0.
    const auto reply = service_.client().post(
        "/customers", QJsonObject{{u"full_name"_s, name}, {u"phone"_s, phone}}, managerToken());
    return reply.data().value(u"id"_s).toInteger();
  }
};

TEST_F(CustomersScreensTest, CreateThenFindAndDelete) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto form = openForm();
  EXPECT_EQ(form->header()->title(), u"إضافة عميل"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"full_name"_s)), u"سامر الخطيب"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"phone"_s)), u"0944 123-456"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"address"_s)), u"حمص"_s);
  form->saveButton()->click();
  // A successful save leaves for /customers; if it never does, the form's error text is printed to
  // show why.
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/customers"_s); }))
      << form->controllerError()->text().toStdString();
  EXPECT_TRUE(snacksOf(form.get()).contains(u"تم حفظ البيانات بنجاح"_s));
  form.reset();

  const qint64 seeded =
      service_.createCustomer(workshop_, workshop_.id, u"778899"_s, u"0933111222"_s).customerId;
  auto list = openList();
  // The provider still holds the list read after the save; the page's own load brings the seeded one.
  ASSERT_TRUE(spinUntil([&] { return list->shownRecords().size() == 2; }));
  // The search runs over the phone as typed, space and dash included: "123-456" is in "0944
  // 123-456" and not in the seeded "0933111222", so one name is left.
  list->setSearchText(u"123-456"_s);
  ASSERT_EQ(names(*list), QStringList{u"سامر الخطيب"_s});

  // Delete the new customer after confirming.
  test::answerNextDialog(u"حذف"_s);
  ASSERT_TRUE(list->pressRowAction(0, 3));  // edit, the two payment actions, then delete
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(u"تم الحذف"_s); }));
  // With the search cleared, one record remains out of two, so the delete removed the row itself.
  list->setSearchText({});
  EXPECT_EQ(list->filteredRecords().size(), 1);

  // The seeded customer owns a car: the service refuses.
  ASSERT_EQ(RawValue(list->shownRecords().at(0).value(u"id"_s)).text(), QString::number(seeded));
  test::answerNextDialog(u"حذف"_s);
  ASSERT_TRUE(list->pressRowAction(0, 3));
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(u"تعذر حذف السجل"_s); }));
  // A refused delete keeps the row, so the count is still one.
  EXPECT_EQ(list->filteredRecords().size(), 1);
}

TEST_F(CustomersScreensTest, EditFillsFromTheListThenFromTheService) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  // The customer is created before the list opens, so the list's copy holds the first name, which
  // the rename below makes stale.
  const qint64 id = addCustomer(u"ليلى حداد"_s, u"0944000001"_s);
  auto list = openList();
  // Renamed elsewhere after the list was read.
  service_.client().put("/customers/" + std::to_string(id),
                        QJsonObject{{u"full_name"_s, u"ليلى حداد الجديدة"_s}}, managerToken());
  // Action 0 only navigates: pages_ records the route and opens nothing, so the form is opened by
  // hand next.
  ASSERT_TRUE(list->pressRowAction(0, 0));
  ASSERT_TRUE(spinUntil([&] { return !pages_.visited.isEmpty(); }));
  EXPECT_EQ(pages_.visited.last(), u"/customers/edit/"_s + QString::number(id));

  auto form = openForm(QString::number(id));
  EXPECT_EQ(form->header()->title(), u"تعديل عميل"_s);
  EXPECT_EQ(form->value(u"full_name"_s), u"ليلى حداد"_s) << "filled at once from the loaded list";
  // Filled from the list's copy, the form does not show the loading state while the service read
  // runs.
  EXPECT_FALSE(form->isLoading());
  // The later service read replaces the list's copy with the renamed one.
  ASSERT_TRUE(spinUntil([&] { return form->value(u"full_name"_s) == u"ليلى حداد الجديدة"_s; }));
  EXPECT_EQ(form->value(u"phone"_s), u"0944000001"_s);

  auto* email = qobject_cast<QLineEdit*>(form->control(u"email"_s));
  test::typeText(email, u"layla@example.org"_s);
  form->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.last() == u"/customers"_s; }));
  const auto stored = service_.client().get("/customers/" + std::to_string(id), managerToken());
  EXPECT_EQ(stored.data().value(u"email"_s).toString(), u"layla@example.org"_s);
  // The stored name is the renamed one, so the save sent the service's values rather than the
  // list's stale copy, together with the new email.
  EXPECT_EQ(stored.data().value(u"full_name"_s).toString(), u"ليلى حداد الجديدة"_s);
}

TEST_F(CustomersScreensTest, ARepeatedPhoneIsRefusedWithTheServiceMessage) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  addCustomer(u"أحمد"_s, u"0944555000"_s);
  auto form = openForm();
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"full_name"_s)), u"أحمد آخر"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"phone"_s)), u"0944555000"_s);
  form->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return form->controllerError()->isVisible(); }));
  EXPECT_TRUE(test::hasArabic(form->controllerError()->text()));
  // A refused save navigates nowhere, so no route was recorded.
  EXPECT_TRUE(pages_.visited.isEmpty());
}

TEST_F(CustomersScreensTest, PagesSummaryAndExports) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  // Twelve customers plus one below make 13: ten to a page gives 1 - 10 on page one and 11 - 13 on
  // page two. The phone suffix is zero-padded to two digits, so i = 7 gives 0944555007.
  for (int i = 1; i <= 12; ++i)
    addCustomer(u"عميل رقم %1"_s.arg(i), u"09445550%1"_s.arg(i, 2, 10, QLatin1Char('0')));
  // The embedded double quotes are there for the CSV escaping checked further down.
  addCustomer(u"قال \"مرحبا\""_s, u"0944999999"_s);
  auto list = openList();
  EXPECT_EQ(list->paginationLabel()->text(), u"1 - 10 من 13"_s);
  list->nextButton()->click();
  EXPECT_EQ(list->paginationLabel()->text(), u"11 - 13 من 13"_s);
  EXPECT_EQ(list->summary().first(), (ListSummarySpec{u"إجمالي العملاء"_s, 13}));

  list->setSearchText(u"مرحبا"_s);
  // A new search goes back to the first page.
  EXPECT_EQ(list->pageIndex(), 0);
  list->excelButton()->click();
  // Exports go to the test platform's saved list, not to disk; one click gives one file.
  ASSERT_EQ(pages_.platform.saved.size(), 1);
  EXPECT_EQ(pages_.platform.saved[0].name, u"customers.csv"_s);
  const QByteArray bytes = pages_.platform.saved[0].bytes;
  // The file opens with the UTF-8 byte order mark, which is dropped before the text is read.
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QString csv = QString::fromUtf8(bytes.mid(3));
  EXPECT_TRUE(csv.startsWith(u"\"#\",\"الاسم\",\"الهاتف\",\"إجمالي الفواتير\""_s)) << csv.toStdString();
  // Every field is quoted and inner quotes are doubled, so the name appears as "قال ""مرحبا""" in
  // the file.
  EXPECT_TRUE(csv.contains(u"\"قال \"\"مرحبا\"\"\",\"0944999999\""_s)) << csv.toStdString();
  // A single newline means the header plus the one row the search left, with none after the last
  // line: the export follows the filter, not all 13 customers.
  EXPECT_EQ(csv.count(u'\n'), 1);

  // The search is cleared before printing; the PDF lands in the platform's printed list and must
  // start with the %PDF signature.
  list->setSearchText({});
  list->pdfButton()->click();
  ASSERT_EQ(pages_.platform.printed.size(), 1);
  EXPECT_EQ(pages_.platform.printed[0].name, u"customers.pdf"_s);
  EXPECT_TRUE(pages_.platform.printed[0].bytes.startsWith("%PDF"));
}

TEST_F(CustomersScreensTest, ATechnicianSeesNoMoneyAndChangesNothing) {
  // Seeded before sign-in; addCustomer uses the manager token regardless of who is signed in.
  addCustomer(u"فادي"_s, u"0944121212"_s);
  ASSERT_TRUE(signIn(JobAccess::technician()));
  auto list = openList();
  QStringList keys;
  for (const auto& c : list->visibleColumns()) keys.append(c.key);
  // A technician sees exactly these four columns, in this order.
  EXPECT_EQ(keys, (QStringList{u"id"_s, u"full_name"_s, u"phone"_s, u"created_at"_s}));
  EXPECT_EQ(list->addButton(), nullptr);
  // No add button and no row action at all, so nothing can be changed from the list.
  EXPECT_TRUE(list->actionButtons(list->shownRecords().first()).isEmpty());
  EXPECT_EQ(list->summary(), (QList<ListSummarySpec>{{u"إجمالي العملاء"_s, 1}}));
  list.reset();

  auto form = openForm();
  // The form opens, but its save stays disabled for this job.
  EXPECT_FALSE(form->saveButton()->isEnabled());
}

TEST_F(CustomersScreensTest, TableOrCardsByWidth) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  addCustomer(u"هبة"_s, u"0944343434"_s);
  auto list = openList({900, 700});
  // At 900 wide the table still shows; at 480 the cards take over on a later layout pass, hence
  // the wait.
  EXPECT_TRUE(list->showsTable());
  list->resize(480, 800);
  ASSERT_TRUE(spinUntil([&] { return !list->showsTable(); }));
  EXPECT_EQ(list->cards()->shownCount(), 1);
}

}  // namespace
}  // namespace kivo
