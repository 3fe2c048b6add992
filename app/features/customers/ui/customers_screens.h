// The customers screens: the list (`/customers`) and the editor (`/customers/add`,
// `/customers/edit/:id`), both configurations of the generic list and form pages.
#pragma once

#include "core/components/entity_form_page.h"
#include "core/components/entity_list_page.h"

namespace kivo {

class CustomersScreen : public EntityListPage {
  Q_OBJECT

 public:
  // `rowActions` adds controls to each row after edit (offered only to jobs that may change customers).
  static Options listOptions(const ScreenContext& context, RowActionsOf rowActions = {});

  // Without `rowActions`, each row offers the customer's payments: "إضافة دفعة" and "سجل الدفعات".
  explicit CustomersScreen(const ScreenContext& context, QWidget* parent = nullptr,
                           RowActionsOf rowActions = {});

  // What the two payment actions open for `customer`.
  void openPaymentDialog(const Record& customer, const std::optional<Record>& payment = std::nullopt);
  void openPaymentHistory(const Record& customer);

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 private:
  static RowActionsOf paymentActions(CustomersScreen* page, const ScreenContext& context);

  ScreenContext context_;
};

class CustomerFormScreen : public EntityFormPage {
  Q_OBJECT

 public:
  static Options formOptions(const ScreenContext& context);
  explicit CustomerFormScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

// Adds the customer routes to ScreenRegistry.
void registerCustomerScreens();

}  // namespace kivo
