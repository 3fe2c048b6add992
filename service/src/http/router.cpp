/*
 * Matches each request to a registered route, checks the session against the route's access rule
 * and runs the handler. Thrown ApiError and DbError values become envelope replies. dispatch
 * chooses the route, parses a JSON object body, and fills a RequestContext with the path
 * parameters and a lazily taken database. For Auto writes it wraps authorisation and the handler
 * in one write transaction, which is retried once on a conflict. The RequestContext accessors give
 * handlers the session's scopes and refuse with 401 or 403 when a needed scope is absent.
 */
#include "http/router.h"

#include <QStringList>
#include <algorithm>

#include "core/json.h"
#include "core/messages.h"
#include "domain/job_access.h"
#include "domain/session_cache.h"
#include "domain/workshops.h"
#include "http/service_log.h"

namespace kivo::service {
namespace {

// Empty segments are dropped, so "/workshops//5/" and "workshops/5" both give [workshops, 5].
std::vector<QString> splitPath(const QString& path) {
  std::vector<QString> out;
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) out.push_back(part);
  return out;
}

// A pattern segment written as {name} matches any one path segment.
bool isParam(const QString& segment) {
  return segment.startsWith(u'{') && segment.endsWith(u'}');
}

// Writes always read the session from the database: a sign-out, block or demotion committed by
// another process sharing it must stop them at once. Reads may use the cache.
std::optional<Session> resolveSession(RequestContext& ctx, bool mayUseCache) {
  // The cache is used only when allowed and when a token hash is present; otherwise the session
  // comes straight from the database.
  SessionCache* cache = mayUseCache ? ctx.service.sessionCache : nullptr;
  if (!cache || ctx.tokenHash.isEmpty()) return Sessions::resolveHash(ctx.db, ctx.tokenHash);
  const QByteArray key = ctx.tokenHash.toLatin1();
  // Both the lookup and the store pass the database's current generation alongside the hash.
  const quint64 generation = ctx.service.database->generation();
  if (auto cached = cache->session(key, generation)) return cached;
  auto session = Sessions::resolveHash(ctx.db, ctx.tokenHash);
  // Only a found session is stored, so an unknown token is looked up in the database again on
  // every request.
  if (session) cache->storeSession(key, generation, *session);
  return session;
}

// Checks the route's access rule against the session; throws the refusal.
void authorise(const Access& access, Method method, RequestContext& ctx) {
  // Open routes need no token and leave ctx.session empty.
  if (access.kind == Access::Kind::Open) return;
  const QString token = requestToken(ctx.request.header);
  if (token.isEmpty()) throw ApiError(401, messages::notSignedIn());
  ctx.tokenHash = Sessions::tokenHash(token);
  // Only GET may use the cache, following the rule stated above.
  ctx.session = resolveSession(ctx, method == Method::Get);
  if (!ctx.session) throw ApiError(401, messages::notSignedIn());
  const Session& s = *ctx.session;

  // Portal routes accept only portal sessions, and every other access kind accepts only staff
  // sessions.
  if (access.kind == Access::Kind::Portal) {
    if (s.kind != SessionKind::Portal) throw ApiError(403, messages::wrongSessionKind());
    return;
  }
  if (s.kind != SessionKind::Staff) throw ApiError(403, messages::wrongSessionKind());
  switch (access.kind) {
    // Account and Operator return here, so the subscription check at the end applies only to
    // Manager, Job and Jobs routes.
    case Access::Kind::Account:
      return;
    case Access::Kind::Operator:
      if (!s.platform) throw ApiError(403, messages::operatorOnly());
      return;
    case Access::Kind::Manager:
      if (!s.tenant) throw ApiError(403, messages::workshopOnly());
      if (!jobs::isManager(s.tenant->job())) throw ApiError(403, messages::managerOnly());
      break;
    case Access::Kind::Job: {
      if (!s.tenant) throw ApiError(403, messages::workshopOnly());
      const bool reading = method == Method::Get;
      // Opening and changing are judged separately, so a job may be allowed to read a path yet
      // refused a write to it.
      const bool allowed = reading ? jobs::canOpen(s.tenant->job(), access.jobPath)
                                   : jobs::canMutate(s.tenant->job(), access.jobPath);
      if (!allowed) throw ApiError(403, messages::forbidden());
      break;
    }
    case Access::Kind::Jobs: {
      if (!s.tenant) throw ApiError(403, messages::workshopOnly());
      // The job is normalised before it is matched exactly against allowedJobs.
      const QString job = jobs::normalize(s.tenant->job());
      if (std::find(access.allowedJobs.begin(), access.allowedJobs.end(), job) == access.allowedJobs.end())
        throw ApiError(403, messages::forbidden());
      break;
    }
    default:
      return;
  }
  // Only writes on routes marked changesWorkshopData are refused, and only when the effective
  // status is expired or cancelled.
  if (access.changesWorkshopData && method != Method::Get &&
      !workshops::subscriptionAllowsChanges(s.subscriptionStatus)) {
    throw ApiError(403, messages::subscriptionExpired());
  }
}

Reply fromDbError(const db::DbError& e) {
  // DbError's text holds the error code, kind and constraint, never the row's values.
  servicelog::error(QStringLiteral("database: ") + QString::fromStdString(e.what()).simplified());
  // Busy and Connection become 503 with Retry-After: 1 so the client can try again; Conflict keeps
  // its own concurrent-change text, apart from a plain unique violation.
  switch (e.kind()) {
    case db::ErrorKind::Unique:
      return Reply::failure(409, messages::conflict());
    case db::ErrorKind::Conflict:
      return Reply::failure(409, messages::concurrentChange());
    case db::ErrorKind::Busy:
    case db::ErrorKind::Connection:
      return Reply::failure(503, messages::serverBusy(), QJsonValue(QJsonValue::Null),
                            {{"Retry-After", "1"}});
    default:
      return Reply::failure(500, messages::serverError());
  }
}

}  // namespace

