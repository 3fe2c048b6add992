// The splash, sign-in and portal sign-in pages as a user meets them: typing into the forms, the form's
// checks, the service's refusals, the code and browser-check dialogs, and where each page sends the user.
#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "core/components/obscured_field.h"
#include "core/components/page_look.h"
#include "core/router/app_router.h"
#include "core/router/ui/router_view.h"
#include "features/auth/ui/login_screen.h"
#include "features/auth/ui/sign_in_dialogs.h"
#include "kivo_app.h"
#include "screen_fixture.h"

namespace kivo {
namespace {

using test::spinUntil;

// A job name, used both to pick a seeded staff member and as the expected jobRole.
const QString kManager = QStringLiteral(u"مدير");
// The wording friendlyLoginError gives for every refused user name or password.
const QString kBadCredentials = QStringLiteral(u"بيانات الدخول غير صحيحة. تأكد من المعلومات وحاول مرة أخرى.");

// Connection failures map to the unreachable wording. These are the Arabic server message,
// refusal, timeout, text holding a link and a QNetworkReply error. A credential refusal, a 401 or
// an invalid token maps to kBadCredentials. Any other text is trimmed and shown as it is up to 140
// characters. At 141 characters, or when blank, it becomes the generic wording.
TEST(FriendlyLoginError, WordsEveryKindOfFailure) {
  const QString unreachable = QStringLiteral(u"تعذر الاتصال بالخادم. حاول مرة أخرى.");
  const QString generic = QStringLiteral(u"تعذر تسجيل الدخول. حاول مرة أخرى.");
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {QStringLiteral(u"تعذر الاتصال بالخادم"), unreachable},
      {QStringLiteral("Connection refused"), unreachable},
      {QStringLiteral("Socket operation timed out"), unreachable},
      {QStringLiteral("see http://x"), unreachable},
      {QStringLiteral("QNetworkReply failed"), unreachable},
      {QStringLiteral(u"اسم المستخدم أو كلمة المرور غير صحيح."), kBadCredentials},
      {QStringLiteral("401 Unauthorized"), kBadCredentials},
      {QStringLiteral("Invalid token"), kBadCredentials},
      {QStringLiteral(u"  الحساب موقوف.  "), QStringLiteral(u"الحساب موقوف.")},
      {QString(140, u'ب'), QString(140, u'ب')},
      {QString(141, u'ب'), generic},
      {QStringLiteral("   "), generic},
  };
  for (const Case& c : cases) EXPECT_EQ(friendlyLoginError(c.in), c.out) << c.in.toStdString();
}

// A link passes only with the service's own scheme, host and port and no user info. The host
// compares without case, and an explicit 443 equals https's default. A lookalike longer host,
// another port, plain http, a javascript link, a relative path and empty text are refused.
TEST(BrowserVerificationLink, OnlyTheServiceItselfIsAccepted) {
  const QString service = QStringLiteral("https://kivo.example/api/index.php");
  struct Case {
    QString link;
    bool accepted;
  };
  const Case cases[] = {
      {QStringLiteral("https://kivo.example/api/index.php/login/verify/abc"), true},
      {QStringLiteral("https://KIVO.example:443/api/index.php/login/verify/abc"), true},
      {QStringLiteral("https://evil.example/api/index.php/login/verify/abc"), false},
      {QStringLiteral("https://kivo.example.evil.example/verify"), false},
      {QStringLiteral("https://kivo.example:8443/verify"), false},
      {QStringLiteral("http://kivo.example/verify"), false},  // another scheme than the service's
      {QStringLiteral("https://user:pw@kivo.example/verify"), false},
      {QStringLiteral("javascript:alert(1)"), false},
      {QStringLiteral("/login/verify/abc"), false},
      {QString(), false},
  };
  for (const Case& c : cases) {
    // has_value is all that matters here; the accepted link itself is checked in the browser-check
    // test.
    EXPECT_EQ(BrowserVerificationDialog::acceptableLink(c.link, service).has_value(), c.accepted)
        << c.link.toStdString();
  }
  // A service on plain http on localhost: the client talks to 127.0.0.1, and so must the link.
  EXPECT_TRUE(BrowserVerificationDialog::acceptableLink(QStringLiteral("http://127.0.0.1:8080/x"),
                                                        QStringLiteral("http://localhost:8080/api/index.php"))
                  .has_value());
}

// Sign-in pages keep the light look under the dark theme: lookOf returns the light theme object,
// and palettes come from it, down to the password field. The extra light style sheet is present
// only while dark is applied, and it follows theme changes both ways. The final apply leaves the
// application on light.
TEST(SignInLook, TheSignInPagesStayLightInTheDarkTheme) {
  test::prepareUi(ThemeMode::Dark);
  // An empty ScreenContext is enough here: the pages are built but never shown or submitted.
  LoginScreen page(ScreenContext{}, LoginMode::workshop);
  PortalLoginScreen portal{ScreenContext{}};
  for (QWidget* p : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&portal)}) {
    // Compares addresses: the page must use the very light theme object, not an equal copy.
    EXPECT_EQ(&lookOf(p), &AppTheme::light());
    EXPECT_EQ(p->palette().color(QPalette::Base), AppTheme::light().colors.surface);
  }
  EXPECT_EQ(&lookOf(page.passwordField()), &AppTheme::light());
  EXPECT_EQ(page.passwordField()->palette().color(QPalette::Text), AppTheme::light().colors.onSurface);

  // The page carries the light sheet only over the dark one, and follows a change of theme both ways.
  const auto lightSheetOn = [](const QWidget& p) {
    // contains rather than equality, since the page's sheet may carry more than the theme sheet.
    return p.styleSheet().contains(AppTheme::light().styleSheet());
  };
  EXPECT_TRUE(lightSheetOn(page));
  AppTheme::apply(AppTheme::light());
  EXPECT_FALSE(lightSheetOn(page));
  EXPECT_EQ(page.palette().color(QPalette::Base), AppTheme::light().colors.surface);
  AppTheme::apply(AppTheme::dark());
  EXPECT_TRUE(lightSheetOn(page));
  EXPECT_TRUE(lightSheetOn(portal));
  AppTheme::apply(AppTheme::light());
}

