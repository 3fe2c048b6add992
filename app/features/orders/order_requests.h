// The order changes that are not the orders collection's own (CrudController covers the list, one order,
// creation and deletion): each is one request through the API client, completing with its outcome and
// never raising, so the widget that asked shows a refusal under its own controls.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "core/network/resource_holder.h"
#include "core/state/provider.h"
#include "features/orders/order_rules.h"

namespace kivo::OrderRequests {

// PUT /maintenance-orders/{id}/employees with the chosen ids and the ids shown before the change (both
// ascending). Marks nothing stale: the caller reloads the order first, then the staff data.
QCoro::Task<RequestOutcome> assignEmployees(ProviderContainer* container, QString orderId,
                                            OrderRules::EmployeeIds chosen,
                                            OrderRules::EmployeeIds shownBefore);

}  // namespace kivo::OrderRequests
