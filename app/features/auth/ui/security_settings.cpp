/*
 * Shows the account's second-factor state and lets the user enable, renew or disable it, all
 * through the /security/mfa endpoint. The card reads the record through an AsyncStateView and,
 * once a read finishes, shows the status, the remaining recovery codes and the buttons that fit.
 * Each button runs act, which opens an MfaManagementDialog; that dialog posts its step as a
 * sub-path of the same endpoint, and enabling first enrols, showing a QR code and secret, before
 * it confirms with a code. An accepted reply may carry a session token for the auth controller and
 * fresh recovery codes, which RecoveryCodesDialog shows before the card reloads.
 */
#include "features/auth/ui/security_settings.h"

#include <qrencode.h>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/auth/auth_controller.h"
#include "core/components/app_glyph.h"
#include "core/components/async_state_view.h"
#include "core/components/dialog_parts.h"
#include "core/components/obscured_field.h"
#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/components/snack_message.h"
#include "core/network/resource_holder.h"
#include "core/theme/app_theme.h"
#include "core/utils/raw_value.h"
#include "features/auth/ui/sign_in_dialogs.h"

namespace kivo {
namespace {

// The submit button's text while a dialog step is in flight; refresh also disables both buttons
// then.
const QString kChecking = QStringLiteral(u"جارٍ التحقق…");
// The card's read and the dialog's posts share this path; the dialog passes its step as a sub-path
// such as "/enroll" to the holder of this path.
const QString kSecurityPath = QStringLiteral("/security/mfa");

// Selectable left-to-right text (secrets, codes) in a font whose figures all have the same width.
QLabel* codeLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setLayoutDirection(Qt::LeftToRight);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  l->setWordWrap(true);
  setTextStyle(l, TextStyle::BodyLarge);
  // Only the font family is overridden here; size and weight still come from setTextStyle.
  const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  l->setStyleSheet(QStringLiteral("QLabel { font-family: \"%1\"; }").arg(mono));
  return l;
}

// The shield of the card's title, with a tick once the second factor is on.
class ShieldMark : public QWidget {
 public:
  // The glyph fills rect(), so this fixed square is the drawn size.
  explicit ShieldMark(QWidget* parent) : QWidget(parent) { setFixedSize(26, 26); }
  void setChecked(bool checked) {
    checked_ = checked;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor color = lookOf(this).colors.primary;
    AppGlyph::paint(p, QRectF(rect()), checked_ ? AppGlyphKind::shieldCheck : AppGlyphKind::shield, color);
  }