// Adds helpers that open a sign-in page, fill its form, find the dialog it opens and prepare a
// second factor through the service.
class SignInScreenTest : public test::ScreenTest {
 protected:
  // The location follows the mode: /login for workshop, /manage otherwise. EXPECT is used because
  // ASSERT cannot return from a function that yields a value, so the page is returned even if it
  // never became ready.
  LoginScreen* page(LoginMode mode, QSize size = {1280, 720}) {
    auto* p = show(new LoginScreen(context(mode == LoginMode::workshop ? QStringLiteral("/login")
                                                                       : QStringLiteral("/manage")),
                                   mode),
                   size);
    EXPECT_TRUE(spinUntil([p] { return p->isReady(); }));
    return p;
  }

  void fill(LoginScreen* p, const QString& workshop, const QString& username, const QString& password) {
    // The workshop field is null in the platform mode, so the workshop text is skipped there.
    if (p->workshopField()) type(p->workshopField()->lineEdit(), workshop);
    type(p->usernameField()->lineEdit(), username);
    type(p->passwordField()->lineEdit(), password);
  }

  // The dialog of type D that the page opened, once it is on screen.
  template <typename D>
  D* dialogOf(QWidget* p) {
    // Looks only among the page's children, so only dialogs parented to the page are found. The
    // last visible one wins, and null is returned when spinUntil gives up.
    D* found = nullptr;
    spinUntil([&] {
      for (D* d : p->findChildren<D*>()) {
        if (d->isVisible()) found = d;
      }
      return found != nullptr;
    });
    return found;
  }

  // Signs the manager of `w` in on a fresh page up to the code dialog.
  std::pair<LoginScreen*, MfaLoginDialog*> signInToCodeDialog(const test::SeededWorkshop& w) {
    // Cleared so the callers can assert that reaching the code dialog navigated nowhere.
    visited_.clear();
    LoginScreen* p = page(LoginMode::workshop);
    fill(p, w.slug, w.manager().username, w.manager().password);
    click(p->submitButton());
    return {p, dialogOf<MfaLoginDialog>(p)};
  }

