/*
 * Holds the dialogs that finish a sign-in the service has not yet completed, and the coroutine
 * that chains them. completeSecurityLogin reads the AuthController's state after each step: a
 * pending browser verification opens BrowserVerificationDialog, whose accepted answer is sent with
 * a repeated login, and a pending challenge opens MfaLoginDialog. Each dialog runs its request in
 * a static coroutine that holds the dialog only through a QPointer. Each such coroutine touches
 * the dialog only after confirming it still exists. A per-dialog busy flag blocks a second request
 * while one is in flight.
 */
#include "features/auth/ui/sign_in_dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/auth/auth_controller.h"
#include "core/components/app_glyph.h"
#include "core/components/dialog_parts.h"
#include "core/components/page_look.h"
#include "core/network/api_client.h"
#include "core/state/completion.h"
#include "core/storage/session_storage.h"
#include "kivo/platform_services.h"

namespace kivo {
namespace {

const QString kCancel = QStringLiteral(u"إلغاء");
const QString kChecking = QStringLiteral(u"جارٍ التحقق…");

// A code field: left to right, no prediction, Enter submits.
QLineEdit* codeEdit(QWidget* parent, const QString& placeholder) {
  // Codes are Latin letters and digits, so the field keeps left-to-right entry even inside the
  // right-to-left dialog.
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(placeholder);
  edit->setAccessibleName(placeholder);
  edit->setLayoutDirection(Qt::LeftToRight);
  edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
  return edit;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// MfaLoginDialog

MfaLoginDialog::MfaLoginDialog(AuthController* auth, QString challenge, QWidget* parent)
    : AccountDialog(parent), auth_(auth), challenge_(std::move(challenge)) {
  const DialogParts parts = buildDialogFrame(
      this, QStringLiteral(u"التحقق بخطوتين"),
      QStringLiteral(u"أدخل رمز تطبيق المصادقة، أو استخدم أحد رموز الاسترداد إذا فقدت هاتفك."), 420);
  code_ = codeEdit(this, QStringLiteral(u"رمز المصادقة أو الاسترداد"));
  parts.content->addWidget(code_);
  error_ = parts.error;
  cancel_ = addDialogButton(parts, kCancel, false);
  confirm_ = addDialogButton(parts, QStringLiteral(u"تأكيد الدخول"), true);
  connect(cancel_, &QPushButton::clicked, this, &MfaLoginDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &MfaLoginDialog::submit);
  connect(code_, &QLineEdit::returnPressed, this, &MfaLoginDialog::submit);
  // Following the controller's changes keeps the buttons and the error line in step with a login
  // it runs for other callers too.
  if (auth_) connect(auth_, &AuthController::changed, this, &MfaLoginDialog::sync);
  setFocusProxy(code_);
  code_->setFocus();
  sync();
}

QString MfaLoginDialog::errorText() const {
  return error_->isHidden() ? QString() : error_->text();
}

void MfaLoginDialog::sync() {
  // Busy covers this dialog's own request; the controller's isLoading also covers one started
  // elsewhere, and either disables both buttons.
  const bool loading = isBusy() || (auth_ && auth_->state().isLoading);
  cancel_->setEnabled(!loading);
  confirm_->setEnabled(!loading);
  confirm_->setText(loading ? kChecking : QStringLiteral(u"تأكيد الدخول"));
  // The error shown is the controller's, so a refused code appears here without the dialog keeping
  // its own copy.
  setDialogError(error_, auth_ ? auth_->state().error.value_or(QString()) : QString());
}

void MfaLoginDialog::submit() {
  const QString code = code_->text().trimmed();
  // Whitespace-only input counts as empty, and a press while anything is loading is dropped, so a
  // double Enter sends the code once.
  if (code.isEmpty() || isBusy() || !auth_ || auth_->state().isLoading) return;
  setBusyFlag(true);
  sync();
  verify(QPointer<MfaLoginDialog>(this), auth_, challenge_, code);
}

QCoro::Task<void> MfaLoginDialog::verify(QPointer<MfaLoginDialog> self, QPointer<AuthController> auth,
                                         QString challenge, QString code) {
  // A controller destroyed before the call counts as a refused code rather than an error.
  const bool ok = auth && co_await auth->verifyMfa(challenge, code);
  if (!self) co_return;
  self->setBusyFlag(false);
  if (ok) {
    self->accept();
    co_return;
  }
  self->sync();
  // Selecting the refused code lets the user type over it directly.
  self->code_->selectAll();
  self->code_->setFocus();
}

// ---------------------------------------------------------------------------------------------------
// BrowserVerificationDialog

BrowserVerificationDialog::BrowserVerificationDialog(ProviderContainer* container, PlatformServices* platform,
                                                     QJsonObject verification, QString serviceAddress,
                                                     QWidget* parent)
    : AccountDialog(parent),
      container_(container),
      platform_(platform),
      verification_(std::move(verification)) {
  // The link is vetted before the frame is built; a rejected link leaves link_ empty, hides the
  // label, and makes the open button report browserFailedMessage.
  link_ = acceptableLink(verification_.value(QStringLiteral("url")).toVariant().toString(), serviceAddress);
  const DialogParts parts = buildDialogFrame(
      this, QStringLiteral(u"تحقق إضافي لحماية حسابك"),
      QStringLiteral(u"افتح صفحة التحقق في المتصفح، وأكمل التحقق، ثم عُد إلى هذه النافذة."), 460);

  open_ = new QPushButton(QStringLiteral(u"فتح صفحة التحقق"), this);
  setButtonKind(open_, ButtonKind::Outlined);
  open_->setIcon(AppGlyph::icon(AppGlyphKind::openInNew, lookOf(this).shapes.outlinedText));
  open_->setAutoDefault(false);
  parts.content->addWidget(open_, 0, Qt::AlignLeading);

  linkLabel_ = new QLabel(this);
  setTextStyle(linkLabel_, TextStyle::BodySmall);
  setTone(linkLabel_, TextTone::Muted);
  linkLabel_->setLayoutDirection(Qt::LeftToRight);
  linkLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  linkLabel_->setTextFormat(Qt::PlainText);
  linkLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  linkLabel_->setWordWrap(true);
  if (link_) {
    // Break anywhere: a long link has no spaces to wrap at.
    QString shown = link_->toString();
    // Walking backwards keeps the earlier indices valid while a zero-width space goes between
    // every pair of characters, e.g. "abc" becomes a, ZWSP, b, ZWSP, c, giving the label a break
    // opportunity everywhere.
    for (qsizetype i = shown.size() - 1; i > 0; --i) shown.insert(i, QChar(0x200B));
    linkLabel_->setText(shown);
  }
  linkLabel_->setVisible(link_.has_value());
  parts.content->addWidget(linkLabel_);

  error_ = parts.error;
  cancel_ = addDialogButton(parts, kCancel, false);
  continue_ = addDialogButton(parts, QStringLiteral(u"تابع تسجيل الدخول"), true);
  connect(open_, &QPushButton::clicked, this, &BrowserVerificationDialog::openInBrowser);
  connect(cancel_, &QPushButton::clicked, this, &BrowserVerificationDialog::reject);
  connect(continue_, &QPushButton::clicked, this, &BrowserVerificationDialog::checkAndContinue);
}

std::optional<QUrl> BrowserVerificationDialog::acceptableLink(const QString& link,
                                                              const QString& serviceAddress) {
  // StrictMode makes a malformed link invalid instead of being repaired, and a relative link is
  // refused at the next check.
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  // An address normalizeApiUrl cannot turn into a base refuses every link.
  const std::optional<QString> base = SessionStorage::normalizeApiUrl(serviceAddress);
  if (!base || !url.isValid() || url.isRelative()) return std::nullopt;
  const QUrl service(*base, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) return std::nullopt;
  if (!url.userInfo().isEmpty()) return std::nullopt;
  const auto port = [](const QUrl& u) {
    return u.port(u.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
  };
  // The host must be non-empty and equal ignoring case; scheme and port must match the service
  // exactly.
  if (scheme != service.scheme().toLower() || url.host().isEmpty() ||
      url.host().compare(service.host(), Qt::CaseInsensitive) != 0 || port(url) != port(service)) {
    return std::nullopt;
  }
  return url;
}

QString BrowserVerificationDialog::errorText() const {
  return error_->isHidden() ? QString() : error_->text();
}

void BrowserVerificationDialog::setError(const QString& text) {
  setDialogError(error_, text);
  // Resizing after each change lets the dialog grow for a message and shrink back when it is
  // cleared.
  adjustSize();
}

void BrowserVerificationDialog::setBusy(bool busy) {
  setBusyFlag(busy);
  open_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  continue_->setEnabled(!busy);
  continue_->setText(busy ? kChecking : QStringLiteral(u"تابع تسجيل الدخول"));
}

void BrowserVerificationDialog::openInBrowser() {
  if (isBusy()) return;
  const bool opened = link_ && platform_ && platform_->openUrl(*link_);
  if (!opened) setError(browserFailedMessage());
}

void BrowserVerificationDialog::checkAndContinue() {
  if (isBusy()) return;
  setBusy(true);
  // Clearing the last error first means a stale message never sits beside the busy button.
  setError(QString());
  // Only the ticket and poll secret of the verification are sent; if accepted, this same object
  // becomes the answer.
  const QJsonObject body{{QStringLiteral("ticket"), verification_.value(QStringLiteral("ticket"))},
                         {QStringLiteral("poll_secret"), verification_.value(QStringLiteral("poll_secret"))}};
  poll(QPointer<BrowserVerificationDialog>(this), container_, body);
}

QCoro::Task<void> BrowserVerificationDialog::poll(QPointer<BrowserVerificationDialog> self,
                                                  QPointer<ProviderContainer> container, QJsonObject body) {
  QString failure;
  bool verified = false;
  try {
    // A missing container is turned into an exception so it takes the same failure path as a
    // network error.
    if (!container) throw ApiException(ApiEnvelope::unreachableMessage());
    verified = co_await container->read(authProvider)->browserCheckVerified(body);
    if (!verified) failure = notVerifiedMessage();
  } catch (...) {
    // Any exception, whatever its type, becomes the text currentFailureText() gives for it.
    failure = currentFailureText();
  }
  if (!self) co_return;
  self->setBusy(false);
  if (verified) {
    self->answer_ = body;
    self->accept();
    co_return;
  }
  self->setError(failure);
}

// ---------------------------------------------------------------------------------------------------
// completeSecurityLogin

QCoro::Task<bool> completeSecurityLogin(QPointer<QWidget> page, QPointer<ProviderContainer> container,
                                        PlatformServices* platform, QString password, QString username,
                                        std::optional<QString> workshopSlug) {
  // The controller is looked up again on every use because the container may be gone after any
  // await.
  const auto auth = [&container]() -> AuthController* {
    return container ? container->read(authProvider) : nullptr;
  };
  bool stopped = false;
  // At most three rounds run. Each reads the state, shows the browser check, and logs in again
  // with its answer. The loop exits early with stopped set when the state asks for no
  // verification.
  for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
    if (!page || !auth()) co_return false;
    const AuthState state = auth()->state();
    // A round that finds the user signed in ends here; e.g. a first check followed by a successful
    // login returns true at the start of the second round.
    if (state.status == AuthStatus::authenticated) co_return true;
    if (!state.verification) {
      stopped = true;
      break;
    }
    auto* dialog = new BrowserVerificationDialog(container, platform, *state.verification,
                                                 container->read(builtInApiUrlProvider), page);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<BrowserVerificationDialog> guard(dialog);
    // With WA_DeleteOnClose the dialog may already be deleted when the wait returns, so its answer
    // is read only through the guard and only for Accepted.
    const int result = co_await showDialog(dialog);
    const std::optional<QJsonObject> answer =
        guard && result == QDialog::Accepted ? guard->answer() : std::nullopt;
    if (!page || !auth()) co_return false;
    if (!answer) {
      auth()->cancelSecurityLogin();
      co_return false;
    }
    // A missing slug is sent as an empty string.
    const QString slug = workshopSlug.value_or(QString());
    co_await auth()->login(username, password, slug, answer);
  }
  if (!page || !auth()) co_return false;
  const AuthState state = auth()->state();
  if (state.status == AuthStatus::authenticated) co_return true;
  // Three browser checks without getting through: the card shows where it ended.
  if (!stopped || !state.challenge) co_return false;

  auto* dialog = new MfaLoginDialog(auth(), *state.challenge, page);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const int result = co_await showDialog(dialog);
  if (!page || !auth()) co_return false;
  // Any close other than Accepted returns the controller to signed-out before reporting false.
  if (result != QDialog::Accepted) auth()->cancelSecurityLogin();
  co_return result == QDialog::Accepted;
}

}  // namespace kivo
