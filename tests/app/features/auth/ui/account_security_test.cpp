// Account security from the settings card: turning the second factor on (password, QR code, first code,
// recovery codes shown once), renewing the codes and turning it off again, against the real service.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include "../../../core/network/scripted_server.h"
#include "core/components/obscured_field.h"
#include "features/auth/ui/security_settings.h"
#include "screen_fixture.h"

namespace kivo {
namespace {

using test::spinUntil;

// Each test gets its own seeded workshop, signs its manager in and shows the security card at 760
// by 420. SetUp returns only once the card has loaded a record or shown an error.
class AccountSecurityTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // When the base fixture skipped or failed, there is no running service for the workshop and
    // sign-in to use.
    if (HasFatalFailure() || IsSkipped()) return;
    workshop_ = service_.createWorkshop(QStringLiteral("sec"));
    ASSERT_TRUE(test::await(
        auth()->login(workshop_.manager().username, workshop_.manager().password, QStringLiteral("sec"))));
    card_ = show(new SecuritySettingsCard(&container()), {760, 420});
    // Dialogs are recorded only from this point on, so the connection has to exist before the
    // first click.
    connect();
    // Waiting for either outcome, then asserting there is no error, tells a failed load apart from
    // a slow one.
    ASSERT_TRUE(spinUntil([this] { return card_->record().has_value() || !card_->errorText().isEmpty(); }));
    ASSERT_TRUE(card_->errorText().isEmpty()) << card_->errorText().toStdString();
  }

  // The name shadows QObject::connect inside the fixture, which is why the call is qualified. The
  // card is the context object, so the connection ends when the card is deleted.
  void connect() {
    QObject::connect(card_, &SecuritySettingsCard::dialogOpened, card_,
                     [this](QDialog* d) { dialogs_.append(d); });
  }

  // Spins until a recorded dialog of type D is visible; the last match in the list wins. Returns
  // nullptr if spinUntil gives up, so callers assert on the result. Deleted dialogs read as null
  // through QPointer, and qobject_cast of null gives null.
  template <typename D>
  D* nextDialog() {
    D* found = nullptr;
    spinUntil([&] {
      for (const QPointer<QDialog>& d : dialogs_) {
        if (auto* typed = qobject_cast<D*>(d.data()); typed && typed->isVisible()) found = typed;
      }
      return found != nullptr;
    });
    return found;
  }

  QString password() const { return workshop_.manager().password; }

  test::SeededWorkshop workshop_;
  SecuritySettingsCard* card_ = nullptr;
  QList<QPointer<QDialog>> dialogs_;
};

