// The services and products screens against the real service: the columns each job sees (prices only for
// those who may see money), the editors' checks and number typing, the supplier choices of the product
// editor, and a product update refused because the stock count changed after the editor showed it.
#include "features/catalog/ui/catalog_screens.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "core/components/page_header.h"
#include "core/utils/number_input.h"
#include "entity_service_fixture.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::spinUntil;

// Fixture over the shared screen-service fixture. Its helpers open pages at a location, create
// rows through the service as the manager or directly in the database, and read back the columns
// and line edits a page shows.
class CatalogScreensTest : public test::ScreenServiceTest {
 protected:
  // Builds the page from the fixture's page context for the location and optional record id, gives
  // it a fixed size and shows it. The caller owns the returned page, and releasing it destroys the
  // screen.
  template <typename Page>
  std::unique_ptr<Page> open(const QString& location, const QString& id = {}) {
    auto page = std::make_unique<Page>(pages_.context(location, id));
    page->resize(1280, 720);
    page->show();
    return page;
  }
  // Always sends with the manager's token, whoever is signed in, so setup data does not depend on
  // the job under test. A failed reply is reported, but the id read from it is then 0.
  qint64 post(const std::string& route, const QJsonObject& body) {
    const auto reply = service_.client().post(route, body, managerToken());
    EXPECT_TRUE(reply.success()) << route << ": " << reply.message().toStdString();
    return reply.data().value(u"id"_s).toInteger();
  }
  // Suppliers are plain rows here; their own screens are tested with them.
  qint64 addSupplier(const QString& name) {
    const QString now = u"2026-12-01T08:00:00Z"_s;
    // Writes straight to the database rather than through the service, and returns what the insert
    // reports, which callers use as the supplier id.
    return service_.db().insert(
        u"INSERT INTO suppliers (workshop_id, name, phone, address, created_at, "
        "updated_at) VALUES (?, ?, '0944000100', 'دمشق', ?, ?)"_s,
        {workshop_.id, name, now, now});
  }
  qint64 addProduct(qint64 supplier, const QString& name, const QString& quantity) {
    // The supplier id goes as text. The prices 100 and 150 are the ones ColumnsByJob later
    // expects, with 150 shown in the selling price cell.
    return post("/products", {{u"supplier_id"_s, QString::number(supplier)},
                              {u"name"_s, name},
                              {u"category"_s, u"زيوت"_s},
                              {u"quantity"_s, quantity},
                              {u"purchase_price"_s, u"100"_s},
                              {u"selling_price"_s, u"150"_s}});
  }
  // Returns only the reply's data, so a failed read shows up as missing keys in the caller's
  // expectations.
  QJsonObject get(const std::string& route) { return service_.client().get(route, managerToken()).data(); }
  // Column keys in the order the page shows them, for comparing against each job's expected
  // layout.
  static QStringList keys(const EntityListPage& page) {
    QStringList out;
    for (const TableColumnSpec& c : page.visibleColumns()) out.append(c.key);
    return out;
  }
  // Null when the named control is absent or is not a line edit; callers dereference the result
  // directly.
  static QLineEdit* edit(const EntityFormPage& form, const QString& name) {
    return qobject_cast<QLineEdit*>(form.control(name));
  }
};

