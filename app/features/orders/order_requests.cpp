/*
 * Sends one employee-assignment change: OrderRules supplies the path and body, the container
 * supplies the API client, and sendChange's outcome for the PUT comes back unchanged.
 */
#include "features/orders/order_requests.h"

#include "core/network/api_client.h"

namespace kivo::OrderRequests {

QCoro::Task<RequestOutcome> assignEmployees(ProviderContainer* container, QString orderId,
                                            OrderRules::EmployeeIds chosen,
                                            OrderRules::EmployeeIds shownBefore) {
  // Without a container no request is sent, and a default outcome is returned.
  if (!container) co_return RequestOutcome{};
  const std::shared_ptr<ApiClient> api = container->read(apiClientProvider);
  const QString path = OrderRules::employeesPath(orderId);
  const QJsonObject body = OrderRules::assignmentBody(chosen, shownBefore);
  const ResourceHolder::Method method = ResourceHolder::Method::put;
  const RequestOutcome outcome = co_await sendChange(api, method, path, body);
  co_return outcome;
}

}  // namespace kivo::OrderRequests