TEST_F(AccountSecurityTest, TurningTheSecondFactorOnShowsTheQrCodeThenTheRecoveryCodes) {
  EXPECT_EQ(card_->statusLabel()->text(), QStringLiteral(u"المصادقة الثنائية غير مفعلة"));
  ASSERT_TRUE(card_->enableButton()->isVisible());
  ASSERT_TRUE(card_->enableButton()->isEnabled()) << "the test service has a key for the second factor";
  EXPECT_FALSE(card_->disableButton()->isVisible());
  // Kept so the test can later check that enabling the second factor replaced the session token.
  const QString oldToken = client_.session()->token().value_or(QString());

  click(card_->enableButton());
  auto* dialog = nextDialog<MfaManagementDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->submitButton()->text(), QStringLiteral(u"إنشاء رمز الربط"));
  EXPECT_FALSE(dialog->codeField()->isVisible());
  EXPECT_FALSE(dialog->qrView()->isVisible());

  // Without the password nothing is sent.
  click(dialog->submitButton());
  // A submit without the password stops in the dialog: the service log shows no enroll request.
  EXPECT_EQ(dialog->errorText(), MfaManagementDialog::incompleteMessage());
  EXPECT_EQ(requestsTo(QStringLiteral("/security/mfa/enroll")), 0);

  type(dialog->passwordField()->lineEdit(), password());
  click(dialog->submitButton());
  // The enroll reply arrives asynchronously; waiting for isEnrolled and for the busy flag to clear
  // means the dialog has finished switching to the code step.
  ASSERT_TRUE(spinUntil([&] { return dialog->isEnrolled() && !dialog->isBusy(); }))
      << dialog->errorText().toStdString();
  EXPECT_TRUE(dialog->qrView()->isVisible());
  EXPECT_GT(dialog->qrView()->moduleCount(), 20);
  EXPECT_TRUE(dialog->qrView()->text().startsWith(QStringLiteral("otpauth://totp/")));
  const QString secret = dialog->secretLabel()->text();
  EXPECT_FALSE(secret.isEmpty());
  // The secret shown as text is the same one inside the otpauth link, so the test can compute
  // valid codes from it.
  EXPECT_TRUE(dialog->qrView()->text().contains(secret));
  EXPECT_TRUE(dialog->codeField()->isVisible());
  EXPECT_EQ(dialog->submitButton()->text(), QStringLiteral(u"تأكيد"));
  EXPECT_EQ(dialog->passwordField()->text(), password());  // stays typed

  // A wrong first code keeps the dialog open with the service's words.
  type(dialog->codeField()->lineEdit(), QStringLiteral("000000"));
  click(dialog->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !dialog->isBusy() && !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), QStringLiteral(u"رمز التحقق غير صحيح."));
  EXPECT_TRUE(dialog->isVisible());

  // totpCode computes the app code for the given time from the secret, as an authenticator app
  // would.
  type(dialog->codeField()->lineEdit(), test::totpCode(secret, QDateTime::currentSecsSinceEpoch()));
  click(dialog->submitButton());
  auto* codes = nextDialog<RecoveryCodesDialog>();
  ASSERT_NE(codes, nullptr);
  const QStringList shown = codes->codesLabel()->text().split(u'\n', Qt::SkipEmptyParts);
  EXPECT_GE(shown.size(), 5);
  // The card reloads only once the codes were seen.
  EXPECT_EQ(card_->statusLabel()->text(), QStringLiteral(u"المصادقة الثنائية غير مفعلة"));
  click(codes->doneButton());

  // After Done the card reloads its record. Both flags must clear before the new status can be
  // read.
  ASSERT_TRUE(spinUntil([&] { return !card_->isBusy() && !card_->isLoading(); }));
  EXPECT_EQ(card_->statusLabel()->text(), QStringLiteral(u"المصادقة الثنائية مفعلة"));
  EXPECT_TRUE(card_->renewButton()->isVisible());
  EXPECT_TRUE(card_->disableButton()->isVisible());
  EXPECT_FALSE(card_->enableButton()->isVisible());
  // The service renewed the session; the client now holds the new one and still works.
  const QString newToken = client_.session()->token().value_or(QString());
  EXPECT_NE(newToken, oldToken);
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
  // The new token is checked against the service directly, not only through the client.
  EXPECT_EQ(service_.client().get("/me", newToken).status, 200);

  // Renewing gives a fresh set, confirmed with one of the old recovery codes.
  dialogs_.clear();
  click(card_->renewButton());
  dialog = nextDialog<MfaManagementDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->codeField()->label(), QStringLiteral(u"رمز المصادقة أو الاسترداد"));
  type(dialog->passwordField()->lineEdit(), password());
  // The first recovery code from the earlier set stands in for an app code. The new set must
  // differ from the old one.
  type(dialog->codeField()->lineEdit(), shown.first());
  click(dialog->submitButton());
  codes = nextDialog<RecoveryCodesDialog>();
  ASSERT_NE(codes, nullptr) << dialog->errorText().toStdString();
  const QStringList renewed = codes->codesLabel()->text().split(u'\n', Qt::SkipEmptyParts);
  EXPECT_NE(renewed, shown);
  click(codes->doneButton());
  ASSERT_TRUE(spinUntil([&] { return !card_->isBusy() && !card_->isLoading(); }));

  // Turning it off: a wrong code first, then an app code.
  dialogs_.clear();
  click(card_->disableButton());
  dialog = nextDialog<MfaManagementDialog>();
  ASSERT_NE(dialog, nullptr);
  type(dialog->passwordField()->lineEdit(), password());
  type(dialog->codeField()->lineEdit(), QStringLiteral("111111"));
  click(dialog->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !dialog->isBusy() && !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), QStringLiteral(u"رمز التحقق غير صحيح."));
  // A code computed for thirty seconds after now; the test expects the service to accept it.
  type(dialog->codeField()->lineEdit(), test::totpCode(secret, QDateTime::currentSecsSinceEpoch() + 30));
  // Guarded pointer, so the wait below can see the dialog being deleted instead of reading a
  // dangling pointer.
  QPointer<MfaManagementDialog> closing(dialog);
  click(dialog->submitButton());
  ASSERT_TRUE(spinUntil([&] { return !card_->isBusy() && !card_->isLoading() && !closing; }));
  EXPECT_EQ(card_->statusLabel()->text(), QStringLiteral(u"المصادقة الثنائية غير مفعلة"));
  EXPECT_EQ(auth()->state().status, AuthStatus::authenticated);
}

