/*
 * Signs users in and out and keeps the result in AuthState. It talks to the service through
 * ApiClient and persists the token and user record through SessionStorage. Each coroutine copies
 * the shared pointers and takes an alive token before its first wait, then checks alive after
 * every wait so that a disposed controller writes no state. New user records enter the state
 * through setUserState or replaceUser, which bump userSerial_ so that readCurrentUser can drop
 * replies that arrive after a sign-out, branch switch or another sign-in. authProvider wires the
 * controller into the container and resets the session scope whenever the signed-in identity
 * changes.
 */
#include "core/auth/auth_controller.h"

#include "core/network/api_exception.h"
#include "core/state/session_scope.h"
#include "core/storage/storage_provider.h"
#include "core/utils/app_currency.h"
#include "core/utils/app_formatters.h"
#include "core/utils/raw_value.h"

namespace kivo {

namespace {

// Every field read from a reply goes through RawValue's text form, so the checks below compare
// text rather than JSON types.
QString text(const QJsonValue& v) {
  return RawValue(v).text();
}

// Sets the formatters' active currency from the user record; the portal sign-in is the one success
// path that does not call this.
void useCurrencyOf(const QJsonObject& user) {
  AppFormatters::setActiveCurrency(AppCurrency::fromUser(user));
}

void useDefaultCurrency() {
  AppFormatters::setActiveCurrency(AppCurrency::syp());
}

// Builds a new state instead of copying the current one, so a leftover error, loading flag,
// challenge or verification is dropped on success.
AuthState signedIn(const QJsonObject& user) {
  AuthState s;
  s.status = AuthStatus::authenticated;
  s.user = user;
  return s;
}

// A fresh unauthenticated state with no user, error, loading flag, challenge or verification;
// login adds a challenge or verification to it.
AuthState signedOut() {
  AuthState s;
  s.status = AuthStatus::unauthenticated;
  return s;
}

// Who the providers' data belongs to: nobody, or one user in one workshop.
QString identityOf(const AuthState& s) {
  // Unknown and unauthenticated both give an empty identity; otherwise id, role and workshop_id
  // are joined by '|', so a branch switch that changes workshop_id gives a new identity for the
  // same id.
  if (s.status != AuthStatus::authenticated || !s.user) return QString();
  return text(s.user->value(QStringLiteral("id"))) + u'|' + text(s.user->value(QStringLiteral("role"))) +
         u'|' + text(s.user->value(QStringLiteral("workshop_id")));
}

}  // namespace

// Starts in the default state (status unknown) until restoreSession or a sign-in replaces it.
AuthController::AuthController(std::shared_ptr<ApiClient> api, std::shared_ptr<SessionStorage> session,
                               QObject* parent)
    : StateHolder<AuthState>(AuthState{}, parent), api_(std::move(api)), session_(std::move(session)) {}

// Every session reply passes through here; a data field that is missing or not an object becomes
// the incomplete-reply ApiException, which the callers' catch blocks turn into error text.
QJsonObject AuthController::requireSessionPayload(const QJsonObject& envelope) {
  const QJsonValue data = envelope.value(QStringLiteral("data"));
  if (!data.isObject()) throw ApiException(incompleteReplyMessage());
  return data.toObject();
}

void AuthController::setUserState(AuthState next) {
  // Bumping before setState makes any readCurrentUser begun earlier see a different serial: for
  // example, it captured 4, a sign-out makes it 5, and its reply is ignored.
  ++userSerial_;
  setState(std::move(next));
}

// The user, challenge and verification of the current state are kept; only status, error and the
// loading flag change.
void AuthController::failSignIn(const QString& message) {
  setState(state().copyWith({.status = AuthStatus::unauthenticated, .error = message, .isLoading = false}));
}

// Nothing here is caught: its ApiException reaches the caller, and login and verifyMfa call it
// inside their own try.
QCoro::Task<void> AuthController::acceptSecuritySession(const QJsonObject& data) {
  const Alive alive = aliveToken();
  // The local copy of the shared pointer keeps the storage alive across the wait even if the
  // controller is destroyed meanwhile.
  const std::shared_ptr<SessionStorage> session = session_;
  const QString token = text(data.value(QStringLiteral("token")));
  const QJsonValue user = data.value(QStringLiteral("user"));
  // A token whose text is empty or the literal "null" is refused, and so is a user that is not an
  // object.
  if (token.isEmpty() || token == QStringLiteral("null") || !user.isObject()) {
    throw ApiException(invalidSessionMessage());
  }
  const QJsonObject record = user.toObject();
  // The session is stored before the state changes, so it is written even when the controller dies
  // during the wait; only the state update is skipped then.
  co_await session->saveSession(token, record);
  if (!alive) co_return;
  useCurrencyOf(user.toObject());
  setUserState(signedIn(user.toObject()));
}

QCoro::Task<bool> AuthController::login(const QString& username, const QString& password,
                                        const QString& workshopSlug,
                                        const std::optional<QJsonObject>& verification) {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  // The previous error and any challenge or verification are cleared before the request, so a
  // retried sign-in starts clean.
  setState(state().copyWith({.isLoading = true, .clearError = true, .clearSecurity = true}));
  // Username and slug are trimmed, while the password is sent as typed; an empty slug is left out
  // of the body.
  QJsonObject body{{QStringLiteral("username"), username.trimmed()}, {QStringLiteral("password"), password}};
  if (!workshopSlug.trimmed().isEmpty()) body.insert(QStringLiteral("workshop_slug"), workshopSlug.trimmed());
  if (verification) body.insert(QStringLiteral("verification"), *verification);
  try {
    const QString route = QStringLiteral("/login");
    const QJsonObject data = requireSessionPayload(co_await api->post(route, body));
    if (!alive) co_return false;
    // Only a literal JSON true counts. The reply then holds a challenge instead of a session, so
    // the state becomes signed out with the challenge and false tells the caller that a code is
    // awaited.
    if (data.value(QStringLiteral("mfa_required")) == QJsonValue(true)) {
      const QJsonValue challenge = data.value(QStringLiteral("challenge"));
      if (!challenge.isString() || challenge.toString().trimmed().isEmpty()) {
        throw ApiException(invalidChallengeMessage());
      }
      AuthState next = signedOut();
      next.challenge = challenge.toString();
      setState(next);
      co_return false;
    }
    co_await acceptSecuritySession(data);
    // acceptSecuritySession returns early when the controller died, so alive and the resulting
    // status decide the result.
    co_return alive&& state().status == AuthStatus::authenticated;
  } catch (const ApiException& e) {
    if (!alive) co_return false;
    const QJsonValue data = e.data();
    // A 428 whose data says verification_required and carries a verification object is a browser
    // check, not a failure: the state keeps the verification and has no error, so the screen can
    // start the check.
    if (e.statusCode() == 428 && data.isObject() &&
        data.toObject().value(QStringLiteral("verification_required")) == QJsonValue(true) &&
        data.toObject().value(QStringLiteral("verification")).isObject()) {
      AuthState next = signedOut();
      next.verification = data.toObject().value(QStringLiteral("verification")).toObject();
      setState(next);
      co_return false;
    }
    // Any other ApiException, including those thrown above for malformed replies, is shown with
    // its own message.
    failSignIn(e.message());
  } catch (...) {
    if (alive) failSignIn(currentFailureText());
  }
  co_return false;
}

QCoro::Task<bool> AuthController::verifyMfa(const QString& challenge, const QString& code) {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  // clearSecurity is not set here, and the catch below leaves the status and challenge as they
  // are, so the same challenge can be tried again with another code.
  setState(state().copyWith({.isLoading = true, .clearError = true}));
  try {
    const QJsonObject body{{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), code}};
    const QString route = QStringLiteral("/login/mfa");
    const QJsonObject data = requireSessionPayload(co_await api->post(route, body));
    if (!alive) co_return false;
    co_await acceptSecuritySession(data);
    co_return alive&& state().status == AuthStatus::authenticated;
  } catch (...) {
    if (alive) setState(state().copyWith({.error = currentFailureText(), .isLoading = false}));
  }
  co_return false;
}

