// Maintenance orders: a car received with its problem, its technicians, its lines (services, parts
// taken from stock, maintenance codes) and its status from waiting to delivered.
//
// Contract:
// - Every function works inside the branch scope; an order, line, car, employee, service or product of
//   another branch is answered exactly like a missing one (404 for what the path names, 422 naming the
//   field for what the body names). Deleted orders read as missing.
// - An order is opened on a car of the branch; its customer is the car's owner at that moment and its
//   currency the workshop's: every amount of the order (and of its invoice) is in it. maintenance_code
//   ("M2026-0007") comes from a per-branch, per-year counter moved inside the creating transaction.
// - Status: any of the seven labels to any other, except that a delivered order is locked (409
//   ORDER_LOCKED); delivering needs the order's invoice (409 INVOICE_REQUIRED) and, while the invoice
//   has something left to pay, the workshop manager (403) and a reason of 5+ characters once trimmed
//   (422 on delivery_exception_reason); that approval is stored as the order's delivery exception.
//   delivery_date is the day of delivery.
// - Technicians: expected_employee_ids (when sent) is compared as a set with the assignment under the
//   order's lock (409 STALE_DATA); an order with an invoice or delivered is locked (409 ORDER_LOCKED);
//   an inactive employee may stay assigned but cannot be newly assigned (422 on employee_ids).
// - Lines: added until delivery (an invoice's figures follow the lines through order_invoice), removed
//   only before an invoice exists and before delivery. A product line takes its quantity from stock
//   through the ledger (409 INSUFFICIENT_STOCK) at the product's selling price (total = price × quantity
//   rounded once); removing it, or deleting its order, gives the stock back by reversing rows. A
//   catalog line in another currency than the order is a 422 CURRENCY_MISMATCH. Lines keep the names
//   and prices they had when added.
// - Locks, in the ledger's order: the order's customer, then employees (ascending), then the order,
//   then its invoice (order_invoice::invoiceOf), then products. One ledger::transact per operation.
// - Records are written by json::Writer with the keys of the orders API: the list leaves the lines
//   out; one record carries services, products, maintenance_codes, employees and their totals.
#pragma once

#include <QDate>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::orders {

// The statuses, in the order the screens offer them.
const std::vector<QString>& statuses();
inline const QString kWaiting = QStringLiteral("قيد الانتظار");
inline const QString kReady = QStringLiteral("جاهزة للتسليم");
inline const QString kDelivered = QStringLiteral("تم التسليم");
inline const QString kCancelled = QStringLiteral("ملغاة");

struct CreateInput {
  qint64 carId = 0;
  QDate receiveDate;  // invalid: today in the workshop's calendar
  QString problemDescription;
  QString notes;
  std::vector<qint64> employeeIds;
};

struct StatusInput {
  QString status;
  QString exceptionReason;  // trimmed; only read for a delivery with a balance left
};

struct EmployeesInput {
  std::vector<qint64> employeeIds;
  QJsonValue expected;  // expected_employee_ids as sent; not compared when absent or null
};

struct ServiceLineInput {
  std::optional<qint64> serviceId;  // nullopt: a service of this order only
  QString customName;
  QJsonValue customPrice;  // as sent: read in the order's currency
};

struct ProductLineInput {
  qint64 productId = 0;
  Quantity quantity{0};
};

std::string listJson(db::Db& db, const TenantScope& scope);
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 orderId);

qint64 create(db::Db& db, const TenantScope& scope, const CreateInput& input);
void remove(db::Db& db, const TenantScope& scope, qint64 orderId);
void setStatus(db::Db& db, const TenantScope& scope, qint64 orderId, const StatusInput& input);
void setEmployees(db::Db& db, const TenantScope& scope, qint64 orderId, const EmployeesInput& input);

void addService(db::Db& db, const TenantScope& scope, qint64 orderId, const ServiceLineInput& input);
void addProduct(db::Db& db, const TenantScope& scope, qint64 orderId, const ProductLineInput& input);
void addCode(db::Db& db, const TenantScope& scope, qint64 orderId, const QString& code);

enum class LineKind { Service, Product, Code };
// Removes the line and answers the id of its order.
qint64 removeLine(db::Db& db, const TenantScope& scope, LineKind kind, qint64 lineId);

}  // namespace kivo::service::orders
