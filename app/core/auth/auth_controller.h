// AuthController: owns who is signed in. It signs in workshop staff and the platform operator (with
// multi-factor codes and browser verification), signs in car owners to the portal, creates the first
// operator, restores the stored session, signs out, switches the branch, saves the user's own profile and
// re-reads the user record. Its state (AuthState) is where the rest of the client reads the user.
//
// Failures: every operation but acceptSecuritySession and refreshWorkshopSession catches its failures.
// Sign-in operations keep the text in `error` and leave the status `unauthenticated`; switchBranch and
// updateProfile keep it in `error` and leave the status alone; restoreSession and logout never report.
//
// Every successful sign-in, restore, branch switch, profile save and user replacement sets
// AppFormatters' active currency from the user; sign-out and a restore that ends signed out set "syp";
// the portal sign-in leaves it alone.
//
// Each operation checks after every wait that the controller is still alive; a disposed controller
// writes no state (logout still clears the stored session: the user asked for it).
//
// authProvider watches apiClientProvider and sessionStorageProvider. Whenever the signed-in identity
// changes (status, user, role or workshop) it invalidates sessionScopeProvider, so every provider holding
// the previous user's data starts afresh.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "core/auth/auth_state.h"
#include "core/network/api_client.h"
#include "core/state/provider.h"
#include "core/state/state_holder.h"
#include "core/storage/session_storage.h"

namespace kivo {

// The fields of a profile save. name and email are always sent (the service keeps stored values for
// empty ones); the others only when not blank.
struct ProfileUpdate {
  QString name;
  QString email;
  QString username;
  QString password;
  QString currency;
};

class AuthController : public StateHolder<AuthState> {
  Q_OBJECT

 public:
  AuthController(std::shared_ptr<ApiClient> api, std::shared_ptr<SessionStorage> session,
                 QObject* parent = nullptr);

  // POST /login. True when signed in; false when it failed or a further step (code, browser check) is
  // needed — the state says which.
  QCoro::Task<bool> login(const QString& username, const QString& password, const QString& workshopSlug = {},
                          const std::optional<QJsonObject>& verification = std::nullopt);
  // POST /login/mfa. On failure the challenge stays, so the code can be entered again.
  QCoro::Task<bool> verifyMfa(const QString& challenge, const QString& code);
  // Stores the session of a sign-in reply's data and signs in; throws ApiException when the data holds
  // no usable token or user.
  QCoro::Task<void> acceptSecuritySession(const QJsonObject& data);
  // Back to a plain signed-out state (drops a pending challenge or verification).
  void cancelSecurityLogin();
  // POST /setup, then login with the same name and password.
  QCoro::Task<bool> setupPlatformAdmin(const QString& name, const QString& username, const QString& password);
  // POST /portal/login for a car owner.
  QCoro::Task<bool> portalLogin(const QString& phone, const QString& plateNumber,
                                const QString& workshopCode);
  // Examines the stored session: GET /me (or /portal/session for a car owner). Any failure signs out and
  // clears the stored session, without an error; so does, without a request, a session stored incomplete
  // (an empty token, a token without a user or a user without a token).
  QCoro::Task<void> restoreSession();
  // POST /logout (staff and operator with a token; its failure is ignored), then clears everything.
  QCoro::Task<void> logout();
  // POST /branches/switch; no loading flag.
  QCoro::Task<bool> switchBranch(qint64 workshopId);
  // PUT /me; no loading flag. A new `token` in the reply replaces the stored one.
  QCoro::Task<bool> updateProfile(const ProfileUpdate& changes);
  // GET /me for signed-in workshop staff; the reply is applied only if nothing changed meanwhile (same
  // user record, same token, still signed in). Failures reach the caller.
  QCoro::Task<void> refreshWorkshopSession();
  // Replaces the user record (and the active currency); does not write the stored session.
  void replaceUser(const QJsonObject& user);
  // GET /me, then stores the record with the current token and replaces it (the workshop's branches
  // changed), unless the user signed out or another sign-in happened meanwhile. Failures reach the caller.
  QCoro::Task<void> reloadUser();
  // GET /setup: whether the service still waits for its first operator. False when it cannot tell.
  QCoro::Task<bool> platformSetupNeeded();
  // POST /login/challenge/status: whether the browser check `verification` ({"ticket", "poll_secret"})
  // was confirmed. Failures reach the caller.
  QCoro::Task<bool> browserCheckVerified(const QJsonObject& verification);

  // The envelope's `data` when it is an object; otherwise the "incomplete reply" ApiException.
  static QJsonObject requireSessionPayload(const QJsonObject& envelope);

  static QString incompleteReplyMessage() {
    return QStringLiteral(
        u"وصل رد غير مكتمل من خادم Kivo Auto. أعد المحاولة. إذا استمرت المشكلة، جرّب تسجيل الدخول من الموقع.");
  }
  static QString invalidSessionMessage() { return QStringLiteral(u"لم يتم استلام جلسة دخول صالحة"); }
  static QString invalidChallengeMessage() {
    return QStringLiteral(u"لم يصل طلب تحقق صالح. أعد تسجيل الدخول.");
  }
  static QString missingPortalTokenMessage() { return QStringLiteral(u"لم يتم استلام رمز الدخول"); }

 private:
  // Replaces the state with one that holds a new user record (or none): the record's identity changes.
  void setUserState(AuthState next);
  void failSignIn(const QString& text);
  // GET /me for the signed-in staff or operator session; nothing when no one is signed in, or when a
  // sign-out, a branch switch or another sign-in came while it was on its way. Failures reach the caller.
  QCoro::Task<std::optional<QJsonObject>> readCurrentUser();
  // Still signed in with the same user record (`serial`) and the same stored token.
  bool isSameSession(quint64 serial, const std::optional<QString>& token) const;

  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<SessionStorage> session_;
  quint64 userSerial_ = 0;  // grows whenever the state gets another user record
};

extern const Provider<AuthController*> authProvider;

}  // namespace kivo
