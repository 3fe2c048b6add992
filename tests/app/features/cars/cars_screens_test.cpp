// The cars list, editor and details against the real service: create with an owner and the for-sale
// choice, the "للبيع فقط" filter, edit (a cleared for-sale choice sends no key), details and not-found,
// delete, the exports, and what a technician sees.
#include "features/cars/ui/cars_screens.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/components/list_cards.h"
#include "entity_service_fixture.h"
#include "features/cars/car_rules.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

class CarsScreensTest : public test::ScreenServiceTest {
 protected:
  // Waits for the list state, but only with EXPECT, so the page is returned even if loading
  // failed.
  std::unique_ptr<CarsScreen> openList(QSize size = {1280, 720}) {
    auto page = std::make_unique<CarsScreen>(pages_.context(u"/cars"_s));
    page->resize(size);
    page->show();
    EXPECT_TRUE(spinUntil([&] { return page->shown() == EntityListPage::Shown::list; }));
    return page;
  }
  // An empty id opens the add route. Otherwise the edit route is opened with the id as the route
  // argument. Nothing is awaited.
  std::unique_ptr<CarFormScreen> openForm(const QString& id = {}) {
    auto page = std::make_unique<CarFormScreen>(
        pages_.context(id.isEmpty() ? u"/cars/add"_s : u"/cars/edit/"_s + id, id));
    page->resize(1280, 720);
    page->show();
    return page;
  }
  // Reads filteredRecords, so the result reflects the current search text and filter.
  QStringList plates(const EntityListPage& page) const {
    QStringList out;
    for (const Record& r : page.filteredRecords()) out.append(r.value(u"plate_number"_s).toString());
    return out;
  }
  // Reads the stored car from the service directly, without going through the screens.
  QJsonObject carOf(qint64 id) {
    return service_.client().get("/cars/" + std::to_string(id), managerToken()).data();
  }
};

