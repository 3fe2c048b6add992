/*
 * Defines one CrudProvider per collection of the service. Every provider is built by the same
 * factory and differs only in the service path its controller is bound to.
 */
#include "core/network/crud_providers.h"

#include "core/state/session_scope.h"

namespace kivo {

CrudProvider::Factory crudControllerFactory(const char* path) {
  // The lambda keeps the pointer, not a copy of the text. Every caller here passes a string
  // literal, which lasts for the whole program.
  return [path](Ref& ref) {
    // Only the dependency matters here, so the value is discarded: a change of session rebuilds
    // the controller from empty state.
    ref.watch(sessionScopeProvider);
    // The controller uses whichever API client apiClientProvider gives at build time, so a rebuilt
    // client also means a rebuilt controller.
    return ref.adopt(new CrudController(ref.watch(apiClientProvider), QString::fromLatin1(path)));
  };
}

// Each provider's name is the name of its variable.
const CrudProvider customersProvider{"customersProvider", crudControllerFactory("/customers")};
const CrudProvider customerPaymentsProvider{"customerPaymentsProvider",
                                            crudControllerFactory("/customer-payments")};
const CrudProvider carsProvider{"carsProvider", crudControllerFactory("/cars")};
const CrudProvider maintenanceOrdersProvider{"maintenanceOrdersProvider",
                                             crudControllerFactory("/maintenance-orders")};
const CrudProvider invoicesProvider{"invoicesProvider", crudControllerFactory("/invoices")};
const CrudProvider servicesProvider{"servicesProvider", crudControllerFactory("/services")};
const CrudProvider productsProvider{"productsProvider", crudControllerFactory("/products")};
const CrudProvider suppliersProvider{"suppliersProvider", crudControllerFactory("/suppliers")};
const CrudProvider supplierReturnsProvider{"supplierReturnsProvider",
                                           crudControllerFactory("/supplier-returns")};
const CrudProvider purchasesProvider{"purchasesProvider", crudControllerFactory("/purchases")};
const CrudProvider expensesProvider{"expensesProvider", crudControllerFactory("/expenses")};
const CrudProvider cashboxProvider{"cashboxProvider", crudControllerFactory("/cashbox")};

}  // namespace kivo