void AuthController::cancelSecurityLogin() {
  setState(signedOut());
}

QCoro::Task<bool> AuthController::setupPlatformAdmin(const QString& name, const QString& username,
                                                     const QString& password) {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  setState(state().copyWith({.isLoading = true, .clearError = true}));
  const QJsonObject body{{QStringLiteral("name"), name.trimmed()},
                         {QStringLiteral("username"), username.trimmed()},
                         {QStringLiteral("password"), password}};
  const QString path = QStringLiteral("/setup");
  // Only the setup post is guarded here; login below handles its own failures and loading flag,
  // and is called without a workshop slug.
  try {
    co_await api->post(path, body);
  } catch (...) {
    if (alive) failSignIn(currentFailureText());
    co_return false;
  }
  if (!alive) co_return false;
  co_return co_await login(username, password);
}

QCoro::Task<bool> AuthController::portalLogin(const QString& phone, const QString& plateNumber,
                                              const QString& workshopCode) {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  const std::shared_ptr<SessionStorage> session = session_;
  setState(state().copyWith({.isLoading = true, .clearError = true}));
  try {
    const QJsonObject body{{QStringLiteral("workshop_code"), workshopCode.trimmed()},
                           {QStringLiteral("plate_number"), plateNumber.trimmed()},
                           {QStringLiteral("phone"), phone.trimmed()}};
    const QString route = QStringLiteral("/portal/login");
    const QJsonObject data = requireSessionPayload(co_await api->post(route, body));
    if (!alive) co_return false;
    const QString token = text(data.value(QStringLiteral("token")));
    // Unlike acceptSecuritySession, this path accepts any non-empty token text and leaves the
    // active currency untouched.
    if (token.isEmpty()) throw ApiException(missingPortalTokenMessage());
    const QJsonValue user = data.value(QStringLiteral("user"));
    if (!user.isObject()) throw ApiException(invalidSessionMessage());
    const QJsonObject record = user.toObject();
    co_await session->saveSession(token, record);
    if (!alive) co_return false;
    setUserState(signedIn(user.toObject()));
    co_return true;
  } catch (...) {
    if (alive) failSignIn(currentFailureText());
  }
  co_return false;
}