const char* methodName(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  // Reached only for a value outside the listed enumerators.
  return "GET";
}

QString requestToken(const std::function<std::string(const std::string&)>& header) {
  const QString auth = QString::fromStdString(header("Authorization")).trimmed();
  // The prefix matches in any letter case, and size() > 7 requires something after it; "bearer
  // abc" gives "abc". A bearer value that trims to empty falls back to X-Auth-Token.
  if (auth.size() > 7 && auth.left(7).compare(QLatin1String("Bearer "), Qt::CaseInsensitive) == 0) {
    const QString token = auth.mid(7).trimmed();
    if (!token.isEmpty()) return token;
  }
  return QString::fromStdString(header("X-Auth-Token")).trimmed();
}

qint64 RequestContext::idParam(const QString& name) const {
  bool ok = false;
  // A non-number, zero or negative id, such as "abc" or "0", is answered as 404, the same as a
  // record that does not exist.
  const qint64 id = params.value(name).toLongLong(&ok);
  if (!ok || id <= 0) throw ApiError(404, QStringLiteral("السجل المطلوب غير موجود."));
  return id;
}

QString RequestContext::header(const std::string& name) const {
  return QString::fromStdString(request.header(name));
}

QString RequestContext::query(const char* name) const {
  const auto it = request.query.find(name);
  // A missing parameter gives a null QString; a present one is trimmed.
  return it == request.query.end() ? QString() : QString::fromStdString(it->second).trimmed();
}

const Session& RequestContext::requireSession() const {
  if (!session) throw ApiError(401, messages::notSignedIn());
  return *session;
}

const TenantScope& RequestContext::tenant() const {
  // The answer is 403, not 401, because the caller is signed in but the session lacks this scope.
  if (!session || !session->tenant) throw ApiError(403, messages::workshopOnly());
  return *session->tenant;
}

const PlatformScope& RequestContext::platform() const {
  if (!session || !session->platform) throw ApiError(403, messages::operatorOnly());
  return *session->platform;
}

const PortalScope& RequestContext::portal() const {
  if (!session || !session->portal) throw ApiError(403, messages::wrongSessionKind());
  return *session->portal;
}

// Patterns are split once here, so dispatch compares segment lists without splitting each pattern
// again.
void Router::add(Route route) {
  Compiled c;
  c.segments = splitPath(route.pattern);
  c.route = std::move(route);
  routes_.push_back(std::move(c));
}

std::vector<Router::RouteInfo> Router::routes() const {
  std::vector<RouteInfo> out;
  out.reserve(routes_.size());
  for (const Compiled& c : routes_) out.push_back({c.route.method, c.route.pattern, c.route.access});
  return out;
}