// One service and one product are created before any sign-in. Each job then signs in in turn and
// reopens both lists, so the job is the only thing that differs between the cases.
TEST_F(CatalogScreensTest, ColumnsByJob) {
  post("/services",
       {{u"name"_s, u"تبديل زيت"_s}, {u"description"_s, u"مع الفلتر"_s}, {u"price"_s, u"25000"_s}});
  addProduct(addSupplier(u"مورد الزيوت"_s), u"زيت محرك"_s, u"12"_s);
  struct Case {
    QString job;
    QStringList services;
    QStringList products;
  };
  // The manager's lists include price, purchase_price and selling_price. The technician's lists
  // are the same with every money column removed, in the same order.
  const Case cases[] = {
      {JobAccess::manager(),
       {u"id"_s, u"name"_s, u"description"_s, u"price"_s, u"created_at"_s},
       {u"id"_s, u"name"_s, u"category"_s, u"supplier_name"_s, u"quantity"_s, u"purchase_price"_s,
        u"selling_price"_s, u"created_at"_s}},
      {JobAccess::technician(),
       {u"id"_s, u"name"_s, u"description"_s, u"created_at"_s},
       {u"id"_s, u"name"_s, u"category"_s, u"supplier_name"_s, u"quantity"_s, u"created_at"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job.toStdString());
    ASSERT_TRUE(signIn(c.job));
    auto services = open<ServicesScreen>(u"/services"_s);
    // Lists load asynchronously, so columns and records are checked only once the page reports the
    // list state.
    ASSERT_TRUE(spinUntil([&] { return services->shown() == EntityListPage::Shown::list; }));
    EXPECT_EQ(keys(*services), c.services);
    EXPECT_EQ(services->header()->title(), u"الخدمات"_s);
    auto products = open<ProductsScreen>(u"/products"_s);
    ASSERT_TRUE(spinUntil([&] { return products->shown() == EntityListPage::Shown::list; }));
    EXPECT_EQ(keys(*products), c.products);
    // value(0) gives an empty record on an empty list rather than crashing, so the supplier_name
    // check then fails cleanly.
    const Record product = products->shownRecords().value(0);
    EXPECT_EQ(product.value(u"supplier_name"_s).toString(), u"مورد الزيوت"_s);
    EXPECT_EQ(NumberInput::parse(product.value(u"quantity"_s)), 12);
    // Only the manager's columns contain selling_price, so this cell check runs in the manager
    // case alone. The stored 150 must read exactly as the money formatter renders it.
    for (const TableColumnSpec& column : products->visibleColumns()) {
      if (column.key == u"selling_price"_s)
        EXPECT_EQ(ListRules::cellText(column, product), AppFormatters::money(150));
    }
  }
}

TEST_F(CatalogScreensTest, ServiceEditorChecksAndNormalisesNumbers) {
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto form = open<ServiceFormScreen>(u"/services/add"_s);
  EXPECT_EQ(form->header()->title(), u"إضافة خدمة"_s);
  // Only two letters are typed, so the first save is refused by the name length rule. The
  // Arabic-Indic price is already converted to Western digits by the field as the keys arrive.
  test::typeText(edit(*form, u"name"_s), u"فح"_s);
  test::typeText(edit(*form, u"price"_s), u"١٢٥٠"_s);
  EXPECT_EQ(edit(*form, u"price"_s)->text(), u"1250"_s) << "converted while typing";
  form->saveButton()->click();
  ASSERT_TRUE(form->shownError(u"name"_s).has_value()) << "two letters are too short";
  EXPECT_FALSE(form->shownError(u"price"_s).has_value());
  // No navigation means the refused save never reached the service.
  EXPECT_TRUE(pages_.visited.isEmpty());

  // One more letter makes the name three letters long, which passes, and the same form is saved
  // again.
  test::typeText(edit(*form, u"name"_s), u"ص"_s);
  form->saveButton()->click();
  // A successful save navigates back to the list. On timeout, the controller's error text is
  // printed to explain the failure.
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/services"_s); }))
      << form->controllerError()->text().toStdString();
  const QJsonArray stored = service_.client().get("/services", managerToken()).list();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.at(0).toObject().value(u"name"_s).toString(), u"فحص"_s);
  EXPECT_EQ(NumberInput::parse(stored.at(0).toObject().value(u"price"_s)), 1250);
}

TEST_F(CatalogScreensTest, ProductEditorTakesOneLetterAndOffersTheSuppliers) {
  const qint64 first = addSupplier(u"الأمل"_s);
  const qint64 second = addSupplier(u"النور"_s);
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto form = open<ProductFormScreen>(u"/products/add"_s);
  // The supplier control is a searchable choice field, not a line edit, so it is fetched and cast
  // separately.
  auto* supplier = qobject_cast<EntitySearchableField*>(form->control(u"supplier_id"_s));
  ASSERT_NE(supplier, nullptr);
  // The choices arrive from the service after the page opens; two items means both suppliers have
  // loaded.
  ASSERT_TRUE(spinUntil([&] { return supplier->items().size() == 2; }));
  // In the service's order, whatever it is.
  QList<FieldChoice> offered = supplier->items();
  // Sorting by numeric id makes the comparison independent of the service's order.
  std::sort(offered.begin(), offered.end(), [](const FieldChoice& a, const FieldChoice& b) {
    return a.value.toLongLong() < b.value.toLongLong();
  });
  EXPECT_EQ(offered, (QList<FieldChoice>{{QString::number(first), u"الأمل"_s},
                                         {QString::number(second), u"النور"_s}}));
  // With no value chosen, the field shows its search placeholder.
  EXPECT_EQ(supplier->shownText(), u"ابحث باسم المورد"_s);

  // Saving with no supplier is refused with an error on the supplier field.
  form->saveButton()->click();
  EXPECT_TRUE(form->shownError(u"supplier_id"_s).has_value());
  // The value is set directly rather than picked through the search popup.
  form->setValue(u"supplier_id"_s, QString::number(second));
  test::typeText(edit(*form, u"name"_s), u"ق"_s);
  test::typeText(edit(*form, u"quantity"_s), u"٣"_s);
  test::typeText(edit(*form, u"purchase_price"_s), u"0"_s);
  test::typeText(edit(*form, u"selling_price"_s), u"٧٥"_s);
  form->saveButton()->click();
  // A single-letter product name passes, unlike the service editor, which refused two letters.
  EXPECT_FALSE(form->shownError(u"name"_s).has_value()) << "one letter is a name";
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/products"_s); }))
      << form->controllerError()->text().toStdString();
  // Only one product exists, so the first one listed is the product just saved.
  const QJsonObject product = service_.client().get("/products", managerToken()).list().at(0).toObject();
  EXPECT_EQ(product.value(u"name"_s).toString(), u"ق"_s);
  EXPECT_EQ(RawValue(product.value(u"supplier_id"_s)).text(), QString::number(second));
  EXPECT_EQ(NumberInput::parse(product.value(u"quantity"_s)), 3);
  EXPECT_EQ(NumberInput::parse(product.value(u"selling_price"_s)), 75);
}

