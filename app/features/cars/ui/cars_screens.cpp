/*
 * Configures the generic list and form pages for cars, builds a hand-made details page for one
 * car, and registers all four routes. The list filters on the for-sale flag and summarises
 * balances through CarRules. The editor adapts the loaded record with formRecord and saves through
 * carsProvider's controller. The details page follows carsProvider's controller and asks it to
 * find the car by the route id. On every change signal it redraws, choosing between tiles,
 * loading, error and not-found. Tile widths are recomputed one event-loop turn after each resize.
 */
#include "features/cars/ui/cars_screens.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/async_state_view.h"
#include "core/components/flow_layout.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/state_views.h"
#include "core/router/app_routes.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"
#include "features/cars/car_rules.h"

namespace kivo {

// ---- list

EntityListPage::Options CarsScreen::listOptions() {
  Options o;
  o.title = QStringLiteral(u"السيارات");
  o.subtitle = QStringLiteral(u"ملفات السيارات المرتبطة بالعملاء وسجل استقبالها.");
  o.provider = &carsProvider;
  // The sale column maps every value to a label, a missing one included, so this formatter never
  // returns nullopt.
  const CellFormat sale([](const QJsonValue& v) -> std::optional<QString> { return CarRules::saleLabel(v); });
  o.columns = {
      {QStringLiteral("customer_name"), QStringLiteral(u"العميل")},
      {QStringLiteral("plate_number"), QStringLiteral(u"اللوحة")},
      {QStringLiteral("brand"), QStringLiteral(u"الشركة")},
      {QStringLiteral("model"), QStringLiteral(u"الموديل")},
      {QStringLiteral("is_for_sale"), QStringLiteral(u"حالة البيع"), sale, true},
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("manufacture_year"), QStringLiteral(u"السنة")},
      {QStringLiteral("remaining_balance"), QStringLiteral(u"المتبقي"), CellFormat::money()},
      {QStringLiteral("created_at"), QStringLiteral(u"تاريخ الإضافة"), CellFormat::dateTime()},
  };
  o.emptyTitle = QStringLiteral(u"لا توجد سيارات مسجلة");
  o.createRoute = QStringLiteral("/cars/add");
  o.createLabel = QStringLiteral(u"إضافة سيارة");
  // The details and edit paths are built from the row's raw id value.
  o.detailsRoute = [](const Record& r) { return AppRoutes::carDetailsPath(r.value(QStringLiteral("id"))); };
  o.editRoute = [](const Record& r) { return AppRoutes::carEditPath(r.value(QStringLiteral("id"))); };
  o.searchKeys = {QStringLiteral("customer_name"), QStringLiteral("plate_number"), QStringLiteral("brand"),
                  QStringLiteral("model")};
  o.allowDelete = true;
  o.summaryBuilder = [](const QList<Record>& items) { return CarRules::summary(items); };
  o.filterLabel = QStringLiteral(u"للبيع فقط");
  o.filteredEmptyTitle = QStringLiteral(u"لا توجد سيارات معروضة للبيع تطابق البحث");
  // The filter keeps the rows CarRules::isForSale accepts, so a number 1 or the text "1" counts as
  // well as true.
  o.filter = [](const Record& r) { return CarRules::isForSale(r); };
  return o;
}

CarsScreen::CarsScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions(), context, parent) {}

// ---- editor