  // Enables the second factor of `username` through the service and returns its secret and codes.
  std::pair<QString, QStringList> enableMfa(const QString& username, const QString& password,
                                            const QString& slug) {
    // Goes around the screens: sign in for a token, enroll with the password to get the secret,
    // then enable with the current code. If a reply lacks a field, value().toString() yields empty
    // text, which is why callers assert that the codes are non-empty.
    const QString token = service_.signIn(username, password, slug);
    const auto c = service_.client();
    const QString secret = c.post("/security/mfa/enroll", {{QStringLiteral("password"), password}}, token)
                               .data()
                               .value(QStringLiteral("secret"))
                               .toString();
    const auto enabled =
        c.post("/security/mfa/enable",
               {{QStringLiteral("password"), password},
                {QStringLiteral("code"), test::totpCode(secret, QDateTime::currentSecsSinceEpoch())}},
               token);
    QStringList codes;
    for (const QJsonValue& v : enabled.data().value(QStringLiteral("recovery_codes")).toArray()) {
      codes << v.toString();
    }
    return {secret, codes};
  }
};

// Both a manager and another job sign in through the same form. The workshop code is typed with
// surrounding spaces, so the page must trim it before sending.
TEST_F(SignInScreenTest, StaffTypeTheirDetailsAndAreSignedInWithTheirJob) {
  const auto w = service_.createWorkshop(QStringLiteral("alpha"));
  for (const QString& job : {kManager, QStringLiteral(u"فني")}) {
    SCOPED_TRACE(job.toStdString());
    visited_.clear();
    LoginScreen* p = page(LoginMode::workshop);
    // At the default 1280 width the page uses its wide layout.
    EXPECT_TRUE(p->isWideLayout());
    fill(p, QStringLiteral(" alpha "), w.staff.at(job).username, w.staff.at(job).password);
    click(p->submitButton());
    ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }))
        << auth()->state().error.value_or(QString()).toStdString();
    EXPECT_EQ(visited_, QStringList{QStringLiteral("/dashboard")});
    EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
    EXPECT_EQ(auth()->state().jobRole(), job);
    EXPECT_FALSE(auth()->state().isPlatformAdmin());
    // The logout is awaited so that the next job starts signed out on a fresh page.
    test::await(auth()->logout());
    delete p;
  }
}

