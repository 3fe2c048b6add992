/*
 * Defines the staff providers and the calls that change staff data. Every staff holder comes from
 * staffHolder, which makes it depend on the session scope, the signed-in identity and a revision
 * counter. Bumping the counter (refreshEmployees) or changing the identity therefore rebuilds each
 * watched holder, and the new holder starts loading at once. Writes go through staffSend, and the
 * two save calls bump the revision only when the outcome is ok and the container still exists.
 * StaffFollower tracks one provider's holder and keeps the replaced holder's data on screen until
 * the new read ends.
 */
#include "features/employees/employee_providers.h"

#include <QUrl>
#include <QVariantMap>

#include "core/auth/auth_controller.h"
#include "core/network/api_client.h"
#include "core/network/api_exception.h"
#include "core/network/crud_providers.h"
#include "core/state/session_scope.h"
#include "core/utils/raw_value.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

// Bumped by refreshEmployees: every staff holder watches it.
const StateProvider<int> staffRevisionProvider{"staffRevisionProvider", [](Ref&) { return 0; }};

// Percent-encodes the id so that characters such as '/' or '?' stay inside a single path segment;
// for example "a/b" becomes "a%2Fb".
QString segment(const QString& id) {
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

ResourceHolder* staffHolder(Ref& ref, const QString& path, const QVariantMap& query) {
  // These three watches are what make a holder be rebuilt, and read again, on a new session, a new
  // identity or a refresh. They must be registered before the holder is made.
  ref.watch(sessionScopeProvider);
  ref.watch(staffIdentityProvider);
  ref.watch(staffRevisionProvider);
  auto* holder = ref.adopt(new ResourceHolder(ref.watch(apiClientProvider), path, query));
  holder->ensureLoaded();
  return holder;
}

}  // namespace

// Joins status (as its integer), user id, workshop id and job role with '|'. For example, status
// 2, id 7, workshop 3 and role tech give "2|7|3|tech". A missing user leaves the three last parts
// empty.
QString staffIdentityOf(const AuthState& state) {
  const QJsonObject user = state.user.value_or(QJsonObject());
  return QString::number(int(state.status)) + u'|' + RawValue(user.value(u"id"_s)).text() + u'|' +
         RawValue(user.value(u"workshop_id"_s)).text() + u'|' + RawValue(user.value(u"job_role"_s)).text();
}

const Provider<QString> staffIdentityProvider{
    "staffIdentityProvider",
    [](Ref& ref) {
      AuthController* auth = ref.watch(authProvider);
      // The identity captured here is what later changes are compared against. A change that
      // leaves the text equal does not invalidate this provider.
      const QString identity = staffIdentityOf(auth->state());
      // Only a change of the tuple rebuilds the staff data, not every change of the sign-in state.
      const QMetaObject::Connection connection =
          QObject::connect(auth, &AuthController::changed, &ref.container(), [ref, auth, identity]() mutable {
            if (staffIdentityOf(auth->state()) != identity) ref.invalidateSelf();
          });
      // Disconnecting on dispose stops a disposed instance from invalidating itself on later
      // sign-in changes.
      ref.onDispose([connection] { QObject::disconnect(connection); });
      return identity;
    },
    {.autoDispose = true}};

// Each distinct EmployeeListQuery keys its own holder. The struct's operator< and operator==
// compare all four fields.
const ProviderFamily<ResourceHolder*, EmployeeListQuery> employeeListProvider{
    "employeeListProvider",
    [](Ref& ref, const EmployeeListQuery& q) {
      return staffHolder(ref, u"/employees"_s,
                         {{u"search"_s, q.search},
                          {u"status"_s, q.status},
                          {u"specialty"_s, q.specialty},
                          {u"page"_s, q.page}});
    },
    {.autoDispose = true}};

const ProviderFamily<ResourceHolder*, QString> employeeDetailProvider{
    "employeeDetailProvider",
    [](Ref& ref, const QString& id) { return staffHolder(ref, u"/employees/"_s + segment(id), {}); },
    {.autoDispose = true}};

const ProviderFamily<ResourceHolder*, EmployeeWorkQuery> employeeWorkProvider{
    "employeeWorkProvider",
    [](Ref& ref, const EmployeeWorkQuery& q) {
      return staffHolder(ref, u"/employees/"_s + segment(q.id) + u"/orders"_s,
                         {{u"search"_s, q.search}, {u"status"_s, q.status}, {u"page"_s, q.page}});
    },
    {.autoDispose = true}};

const ProviderFamily<ResourceHolder*, EmployeePaymentsQuery> employeePaymentsProvider{
    "employeePaymentsProvider",
    [](Ref& ref, const EmployeePaymentsQuery& q) {
      return staffHolder(ref, u"/employees/"_s + segment(q.id) + u"/payments"_s,
                         {{u"from"_s, q.from},
                          {u"to"_s, q.to},
                          {u"payment_type"_s, q.type},
                          {u"month"_s, q.month},
                          {u"year"_s, q.year},
                          {u"page"_s, q.page}});
    },
    {.autoDispose = true}};

const Provider<ResourceHolder*> employeeOptionsProvider{
    "employeeOptionsProvider",
    [](Ref& ref) { return staffHolder(ref, u"/maintenance-orders/employee-options"_s, {}); },
    {.autoDispose = true}};

void refreshEmployees(ProviderContainer& container) {
  // Read-then-set raises the counter by one. Every staff holder watches it, so all watched ones
  // are rebuilt.
  container.set(staffRevisionProvider, container.read(staffRevisionProvider) + 1);
}

