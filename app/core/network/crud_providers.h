// The resource controllers, one provider each. Each watches apiClientProvider and sessionScopeProvider, so
// it starts afresh (empty state) when the API client is rebuilt or another identity signs in.
#pragma once

#include "core/network/crud_controller.h"
#include "core/state/provider.h"

namespace kivo {

using CrudProvider = Provider<CrudController*>;

// A provider of a CrudController for `path`.
CrudProvider::Factory crudControllerFactory(const char* path);

extern const CrudProvider customersProvider;          // /customers
extern const CrudProvider customerPaymentsProvider;   // /customer-payments
extern const CrudProvider carsProvider;               // /cars
extern const CrudProvider maintenanceOrdersProvider;  // /maintenance-orders
extern const CrudProvider invoicesProvider;           // /invoices
extern const CrudProvider servicesProvider;           // /services
extern const CrudProvider productsProvider;           // /products
extern const CrudProvider suppliersProvider;          // /suppliers
extern const CrudProvider supplierReturnsProvider;    // /supplier-returns
extern const CrudProvider purchasesProvider;          // /purchases
extern const CrudProvider expensesProvider;           // /expenses
extern const CrudProvider cashboxProvider;            // /cashbox

}  // namespace kivo