// Empty fields get the required message, and a one-letter workshop code, a two-letter name or a
// five-character password get the too-short one. Every case shows the incomplete-form snack and
// sends no login request.
TEST_F(SignInScreenTest, AnIncompleteFormIsRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    QString workshop, username, password;
    QStringList messages;  // under workshop code, user name, password
  };
  const QString shorter = QStringLiteral(u"القيمة أقصر من المطلوب");
  const QString required = QStringLiteral(u"هذا الحقل مطلوب");
  const Case cases[] = {
      {"one-letter workshop code",
       QStringLiteral("a"),
       QStringLiteral("boss"),
       QStringLiteral("secret1"),
       {shorter, {}, {}}},
      {"everything empty", {}, {}, {}, {required, required, required}},
      {"short name and password",
       QStringLiteral("alpha"),
       QStringLiteral("bo"),
       QStringLiteral("12345"),
       {{}, shorter, shorter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginScreen* p = page(LoginMode::workshop);
    fill(p, c.workshop, c.username, c.password);
    click(p->submitButton());
    EXPECT_EQ(snackText(p), LoginScreen::incompleteFormMessage());
    EXPECT_EQ(p->workshopField()->messageText(), c.messages[0]);
    EXPECT_EQ(p->usernameField()->messageText(), c.messages[1]);
    EXPECT_EQ(p->passwordField()->messageText(), c.messages[2]);
    delete p;
  }
  // Gives any stray request time to reach the service log before the count.
  test::spinFor(std::chrono::milliseconds(100));
  // requestsTo counts log lines with the route followed by a space or at the line's end, so a
  // longer route such as /login/verify does not count.
  EXPECT_EQ(requestsTo(QStringLiteral("/login")), 0);
  EXPECT_EQ(auth()->state().error, std::nullopt);
}

// The raw refusal is kept in the auth state while the page shows kBadCredentials. The button is
// back in its idle state with its label restored, and nothing is navigated.
TEST_F(SignInScreenTest, AWrongPasswordShowsTheRefusalAndLeavesTheFormUsable) {
  service_.createWorkshop(QStringLiteral("beta"));
  LoginScreen* p = page(LoginMode::workshop);
  fill(p, QStringLiteral("beta"), QStringLiteral("boss"), QStringLiteral("wrong-password"));
  click(p->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !p->errorBoxText().isEmpty(); }));
  // The service says "اسم المستخدم أو كلمة المرور غير صحيح."; the card words it for the user.
  EXPECT_TRUE(auth()->state().error.value_or(QString()).contains(QStringLiteral(u"غير صحيح")));
  EXPECT_EQ(p->errorBoxText(), kBadCredentials);
  EXPECT_EQ(auth()->state().status, AuthStatus::unauthenticated);
  EXPECT_TRUE(p->submitButton()->isEnabled());
  EXPECT_EQ(p->submitButton()->text(), QStringLiteral(u"تسجيل الدخول"));
  EXPECT_TRUE(visited_.isEmpty());
  // Hidden by default; the eye shows it.
  EXPECT_EQ(p->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
  // The toggle action flips the echo mode and swaps its tooltip to the hide wording.
  p->passwordField()->toggleAction()->trigger();
  EXPECT_EQ(p->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(p->passwordField()->toggleAction()->toolTip(), ObscuredField::hideTooltip());
}

TEST_F(SignInScreenTest, TheCodeDialogTakesAnAppCodeOrARecoveryCode) {
  const auto w = service_.createWorkshop(QStringLiteral("gamma"));
  const auto [secret, recovery] =
      enableMfa(w.manager().username, w.manager().password, QStringLiteral("gamma"));
  ASSERT_FALSE(recovery.isEmpty());
  // Captured once; the later code is computed from this instant plus thirty seconds.
  const qint64 now = QDateTime::currentSecsSinceEpoch();

  // An app code, after a wrong one.
  LoginScreen* p = nullptr;
  MfaLoginDialog* dialog = nullptr;
  std::tie(p, dialog) = signInToCodeDialog(w);
  ASSERT_NE(dialog, nullptr) << auth()->state().error.value_or(QString()).toStdString();
  // Passes when the code field holds focus or when no widget has focus at all.
  EXPECT_TRUE(dialog->codeField()->hasFocus() || !QApplication::focusWidget());
  // codeField is a line edit itself here, unlike the page fields, which wrap one.
  type(dialog->codeField(), QStringLiteral("000000"));
  click(dialog->confirmButton());
  ASSERT_TRUE(spinUntil([&] { return !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), QStringLiteral(u"رمز التحقق غير صحيح."));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(visited_.isEmpty());
  type(dialog->codeField(), test::totpCode(secret, now + 30));
  // Return in the code field submits just as the confirm button does.
  QTest::keyClick(dialog->codeField(), Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }));
  EXPECT_EQ(visited_.last(), QStringLiteral("/dashboard"));
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  test::await(auth()->logout());
  delete p;

  // A recovery code.
  std::tie(p, dialog) = signInToCodeDialog(w);
  ASSERT_NE(dialog, nullptr);
  type(dialog->codeField(), recovery.first());
  click(dialog->confirmButton());
  ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }));
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  test::await(auth()->logout());
  delete p;

  // Cancelled: back to a plain signed-out card, without an error.
  std::tie(p, dialog) = signInToCodeDialog(w);
  ASSERT_NE(dialog, nullptr);
  click(dialog->cancelButton());
  ASSERT_TRUE(spinUntil([&] { return !auth()->state().challenge.has_value(); }));
  EXPECT_EQ(auth()->state().status, AuthStatus::unauthenticated);
  EXPECT_TRUE(p->errorBoxText().isEmpty());
  EXPECT_TRUE(visited_.isEmpty());
}

