// The pages before the shell: SplashScreen (/splash), LoginScreen (/login for workshop staff, /manage for
// the platform operator, and the operator's first-time set-up) and PortalLoginScreen (/track, car owners).
//
// SplashScreen: restores the stored session once it is first shown, then moves on: signed in → /platform
// for the operator, else /dashboard (the guard moves a car owner on to /my-car); signed out → /manage when
// its location carries ?next=/manage, else /login.
//
// LoginScreen: always in the light look. From 980 wide the card stands in a 440-wide scrolling column at
// the start side (right) and the hero panel fills the rest; narrower, one scrolling column holds a compact
// brand block and the card. It keeps the three forms (workshop, platform, setup) for its life; only the
// current mode's form is shown. On first show it fades and slides in (220 ms), restores the session when
// its status is still unknown, and on /manage asks GET /setup whether the first operator must be created
// (setup mode); a failed probe leaves the platform mode.
//
// Submitting: every field is marked touched; an invalid form shows the snack message "أكمل جميع الحقول
// المطلوبة بشكل صحيح" and sends nothing. Otherwise it signs in (or sets up and signs in), completes any
// code or browser check through completeSecurityLogin, and on success goes to /platform or /dashboard.
// Failures show in the card's error box in friendlyLoginError's words.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "core/router/ui/screen_registry.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace kivo {

class AuthWatch;
class ObscuredField;
class TextFormField;

// The sign-in failure text as the card shows it:
//   1. a transport failure (the lower-cased text holds "xmlhttprequest", "qnetwork", "socket", "network",
//      "connection", "onerror", "timed out", "failed host" or "exception", or the text holds "http" or
//      "تعذر الاتصال") → "تعذر الاتصال بالخادم. حاول مرة أخرى.";
//   2. refused credentials ("unauthorized", "invalid", "401" lower-cased, or "غير صحيح") →
//      "بيانات الدخول غير صحيحة. تأكد من المعلومات وحاول مرة أخرى.";
//   3. the trimmed text when it is 1 to 140 characters long;
//   4. otherwise "تعذر تسجيل الدخول. حاول مرة أخرى.".
QString friendlyLoginError(const QString& text);

class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  SplashScreen(ScreenContext context, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> start(QPointer<SplashScreen> self);

  ScreenContext context_;
  bool started_ = false;
};

enum class LoginMode { workshop, platform, setup };

class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideFrom = 980;
  static constexpr int kCardColumnWidth = 440;
  static constexpr int kEntranceMs = 220;

  static QString incompleteFormMessage() { return QStringLiteral(u"أكمل جميع الحقول المطلوبة بشكل صحيح"); }

  // `mode` is workshop (/login) or platform (/manage); platform may turn into setup after the probe.
  LoginScreen(ScreenContext context, LoginMode mode, QWidget* parent = nullptr);
  ~LoginScreen() override;

  LoginMode mode() const { return mode_; }
  void setMode(LoginMode mode);
  bool isWideLayout() const { return wide_; }

  // The fields of the current mode's form (null when the mode has none of that kind).
  TextFormField* nameField() const;
  TextFormField* workshopField() const;
  TextFormField* usernameField() const;
  ObscuredField* passwordField() const;
  QPushButton* submitButton() const { return submit_; }
  // The card's error box text; empty while it is hidden.
  QString errorBoxText() const;
  QLabel* titleLabel() const { return title_; }
  // True once the first-show work (session restore, set-up probe) has finished.
  bool isReady() const { return ready_; }

  void submit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Form;
  static QCoro::Task<void> firstShow(QPointer<LoginScreen> self);
  static QCoro::Task<void> signIn(QPointer<LoginScreen> self, LoginMode mode, QString name, QString username,
                                  QString password, QString workshop);
  QWidget* buildCard();
  void buildWideLayout();
  void buildNarrowLayout();
  QWidget* buildHero();
  QWidget* buildCompactBrand();
  Form* buildForm(LoginMode mode);
  const Form& form() const;
  void syncAuth();
  void placeCard(bool wide);
  void fitNarrowColumn();
  void setEntrance(double progress);

  ScreenContext context_;
  LoginMode mode_;
  AuthWatch* watch_ = nullptr;
  std::unique_ptr<Form> forms_[3];

  QWidget* content_ = nullptr;  // everything over the backdrop; slides in on first show
  QVBoxLayout* contentLayout_ = nullptr;
  QWidget* wideHost_ = nullptr;
  QVBoxLayout* wideCardColumn_ = nullptr;
  QScrollArea* narrowScroll_ = nullptr;
  QVBoxLayout* narrowColumn_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* compactBrand_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* modeSwitch_ = nullptr;
  QStackedWidget* formStack_ = nullptr;
  QWidget* errorBox_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* submit_ = nullptr;
  QWidget* workshopLinks_ = nullptr;
  QWidget* platformLinks_ = nullptr;
  QVariantAnimation* entrance_ = nullptr;
  QString loggedError_;
  bool wide_ = false;
  bool layoutPlaced_ = false;
  bool shown_ = false;
  bool ready_ = false;
  bool submitting_ = false;
};

class PortalLoginScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCardMaxWidth = 460;
  static QString failureMessage() {
    return QStringLiteral(
        u"تعذر التحقق من البيانات. تأكد من رمز الورشة ورقم اللوحة ورقم الهاتف المسجل لدى الورشة.");
  }

  PortalLoginScreen(ScreenContext context, QWidget* parent = nullptr);

  TextFormField* workshopField() const { return workshop_; }
  TextFormField* plateField() const { return plate_; }
  TextFormField* phoneField() const { return phone_; }
  QPushButton* submitButton() const { return submit_; }
  QString failureText() const;
  bool isSubmitting() const { return submitting_; }

  void submit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> signIn(QPointer<PortalLoginScreen> self, QString phone, QString plate,
                                  QString workshop);
  void setSubmitting(bool submitting);

  ScreenContext context_;
  QWidget* card_;
  TextFormField* workshop_;
  TextFormField* plate_;
  TextFormField* phone_;
  QLabel* failure_;
  QPushButton* submit_;
  bool submitting_ = false;
};

// Adds the splash, sign-in and portal sign-in pages to the screen registry.
void registerSignInScreens();

}  // namespace kivo