EntityFormPage::Options CarFormScreen::formOptions(const ScreenContext& context) {
  // An empty route id means the add route, and any id means editing that record.
  const bool editing = !context.id.isEmpty();
  Options o;
  o.title = editing ? QStringLiteral(u"تعديل سيارة") : QStringLiteral(u"إضافة سيارة");
  o.subtitle = QStringLiteral(u"اختر العميل ثم أدخل بيانات السيارة الأساسية.");
  o.provider = &carsProvider;
  o.backRoute = QStringLiteral("/cars");
  if (editing) {
    o.recordId = context.id;
  } else {
    // New cars start at "0", not for sale, so the dropdown opens with a value. An edited car takes
    // its flag from the record through adaptRecord instead.
    o.initialValues = QJsonObject{{QStringLiteral("is_for_sale"), QStringLiteral("0")}};
  }
  FieldSpec owner{QStringLiteral("customer_id"), QStringLiteral(u"العميل"), FieldType::dropdown, true};
  owner.hint = QStringLiteral(u"ابحث باسم العميل");
  owner.searchable = true;
  FieldSpec sale{QStringLiteral("is_for_sale"), QStringLiteral(u"هل يرغب المالك في البيع؟"),
                 FieldType::dropdown};
  sale.items = {{QStringLiteral("0"), QStringLiteral(u"غير معروضة للبيع")},
                {QStringLiteral("1"), QStringLiteral(u"للبيع")}};
  sale.hint = QStringLiteral(u"غير معروضة للبيع");
  o.fields = {
      owner,
      {QStringLiteral("plate_number"), QStringLiteral(u"رقم اللوحة"), FieldType::text, true},
      {QStringLiteral("brand"), QStringLiteral(u"الشركة"), FieldType::text, true},
      {QStringLiteral("model"), QStringLiteral(u"الموديل"), FieldType::text, true},
      {QStringLiteral("manufacture_year"), QStringLiteral(u"سنة الصنع"), FieldType::number, true},
      {QStringLiteral("color"), QStringLiteral(u"اللون")},
      {QStringLiteral("chassis_number"), QStringLiteral(u"رقم الشاسيه")},
      sale,
  };
  // The loaded record's flag is turned into "1" or "0" so it matches one of the sale dropdown's
  // two items.
  o.adaptRecord = [](QJsonObject car) { return CarRules::formRecord(std::move(car)); };
  // The submit lambda captures copies of the container pointer and the record id, not the page or
  // the options.
  ProviderContainer* container = context.container;
  const std::optional<QString> id = o.recordId;
  o.onSubmit = [container, id](QJsonObject values) -> QCoro::Task<bool> {
    // The body is stripped before the container check. A null container ends the save with false.
    const QJsonObject body = CarRules::saveBody(std::move(values));
    if (!container) co_return false;
    CrudController* cars = container->read(carsProvider);
    // With a record id the save updates that car; without one it creates a car.
    if (id) co_return co_await cars->update(*id, body);
    co_return co_await cars->create(body);
  };
  return o;
}

CarFormScreen::CarFormScreen(const ScreenContext& context, QWidget* parent)
    : EntityFormPage(formOptions(context), context, parent) {
  // Without a container or a customers controller, the owner dropdown gets no items.
  if (!context.container) return;
  customers_ = context.container->read(customersProvider);
  if (!customers_) return;
  // Each change to the customers refreshes the owner choices. The direct call fills them at once
  // from whatever is already loaded.
  connect(customers_, &CrudController::changed, this, [this] { customersChanged(); });
  customersChanged();
  // The fetch is deferred one event-loop turn so it starts after construction. The task is not
  // awaited, and its results arrive through the changed signal.
  QTimer::singleShot(0, this, [this] {
    // customers_ is a QPointer, so a controller destroyed before the timer fires is skipped.
    if (!customers_) return;
    QCoro::Task<void> load = customers_->fetch();
    Q_UNUSED(load);
  });
}

void CarFormScreen::customersChanged() {
  if (customers_)
    setFieldItems(QStringLiteral("customer_id"), CarRules::ownerChoices(customers_->state().items));
}

// ---- details