QCoro::Task<void> AuthController::restoreSession() {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  const std::shared_ptr<SessionStorage> session = session_;
  const std::optional<QString> token = session->token();
  const std::optional<QJsonObject> stored = session->user();
  if (!token || token->isEmpty() || !stored) {
    // Part of a session (an empty token, a token without a user, a user without a token) is no session,
    // and what is left of it is dropped.
    if (token || session->store()->string(SessionStorage::userKey())) {
      co_await session->clearSession();
      if (!alive) co_return;
    }
    useDefaultCurrency();
    setUserState(signedOut());
    co_return;
  }
  // The stored user's currency applies at once, so figures formatted while the request waits
  // already use it.
  useCurrencyOf(*stored);
  const bool customer = text(stored->value(QStringLiteral("role"))) == QStringLiteral("customer");
  // The cleanup has to wait on clearSession, and a coroutine cannot co_await inside a catch
  // handler, so the handler only records the failure.
  bool failed = false;
  try {
    const QString path = customer ? QStringLiteral("/portal/session") : QStringLiteral("/me");
    const QJsonObject user = requireSessionPayload(co_await api->get(path));
    if (!alive) co_return;
    // The fresh record is stored together with the token that was already stored.
    co_await session->saveSession(*token, user);
    if (!alive) co_return;
    useCurrencyOf(user);
    setUserState(signedIn(user));
  } catch (...) {
    failed = true;
  }
  if (failed && alive) {
    // The stored session is of no use any more; no error is shown for it.
    co_await session->clearSession();
    if (!alive) co_return;
    // Signed out like any sign-out: nothing of the stored user stays, its currency included.
    useDefaultCurrency();
    setUserState(signedOut());
  }
}