void refreshPayroll(ProviderContainer& container) {
  refreshEmployees(container);
  // Staff data are refreshed first, then the expenses and cashbox providers are invalidated.
  container.invalidate(expensesProvider);
  container.invalidate(cashboxProvider);
}

QCoro::Task<RequestOutcome> staffSend(ProviderContainer* container, ResourceHolder::Method method,
                                      QString path, QJsonObject body) {
  // Without a container nothing is sent, and the caller gets a default-built outcome.
  if (!container) co_return RequestOutcome{};
  const std::shared_ptr<ApiClient> api = container->read(apiClientProvider);
  const RequestOutcome outcome = co_await sendChange(api, method, path, body);
  co_return outcome;
}

QCoro::Task<RequestOutcome> switchEmployeeStatus(ProviderContainer* container, StaffRecord employee) {
  // The container may be destroyed during the await. The guard makes the refresh run only if it
  // still exists and the service accepted the change.
  const QPointer<ProviderContainer> guard(container);
  const QString path = u"/employees/"_s + segment(RawValue(employee.value(u"id"_s)).text());
  const QJsonObject body = employeeToggleBody(employee);
  const ResourceHolder::Method method = ResourceHolder::Method::put;
  const RequestOutcome outcome = co_await staffSend(container, method, path, body);
  if (outcome.ok && guard) refreshEmployees(*guard);
  co_return outcome;
}

QCoro::Task<RequestOutcome> saveEmployee(ProviderContainer* container, EmployeeDraft draft,
                                         std::optional<StaffRecord> employee) {
  const QPointer<ProviderContainer> guard(container);
  QString path = u"/employees"_s;
  ResourceHolder::Method method = ResourceHolder::Method::post;
  std::optional<QJsonValue> version;
  // An existing employee switches the request to PUT on its own path and sends the record's
  // version along with the draft. A new one is POSTed to the collection.
  if (employee) {
    path += u'/' + segment(RawValue(employee->value(u"id"_s)).text());
    method = ResourceHolder::Method::put;
    version = employee->value(u"version"_s);
  }
  const QJsonObject body = employeeBody(draft, version);
  const RequestOutcome outcome = co_await staffSend(container, method, path, body);
  if (outcome.ok && guard) refreshEmployees(*guard);
  co_return outcome;
}

// ---- StaffFollower

void StaffFollower::follow(ProviderContainer* container, const Provider<ResourceHolder*>& provider) {
  // Providers are compared by address. A different one drops the old holder, its connection and
  // any kept data, so data from other parameters never appear. The same provider keeps them, and
  // attach can carry data across.
  if (&provider != provider_) {
    // Other parameters: nothing of the previous holder is shown for them.
    disconnect(connection_);
    holder_ = nullptr;
    kept_.reset();
  }
  provider_ = &provider;
  container_ = container;
  subscription_.reset();
  // With no container the follower attaches nothing, so listeners still get changed() and see no
  // data.
  if (!container) return attach(nullptr);
  subscription_ = container->listen<ResourceHolder*>(
      provider, [this](ResourceHolder* const& holder) { attach(holder); }, true);
}

// Clears the subscription, the connection, the holder and the kept data. identity_ stays, and the
// next attach compares against it.
void StaffFollower::stop() {
  subscription_.reset();
  disconnect(connection_);
  holder_ = nullptr;
  provider_ = nullptr;
  kept_.reset();
}

QString StaffFollower::identity() const {
  if (!container_) return {};
  // The session scope number is prefixed to the staff identity, so a new session counts as another
  // identity even for the same user.
  return QString::number(container_->read(sessionScopeProvider)) + u'|' +
         container_->read(staffIdentityProvider);
}

void StaffFollower::attach(ResourceHolder* holder) {
  // Trace of a refresh: the provider yields a new holder for the same query, the old holder had
  // data, so those data are kept. If the identity is unchanged they survive, and data() shows them
  // until the new holder's first changed() with data clears them.
  if (holder_ && holder_ != holder && holder_->state().data) kept_ = holder_->state().data;
  // Nothing read for one user, workshop or job is shown to the next.
  const QString now = identity();
  // A different user, workshop, role or session drops the kept data before anything is shown.
  if (now != identity_) kept_.reset();
  identity_ = now;
  disconnect(connection_);
  holder_ = holder;
  if (holder) {
    // Kept data are dropped as soon as the current holder has its own. Every change is forwarded
    // as changed().
    connection_ = connect(holder, &ResourceHolder::changed, this, [this] {
      if (holder_ && holder_->state().data) kept_.reset();
      Q_EMIT changed();
    });
    // A holder that already has data, such as a shared one, needs nothing kept.
    if (holder->state().data) kept_.reset();
    holder->ensureLoaded();
  }
  Q_EMIT changed();
}

std::optional<QJsonValue> StaffFollower::data() const {
  if (holder_ && holder_->state().data) return holder_->state().data;
  return kept_;
}

bool StaffFollower::isLoading() const {
  return holder_ && holder_->state().isLoading;
}

std::optional<QString> StaffFollower::error() const {
  // Kept data do not hide a failure. An error is reported only when the current holder is idle and
  // has nothing of its own.
  if (!holder_ || holder_->state().isLoading || holder_->state().data) return std::nullopt;
  return holder_->state().error;
}

QCoro::Task<bool> StaffFollower::reload() {
  // The holder is copied into a QPointer so that the check survives a replacement during the call.
  // No holder gives false without loading.
  const QPointer<ResourceHolder> holder = holder_;
  if (!holder) co_return false;
  co_return co_await holder->load();
}

}  // namespace kivo
