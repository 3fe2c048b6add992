// Scopes: who a data-access call acts for. Every function that reads or writes workshop-owned rows
// takes a TenantScope and restricts its SQL to scope.branchId() (or scope.groupId() where a feature is
// group-wide); platform functions take a PlatformScope; the customer portal a PortalScope.
//
// Contract: scopes are made only by the session layer (domain/sessions.cpp) from a valid session, and
// by SystemAccess for trusted start-up code (demonstration data, maintenance, tests). A request
// handler never builds one from request input.
#pragma once

#include <QString>
#include <QtGlobal>

namespace kivo::service {

class Sessions;
class SystemAccess;

class TenantScope {
 public:
  qint64 groupId() const { return groupId_; }
  qint64 branchId() const { return branchId_; }
  qint64 userId() const { return userId_; }
  const QString& job() const { return job_; }  // normalised job word

 private:
  TenantScope(qint64 groupId, qint64 branchId, qint64 userId, QString job)
      : groupId_(groupId), branchId_(branchId), userId_(userId), job_(std::move(job)) {}
  friend class Sessions;
  friend class SystemAccess;
  qint64 groupId_;
  qint64 branchId_;
  qint64 userId_;
  QString job_;
};

class PlatformScope {
 public:
  qint64 userId() const { return userId_; }  // 0 for system work

 private:
  explicit PlatformScope(qint64 userId) : userId_(userId) {}
  friend class Sessions;
  friend class SystemAccess;
  qint64 userId_;
};

class PortalScope {
 public:
  qint64 branchId() const { return branchId_; }
  qint64 customerId() const { return customerId_; }
  qint64 carId() const { return carId_; }

 private:
  PortalScope(qint64 branchId, qint64 customerId, qint64 carId)
      : branchId_(branchId), customerId_(customerId), carId_(carId) {}
  friend class Sessions;
  friend class SystemAccess;
  qint64 branchId_;
  qint64 customerId_;
  qint64 carId_;
};

// For trusted code that runs outside any request (seeding, maintenance, tests). Never call it from a
// request handler.
class SystemAccess {
 public:
  static TenantScope tenant(qint64 groupId, qint64 branchId, qint64 userId, const QString& job) {
    return TenantScope(groupId, branchId, userId, job);
  }
  static PlatformScope platform() { return PlatformScope(0); }
};

}  // namespace kivo::service
