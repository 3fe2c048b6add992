// The two dialogs that complete a sign-in when the service asks for more, and the step that runs them.
//
// MfaLoginDialog: asks for a code of the authenticator app or a recovery code and sends it with
// AuthController::verifyMfa. Closes with Accepted once signed in; a refused code keeps it open with the
// controller's error under the field. While the check runs both buttons are disabled and neither Escape
// nor closing the window dismisses it.
//
// BrowserVerificationDialog: the service wants the user to confirm the sign-in in a web browser. The
// link is shown and opened only when it points at the service itself (same scheme, host and port as the
// built-in service address, http or https, no user information), so a reply can never send the user to
// another site. "تابع تسجيل الدخول" asks /login/challenge/status; once the service says `verified`, the
// dialog closes with answer() = {"ticket", "poll_secret"} for the next /login.
//
// completeSecurityLogin: after a login that did not sign in, runs whatever the controller's state asks
// for (up to three browser checks, then the code dialog) and completes with true when signed in. A
// cancelled dialog returns the controller to plain signed-out. Completes with false at once when `page`
// is gone; the dialogs are children of `page`.
//
// Every wait checks afterwards that its widget still exists before touching it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <optional>

#include "core/components/dialog_parts.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo {

class AuthController;
class ProviderContainer;
class PlatformServices;

class MfaLoginDialog : public AccountDialog {
  Q_OBJECT

 public:
  MfaLoginDialog(AuthController* auth, QString challenge, QWidget* parent = nullptr);

  QLineEdit* codeField() const { return code_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString errorText() const;

  // Sends the trimmed code when there is one and nothing is running.
  void submit();

 private:
  static QCoro::Task<void> verify(QPointer<MfaLoginDialog> self, QPointer<AuthController> auth,
                                  QString challenge, QString code);
  void sync();

  QPointer<AuthController> auth_;
  QString challenge_;
  QLineEdit* code_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};

class BrowserVerificationDialog : public AccountDialog {
  Q_OBJECT

 public:
  static QString browserFailedMessage() {
    return QStringLiteral(u"تعذر فتح المتصفح. استخدم الرابط الظاهر أدناه.");
  }
  static QString notVerifiedMessage() {
    return QStringLiteral(u"أكمل التحقق في المتصفح أولاً، ثم عُد للمتابعة.");
  }

  // `serviceAddress` is the built-in service address the link must belong to.
  BrowserVerificationDialog(ProviderContainer* container, PlatformServices* platform,
                            QJsonObject verification, QString serviceAddress, QWidget* parent = nullptr);

  // The link when it belongs to the service, else nothing.
  static std::optional<QUrl> acceptableLink(const QString& link, const QString& serviceAddress);

  std::optional<QUrl> link() const { return link_; }
  // Set when the dialog closed with Accepted: {"ticket", "poll_secret"}.
  std::optional<QJsonObject> answer() const { return answer_; }
  QString errorText() const;
  QPushButton* openButton() const { return open_; }
  QPushButton* continueButton() const { return continue_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* linkLabel() const { return linkLabel_; }

  void openInBrowser();
  void checkAndContinue();

 private:
  static QCoro::Task<void> poll(QPointer<BrowserVerificationDialog> self,
                                QPointer<ProviderContainer> container, QJsonObject body);
  void setBusy(bool busy);
  void setError(const QString& text);

  QPointer<ProviderContainer> container_;
  PlatformServices* platform_;
  QJsonObject verification_;
  std::optional<QUrl> link_;
  std::optional<QJsonObject> answer_;
  QLabel* linkLabel_;
  QLabel* error_;
  QPushButton* open_;
  QPushButton* cancel_;
  QPushButton* continue_;
};

// The sign-in as far as the page has taken it, completed through the dialogs. `workshopSlug` is sent
// with every repeated login when given.
QCoro::Task<bool> completeSecurityLogin(QPointer<QWidget> page, QPointer<ProviderContainer> container,
                                        PlatformServices* platform, QString password, QString username,
                                        std::optional<QString> workshopSlug);

}  // namespace kivo