// Three wrong passwords for the manager, then the right one. The test expects a browser-check
// dialog instead of a signed-in user. Each attempt waits for loading to end with an error, so the
// next submit is never sent while the last one is pending.
TEST_F(SignInScreenTest, TheBrowserCheckCompletesASignIn) {
  const auto w = service_.createWorkshop(QStringLiteral("delta"));
  LoginScreen* p = page(LoginMode::workshop);
  for (int i = 0; i < 3; ++i) {
    fill(p, QStringLiteral("delta"), w.manager().username, QStringLiteral("wrong-password"));
    click(p->submitButton());
    ASSERT_TRUE(spinUntil([&] { return !auth()->state().isLoading && auth()->state().error.has_value(); }));
  }
  fill(p, QStringLiteral("delta"), w.manager().username, w.manager().password);
  click(p->submitButton());
  auto* dialog = dialogOf<BrowserVerificationDialog>(p);
  ASSERT_NE(dialog, nullptr) << auth()->state().error.value_or(QString()).toStdString();
  ASSERT_TRUE(dialog->link().has_value());
  EXPECT_TRUE(dialog->linkLabel()->isVisible());
  EXPECT_TRUE(p->errorBoxText().isEmpty());

  // Not confirmed yet.
  click(dialog->continueButton());
  ASSERT_TRUE(spinUntil([&] { return !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), BrowserVerificationDialog::notVerifiedMessage());

  // Open hands the dialog's own link to RecordingPlatform, exactly once.
  click(dialog->openButton());
  ASSERT_EQ(platform_.opened.size(), 1);
  const QUrl opened = platform_.opened.first();
  EXPECT_EQ(opened, *dialog->link());

  // The user confirms in the browser, as a browser would.
  const std::string path = opened.path().toStdString();
  const test::ApiReply shown = service_.client().raw("GET", path, "");
  // static, so the pattern is built only once.
  static const QRegularExpression formToken(QStringLiteral("name=\"form_token\" value=\"([0-9a-f]+)\""));
  const auto match = formToken.match(QString::fromStdString(shown.body));
  ASSERT_TRUE(match.hasMatch()) << shown.body;
  const test::ApiReply confirmed =
      service_.client().raw("POST", path, "form_token=" + match.captured(1).toStdString(),
                            {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;

  // Continuing now completes the pending sign-in and moves the page to the dashboard.
  click(dialog->continueButton());
  ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); })) << p->errorBoxText().toStdString();
  EXPECT_EQ(visited_.last(), QStringLiteral("/dashboard"));
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  EXPECT_TRUE(auth()->state().isWorkshopManager());
}

TEST_F(SignInScreenTest, ALinkToAnotherSiteIsNeitherShownNorOpened) {
  QWidget host;
  const QJsonObject verification{
      {QStringLiteral("url"), QStringLiteral("https://evil.example/login/verify/x")},
      {QStringLiteral("ticket"), QStringLiteral("t")},
      {QStringLiteral("poll_secret"), QStringLiteral("s")}};
  // The dialog is built directly from a verification object whose link points at another host. It
  // is declared after host, so it is destroyed first and host does not delete it a second time.
  BrowserVerificationDialog dialog(&container(), &platform_, verification, url(), &host);
  dialog.show();
  EXPECT_FALSE(dialog.link().has_value());
  EXPECT_FALSE(dialog.linkLabel()->isVisible());
  click(dialog.openButton());
  EXPECT_TRUE(platform_.opened.isEmpty());
  // Open neither shows nor opens anything; it reports the browser failure message.
  EXPECT_EQ(dialog.errorText(), BrowserVerificationDialog::browserFailedMessage());
  // Cancelling closes without an answer.
  click(dialog.cancelButton());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.answer().has_value());
}

TEST_F(SignInScreenTest, TheOperatorSignsInOnTheManagePage) {
  // setupOperator returns the password that the operator account was created with.
  const QString password = service_.setupOperator(QStringLiteral("operator"));
  LoginScreen* p = page(LoginMode::platform);
  EXPECT_EQ(p->mode(), LoginMode::platform);
  // The platform mode has no workshop field, which is why fill gets an empty workshop.
  EXPECT_EQ(p->workshopField(), nullptr);
  EXPECT_EQ(p->titleLabel()->text(), QStringLiteral(u"مرحبًا بعودتك 👋"));
  fill(p, {}, QStringLiteral("operator"), password);
  click(p->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }))
      << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_EQ(visited_.last(), QStringLiteral("/platform"));
  EXPECT_TRUE(auth()->state().isPlatformAdmin());
}

