// The staff data: one holder per query of the service's staff endpoints, each keyed by its parameters,
// living only while something watches it, and read again for every change of the signed-in identity
// (status, user, workshop or job role). A holder starts its read when it is created; refreshEmployees and
// refreshPayroll mark them all stale, so whatever watches one gets a fresh holder that reads again.
//
//   employeeListProvider(EmployeeListQuery)         GET /employees?search&status&specialty&page
//   employeeDetailProvider(id)                      GET /employees/{id}
//   employeeWorkProvider(EmployeeWorkQuery)         GET /employees/{id}/orders?search&status&page
//   employeePaymentsProvider(EmployeePaymentsQuery) GET /employees/{id}/payments
//                                                       ?from&to&payment_type&month&year&page
//   employeeOptionsProvider                         GET /maintenance-orders/employee-options
//
// Query values are sent as they stand, empty texts included; pages start at 1. Read a holder's `data`
// with staffMap (staffRows for the options).
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <tuple>

#include "core/network/resource_holder.h"
#include "core/state/provider.h"
#include "features/employees/staff_rules.h"

namespace kivo {

struct AuthState;

struct EmployeeListQuery {
  int page = 1;
  QString search;
  QString specialty;
  QString status;
  auto key() const { return std::tie(page, search, specialty, status); }
  friend bool operator<(const EmployeeListQuery& a, const EmployeeListQuery& b) { return a.key() < b.key(); }
  friend bool operator==(const EmployeeListQuery& a, const EmployeeListQuery& b) {
    return a.key() == b.key();
  }
};

struct EmployeeWorkQuery {
  QString id;
  int page = 1;
  QString search;
  QString status;
  auto key() const { return std::tie(id, page, search, status); }
  friend bool operator<(const EmployeeWorkQuery& a, const EmployeeWorkQuery& b) { return a.key() < b.key(); }
  friend bool operator==(const EmployeeWorkQuery& a, const EmployeeWorkQuery& b) {
    return a.key() == b.key();
  }
};

struct EmployeePaymentsQuery {
  QString from;
  QString id;
  QString month;
  int page = 1;
  QString to;
  QString type;  // sent as payment_type
  QString year;
  auto key() const { return std::tie(from, id, month, page, to, type, year); }
  friend bool operator<(const EmployeePaymentsQuery& a, const EmployeePaymentsQuery& b) {
    return a.key() < b.key();
  }
  friend bool operator==(const EmployeePaymentsQuery& a, const EmployeePaymentsQuery& b) {
    return a.key() == b.key();
  }
};

// What the staff providers depend on: status, user id, workshop id and job role, as one text.
QString staffIdentityOf(const AuthState& state);
extern const Provider<QString> staffIdentityProvider;

extern const ProviderFamily<ResourceHolder*, EmployeeListQuery> employeeListProvider;
extern const ProviderFamily<ResourceHolder*, QString> employeeDetailProvider;
extern const ProviderFamily<ResourceHolder*, EmployeeWorkQuery> employeeWorkProvider;
extern const ProviderFamily<ResourceHolder*, EmployeePaymentsQuery> employeePaymentsProvider;
extern const Provider<ResourceHolder*> employeeOptionsProvider;

// Marks the five staff providers stale: every one that is watched is rebuilt and reads again.
void refreshEmployees(ProviderContainer& container);
// refreshEmployees, then the expenses and the cashbox (a payment to an employee writes both on the
// service's side).
void refreshPayroll(ProviderContainer& container);

// One change of the staff data (POST, PUT or DELETE of `path`), straight through the API client; completes
// with its outcome and never raises. The caller marks what it changed stale.
QCoro::Task<RequestOutcome> staffSend(ProviderContainer* container, ResourceHolder::Method method,
                                      QString path, QJsonObject body);
// The status switch: PUT /employees/{id} with the other status and the row's version; refreshEmployees
// once the service took it (a refusal marks nothing stale).
QCoro::Task<RequestOutcome> switchEmployeeStatus(ProviderContainer* container, StaffRecord employee);
// POST /employees, or PUT /employees/{id} with the record's version when `employee` is given;
// refreshEmployees once saved.
QCoro::Task<RequestOutcome> saveEmployee(ProviderContainer* container, EmployeeDraft draft,
                                         std::optional<StaffRecord> employee);

// A screen's view of one staff provider: the holder it holds now and the data to show. When the holder
// is replaced by a fresh one for the same parameters and the same signed-in identity (the data were
// marked stale), the data last read stay shown until the new read ends; following other parameters, or
// another identity, starts without data.
class StaffFollower : public QObject {
  Q_OBJECT

 public:
  explicit StaffFollower(QObject* parent = nullptr) : QObject(parent) {}

  // Follows `provider` from now on (its holder starts reading when it is new).
  void follow(ProviderContainer* container, const Provider<ResourceHolder*>& provider);
  void stop();

  ResourceHolder* holder() const { return holder_; }
  // The current holder's data, else the data kept from the holder it replaced.
  std::optional<QJsonValue> data() const;
  bool isLoading() const;
  // Why the current holder's read failed, once it ended without anything read by this holder (data kept
  // from a replaced holder give way to the failure).
  std::optional<QString> error() const;
  // Reads again, or joins the read that runs; true when it succeeded.
  QCoro::Task<bool> reload();

 Q_SIGNALS:
  void changed();

 private:
  void attach(ResourceHolder* holder);
  QString identity() const;

  QPointer<ProviderContainer> container_;
  QString identity_;  // whose data the holder reads
  ProviderSubscription subscription_;
  const ProviderBase* provider_ = nullptr;
  QPointer<ResourceHolder> holder_;
  QMetaObject::Connection connection_;
  std::optional<QJsonValue> kept_;
};

}  // namespace kivo