 private:
  bool checked_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// QrCodeView

QrCodeView::QrCodeView(int side, QWidget* parent) : QWidget(parent), side_(side) {
  setFixedSize(side, side);
  setAccessibleName(QStringLiteral("QR"));
}

// Always clears the previous symbol first, so an empty text or a failed encode leaves a blank
// surface and returns false. Version 0 lets the library choose the smallest symbol that fits at
// medium error correction.
bool QrCodeView::setText(const QString& text) {
  text_ = text;
  width_ = 0;
  modules_.clear();
  const QByteArray utf8 = text.toUtf8();
  if (!utf8.isEmpty()) {
    if (QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M)) {
      width_ = code->width;
      modules_.resize(size_t(width_) * size_t(width_));
      // The library sets bit 0 of each byte for a dark module; the other bits describe the
      // module's role and are dropped here.
      for (size_t i = 0; i < modules_.size(); ++i) modules_[i] = (code->data[i] & 1) != 0;
      QRcode_free(code);
    }
  }
  update();
  return width_ > 0;
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Dark on light in both themes: cameras need the contrast a scanner expects.
  const ColorRoles& light = AppTheme::light().colors;
  p.fillRect(rect(), light.surface);
  if (width_ == 0) return;
  constexpr int kQuiet = 4;  // modules of margin the standard asks for
  // Whole pixels per module, leaving at least four modules of margin whenever the side allows one
  // pixel per module. Example: side 180 and a 29-module symbol give 180 / 37 = 4 px, 116 px drawn
  // and a 32 px offset on each side.
  const int scale = std::max(1, side_ / (width_ + 2 * kQuiet));
  const int drawn = scale * width_;
  const int x0 = (width() - drawn) / 2;
  const int y0 = (height() - drawn) / 2;
  for (int y = 0; y < width_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (isDark(x, y)) p.fillRect(x0 + x * scale, y0 + y * scale, scale, scale, light.onSurface);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// MfaManagementDialog

MfaManagementDialog::MfaManagementDialog(ProviderContainer* container, Mode mode, QWidget* parent)
    : AccountDialog(parent), mode_(mode) {
  // The listener keeps holder_ on the endpoint's current holder, even if it is replaced; without a
  // container holder_ stays null and send reports the unreachable message.
  if (container) {
    subscription_ = container->listen<ResourceHolder*>(
        resourceProvider(kSecurityPath), [this](ResourceHolder* const& holder) { holder_ = holder; }, true);
  }
  QString title;
  QString text;
  switch (mode) {
    case Mode::enable:
      title = QStringLiteral(u"ربط تطبيق المصادقة");
      text = QStringLiteral(
          u"تحقق من كلمة مرورك، ثم امسح رمز QR باستخدام Google Authenticator أو Microsoft Authenticator.");
      break;
    case Mode::disable:
      title = QStringLiteral(u"تعطيل المصادقة الثنائية");
      text = QStringLiteral(
          u"أكّد التعطيل بكلمة المرور ورمز تطبيق المصادقة أو رمز استرداد. سيعود الدخول بكلمة المرور فقط.");
      break;
    case Mode::recoveryCodes:
      title = QStringLiteral(u"تجديد رموز الاسترداد");
      text = QStringLiteral(
          u"الرموز الجديدة ستلغي جميع رموز الاسترداد السابقة. أكّد بكلمة المرور ورمز مصادقة أو استرداد.");
      break;
  }
  const DialogParts parts = buildDialogFrame(this, title, text, kWidth);
  password_ = new ObscuredField({.label = QStringLiteral(u"كلمة المرور الحالية")}, this);
  parts.content->addWidget(password_);

  enrolment_ = new QWidget(this);
  auto* enrolLayout = new QVBoxLayout(enrolment_);
  enrolLayout->setContentsMargins(0, 4, 0, 0);
  enrolLayout->setSpacing(8);
  qr_ = new QrCodeView(kQrSide, enrolment_);
  enrolLayout->addWidget(qr_, 0, Qt::AlignHCenter);
  enrolLayout->addWidget(textLabel(QStringLiteral(u"يمكنك إدخال المفتاح يدوياً إذا تعذر مسح الرمز:"),
                                   TextStyle::BodySmall, enrolment_, false, TextTone::Muted));
  secret_ = codeLabel(enrolment_);
  enrolLayout->addWidget(secret_);
  // Hidden until the enrol reply arrives; refresh then shows it because enrollment_ is set.
  enrolment_->hide();
  parts.content->addWidget(enrolment_);

  code_ = new TextFormField({.label = mode == Mode::enable ? QStringLiteral(u"رمز تطبيق المصادقة")
                                                           : QStringLiteral(u"رمز المصادقة أو الاسترداد"),
                             .leftToRight = true},
                            this);
  parts.content->addWidget(code_);

  error_ = parts.error;
  cancel_ = addDialogButton(parts, QStringLiteral(u"إلغاء"), false);
  submit_ = addDialogButton(parts, QString(), true);
  connect(cancel_, &QPushButton::clicked, this, &MfaManagementDialog::reject);
  connect(submit_, &QPushButton::clicked, this, &MfaManagementDialog::submit);
  connect(code_, &TextFormField::submitted, this, &MfaManagementDialog::submit);
  // Enter in the password field submits only when no code is needed, e.g. when enabling before
  // enrolment; otherwise the user goes on to the code field.
  connect(password_, &TextFormField::submitted, this, [this] {
    if (!needsCode()) submit();
  });
  // Sets the first visibility and button text before the dialog is shown.
  refresh();
  password_->lineEdit()->setFocus();
}

QString MfaManagementDialog::errorText() const {
  return error_->isHidden() ? QString() : error_->text();
}

// Called after every state change; adjustSize is needed because the code field and the enrolment
// block appear and disappear.
void MfaManagementDialog::refresh() {
  code_->setVisible(needsCode());
  enrolment_->setVisible(enrollment_.has_value());
  // In enable mode the button first asks for the link code; once enrollment_ holds, the same
  // button confirms.
  submit_->setText(isBusy()                                ? kChecking
                   : mode_ == Mode::enable && !enrollment_ ? QStringLiteral(u"إنشاء رمز الربط")
                                                           : QStringLiteral(u"تأكيد"));
  submit_->setEnabled(!isBusy());
  cancel_->setEnabled(!isBusy());
  adjustSize();
}

void MfaManagementDialog::setBusy(bool busy) {
  setBusyFlag(busy);
  refresh();
}

void MfaManagementDialog::submit() {
  if (isBusy()) return;
  const QString password = password_->text();
  const QString code = code_->text().trimmed();
  // The password is sent as typed, while the code is trimmed before checking and sending.
  if (password.isEmpty() || (needsCode() && code.isEmpty())) {
    setDialogError(error_, incompleteMessage());
    adjustSize();
    return;
  }
  // "enroll" is only kept in enable mode before enrolment; enabling therefore runs enroll, then
  // enable on the second submit.
  QString step = QStringLiteral("enroll");
  if (mode_ == Mode::enable && enrollment_) step = QStringLiteral("enable");
  if (mode_ == Mode::disable) step = QStringLiteral("disable");
  if (mode_ == Mode::recoveryCodes) step = QStringLiteral("recovery-codes");
  setBusy(true);
  // Clears an earlier failure before the new request.
  setDialogError(error_, QString());
  // Enrolment sends an empty code; the first code comes with the next step.
  const QJsonObject body{{QStringLiteral("password"), password},
                         {QStringLiteral("code"), step == QStringLiteral("enroll") ? QString() : code}};
  // The task runs on its own; the QPointer lets it drop the result if the dialog has closed
  // meanwhile.
  send(QPointer<MfaManagementDialog>(this), holder_, step, body);
}

QCoro::Task<void> MfaManagementDialog::send(QPointer<MfaManagementDialog> self,
                                            QPointer<ResourceHolder> holder, QString step, QJsonObject body) {
  std::optional<QJsonObject> data;
  // Stays as the shown failure when there is no holder; data is set only by an ok reply whose body
  // is an object.
  QString failure = ApiEnvelope::unreachableMessage();
  if (holder) {
    const QString subPath = QStringLiteral("/") + step;
    const RequestOutcome outcome = co_await holder->send(ResourceHolder::Method::post, body, subPath);
    if (!outcome.ok) {
      failure = outcome.error;
    } else if (outcome.data.isObject()) {
      data = outcome.data.toObject();
    } else {
      failure = AuthController::incompleteReplyMessage();
    }
  }
  // The dialog may have closed during the request; nothing may touch it then.
  if (!self) co_return;
  self->setBusy(false);
  if (!data) {
    setDialogError(self->error_, failure);
    self->adjustSize();
    co_return;
  }
  // Enrolment keeps the dialog open: enrollment_ switches the next submit to "enable" and shows
  // the QR code and the secret.
  if (step == QStringLiteral("enroll")) {
    self->enrollment_ = data;
    self->qr_->setText(RawValue(data->value(QStringLiteral("provisioning_uri"))).text());
    self->secret_->setText(RawValue(data->value(QStringLiteral("secret"))).text());
    self->refresh();
    self->code_->lineEdit()->setFocus();
    co_return;
  }
  // The other steps end the dialog; the card reads this reply after an accepted result.
  self->reply_ = data;
  self->accept();
}

// ---------------------------------------------------------------------------------------------------
// RecoveryCodesDialog

RecoveryCodesDialog::RecoveryCodesDialog(const QStringList& codes, QWidget* parent) : AccountDialog(parent) {
  const DialogParts parts = buildDialogFrame(
      this, QStringLiteral(u"احفظ رموز الاسترداد"),
      QStringLiteral(
          u"تظهر هذه الرموز مرة واحدة. احفظها في مكان آمن؛ كل رمز صالح لاستخدام واحد عند فقدان الهاتف."),
      420);
  codes_ = codeLabel(this);
  // One code per line; word wrap is turned off below so no code breaks across lines.
  codes_->setText(codes.join(u'\n'));
  codes_->setWordWrap(false);
  parts.content->addWidget(new AppTintedPanel(codes_, this, 14));
  done_ = addDialogButton(parts, QStringLiteral(u"حفظت الرموز"), true);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// ---------------------------------------------------------------------------------------------------
// SecuritySettingsCard

SecuritySettingsCard::SecuritySettingsCard(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container) {
  // fillWithCard returns the layout inside the card, so its parent widget is the card itself.
  QVBoxLayout* layout = fillWithCard(this);
  QWidget* card = layout->parentWidget();

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  auto* mark = new ShieldMark(card);
  shieldMark_ = mark;
  titleRow->addWidget(mark);
  titleRow->addWidget(textLabel(QStringLiteral(u"أمان الحساب"), TextStyle::SectionHeading, card, true), 1);
  layout->addLayout(titleRow);
  layout->addWidget(textLabel(QStringLiteral(u"أضف رمزاً من تطبيق المصادقة لحماية حسابك عند تسجيل الدخول."),
                              TextStyle::BodyMedium, card, false, TextTone::Muted));
  enrollNote_ =
      textLabel(QStringLiteral(u"قبل التفعيل، حدّث تطبيق Kivo Auto على أجهزتك. إذا لم يطلب إصدار قديم رمز "
                               u"المصادقة، سجّل الدخول من موقع Kivo Auto."),
                TextStyle::BodySmall, card, false, TextTone::Muted);
  layout->addWidget(enrollNote_);

  // The record's part: a thin bar while the first read runs, the failure with "إعادة المحاولة", else the
  // state of the second factor and its actions.
  state_ = new AsyncStateView(card, AsyncStateView::LoadingLook::bar);
  layout->addWidget(state_);
  auto* record = new QWidget(card);
  auto* recordLayout = new QVBoxLayout(record);
  recordLayout->setContentsMargins(0, 0, 0, 0);
  recordLayout->setSpacing(layout->spacing());
  // From here on card and layout point at the record widget, so the status, buttons and note only
  // show after state_ reports a successful read.
  card = record;
  layout = recordLayout;

  status_ = textLabel(QString(), TextStyle::TitleSmall, card);
  remaining_ = textLabel(QString(), TextStyle::BodyMedium, card, false, TextTone::Muted);
  layout->addWidget(status_);
  layout->addWidget(remaining_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  enable_ = new QPushButton(QStringLiteral(u"تفعيل المصادقة الثنائية"), card);
  setButtonKind(enable_, ButtonKind::Filled);
  renew_ = new QPushButton(QStringLiteral(u"تجديد رموز الاسترداد"), card);
  setButtonKind(renew_, ButtonKind::Outlined);
  disable_ = new QPushButton(QStringLiteral(u"تعطيل المصادقة الثنائية"), card);
  setButtonKind(disable_, ButtonKind::Text);
  for (QPushButton* b : {enable_, renew_, disable_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  connect(enable_, &QPushButton::clicked, this, [this] { runAction(MfaManagementDialog::Mode::enable); });
  connect(renew_, &QPushButton::clicked, this,
          [this] { runAction(MfaManagementDialog::Mode::recoveryCodes); });
  connect(disable_, &QPushButton::clicked, this, [this] { runAction(MfaManagementDialog::Mode::disable); });
  layout->addLayout(buttons);

  unavailableNote_ = textLabel(QStringLiteral(u"التفعيل غير متاح حتى يجهّز مدير النظام حماية المفاتيح."),
                               TextStyle::BodySmall, card, false, TextTone::Muted);
  layout->addWidget(unavailableNote_);
  state_->addContent(record);
  // An older service has no such endpoint, and a reply without a record cannot be shown: both are
  // failures of the read, not an empty card.
  state_->setReadCheck([](const ResourceState& s) -> std::optional<QString> {
    if (s.error && s.errorStatus == 404) return notSupportedMessage();
    if (!s.error && !(s.data && s.data->isObject())) return loadFailedMessage();
    return std::nullopt;
  });
  // Every holder update goes through takeState, which decides whether the card changes.
  connect(state_, &AsyncStateView::updated, this, &SecuritySettingsCard::takeState);
  refresh();
}

void SecuritySettingsCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show starts a read; later shows keep what is loaded.
  if (shown_) return;
  shown_ = true;
  reload();
}

void SecuritySettingsCard::reload() {
  // loading_ stops a second read while one runs; without a container nothing is read.
  if (loading_ || !container_) return;
  // The first display: from now on the card follows the endpoint's holder (and its replacement).
  if (!state_->holder()) state_->follow(container_, kSecurityPath);
  ResourceHolder* holder = state_->holder();
  if (!holder) return;
  // The task is not awaited; its result arrives through AsyncStateView::updated and takeState.
  QCoro::Task<bool> task = holder->load();
  Q_UNUSED(task);
}

QString SecuritySettingsCard::errorText() const {
  const ErrorStateView* failure = state_->errorView();
  return state_->phase() == AsyncStateView::Phase::error && failure ? failure->message() : QString();
}

QWidget* SecuritySettingsCard::retryButton() const {
  const ErrorStateView* failure = state_->errorView();
  return failure ? failure->retryButton() : nullptr;
}

// loading_ mirrors the holder's flag, so a read is seen from its start to its end. For example, a
// load start sets loading_ and returns; its finish finds wasLoading true, updates the card and
// emits loaded. A failed read keeps the last record, since only object data replaces it.
void SecuritySettingsCard::takeState() {
  const ResourceHolder* holder = state_->holder();
  if (!holder) return;
  const ResourceState& s = holder->state();
  const bool wasLoading = loading_;
  loading_ = s.isLoading;
  if (s.isLoading || s.isSaving) return;
  if (!wasLoading) return;  // only a finished read changes what the card shows
  if (s.data && s.data->isObject()) record_ = s.data->toObject();
  refresh();
  Q_EMIT loaded();
}

void SecuritySettingsCard::refresh() {
  // Only a JSON true counts, so a missing field or a text "true" reads as off.
  const bool enabled = record_ && record_->value(QStringLiteral("enabled")) == QJsonValue(true);
  const bool available =
      record_ && record_->value(QStringLiteral("enrollment_available")) == QJsonValue(true);
  // The constructor always stores a ShieldMark in this pointer.
  static_cast<ShieldMark*>(shieldMark_)->setChecked(enabled);
  enrollNote_->setVisible(available && !enabled);
  const bool showRecord = record_.has_value();
  status_->setVisible(showRecord);
  status_->setText(enabled ? QStringLiteral(u"المصادقة الثنائية مفعلة")
                           : QStringLiteral(u"المصادقة الثنائية غير مفعلة"));
  status_->setStyleSheet(
      enabled ? QStringLiteral("QLabel { color: %1; }").arg(cssColor(StatTones::green().accent)) : QString());
  remaining_->setVisible(showRecord && enabled);
  if (record_) {
    // Numbers may come as numbers or numeric texts; anything else counts as none left.
    bool ok = false;
    const qint64 left =
        RawValue(record_->value(QStringLiteral("recovery_codes_remaining"))).text().toLongLong(&ok);
    // Example: a value such as "x" fails to parse and shows 0.
    remaining_->setText(QStringLiteral(u"رموز الاسترداد المتبقية: ") + QString::number(ok ? left : 0));
  }
  // Not enabled: the enable button shows, but is active only when enrolment is available;
  // otherwise the note below explains why. Enabled: renew and disable show.
  enable_->setVisible(showRecord && !enabled);
  enable_->setEnabled(available && !busy_);
  renew_->setVisible(showRecord && enabled);
  disable_->setVisible(showRecord && enabled);
  renew_->setEnabled(!busy_);
  disable_->setEnabled(!busy_);
  unavailableNote_->setVisible(showRecord && !enabled && !available);
}

// busy_ disables every action until act finishes, so only one dialog runs at a time.
void SecuritySettingsCard::runAction(MfaManagementDialog::Mode mode) {
  if (busy_) return;
  busy_ = true;
  refresh();
  act(QPointer<SecuritySettingsCard>(this), container_, mode);
}

QCoro::Task<void> SecuritySettingsCard::act(QPointer<SecuritySettingsCard> self,
                                            QPointer<ProviderContainer> container,
                                            MfaManagementDialog::Mode mode) {
  // The card owns the dialog, which deletes itself on close; the guard is checked before reading
  // the reply.
  auto* dialog = new MfaManagementDialog(container, mode, self);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<MfaManagementDialog> guard(dialog);
  // Lets a listener reach the dialog while it is open.
  Q_EMIT self->dialogOpened(dialog);
  const int result = co_await showDialog(dialog);
  const std::optional<QJsonObject> reply =
      guard && result == QDialog::Accepted ? guard->reply() : std::nullopt;
  if (!self) co_return;
  if (reply) {
    // A token means the reply carries a new session; if accepting it throws, a snack message shows
    // the failure but the codes are still shown and the card still reloads.
    if (reply->value(QStringLiteral("token")).isString() && container) {
      try {
        co_await container->read(authProvider)->acceptSecuritySession(*reply);
      } catch (...) {
        if (self) showSnackMessage(self, currentFailureText());
      }
      if (!self) co_return;
    }
    // Replies to enable and recovery-codes may carry new codes; each one is turned into text for
    // display.
    const QJsonValue codes = reply->value(QStringLiteral("recovery_codes"));
    if (codes.isArray()) {
      QStringList list;
      for (const QJsonValue& code : codes.toArray()) list.append(RawValue(code).text());
      auto* shown = new RecoveryCodesDialog(list, self);
      shown->setAttribute(Qt::WA_DeleteOnClose);
      Q_EMIT self->dialogOpened(shown);
      co_await showDialog(shown);
      if (!self) co_return;
    }
    // Only an accepted action reloads the record; a cancel just frees the buttons below.
    self->reload();
  }
  self->busy_ = false;
  self->refresh();
}

}  // namespace kivo