QCoro::Task<void> AuthController::logout() {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  const std::shared_ptr<SessionStorage> session = session_;
  const std::optional<QString> token = session->token();
  // Car owners and sessions with an empty token skip the service call; other users tell the
  // service first.
  if (token && !token->isEmpty() && !state().isCustomer()) {
    try {
      const QString route = QStringLiteral("/logout");
      const QJsonObject empty;
      co_await api->post(route, empty);
    } catch (...) {
      // Signing out goes on whatever the service answers.
    }
  }
  // This runs before the alive check, so a disposed controller still drops the stored session.
  co_await session->clearSession();
  if (!alive) co_return;
  useDefaultCurrency();
  setUserState(signedOut());
}

QCoro::Task<bool> AuthController::switchBranch(qint64 workshopId) {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  const std::shared_ptr<SessionStorage> session = session_;
  const QJsonObject body{{QStringLiteral("workshop_id"), workshopId}};
  try {
    const QString route = QStringLiteral("/branches/switch");
    const QJsonObject data = requireSessionPayload(co_await api->post(route, body));
    if (!alive) co_return false;
    const QJsonValue rawToken = data.value(QStringLiteral("token"));
    // A null or absent token means the current one stays valid, so the stored token is reused; any
    // other value becomes the new token.
    const QString token =
        rawToken.isNull() || rawToken.isUndefined() ? session->token().value_or(QString()) : text(rawToken);
    const QJsonValue user = data.value(QStringLiteral("user"));
    if (!user.isObject()) throw ApiException(invalidSessionMessage());
    const QJsonObject record = user.toObject();
    co_await session->saveSession(token, record);
    if (!alive) co_return false;
    useCurrencyOf(user.toObject());
    setUserState(signedIn(user.toObject()));
    co_return true;
  } catch (...) {
    // Only the error changes: status and user stay as they were, and no loading flag was set.
    if (alive) setState(state().copyWith({.error = currentFailureText()}));
  }
  co_return false;
}

QCoro::Task<bool> AuthController::updateProfile(const ProfileUpdate& changes) {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  const std::shared_ptr<SessionStorage> session = session_;
  QJsonObject body{{QStringLiteral("name"), changes.name.trimmed()},
                   {QStringLiteral("email"), changes.email.trimmed()}};
  if (!changes.username.trimmed().isEmpty())
    body.insert(QStringLiteral("username"), changes.username.trimmed());
  // A blank password means no change; a non-blank one is sent untrimmed.
  if (!changes.password.trimmed().isEmpty()) body.insert(QStringLiteral("password"), changes.password);
  if (!changes.currency.trimmed().isEmpty()) {
    body.insert(QStringLiteral("currency"), AppCurrency::normalize(changes.currency));
  }
  try {
    const QString route = QStringLiteral("/me");
    QJsonObject user = requireSessionPayload(co_await api->put(route, body));
    if (!alive) co_return false;
    // A token can arrive inside the user data. It is removed so it never ends up in the stored
    // record, and the stored token is kept when none came.
    QString token = text(user.value(QStringLiteral("token")));
    user.remove(QStringLiteral("token"));
    if (token.isEmpty()) token = session->token().value_or(QString());
    co_await session->saveSession(token, user);
    if (!alive) co_return false;
    useCurrencyOf(user);
    setUserState(signedIn(user));
    co_return true;
  } catch (...) {
    if (alive) setState(state().copyWith({.error = currentFailureText()}));
  }
  co_return false;
}

QCoro::Task<void> AuthController::refreshWorkshopSession() {
  const Alive alive = aliveToken();
  const AuthState& now = state();
  // The platform operator and car owners have no workshop session to refresh.
  if (now.isPlatformAdmin() || now.isCustomer()) co_return;
  const std::optional<QJsonObject> user = co_await readCurrentUser();
  if (!alive || !user) co_return;
  replaceUser(*user);
}