Router::Outcome Router::dispatch(const IncomingRequest& request, const ServiceContext& service) const {
  const std::vector<QString> parts = splitPath(QString::fromStdString(request.path));

  // Matching: every route whose segments fit; the best is the one with literal segments earliest.
  const Compiled* best = nullptr;
  // shape marks each literal segment true, and vector<bool> compares lexicographically. For
  // "/workshops/branches", the route workshops/branches [true,true] beats workshops/{id}
  // [true,false]. On equal shapes the route added first is kept, because the comparison is strict.
  std::vector<bool> bestShape;
  QStringList allowed;
  QString pattern = QStringLiteral("-");
  for (const Compiled& c : routes_) {
    if (c.segments.size() != parts.size()) continue;
    std::vector<bool> shape;
    bool fits = true;
    for (size_t i = 0; i < parts.size() && fits; ++i) {
      const bool param = isParam(c.segments[i]);
      fits = param || c.segments[i] == parts[i];
      shape.push_back(!param);
    }
    if (!fits) continue;
    // request.method is empty for methods outside the five known ones, so such a request never
    // gets a best route.
    if (request.method && c.route.method == *request.method) {
      if (!best || shape > bestShape) {
        best = &c;
        bestShape = shape;
      }
    }
    // Every fitting route adds its method whatever the request asked for, to build the Allow
    // header; pattern keeps the last fitting route for the log line.
    allowed << QString::fromLatin1(methodName(c.route.method));
    pattern = c.route.pattern;
  }
  if (!best) {
    // When no route fits the path the answer is 404. When some fit but none for this method, it is
    // 405 with the distinct methods listed in Allow.
    if (allowed.isEmpty()) return {Reply::failure(404, messages::unknownRoute()), QStringLiteral("-")};
    allowed.removeDuplicates();
    return {Reply::failure(405, messages::wrongMethod(), QJsonValue(QJsonValue::Null),
                           {{"Allow", allowed.join(QStringLiteral(", ")).toStdString()}}),
            pattern};
  }
  const Route& route = best->route;
  Outcome outcome{Reply(), route.pattern};

  QJsonObject body;
  // A blank or absent body leaves an empty object. A body that is not a JSON object is refused
  // with 400 before any session check or database use. Raw-body routes get their bytes unparsed.
  if (route.method != Method::Get && !route.rawBody) {
    const bool blank = request.body.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank) {
      auto parsed = json::parseObject(request.body);
      if (!parsed) {
        outcome.reply = Reply::failure(400, messages::badBody());
        return outcome;
      }
      body = std::move(*parsed);
    }
  }

  db::LazyDb db(*service.database);
  RequestContext ctx{*request.method,
                     {},
                     std::move(body),
                     route.rawBody ? request.body : std::string(),
                     request,
                     db,
                     service,
                     std::nullopt,
                     {}};
  // Parameter names are the pattern segments without their braces: "{id}" against "5" gives
  // params["id"] = "5".
  for (size_t i = 0; i < parts.size(); ++i) {
    if (isParam(best->segments[i]))
      ctx.params.insert(best->segments[i].mid(1, best->segments[i].size() - 2), parts[i]);
  }

  // GET routes and Manual routes run without the automatic write transaction.
  const bool wrap = route.transaction == Transaction::Auto && route.method != Method::Get;
  const auto rollback = [&db] {
    // Only a connection that was already taken is rolled back; one never opened is left alone.
    if (db::Db* taken = db.ifTaken()) taken->rollback();
  };
  // A serialization failure or a deadlock is the engine asking to try again: the whole transaction
  // runs once more before the request is refused.
  constexpr int kAttempts = 2;
  // Only a Conflict in a wrapped transaction on the first attempt continues. Every other outcome,
  // including a second conflict, leaves after a single pass.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      // Before the write transaction: a refused request never waits for, or takes, the write lock.
      authorise(route.access, route.method, ctx);
      if (wrap) {
        db.get().beginWrite();
        // Again inside the transaction, from the database: the session as it stands for this write.
        authorise(route.access, route.method, ctx);
      }
      outcome.reply = route.handler(ctx);
      // A conflict raised by commit is caught below as well and can lead to the second attempt.
      if (wrap) db.get().commit();
    } catch (const ApiError& e) {
      rollback();
      outcome.reply = Reply::fromError(e);
    } catch (const db::DbError& e) {
      rollback();
      if (e.kind() == db::ErrorKind::Conflict && wrap && attempt < kAttempts) {
        servicelog::error(QStringLiteral("database: ") + QString::fromStdString(e.what()).simplified() +
                          QStringLiteral("; running the transaction again"));
        continue;
      }
      outcome.reply = fromDbError(e);
    } catch (const std::exception& e) {
      rollback();
      servicelog::error(QStringLiteral("unexpected failure: ") + QString::fromLocal8Bit(e.what()));
      outcome.reply = Reply::failure(500, messages::serverError());
    }
    break;
  }
  // A Manual route that failed half-way must not leave its connection inside a transaction.
  rollback();
  return outcome;
}

}  // namespace kivo::service