namespace {

// The desktop tile width in pixels. layoutTiles lowers it to the inner width when that is
// narrower.
constexpr int kTileWidth = 250;

// A caption in UTF-16 and the record key it shows, in display order. showState indexes kTiles by
// the position of each label pair, so the two lists must keep the same order and length.
struct Tile {
  const char16_t* caption;
  const char* key;
};

const Tile kTiles[] = {
    {u"العميل", "customer_name"},
    {u"هاتف العميل", "customer_phone"},
    {u"حالة البيع", "is_for_sale"},
    {u"رقم اللوحة", "plate_number"},
    {u"الشركة", "brand"},
    {u"الموديل", "model"},
    {u"سنة الصنع", "manufacture_year"},
    {u"اللون", "color"},
    {u"رقم الشاسيه", "chassis_number"},
};

}  // namespace

CarDetailsScreen::CarDetailsScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  frame_ = buildEntityPageFrame(this);
  column_ = frame_.column;
  QWidget* content = frame_.content;

  // The shell's refresh control runs this; the page draws no button of its own.
  RefreshButton::Options refresh;
  refresh.hidden = true;
  refresh.hostOnMobile = true;
  // Refresh and retry call findCar with rethrow set to true. The automatic loads further down pass
  // false.
  refresh_ = new RefreshButton([this] { return findCar(controller_, context_.id, true); }, refresh, content);
  column_->addWidget(refresh_);

  QPushButton* back = entityBackButton();
  connect(back, &QPushButton::clicked, this, [this] {
    if (context_.go) context_.go(QStringLiteral("/cars"));
  });
  column_->addWidget(new PageHeader(
      {QStringLiteral(u"تفاصيل السيارة"), QStringLiteral(u"بيانات السيارة وارتباطها بالعميل."), {back}, {}},
      content));

  state_ = new AsyncStateView(content);
  state_->setRetry([this] { return findCar(controller_, context_.id, true); });
  body_ = state_;
  card_ = new AppCard(body_);
  tiles_ = new FlowLayout(card_, 14, 14);
  tiles_->setContentsMargins(20, 20, 20, 20);
  // Each kTiles entry gets a tile with a caption over a selectable value label. The pairs are
  // appended to tileLabels_ in the same order.
  for (const Tile& t : kTiles) {
    auto* tile = new QWidget(card_);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* caption = new QLabel(QString::fromUtf16(t.caption), tile);
    setTone(caption, TextTone::Muted);
    setTextStyle(caption, TextStyle::BodySmall);
    auto* value = new QLabel(tile);
    setTextStyle(value, TextStyle::BodyLarge, true);
    value->setWordWrap(true);
    // Numbers and Latin plates start at the reading start too, not at their own text direction's.
    value->setAlignment(
        Qt::AlignAbsolute | Qt::AlignVCenter |
        (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(caption);
    v->addWidget(value);
    tiles_->addWidget(tile);
    tileLabels_.append(qMakePair(caption, value));
  }
  state_->addContent(card_);
  column_->addWidget(body_);
  column_->addStretch(1);

  if (context_.container) {
    // The first callback takes the controller it is given. It first disconnects the old change
    // connection so a replaced controller no longer redraws this page, then connects to the new
    // one if there is one, and then redraws. The second callback starts a find of this car on the
    // controller passed to it.
    providerSub_ = followCrudController(
        *context_.container, carsProvider,
        [this](CrudController* controller) {
          disconnect(stateConn_);
          controller_ = controller;
          if (controller)
            stateConn_ = connect(controller, &CrudController::changed, this, [this] { showState(); });
          showState();
        },
        [this](CrudController* controller) {
          QCoro::Task<void> task = findCar(controller, context_.id, false);
          Q_UNUSED(task);
        });
  }
  // The page is drawn once now from the current state, which is a default CrudState when there is
  // no controller.
  showState();
  // The first find waits one event-loop turn. Its task is not awaited, and rethrow is false.
  QTimer::singleShot(0, this, [this] {
    // A failure shows through the controller's error.
    QCoro::Task<void> task = findCar(controller_, context_.id, false);
    Q_UNUSED(task);
  });
}

// The controller and the id are taken by value, so the coroutine does not reach back into the
// page. A controller that is already gone when it starts ends it before find is called.
QCoro::Task<void> CarDetailsScreen::findCar(QPointer<CrudController> controller, QString id, bool rethrow) {
  if (!controller) co_return;
  co_await controller->find(id, rethrow);
}

void CarDetailsScreen::showState() {
  const CrudState state = controller_ ? controller_->state() : CrudState{};
  // The refresh control is disabled whenever the controller reports that it is loading.
  refresh_->setEnabled(!state.isLoading);
  // The selected record must be non-empty and its id, as text, must equal the route id. A record
  // selected for another car, for example id 7 while the route holds 12, falls through to the
  // loading, error or not-found branches.
  const bool matches = state.selected && !state.selected->isEmpty() &&
                       RawValue(state.selected->value(QStringLiteral("id"))).text() == context_.id;
  // A matching car is checked before loading and error, so a refresh in progress keeps the current
  // tiles showing.
  if (matches) {
    shown_ = Shown::car;
    layoutTiles();
    for (int i = 0; i < tileLabels_.size(); ++i) {
      // Index i reads kTiles[i], which holds because the constructor built one label pair for each
      // kTiles entry, in the same order.
      const QString key = QString::fromLatin1(kTiles[i].key);
      const QJsonValue v = state.selected->value(key);
      // The for-sale flag is shown as its sale label. Every other value goes through
      // AppFormatters::text.
      tileLabels_.at(i).second->setText(key == QStringLiteral("is_for_sale") ? CarRules::saleLabel(v)
                                                                             : AppFormatters::text(v));
    }
    state_->showContent();
  } else if (state.isLoading) {
    shown_ = Shown::loading;
    state_->showLoading();
  } else if (state.error) {
    shown_ = Shown::error;
    state_->showError(*state.error);
  } else {
    shown_ = Shown::notFound;
    state_->showEmpty(QStringLiteral(u"لم يتم العثور على السيارة"),
                      QStringLiteral(u"لا توجد بيانات مطابقة حالياً."));
  }
}

QStringList CarDetailsScreen::tileTexts() const {
  QStringList out;
  for (const auto& [caption, value] : tileLabels_)
    out.append(caption->text() + QStringLiteral(": ") + value->text());
  return out;
}

void CarDetailsScreen::layoutTiles() {
  // Mobile layout is decided by the window's width, not by the page's own width.
  const double windowWidth = window() ? window()->width() : width();
  // The body's width: the card may still be hidden (and unsized) while the car loads.
  const int inner = std::max(120, body_->width() - 40);
  for (const auto& pair : tileLabels_) {
    QWidget* tile = pair.first->parentWidget();
    // On mobile every tile takes the full inner width. Otherwise a tile is at most 250 wide, so an
    // inner width of 900 gives 250 and one of 200 gives 200.
    tile->setFixedWidth(Responsive::isMobile(windowWidth) ? inner : std::min(kTileWidth, inner));
  }
}

void CarDetailsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The page padding is reapplied on every resize.
  applyEntityPagePadding(frame_, this);
  // The tiles are resized one event-loop turn later, after the layouts have taken the new size,
  // because layoutTiles reads body_'s width.
  QTimer::singleShot(0, this, [this] { layoutTiles(); });
}

void registerCarScreens() {
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::cars,
               [](const ScreenContext& c, QWidget* parent) { return new CarsScreen(c, parent); });
  // One factory serves both the add route and the edit route. The form tells them apart by whether
  // the context carries an id.
  const ScreenFactory form = [](const ScreenContext& c, QWidget* parent) {
    return new CarFormScreen(c, parent);
  };
  registry.add(RouteName::carAdd, form);
  registry.add(RouteName::carEdit, form);
  registry.add(RouteName::carDetails,
               [](const ScreenContext& c, QWidget* parent) { return new CarDetailsScreen(c, parent); });
}

}  // namespace kivo
