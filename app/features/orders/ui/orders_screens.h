// The maintenance orders list (`/maintenance-orders`) and the new-order form (`/maintenance-orders/add`),
// both configurations of the generic pages over maintenanceOrdersProvider. Orders are changed on their
// details screen, so the list has no edit action and the form only creates.
#pragma once

#include <QPointer>

#include "core/components/entity_form_page.h"
#include "core/components/entity_list_page.h"
#include "features/orders/order_rules.h"
#include "features/orders/ui/order_employees.h"

namespace kivo {

class MaintenanceOrdersScreen : public EntityListPage {
  Q_OBJECT

 public:
  static Options listOptions();
  explicit MaintenanceOrdersScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

// The car choices follow carsProvider, fetched once when the form opens; the technicians are chosen in
// the EmployeeSelector under the fields. Until the technician options have loaded the saved body has no
// `employee_ids`, so a slow options read never clears an assignment the service would make.
class MaintenanceOrderFormScreen : public EntityFormPage {
  Q_OBJECT

 public:
  // What the technician section has given so far.
  struct Draft {
    bool optionsLoaded = false;
    OrderRules::EmployeeIds chosen;
  };

  explicit MaintenanceOrderFormScreen(const ScreenContext& context, QWidget* parent = nullptr);

  EmployeeSelector* employeeSelector() const { return selector_; }
  Draft draft() const { return *draft_; }

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 private:
  MaintenanceOrderFormScreen(const ScreenContext& context, std::shared_ptr<Draft> draft,
                             EmployeeSelector* selector, QWidget* parent);
  static Options formOptions(const ScreenContext& context, const std::shared_ptr<Draft>& draft,
                             EmployeeSelector* selector);
  void carsChanged();

  std::shared_ptr<Draft> draft_;
  QPointer<EmployeeSelector> selector_;
  QPointer<CrudController> cars_;
};

// Adds the orders list and the new-order form to ScreenRegistry.
void registerOrderScreens();

}  // namespace kivo