TEST_F(CarsScreensTest, CreateFilterEditDelete) {
  const auto seeded = service_.createCustomer(workshop_, workshop_.id, u"111-2222"_s, u"0944000777"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));

  // Create: the owner comes from the loaded customers.
  auto form = openForm();
  // The owner choices load asynchronously and must be present before they are read.
  ASSERT_TRUE(spinUntil([&] {
    auto* owner = qobject_cast<EntitySearchableField*>(form->control(u"customer_id"_s));
    return owner && !owner->items().isEmpty();
  }));
  auto* owner = qobject_cast<EntitySearchableField*>(form->control(u"customer_id"_s));
  EXPECT_EQ(owner->items().first().value, QString::number(seeded.customerId));
  // A new form starts with the for-sale choice at "0".
  EXPECT_EQ(form->value(u"is_for_sale"_s), u"0"_s);
  form->setValue(u"customer_id"_s, QString::number(seeded.customerId));
  EXPECT_EQ(owner->shownText(), u"عميل 111-2222"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"plate_number"_s)), u"555-9090"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"brand"_s)), u"تويوتا"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"model"_s)), u"كورولا"_s);
  test::typeText(qobject_cast<QLineEdit*>(form->control(u"manufacture_year"_s)), u"٢٠١٥"_s);
  auto* sale = qobject_cast<QComboBox*>(form->control(u"is_for_sale"_s));
  ASSERT_NE(sale, nullptr);
  sale->setCurrentIndex(sale->findData(u"1"_s));
  // setCurrentIndex does not emit activated, since Qt emits that only on a user choice, so the
  // signal is raised by hand.
  Q_EMIT sale->activated(sale->currentIndex());
  form->saveButton()->click();
  // A successful save is seen as navigation to /cars. On failure, the controller's error is
  // printed.
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/cars"_s); }))
      << form->controllerError()->text().toStdString();
  form.reset();

  auto list = openList();
  // The count of 2 is the seeded car plus the new one.
  EXPECT_EQ(list->filteredRecords().size(), 2);
  EXPECT_EQ(list->summary().first(), (ListSummarySpec{u"إجمالي السيارات"_s, 2}));
  // The chip keeps only cars for sale, which is just the new one.
  list->filterChip()->click();
  ASSERT_EQ(plates(*list), QStringList{u"555-9090"_s});
  const Record created = list->filteredRecords().first();
  EXPECT_EQ(created.value(u"manufacture_year"_s).toVariant().toString(), u"2015"_s);
  EXPECT_EQ(ListRules::cellText(list->visibleColumns().at(4), created), u"للبيع"_s);
  // Search and filter together leave nothing, so the empty view shows its filtered title.
  list->setSearchText(u"كيا"_s);  // only the seeded car matches, and it is not for sale
  EXPECT_EQ(list->shown(), EntityListPage::Shown::empty);
  EXPECT_EQ(list->emptyView()->title(), u"لا توجد سيارات معروضة للبيع تطابق البحث"_s);
  // Turning the filter off while the search is still set leaves the seeded car.
  list->setFilterOn(false);
  EXPECT_EQ(plates(*list), QStringList{u"111-2222"_s});
  list->setSearchText({});

  // Edit: a cleared for-sale choice is not sent, so the service keeps the flag.
  const qint64 id = created.value(u"id"_s).toInteger();
  auto edit = openForm(QString::number(id));
  ASSERT_TRUE(spinUntil([&] { return edit->value(u"plate_number"_s) == u"555-9090"_s; }));
  ASSERT_TRUE(spinUntil([&] { return !edit->isLoading() && !edit->isSaving(); }));
  EXPECT_EQ(edit->value(u"is_for_sale"_s), u"1"_s);
  // Clearing with nullopt must leave is_for_sale out of the body. carOf then shows the stored flag
  // still true.
  edit->setValue(u"is_for_sale"_s, std::nullopt);
  test::typeText(qobject_cast<QLineEdit*>(edit->control(u"color"_s)), u"أحمر"_s);
  edit->saveButton()->click();
  // The second visit to /cars marks the edit as saved.
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.count(u"/cars"_s) == 2; }))
      << edit->controllerError()->text().toStdString();
  const QJsonObject stored = carOf(id);
  EXPECT_EQ(stored.value(u"color"_s).toString(), u"أحمر"_s);
  EXPECT_TRUE(CarRules::isForSale(stored));
  edit.reset();

  // Delete the new car.
  ASSERT_TRUE(spinUntil([&] { return list->filteredRecords().size() == 2; }));
  list->setSearchText(u"555"_s);
  // The answer is queued before the action so that the delete confirmation is accepted.
  test::answerNextDialog(u"حذف"_s);
  // After the "555" search, row 0 is the new car, and action 2 is delete.
  ASSERT_TRUE(list->pressRowAction(0, 2));  // details, edit, delete
  ASSERT_TRUE(spinUntil([&] { return snacksOf(list.get()).contains(u"تم الحذف"_s); }));
  list->setSearchText({});
  EXPECT_EQ(plates(*list), QStringList{u"111-2222"_s});
}

