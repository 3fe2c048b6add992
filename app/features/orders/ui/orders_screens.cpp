/*
 * Configures the two generic pages for maintenance orders and registers them with ScreenRegistry.
 * The list page is options alone. The form page adds a technician section whose state reaches the
 * submit lambda through a Draft held by shared pointer, and a car drop-down fed by carsProvider.
 * Its options are built in a static function before the base constructor runs, so a delegating
 * constructor first creates the Draft and the EmployeeSelector, then hands the same two objects to
 * both the options and the members.
 */
#include "features/orders/ui/orders_screens.h"

#include <QTimer>

#include "core/router/app_routes.h"
#include "core/utils/app_formatters.h"
#include "features/orders/ui/order_details_screen.h"
#include "features/orders/ui/order_employees.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

}  // namespace

// ---- list

EntityListPage::Options MaintenanceOrdersScreen::listOptions() {
  Options o;
  o.title = u"طلبات الصيانة"_s;
  o.subtitle = u"متابعة دورة الصيانة من الاستقبال حتى التسليم والفاتورة."_s;
  o.provider = &maintenanceOrdersProvider;
  const CellFormat date([](const QJsonValue& v) -> std::optional<QString> { return AppFormatters::date(v); });
  o.columns = {
      {u"id"_s, u"#"_s},
      {u"maintenance_code"_s, u"كود الصيانة"_s},
      {u"customer_name"_s, u"العميل"_s},
      {u"plate_number"_s, u"السيارة"_s},
      {u"status"_s, u"الحالة"_s, {}, true},
      {u"receive_date"_s, u"تاريخ الاستلام"_s, date},
  };
  o.emptyTitle = u"لا توجد طلبات صيانة"_s;
  o.createRoute = u"/maintenance-orders/add"_s;
  o.createLabel = u"طلب جديد"_s;
  // The details path is built from the row's raw `id` value.
  o.detailsRoute = [](const Record& r) { return AppRoutes::maintenanceOrderDetailsPath(r.value(u"id"_s)); };
  // Search also matches problem_description, which has no column of its own.
  o.searchKeys = {u"maintenance_code"_s, u"customer_name"_s, u"plate_number"_s, u"status"_s,
                  u"problem_description"_s};
  o.allowDelete = true;
  return o;
}

MaintenanceOrdersScreen::MaintenanceOrdersScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions(), context, parent) {}

// ---- new order

EntityFormPage::Options MaintenanceOrderFormScreen::formOptions(const ScreenContext& context,
                                                                const std::shared_ptr<Draft>& draft,
                                                                EmployeeSelector* selector) {
  Options o;
  o.title = u"إنشاء طلب صيانة"_s;
  o.subtitle = u"اختر السيارة واكتب وصف المشكلة، وسيبدأ الطلب بحالة قيد الانتظار."_s;
  o.provider = &maintenanceOrdersProvider;
  o.backRoute = u"/maintenance-orders"_s;
  o.extra = selector;
  FieldSpec car{u"car_id"_s, u"السيارة"_s, FieldType::dropdown, true};
  car.hint = u"ابحث برقم اللوحة"_s;
  car.searchable = true;
  FieldSpec received{u"receive_date"_s, u"تاريخ الاستلام"_s, FieldType::date};
  received.hint = u"YYYY-MM-DD"_s;
  o.fields = {
      car,
      received,
      {u"problem_description"_s, u"وصف المشكلة"_s, FieldType::multiline, true, 5},
      {u"notes"_s, u"ملاحظات"_s, FieldType::multiline},
  };
  ProviderContainer* container = context.container;
  // The lambda captures the container pointer and a copy of the shared Draft rather than the
  // screen. It therefore reads the technician state as it stands when the user submits, not as it
  // was when the options were built. With no container the submit reports failure and nothing is
  // sent.
  o.onSubmit = [container, draft](QJsonObject values) -> QCoro::Task<bool> {
    const QJsonObject body = OrderRules::newOrderBody(std::move(values), draft->optionsLoaded, draft->chosen);
    if (!container) co_return false;
    CrudController* orders = container->read(maintenanceOrdersProvider);
    co_return co_await orders->create(body);
  };
  return o;
}

// Delegates so that one Draft and one EmployeeSelector exist before formOptions runs. The selector
// goes to the options as `extra`, and the same pointer is kept in selector_.
MaintenanceOrderFormScreen::MaintenanceOrderFormScreen(const ScreenContext& context, QWidget* parent)
    : MaintenanceOrderFormScreen(context, std::make_shared<Draft>(), new EmployeeSelector(context.container),
                                 parent) {}

MaintenanceOrderFormScreen::MaintenanceOrderFormScreen(const ScreenContext& context,
                                                       std::shared_ptr<Draft> draft,
                                                       EmployeeSelector* selector, QWidget* parent)
    : EntityFormPage(formOptions(context, draft, selector), context, parent),
      draft_(std::move(draft)),
      selector_(selector) {
  connect(selector, &EmployeeSelector::changed, this,
          [this](const OrderRules::EmployeeIds& ids) { draft_->chosen = ids; });
  // Only the first call counts: a later failed reload of the options leaves the choice as it was made.
  connect(selector, &EmployeeSelector::ready, this, [this] { draft_->optionsLoaded = true; });
  connect(selector, &EmployeeSelector::dialogOpened, this, &MaintenanceOrderFormScreen::dialogOpened);

  // Without a container or a cars controller, the car drop-down is left with no choices and no
  // fetch is started.
  if (!context.container) return;
  cars_ = context.container->read(carsProvider);
  if (!cars_) return;
  connect(cars_, &CrudController::changed, this, [this] { carsChanged(); });
  // Fills the choices from any cars already loaded, then fetches once on the next event-loop turn.
  // The QPointer check covers a controller destroyed in between. The returned task is not awaited,
  // so the fresh list arrives through `changed` and carsChanged.
  carsChanged();
  QTimer::singleShot(0, this, [this] {
    if (!cars_) return;
    QCoro::Task<void> load = cars_->fetch();
    Q_UNUSED(load);
  });
}

// Rebuilds the car choices from the controller's current items on every `changed`, through
// OrderRules::carChoices.
void MaintenanceOrderFormScreen::carsChanged() {
  if (cars_) setFieldItems(u"car_id"_s, OrderRules::carChoices(cars_->state().items));
}

void registerOrderScreens() {
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::maintenanceOrders, [](const ScreenContext& c, QWidget* parent) {
    return new MaintenanceOrdersScreen(c, parent);
  });
  registry.add(RouteName::maintenanceOrderAdd, [](const ScreenContext& c, QWidget* parent) {
    return new MaintenanceOrderFormScreen(c, parent);
  });
  // The order details screen is registered here as well, so one call covers every order route.
  registerOrderDetailsScreen();
}

}  // namespace kivo