// While a dialog is open, the card disables its actions. Cancelling re-enables them and sends
// nothing to the service.
TEST_F(AccountSecurityTest, ACancelledDialogChangesNothing) {
  click(card_->enableButton());
  auto* dialog = nextDialog<MfaManagementDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(card_->enableButton()->isEnabled());  // one action at a time
  click(dialog->cancelButton());
  ASSERT_TRUE(spinUntil([&] { return !card_->isBusy(); }));
  EXPECT_TRUE(card_->enableButton()->isEnabled());
  EXPECT_EQ(requestsTo(QStringLiteral("/security/mfa/enroll")), 0);
}

// Replies a current service never sends: an older service without the second factor, a reply without a
// record. The card says what happened and offers no action.
TEST(SecuritySettingsCardReplies, AnOlderServiceOrAnEmptyReplyLeavesTheCardWithoutActions) {
  // A plain TEST has no fixture, so the UI setup is done here by hand.
  test::prepareUi();
  struct Case {
    test::ScriptedReply reply;
    QString expected;
  };
  // A 404 reads as an unsupported service, a success with null data as a failed load, and any
  // other refusal shows the service's own message verbatim.
  const Case cases[] = {
      {test::ScriptedReply::json(404, R"({"success":false,"message":"Not Found"})"),
       SecuritySettingsCard::notSupportedMessage()},
      {test::ScriptedReply::json(200, R"({"success":true,"data":null})"),
       SecuritySettingsCard::loadFailedMessage()},
      {test::ScriptedReply::json(403, R"({"success":false,"message":"ليس لديك صلاحية"})"),
       QStringLiteral(u"ليس لديك صلاحية")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // A fresh server and client per case, so nothing one reply leaves behind reaches the next
    // case.
    test::ScriptedServer server;
    ASSERT_TRUE(server.start());
    // Every request, whatever its route, gets this case's reply; c is captured by reference and
    // outlives the server within the iteration.
    server.setHandler([&c](const test::RecordedRequest&) { return c.reply; });
    test::ClientFixture client;
    client.start(server.baseUrl());
    SecuritySettingsCard card(&client.container());
    card.resize(700, 400);
    card.show();
    ASSERT_TRUE(spinUntil([&] { return !card.errorText().isEmpty(); }));
    EXPECT_EQ(card.errorText(), c.expected);
    EXPECT_TRUE(card.retryButton()->isVisible());
    // No action button may be visible after any of these replies; only retry is offered.
    for (QPushButton* b : {card.enableButton(), card.renewButton(), card.disableButton()}) {
      EXPECT_FALSE(b->isVisible()) << b->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace kivo