TEST_F(CarsScreensTest, DetailsShowOnlyTheRequestedCar) {
  const auto a = service_.createCustomer(workshop_, workshop_.id, u"AA-1"_s, u"0944000101"_s);
  const auto b = service_.createCustomer(workshop_, workshop_.id, u"BB-2"_s, u"0944000202"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  // The provider still holds car b as its selected record.
  test::await(container().read(carsProvider)->find(QString::number(b.carId)));

  auto details = std::make_unique<CarDetailsScreen>(
      pages_.context(u"/cars/"_s + QString::number(a.carId), QString::number(a.carId)));
  details->resize(1280, 720);
  details->show();
  // Checked right after show, before loading ends, so the provider's stale car b must not appear
  // even briefly.
  EXPECT_NE(details->shown(), CarDetailsScreen::Shown::car) << "never the other car";
  ASSERT_TRUE(spinUntil([&] { return details->shown() == CarDetailsScreen::Shown::car; }));
  const QStringList tiles = details->tileTexts();
  // There are 9 tiles, and tile 7 shows "-" for the empty colour.
  ASSERT_EQ(tiles.size(), 9);
  EXPECT_EQ(tiles.at(0), u"العميل: عميل AA-1"_s);
  EXPECT_EQ(tiles.at(1), u"هاتف العميل: 0944000101"_s);
  EXPECT_EQ(tiles.at(2), u"حالة البيع: غير معروضة"_s);
  EXPECT_EQ(tiles.at(3), u"رقم اللوحة: AA-1"_s);
  EXPECT_EQ(tiles.at(7), u"اللون: -"_s);
  details.reset();

  // An unknown id is accepted as either error or notFound.
  auto missing = std::make_unique<CarDetailsScreen>(pages_.context(u"/cars/999999"_s, u"999999"_s));
  missing->show();
  ASSERT_TRUE(spinUntil([&] {
    return missing->shown() == CarDetailsScreen::Shown::error ||
           missing->shown() == CarDetailsScreen::Shown::notFound;
  }));
}

TEST_F(CarsScreensTest, OpenPagesFollowABranchSwitch) {
  const auto here = service_.createCustomer(workshop_, workshop_.id, u"AA-1"_s, u"0944000101"_s);
  // A second branch is created through the API with a null phone, and a car is then seeded in it.
  const auto branch = service_.client().post(
      "/branches",
      {{u"name"_s, u"فرع المزة"_s}, {u"slug"_s, u"lists-mezzeh"_s}, {u"phone"_s, QJsonValue::Null}},
      managerToken());
  ASSERT_EQ(branch.status, 200) << branch.body;
  const qint64 branchId = branch.data().value(u"id"_s).toInteger();
  service_.createCustomer(workshop_, branchId, u"BB-2"_s, u"0944000202"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));

  auto list = openList();
  // Before the switch, only the current branch's car is listed.
  EXPECT_EQ(plates(*list), QStringList{u"AA-1"_s});
  const QString id = QString::number(here.carId);
  auto details = std::make_unique<CarDetailsScreen>(pages_.context(u"/cars/"_s + id, id));
  details->show();
  ASSERT_TRUE(spinUntil([&] { return details->shown() == CarDetailsScreen::Shown::car; }));

  // The branch switch must make the open list reload to the new branch's car while staying in the
  // list state.
  ASSERT_TRUE(test::await(container().read(authProvider)->switchBranch(branchId)));
  ASSERT_TRUE(spinUntil([&] { return plates(*list) == QStringList{u"BB-2"_s}; }));
  EXPECT_EQ(list->shown(), EntityListPage::Shown::list);
  // The first branch's car is not this branch's: it is looked up again and no longer shown.
  ASSERT_TRUE(spinUntil([&] {
    return details->shown() == CarDetailsScreen::Shown::error ||
           details->shown() == CarDetailsScreen::Shown::notFound;
  }));
}

TEST_F(CarsScreensTest, ATechnicianSeesDetailsOnlyAndNoBalance) {
  service_.createCustomer(workshop_, workshop_.id, u"TT-7"_s, u"0944000303"_s);
  ASSERT_TRUE(signIn(JobAccess::technician()));
  auto list = openList();
  QStringList keys;
  for (const auto& c : list->visibleColumns()) keys.append(c.key);
  EXPECT_FALSE(keys.contains(u"remaining_balance"_s));
  // Without the balance column, 8 columns remain.
  EXPECT_EQ(keys.size(), 8);
  EXPECT_EQ(list->addButton(), nullptr);
  // A technician gets a single row action, which is details.
  const QList<RowAction> actions = list->actionButtons(list->shownRecords().first());
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions.first().caption, u"تفاصيل"_s);
  // The summary is shown to every job.
  EXPECT_EQ(list->summary().size(), 3);
}

TEST_F(CarsScreensTest, ExportsAndCards) {
  service_.createCustomer(workshop_, workshop_.id, u"EX-1"_s, u"0944000404"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto list = openList({480, 800});
  // At 480 wide, the list shows cards instead of a table.
  EXPECT_FALSE(list->showsTable());
  ASSERT_EQ(list->cards()->shownCount(), 1);
  EXPECT_EQ(list->cards()->card(0)->lineTexts().at(1), u"اللوحة: EX-1"_s);
  // The Excel button saves a CSV and the PDF button prints. The platform stub records one of each,
  // and the CSV quotes the plate.
  list->excelButton()->click();
  list->pdfButton()->click();
  ASSERT_EQ(pages_.platform.saved.size(), 1);
  EXPECT_EQ(pages_.platform.saved[0].name, u"cars.csv"_s);
  EXPECT_TRUE(QString::fromUtf8(pages_.platform.saved[0].bytes).contains(u"\"EX-1\""_s));
  ASSERT_EQ(pages_.platform.printed.size(), 1);
  EXPECT_EQ(pages_.platform.printed[0].name, u"cars.pdf"_s);
}

}  // namespace
}  // namespace kivo
