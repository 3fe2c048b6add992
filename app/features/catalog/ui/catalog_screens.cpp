/*
 * Configures the generic list and form pages for services and products, and registers their
 * routes. The service pages are plain option bundles. The product editor shares a Shown record
 * between its adaptRecord and onSubmit callbacks. Each time a record fills the form, its quantity
 * is kept, and an update sends it back as expected_quantity. The supplier choices follow
 * suppliersProvider, which the editor fetches one event-loop turn after opening.
 */
#include "features/catalog/ui/catalog_screens.h"

#include <QTimer>

#include "core/utils/raw_value.h"
#include "features/catalog/catalog_rules.h"

namespace kivo {

namespace {

QString editPath(const char* base, const Record& r) {
  // Appends the record's id, as text, to a Latin-1 route prefix such as "/services/edit/".
  return QString::fromLatin1(base) + RawValue(r.value(QStringLiteral("id"))).text();
}

// A static coroutine with copies: the page (and its options) may go while the save runs.
QCoro::Task<bool> saveProduct(QPointer<ProviderContainer> container, std::optional<QString> id,
                              QJsonObject body) {
  // A container that has been destroyed ends the save with false.
  if (!container) co_return false;
  CrudController* products = container->read(productsProvider);
  // Without an id the body creates a product. With an id, the id text is wrapped as a RawValue and
  // passed to update.
  if (!id) co_return co_await products->create(body);
  const RawValue recordId(*id);
  co_return co_await products->update(recordId, body);
}

}  // namespace

// ---- services

EntityListPage::Options ServicesScreen::listOptions() {
  Options o;
  o.title = QStringLiteral(u"الخدمات");
  o.subtitle = QStringLiteral(u"خدمات الصيانة القياسية وأسعارها الافتراضية.");
  o.provider = &servicesProvider;
  o.columns = {
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("name"), QStringLiteral(u"الخدمة")},
      {QStringLiteral("description"), QStringLiteral(u"الوصف")},
      {QStringLiteral("price"), QStringLiteral(u"السعر"), CellFormat::money()},
      {QStringLiteral("created_at"), QStringLiteral(u"تاريخ الإضافة"), CellFormat::dateTime()},
  };
  o.emptyTitle = QStringLiteral(u"لا توجد خدمات بعد");
  o.createRoute = QStringLiteral("/services/add");
  o.createLabel = QStringLiteral(u"إضافة خدمة");
  // Only an edit route is set; the services list has no details route.
  o.editRoute = [](const Record& r) { return editPath("/services/edit/", r); };
  o.searchKeys = {QStringLiteral("name"), QStringLiteral("description")};
  o.allowDelete = true;
  return o;
}

ServicesScreen::ServicesScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions(), context, parent) {}

EntityFormPage::Options ServiceFormScreen::formOptions(const ScreenContext& context) {
  const bool editing = !context.id.isEmpty();
  Options o;
  o.title = editing ? QStringLiteral(u"تعديل خدمة") : QStringLiteral(u"إضافة خدمة");
  o.subtitle = QStringLiteral(u"تستخدم أسعار الخدمات عند إضافتها إلى طلب الصيانة.");
  o.provider = &servicesProvider;
  o.backRoute = QStringLiteral("/services");
  // An empty route id opens the add form with no record to load.
  if (editing) o.recordId = context.id;
  o.fields = {
      {QStringLiteral("name"), QStringLiteral(u"اسم الخدمة"), FieldType::text, true, 3},
      {QStringLiteral("description"), QStringLiteral(u"الوصف"), FieldType::multiline},
      {QStringLiteral("price"), QStringLiteral(u"السعر"), FieldType::number, true},
  };
  return o;
}

ServiceFormScreen::ServiceFormScreen(const ScreenContext& context, QWidget* parent)
    : EntityFormPage(formOptions(context), context, parent) {}

// ---- products

EntityListPage::Options ProductsScreen::listOptions() {
  Options o;
  o.title = QStringLiteral(u"المنتجات والمخزن");
  o.subtitle = QStringLiteral(u"قطع الغيار والمنتجات مع الكميات وأسعار البيع والشراء.");
  o.provider = &productsProvider;
  o.columns = {
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("name"), QStringLiteral(u"المنتج")},
      {QStringLiteral("category"), QStringLiteral(u"التصنيف")},
      {QStringLiteral("supplier_name"), QStringLiteral(u"المورد")},
      {QStringLiteral("quantity"), QStringLiteral(u"الكمية")},
      {QStringLiteral("purchase_price"), QStringLiteral(u"سعر الشراء"), CellFormat::money()},
      {QStringLiteral("selling_price"), QStringLiteral(u"سعر البيع"), CellFormat::money()},
      {QStringLiteral("created_at"), QStringLiteral(u"تاريخ الإضافة"), CellFormat::dateTime()},
  };
  o.emptyTitle = QStringLiteral(u"لا توجد منتجات في المخزن");
  o.createRoute = QStringLiteral("/products/add");
  o.createLabel = QStringLiteral(u"إضافة منتج");
  o.editRoute = [](const Record& r) { return editPath("/products/edit/", r); };
  o.searchKeys = {QStringLiteral("name"), QStringLiteral("category"), QStringLiteral("supplier_name")};
  o.allowDelete = true;
  return o;
}