// Bumps the serial like setUserState, but copies the state, so status, error and any pending
// challenge stay.
void AuthController::replaceUser(const QJsonObject& user) {
  useCurrencyOf(user);
  ++userSerial_;
  setState(state().copyWith({.user = user}));
}

QCoro::Task<void> AuthController::reloadUser() {
  const Alive alive = aliveToken();
  const std::shared_ptr<SessionStorage> session = session_;
  // Serial and token are captured before the first wait and compared again after the save, because
  // the save is itself a wait during which a sign-out or branch switch can happen.
  const quint64 serial = userSerial_;
  const std::optional<QString> token = session->token();
  const std::optional<QJsonObject> user = co_await readCurrentUser();
  if (!alive || !user) co_return;
  co_await session->saveSession(*token, *user);  // a user comes back only for a stored token
  if (!alive || !isSameSession(serial, token)) co_return;
  replaceUser(*user);
}

QCoro::Task<std::optional<QJsonObject>> AuthController::readCurrentUser() {
  const Alive alive = aliveToken();
  const std::shared_ptr<ApiClient> api = api_;
  const quint64 serial = userSerial_;
  const std::optional<QString> token = session_->token();
  // No request is made without a signed-in user and a non-empty stored token; the request below
  // has no try, so its failures reach the caller.
  if (state().status != AuthStatus::authenticated || !state().user || !token || token->isEmpty()) {
    co_return std::nullopt;
  }
  const QString route = QStringLiteral("/me");
  const QJsonObject user = requireSessionPayload(co_await api->get(route));
  // The reply belongs to who asked: after a sign-out, a branch switch or another sign-in meanwhile it is
  // stale.
  if (!alive || !isSameSession(serial, token)) co_return std::nullopt;
  co_return user;
}

bool AuthController::isSameSession(quint64 serial, const std::optional<QString>& token) const {
  // All three must hold: the same token with a bumped serial, for example after a concurrent
  // replaceUser, counts as a different session.
  return state().status == AuthStatus::authenticated && userSerial_ == serial && session_->token() == token;
}

// Reads the envelope directly instead of through requireSessionPayload; any failure, a missing
// data field, or a needed value other than true gives false.
QCoro::Task<bool> AuthController::platformSetupNeeded() {
  const std::shared_ptr<ApiClient> api = api_;
  try {
    const QString route = QStringLiteral("/setup");
    const QJsonObject envelope = co_await api->get(route);
    const QJsonValue data = envelope.value(QStringLiteral("data"));
    co_return data.isObject() && data.toObject().value(QStringLiteral("needed")) == QJsonValue(true);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> AuthController::browserCheckVerified(const QJsonObject& verification) {
  const std::shared_ptr<ApiClient> api = api_;
  const std::optional<QJsonObject> body = verification;
  const QString route = QStringLiteral("/login/challenge/status");
  // Nothing here is caught, so failures reach the caller.
  const QJsonObject envelope = co_await api->post(route, body);
  const QJsonValue data = envelope.value(QStringLiteral("data"));
  co_return data.isObject() && data.toObject().value(QStringLiteral("verified")) == QJsonValue(true);
}

const Provider<AuthController*> authProvider{
    "authProvider", [](Ref& ref) {
      auto* auth =
          ref.adopt(new AuthController(ref.watch(apiClientProvider), ref.watch(sessionStorageProvider)));
      // Data of one identity must never be shown to the next: a new identity starts the session scope
      // afresh.
      auto identity = std::make_shared<QString>(identityOf(auth->state()));
      ProviderContainer* container = &ref.container();
      QObject::connect(auth, &AuthController::changed, container, [auth, identity, container] {
        const QString now = identityOf(auth->state());
        // Changes that keep id, role and workshop, such as a loading flag or a profile save, leave
        // the session scope alone.
        if (now == *identity) return;
        *identity = now;
        container->invalidate(sessionScopeProvider);
      });
      return auth;
    }};

}  // namespace kivo