// With no operator yet, the manage page turns itself into setup mode. The service log shows only
// the page's own probe of /setup.
TEST_F(SignInScreenTest, TheFirstOperatorIsCreatedOnTheManagePage) {
  LoginScreen* p = page(LoginMode::platform);
  ASSERT_EQ(p->mode(), LoginMode::setup);
  EXPECT_EQ(p->titleLabel()->text(), QStringLiteral(u"إنشاء حساب مدير المنصة"));
  EXPECT_EQ(p->submitButton()->text(), QStringLiteral(u"إنشاء الحساب والدخول"));
  type(p->nameField()->lineEdit(), QStringLiteral(u"سامي"));
  fill(p, {}, QStringLiteral("founder"), QStringLiteral("nine-char"));  // nine characters: too short here
  click(p->submitButton());
  // Refused before any request: the /setup count below stays at the probe's single line.
  EXPECT_EQ(snackText(p), LoginScreen::incompleteFormMessage());
  EXPECT_EQ(p->passwordField()->messageText(), QStringLiteral(u"القيمة أقصر من المطلوب"));
  EXPECT_EQ(requestsTo(QStringLiteral("/setup")), 1);  // only the probe

  // Only the password is retyped; the name and user name typed earlier stay in place.
  type(p->passwordField()->lineEdit(), QStringLiteral("founder-password-1"));
  click(p->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }))
      << auth()->state().error.value_or(QString()).toStdString();
  EXPECT_EQ(visited_.last(), QStringLiteral("/platform"));
  EXPECT_TRUE(auth()->state().isPlatformAdmin());
  EXPECT_EQ(auth()->state().user->value(QStringLiteral("name")).toString(), QStringLiteral(u"سامي"));
}

// Car owners sign in on a narrow portal page with workshop, plate and phone. A wrong plate shows
// the failure message and navigates nowhere; the right one leads to /my-car and clears the
// message.
TEST_F(SignInScreenTest, CarOwnersSignInWithWorkshopPlateAndPhone) {
  const auto w = service_.createWorkshop(QStringLiteral("eta"));
  const auto car = service_.createCustomer(w, w.id, QStringLiteral("555777"), QStringLiteral("0944111222"));
  auto* p = show(new PortalLoginScreen(context(QStringLiteral("/track"))), {480, 800});
  type(p->workshopField()->lineEdit(), QStringLiteral("eta"));
  type(p->plateField()->lineEdit(), QStringLiteral("000000"));
  type(p->phoneField()->lineEdit(), car.phone);
  click(p->submitButton());
  // A failed attempt navigates nowhere, so the end of submitting is the only thing to wait for.
  ASSERT_TRUE(spinUntil([&] { return !p->isSubmitting(); }));
  EXPECT_EQ(p->failureText(), PortalLoginScreen::failureMessage());
  EXPECT_TRUE(visited_.isEmpty());

  // Only the plate is retyped; the workshop and phone stay as typed.
  type(p->plateField()->lineEdit(), car.plate);
  click(p->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }));
  EXPECT_EQ(visited_.last(), QStringLiteral("/my-car"));
  EXPECT_TRUE(auth()->state().isCustomer());
  EXPECT_TRUE(p->failureText().isEmpty());
}

// The expected layout is derived from kWideFrom for each width, so the check holds for any value
// of it. At every size the card must stay visible and lie horizontally within the page.
TEST_F(SignInScreenTest, TheCardMovesBetweenTheLayoutsAsTheWindowCrossesTheirWidth) {
  LoginScreen* p = page(LoginMode::workshop, {1280, 720});
  ASSERT_TRUE(p->isWideLayout());
  // The form card is taken to be the submit button's parent widget.
  const QWidget* card = p->submitButton()->parentWidget();
  for (const QSize size : {QSize(979, 720), QSize(980, 720), QSize(480, 800), QSize(1280, 720)}) {
    SCOPED_TRACE(size.width());
    p->resize(size);
    // Lets the resize's layout work run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(p->isWideLayout(), size.width() >= LoginScreen::kWideFrom);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(p->usernameField()->isVisible());
    // The card stays whole inside the page.
    const QRect inPage(card->mapTo(p, QPoint(0, 0)), card->size());
    EXPECT_GE(inPage.left(), 0);
    EXPECT_LE(inPage.right(), p->width());
  }
}