ProductsScreen::ProductsScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions(), context, parent) {}

// The stock count the controls were last filled with (from the loaded list, then from the service).
struct ProductFormScreen::Shown {
  // This is empty until a record is adapted, and it becomes empty again when an adapted record has
  // no usable quantity.
  std::optional<QString> quantity;
};

EntityFormPage::Options ProductFormScreen::formOptions(const ScreenContext& context,
                                                       std::shared_ptr<Shown> shown) {
  const bool editing = !context.id.isEmpty();
  Options o;
  o.title = editing ? QStringLiteral(u"تعديل منتج") : QStringLiteral(u"إضافة منتج");
  o.subtitle = QStringLiteral(u"يرتبط المنتج بمورد وتخصم كميته تلقائياً عند استخدامه في طلب.");
  o.provider = &productsProvider;
  o.backRoute = QStringLiteral("/products");
  if (editing) o.recordId = context.id;
  FieldSpec supplier{QStringLiteral("supplier_id"), QStringLiteral(u"المورد"), FieldType::dropdown, true};
  supplier.hint = QStringLiteral(u"ابحث باسم المورد");
  supplier.searchable = true;
  o.fields = {
      supplier,
      {QStringLiteral("name"), QStringLiteral(u"اسم المنتج"), FieldType::text, true},
      {QStringLiteral("category"), QStringLiteral(u"التصنيف")},
      {QStringLiteral("quantity"), QStringLiteral(u"الكمية"), FieldType::number, true},
      {QStringLiteral("purchase_price"), QStringLiteral(u"سعر الشراء"), FieldType::number, true},
      {QStringLiteral("selling_price"), QStringLiteral(u"سعر البيع"), FieldType::number, true},
  };
  // This runs for each record the form page adapts, so the kept count follows the most recent fill
  // of the controls.
  o.adaptRecord = [shown](QJsonObject product) {
    shown->quantity = CatalogRules::shownQuantity(product);
    return product;
  };
  ProviderContainer* container = context.container;
  const std::optional<QString> id = o.recordId;
  // The callback holds the shared Shown rather than the page, so the count can still be read while
  // a save outlives the page.
  o.onSubmit = [container, id, shown](QJsonObject values) {
    // Only updates carry expected_quantity, taken from the last shown count. A new product's
    // values are sent as they are.
    QJsonObject body = id ? CatalogRules::productSaveBody(std::move(values), shown->quantity) : values;
    return saveProduct(container, id, std::move(body));
  };
  return o;
}

// This constructor delegates with a fresh Shown. formOptions runs in the base-class initializer,
// so the shared record must exist before EntityFormPage is built, and the callbacks hold that one
// instance.
ProductFormScreen::ProductFormScreen(const ScreenContext& context, QWidget* parent)
    : ProductFormScreen(context, std::make_shared<Shown>(), parent) {}

ProductFormScreen::ProductFormScreen(const ScreenContext& context, std::shared_ptr<Shown> shown,
                                     QWidget* parent)
    : EntityFormPage(formOptions(context, std::move(shown)), context, parent) {
  // Without a container or a suppliers controller, the supplier dropdown gets no items.
  if (!context.container) return;
  suppliers_ = context.container->read(suppliersProvider);
  if (!suppliers_) return;
  // Each change to the suppliers refreshes the choices. The direct call fills them at once from
  // whatever is already loaded.
  connect(suppliers_, &CrudController::changed, this, [this] { suppliersChanged(); });
  suppliersChanged();
  // The fetch is deferred one event-loop turn and is not awaited. suppliers_ is a QPointer, so a
  // controller destroyed before the timer fires is skipped.
  QTimer::singleShot(0, this, [this] {
    if (!suppliers_) return;
    QCoro::Task<void> load = suppliers_->fetch();
    Q_UNUSED(load);
  });
}

void ProductFormScreen::suppliersChanged() {
  if (suppliers_)
    setFieldItems(QStringLiteral("supplier_id"), CatalogRules::supplierChoices(suppliers_->state().items));
}

void registerCatalogScreens() {
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::services,
               [](const ScreenContext& c, QWidget* parent) { return new ServicesScreen(c, parent); });
  // One factory serves both service routes, and the form picks add or edit from the context's id.
  const ScreenFactory serviceForm = [](const ScreenContext& c, QWidget* parent) {
    return new ServiceFormScreen(c, parent);
  };
  registry.add(RouteName::serviceAdd, serviceForm);
  registry.add(RouteName::serviceEdit, serviceForm);
  registry.add(RouteName::products,
               [](const ScreenContext& c, QWidget* parent) { return new ProductsScreen(c, parent); });
  // One factory serves both product routes. Each page it creates gets its own Shown record through
  // the delegating constructor.
  const ScreenFactory productForm = [](const ScreenContext& c, QWidget* parent) {
    return new ProductFormScreen(c, parent);
  };
  registry.add(RouteName::productAdd, productForm);
  registry.add(RouteName::productEdit, productForm);
}

}  // namespace kivo
