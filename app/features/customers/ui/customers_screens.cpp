/*
 * Configures the generic list and form pages for customers and registers their three routes.
 * CustomersScreen passes its row actions into listOptions: the payment actions unless the caller
 * supplies its own. The summary checks the sign-in state each time it is rebuilt.
 * openPaymentDialog and openPaymentHistory start the payment flows as coroutines and relay every
 * dialog they open through dialogOpened. The add and edit routes share one form factory, and
 * formOptions tells them apart by whether the context carries an id.
 */
#include "features/customers/ui/customers_screens.h"

#include "core/auth/auth_controller.h"
#include "core/router/app_routes.h"
#include "features/customers/customer_rules.h"
#include "features/customers/ui/customer_payments.h"

namespace kivo {

EntityListPage::Options CustomersScreen::listOptions(const ScreenContext& context, RowActionsOf rowActions) {
  ProviderContainer* container = context.container;
  Options o;
  o.title = QStringLiteral(u"العملاء");
  o.subtitle = QStringLiteral(u"إدارة بيانات العملاء ودفعاتهم وأرصدتهم.");
  o.provider = &customersProvider;
  o.columns = {
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("full_name"), QStringLiteral(u"الاسم")},
      {QStringLiteral("phone"), QStringLiteral(u"الهاتف")},
      {QStringLiteral("total_debt"), QStringLiteral(u"إجمالي الفواتير"), CellFormat::money()},
      {QStringLiteral("total_paid"), QStringLiteral(u"المدفوع"), CellFormat::money()},
      {QStringLiteral("remaining_balance"), QStringLiteral(u"المستحق على العميل"), CellFormat::money()},
      {QStringLiteral("credit_balance"), QStringLiteral(u"رصيد للعميل"), CellFormat::money()},
      {QStringLiteral("created_at"), QStringLiteral(u"تاريخ الإضافة"), CellFormat::dateTime()},
  };
  o.emptyTitle = QStringLiteral(u"لا يوجد عملاء بعد");
  o.createRoute = QStringLiteral("/customers/add");
  o.createLabel = QStringLiteral(u"إضافة عميل");
  o.editRoute = [](const Record& r) { return AppRoutes::customerEditPath(r.value(QStringLiteral("id"))); };
  o.rowActions = std::move(rowActions);
  o.searchKeys = {QStringLiteral("full_name"), QStringLiteral("phone"), QStringLiteral("address"),
                  QStringLiteral("email")};
  o.allowDelete = true;
  // The container is read on every rebuild of the summary rather than once, so a change of
  // permissions shows at the next rebuild. Without a container or an auth controller, financials
  // stays false.
  o.summaryBuilder = [container](const QList<Record>& items) {
    bool financials = false;
    if (container) {
      if (auto* auth = container->read(authProvider)) financials = auth->state().canViewFinancials();
    }
    return CustomerRules::summary(items, financials);
  };
  return o;
}

CustomersScreen::CustomersScreen(const ScreenContext& context, QWidget* parent, RowActionsOf rowActions)
    : EntityListPage(listOptions(context, rowActions ? std::move(rowActions) : paymentActions(this, context)),
                     context, parent),
      context_(context) {}

EntityListPage::RowActionsOf CustomersScreen::paymentActions(CustomersScreen* page,
                                                             const ScreenContext& context) {
  ProviderContainer* container = context.container;
  // Asked for only once the page is built and shown: the page is whole by then.
  return [page, container](const Record& customer) {
    // Held as a QPointer so that a flow still running after the page is destroyed does not emit on
    // a dead object.
    const QPointer<CustomersScreen> self(page);
    return CustomerPayments::rowActions(page, container, customer, [self](QDialog* d) {
      if (self) Q_EMIT self->dialogOpened(d);
    });
  };
}

void CustomersScreen::openPaymentDialog(const Record& customer, const std::optional<Record>& payment) {
  const QPointer<CustomersScreen> self(this);
  // The coroutine runs once it is called and goes on by itself after the returned task is dropped.
  // The guarded relay keeps a late dialog from reaching a destroyed page.
  QCoro::Task<void> task =
      CustomerPayments::showPaymentDialog(this, context_.container, customer, payment, [self](QDialog* d) {
        if (self) Q_EMIT self->dialogOpened(d);
      });
  Q_UNUSED(task);
}

void CustomersScreen::openPaymentHistory(const Record& customer) {
  const QPointer<CustomersScreen> self(this);
  QCoro::Task<void> task =
      CustomerPayments::showPaymentHistory(this, context_.container, customer, [self](QDialog* d) {
        if (self) Q_EMIT self->dialogOpened(d);
      });
  Q_UNUSED(task);
}

EntityFormPage::Options CustomerFormScreen::formOptions(const ScreenContext& context) {
  // An empty id means the add route. recordId is set only when editing, so the add form starts
  // with no record to load.
  const bool editing = !context.id.isEmpty();
  Options o;
  o.title = editing ? QStringLiteral(u"تعديل عميل") : QStringLiteral(u"إضافة عميل");
  o.subtitle = QStringLiteral(u"أدخل بيانات العميل الأساسية لتظهر في الطلبات والفواتير.");
  o.provider = &customersProvider;
  o.backRoute = QStringLiteral("/customers");
  if (editing) o.recordId = context.id;
  o.fields = {
      {QStringLiteral("full_name"), QStringLiteral(u"الاسم الكامل"), FieldType::text, true, 3},
      {QStringLiteral("phone"),
       QStringLiteral(u"رقم الهاتف"),
       FieldType::phone,
       true,
       std::nullopt,
       {},
       QStringLiteral(u"رقم فريد لكل عميل — لا يُكرَّر في الورشة")},
      {QStringLiteral("address"), QStringLiteral(u"العنوان")},
      {QStringLiteral("email"), QStringLiteral(u"البريد الإلكتروني"), FieldType::email},
  };
  return o;
}

CustomerFormScreen::CustomerFormScreen(const ScreenContext& context, QWidget* parent)
    : EntityFormPage(formOptions(context), context, parent) {}

void registerCustomerScreens() {
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::customers,
               [](const ScreenContext& c, QWidget* parent) { return new CustomersScreen(c, parent); });
  // A single factory serves both add and edit. The route's id in the context decides which title
  // and record the form gets.
  const ScreenFactory form = [](const ScreenContext& c, QWidget* parent) {
    return new CustomerFormScreen(c, parent);
  };
  registry.add(RouteName::customerAdd, form);
  registry.add(RouteName::customerEdit, form);
}

}  // namespace kivo
