// The router of the entry point: routes with path parameters, each with one access rule, dispatched
// inside the request's transaction.
//
// Contract:
// - A route is a method, a pattern ("/workshops/{id}": a {name} matches one non-empty segment; a
//   literal segment wins over a parameter), an Access rule and a handler. Unknown path → 404; known
//   path, other method → 405 with Allow.
// - Bodies of POST/PUT/PATCH/DELETE must be a JSON object (an empty body counts as {}), else 400;
//   routes with rawBody get the bytes instead.
// - Access is checked here, before the handler, in one place: the session is resolved from
//   "Authorization: Bearer" or "X-Auth-Token" and the rule decides (401 not signed in, 403 refused).
//   It is checked before any write transaction opens, so a refused request never takes the write
//   lock. GET requests may resolve the session from the session cache; every other request reads it
//   from the database, and an Auto write reads it again inside its transaction and checks the rule
//   once more, so a sign-out, block or demotion committed by another process stops writes at once.
// - Transactions: a route with Transaction::Auto that is not a GET runs entirely in one write
//   transaction. A handler that throws rolls it back; a handler that returns commits, whatever its
//   status (so a failed sign-in keeps its count). Transaction::Manual routes (those that hash
//   passwords, which is slow on purpose) do their writes through Db::transact themselves.
// - An Auto write that fails on a serialization failure or a deadlock is run again once, whole
//   (authorisation included); a second failure answers 409.
// - ApiError becomes its reply; database failures and every other exception become a generic Arabic
//   500 (503 when the database is busy, a lock or statement limit ran out or no connection came free;
//   409 for an unexpected duplicate or a concurrent change); details go to the error log, without the
//   values of the rows involved.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "domain/context.h"
#include "domain/sessions.h"
#include "http/envelope.h"

namespace kivo::service {

enum class Method { Get, Post, Put, Patch, Delete };

struct Access {
  enum class Kind { Open, Account, Operator, Job, Manager, Portal, Jobs };
  Kind kind = Kind::Open;
  QString jobPath;                   // Job, Jobs: the client route whose job rules apply
  bool changesWorkshopData = false;  // refused while the workshop's subscription is expired
  std::vector<QString> allowedJobs;  // Jobs: the job words let through, whatever the method

  static Access open() { return {Kind::Open, {}, false, {}}; }
  // Any signed-in staff member or the platform operator.
  static Access account() { return {Kind::Account, {}, false, {}}; }
  static Access platformOperator() { return {Kind::Operator, {}, false, {}}; }
  // Workshop staff whose job may open `path` (GET) or change records under it (other methods).
  static Access job(const QString& path) { return {Kind::Job, path, true, {}}; }
  static Access manager(bool changesWorkshopData) { return {Kind::Manager, {}, changesWorkshopData, {}}; }
  // Workshop staff of the listed jobs only: for a change the table of `path` cannot express (an
  // accountant may record an employee payment although /employees is the manager's to change).
  static Access jobs(const QString& path, std::vector<QString> allowed) {
    return {Kind::Jobs, path, true, std::move(allowed)};
  }
  static Access portal() { return {Kind::Portal, {}, false, {}}; }
};

enum class Transaction { Auto, Manual };

struct RequestContext;
using Handler = std::function<Reply(RequestContext&)>;

struct Route {
  Method method = Method::Get;
  QString pattern;
  Access access;
  Handler handler;
  Transaction transaction = Transaction::Auto;
  bool rawBody = false;
};

// What the HTTP front hands to the router.
struct IncomingRequest {
  std::optional<Method> method;  // nullopt: a method no route uses
  std::string path;              // after the entry point, "/me"
  std::string body;
  std::function<std::string(const std::string&)> header;  // "" when absent
  std::multimap<std::string, std::string> query;
  std::string remoteAddress;
  QString publicOrigin;  // scheme://host:port as the client reached the service
};

struct RequestContext {
  Method method;
  QHash<QString, QString> params;
  QJsonObject body;
  std::string rawBody;
  const IncomingRequest& request;
  db::LazyDb& db;
  const ServiceContext& service;
  std::optional<Session> session;
  QString tokenHash;  // of the session's token, once resolved (the session cache's key)

  QString param(const QString& name) const { return params.value(name); }
  // A positive integer path parameter; 404 otherwise (like a missing record).
  qint64 idParam(const QString& name) const;
  QString header(const std::string& name) const;
  // A query parameter, trimmed; empty when absent.
  QString query(const char* name) const;
  // The session's scopes; the router guarantees them for the matching access rules.
  const Session& requireSession() const;
  const TenantScope& tenant() const;
  const PlatformScope& platform() const;
  const PortalScope& portal() const;
};

// "GET", "POST", ... (for logs and tests).
const char* methodName(Method m);

// The token of a request: "Authorization: Bearer <t>" or "X-Auth-Token: <t>".
QString requestToken(const std::function<std::string(const std::string&)>& header);

class Router {
 public:
  void add(Route route);

  struct Outcome {
    Reply reply;
    QString routePattern;  // for the log; "-" when no route matched
  };
  Outcome dispatch(const IncomingRequest& request, const ServiceContext& service) const;

  // Every route as declared (method, pattern, access), in the order added; for checks that must
  // cover all routes, such as the tenant isolation test.
  struct RouteInfo {
    Method method;
    QString pattern;
    Access access;
  };
  std::vector<RouteInfo> routes() const;

 private:
  struct Compiled {
    Route route;
    std::vector<QString> segments;
  };
  std::vector<Compiled> routes_;
};

}  // namespace kivo::service