TEST_F(CatalogScreensTest, AStaleStockCountIsRefusedAndARetiredSupplierStays) {
  const qint64 supplier = addSupplier(u"الأمل"_s);
  const qint64 id = addProduct(supplier, u"فلتر هواء"_s, u"10"_s);
  // Once the first supplier is retired, this one is the only active supplier.
  addSupplier(u"النور"_s);
  // The product's supplier is retired: no longer offered, still the product's.
  service_.db().exec(u"UPDATE suppliers SET deleted_at = '2026-12-02T08:00:00Z' WHERE id = ?"_s, {supplier});
  ASSERT_TRUE(signIn(JobAccess::manager()));
  auto form = open<ProductFormScreen>(u"/products/edit/"_s + QString::number(id), QString::number(id));
  EXPECT_EQ(form->header()->title(), u"تعديل منتج"_s);
  auto* choice = qobject_cast<EntitySearchableField*>(form->control(u"supplier_id"_s));
  // The editor is ready only when its record is filled and loading has ended. It must also offer
  // two items: the retired supplier kept as the current value, plus the one active supplier.
  ASSERT_TRUE(
      spinUntil([&] { return form->isFilled() && !form->isLoading() && choice->items().size() == 2; }));
  // This is an ASSERT because the rest of the test relies on the editor having shown a count of
  // 10.
  ASSERT_EQ(NumberInput::parse(form->value(u"quantity"_s).value_or(QString())), 10);
  EXPECT_EQ(choice->value(), QString::number(supplier));
  // The retired supplier is not among the offered names, so the field shows a label built from its
  // id.
  EXPECT_EQ(choice->shownText(), u"القيمة الحالية #"_s + QString::number(supplier));

  // Stock moves behind the editor's back (here: another user corrects the count).
  const auto moved = service_.client().put("/products/" + std::to_string(id),
                                           QJsonObject{{u"supplier_id"_s, QString::number(supplier)},
                                                       {u"name"_s, u"فلتر هواء"_s},
                                                       {u"category"_s, u"زيوت"_s},
                                                       {u"quantity"_s, u"7"_s},
                                                       {u"expected_quantity"_s, u"10"_s},
                                                       {u"purchase_price"_s, u"100"_s},
                                                       {u"selling_price"_s, u"150"_s}},
                                           managerToken());
  ASSERT_TRUE(moved.success()) << moved.message().toStdString();

  // Only the price changes in the editor. Its save still carries the count the editor showed, 10.
  QLineEdit* price = edit(*form, u"selling_price"_s);
  price->selectAll();
  test::typeText(price, u"180"_s);
  form->saveButton()->click();
  // The service refuses because 10 no longer matches 7. The refusal appears, in Arabic, in the
  // controller error label, and no navigation follows.
  ASSERT_TRUE(spinUntil([&] { return form->controllerError()->isVisible(); }));
  EXPECT_TRUE(test::hasArabic(form->controllerError()->text()));
  EXPECT_TRUE(pages_.visited.isEmpty());
  // The refused update wrote nothing: the count stays 7 and the price stays 150.
  EXPECT_EQ(NumberInput::parse(get("/products/" + std::to_string(id)).value(u"quantity"_s)), 7);
  EXPECT_EQ(NumberInput::parse(get("/products/" + std::to_string(id)).value(u"selling_price"_s)), 150);

  // Opened afresh, the editor shows the new count and saves.
  form.reset();
  form = open<ProductFormScreen>(u"/products/edit/"_s + QString::number(id), QString::number(id));
  // The reopened editor reads the record again. Once it shows 7, its save carries 7, which matches
  // the stored count.
  ASSERT_TRUE(spinUntil([&] {
    return !form->isLoading() && NumberInput::parse(form->value(u"quantity"_s).value_or(QString())) == 7;
  }));
  price = edit(*form, u"selling_price"_s);
  price->selectAll();
  test::typeText(price, u"180"_s);
  form->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return pages_.visited.contains(u"/products"_s); }))
      << form->controllerError()->text().toStdString();
  // With a matching count the update goes through and the price becomes 180.
  EXPECT_EQ(NumberInput::parse(get("/products/" + std::to_string(id)).value(u"selling_price"_s)), 180);
}

}  // namespace
}  // namespace kivo