// Registration comes before the app is built. After start-up the router must move exactly from
// /splash to /login, delete the splash and hold one sign-in page and no splash page.
TEST_F(SignInScreenTest, StartUpReachesTheSignInPageOnce) {
  registerSignInScreens();
  KivoApp app(&container(), &platform_);
  AppRouter* router = app.router();
  QStringList moves;
  QObject::connect(router, &AppRouter::navigated, &app, [&](const QString& to) { moves.append(to); });
  // Guarded, so the splash's deletion shows up as null.
  const QPointer<QWidget> splash = app.routerView()->page();
  ASSERT_EQ(router->location(), QStringLiteral("/splash"));
  app.resize(1280, 720);
  app.show();
  ASSERT_TRUE(spinUntil([&] { return router->location() == QStringLiteral("/login"); }));
  // Extra time, so any second navigation would show up in moves.
  test::spinFor(std::chrono::milliseconds(100));
  // Restoring the session restarts the router on the splash, which keeps its page; only that splash
  // moves on, once.
  EXPECT_EQ(moves, (QStringList{QStringLiteral("/splash"), QStringLiteral("/login")}));
  // Runs the pending deferred deletes so the splash can actually be gone.
  test::flushDeferredDeletes();
  EXPECT_TRUE(splash.isNull()) << "the splash goes once the sign-in page is there";
  EXPECT_EQ(app.findChildren<LoginScreen*>().size(), 1);
  EXPECT_EQ(app.findChildren<SplashScreen*>().size(), 0);
}

// In the narrow layout, clicks every visible button labelled with the two switch texts. The
// expected order follows the order findChildren returns them in.
TEST_F(SignInScreenTest, TheSwitchAndLinksLeadToTheOtherSignInPages) {
  LoginScreen* p = page(LoginMode::workshop, {480, 800});
  EXPECT_FALSE(p->isWideLayout());
  for (QPushButton* b : p->findChildren<QPushButton*>()) {
    if (b->isVisible() &&
        (b->text() == QStringLiteral(u"متابعة سيارتي") || b->text() == QStringLiteral(u"دخول مدير المنصة"))) {
      click(b);
    }
  }
  ASSERT_TRUE(spinUntil([&] { return visited_.size() == 2; }));
  EXPECT_EQ(visited_, (QStringList{QStringLiteral("/track"), QStringLiteral("/manage")}));
}

// Without a session the splash goes to /login, or to the decoded next parameter (%2F is a slash).
// With a session it goes to /dashboard. The signed-in case is last, since nothing here signs out.
TEST_F(SignInScreenTest, TheSplashRestoresTheSessionAndMovesOn) {
  const auto w = service_.createWorkshop(QStringLiteral("theta"));
  struct Case {
    QString location;
    bool signedIn;
    QString expected;
  };
  const Case cases[] = {{QStringLiteral("/splash"), false, QStringLiteral("/login")},
                        {QStringLiteral("/splash?next=%2Fmanage"), false, QStringLiteral("/manage")},
                        {QStringLiteral("/splash"), true, QStringLiteral("/dashboard")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    if (c.signedIn) {
      ASSERT_TRUE(
          test::await(auth()->login(w.manager().username, w.manager().password, QStringLiteral("theta"))));
    }
    // Each case starts from a restarted client; in the signed-in case the session made before the
    // restart must still lead to /dashboard.
    client_.restart(url(), {platformServicesProvider.overrideWithValue(&platform_)});
    visited_.clear();
    auto* s = show(new SplashScreen(context(c.location)));
    ASSERT_TRUE(spinUntil([&] { return !visited_.isEmpty(); }));
    EXPECT_EQ(visited_, QStringList{c.expected});
    delete s;
  }
}

}  // namespace
}  // namespace kivo
