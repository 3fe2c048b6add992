/*
 * Builds the settings cards for the signed-in account. AccountCard is an edit form for the
 * platform operator, or read-only details plus a password field for a manager. CurrencyCard is a
 * two-way choice of payment currency. serverCard and aboutCard are two fixed information cards.
 * Both interactive cards read the user through an AuthWatch, which calls back into them when the
 * auth state changes. They save through AuthController::updateProfile inside a static coroutine
 * that holds the card in a QPointer, so the result is dropped if the card is destroyed
 * mid-request. A saving_ flag blocks a second save until the first ends.
 */
#include "features/settings/ui/account_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/auth/auth_controller.h"
#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/brand_decor.h"
#include "core/components/obscured_field.h"
#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/components/snack_message.h"
#include "core/utils/app_currency.h"
#include "core/utils/raw_value.h"
#include "features/settings/ui/settings_parts.h"

namespace kivo {
namespace {

// Busy text shown on the account save button while a save runs.
const QString kSaving = QStringLiteral(u"جاري الحفظ...");

// Gives an empty string when no user is signed in; otherwise the value is read as text through
// RawValue.
QString userText(const AuthState& state, const char* key) {
  return state.user ? RawValue(state.user->value(QLatin1String(key))).text() : QString();
}

QString orDash(const QString& text) {
  // Whitespace-only text counts as blank; any other text is returned untrimmed.
  return text.trimmed().isEmpty() ? QStringLiteral("-") : text;
}

// Labels of the manager's read-only values, in order.
const QString kWorkshopName = QStringLiteral(u"اسم الورشة");
// syncLocked and lockedValue find each read-only row by comparing its accessible name with these
// labels.
const QString kOwnerName = QStringLiteral(u"اسم صاحب الحساب");
const QString kLoginName = QStringLiteral(u"اسم الدخول");
const QString kEmail = QStringLiteral(u"البريد الإلكتروني");

}  // namespace

// The watch calls syncLocked on each auth change. That only refreshes the manager's rows; the
// operator's fields are filled once here and never overwritten afterwards.
AccountCard::AccountCard(ProviderContainer* container, Variant variant, QWidget* parent)
    : QWidget(parent), container_(container), variant_(variant) {
  // Created first so watch_->state() is available to fill the fields below.
  watch_ = new AuthWatch(
      container, [this] { syncLocked(); }, this);
  QVBoxLayout* layout = fillWithCard(this);
  // fillWithCard returns the card's layout, and its parent widget is the card itself.
  QWidget* card = layout->parentWidget();
  const bool op = variant == Variant::platformOperator;
  layout->addWidget(textLabel(op ? QStringLiteral(u"بيانات المدير") : QStringLiteral(u"بيانات الحساب"),
                              TextStyle::SectionHeading, card, true));
  const AuthState state = watch_->state();
  if (op) {
    name_ = new TextFormField(
        {.label = QStringLiteral(u"الاسم الكامل"), .validators = {AppValidators::required}}, card);
    username_ = new TextFormField({.label = kLoginName, .leftToRight = true}, card);
    email_ = new TextFormField({.label = kEmail, .leftToRight = true}, card);
    email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    name_->setText(userText(state, "name"));
    username_->setText(userText(state, "username"));
    email_->setText(userText(state, "email"));
    for (TextFormField* f : {name_, username_, email_}) layout->addWidget(f);
  } else {
    locked_ = new QWidget(card);
    auto* grid = new QVBoxLayout(locked_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // Rows start with empty values; syncLocked just below fills them from the auth state.
    for (const QString& label : {kWorkshopName, kOwnerName, kLoginName, kEmail}) {
      grid->addWidget(lockedField(label, QString(), locked_));
    }
    layout->addWidget(locked_);
    syncLocked();
  }
  password_ = new ObscuredField(
      {.label = QStringLiteral(u"كلمة مرور جديدة"),
       .hint = op ? QStringLiteral(u"اتركه فارغاً إذا لا تريد التغيير") : QStringLiteral(u"8 أحرف على الأقل")},
      card);
  layout->addWidget(password_);
  save_ = new BusyButton(op ? QStringLiteral(u"حفظ بياناتي") : QStringLiteral(u"تغيير كلمة المرور"), card);
  setButtonKind(save_, ButtonKind::Filled);
  // Not auto-default; Enter in the password field reaches save through submitted instead.
  save_->setAutoDefault(false);
  if (op) save_->setIdleIcon(AppGlyph::icon(AppGlyphKind::save, AppTheme::current().colors.onPrimary));
  connect(save_, &QPushButton::clicked, this, &AccountCard::save);
  // The button and Enter share save(), whose saving_ guard stops a double submit.
  connect(password_, &TextFormField::submitted, this, &AccountCard::save);
  layout->addWidget(save_, 0, Qt::AlignLeading);
}

QString AccountCard::lockedValue(const QString& label) const {
  // Empty for the operator, who has no locked rows, and for any label that matches no row.
  if (!locked_) return QString();
  for (QWidget* field : locked_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (field->accessibleName() != label) continue;
    // The displayed text sits in the child label named kivoLockedValue.
    if (auto* value = field->findChild<QLabel*>(QStringLiteral("kivoLockedValue"))) return value->text();
  }
  return QString();
}

void AccountCard::syncLocked() {
  if (!locked_) return;
  const AuthState state = watch_->state();
  const QString email = userText(state, "email");
  // A blank workshop name, owner name or login name shows a dash; a blank e-mail shows its own
  // text instead.
  const QList<QPair<QString, QString>> values{
      {kWorkshopName, orDash(userText(state, "workshop_name"))},
      {kOwnerName, orDash(userText(state, "name"))},
      {kLoginName, orDash(userText(state, "username"))},
      {kEmail, email.trimmed().isEmpty() ? QStringLiteral(u"غير محدد") : email}};
  // Compares each direct child row with every label; rows whose accessible name matches none are
  // left as they are.
  for (QWidget* field : locked_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    for (const auto& [label, value] : values) {
      if (field->accessibleName() != label) continue;
      if (auto* shown = field->findChild<QLabel*>(QStringLiteral("kivoLockedValue"))) shown->setText(value);
    }
  }
}

void AccountCard::save() {
  // Does nothing while a save is running or after the container is gone.
  if (saving_ || !container_) return;
  ProfileUpdate changes;
  QString success;
  if (variant_ == Variant::platformOperator) {
    // Only the name is validated, but every field is marked touched so each shows its state.
    if (!name_->isValid()) {
      for (TextFormField* f : {name_, username_, email_, static_cast<TextFormField*>(password_)})
        f->markTouched();
      return;
    }
    changes.name = name_->text();
    changes.email = email_->text();
    changes.username = username_->text();
    // Sent as typed, possibly empty.
    changes.password = password_->text();
    success = QStringLiteral(u"تم حفظ الحساب");
  } else {
    const QString password = password_->text();
    // The length is measured after trimming, but the password is sent untrimmed. Example: "
    // abc1234  " trims to 7 characters and is rejected; " abcdefgh " trims to 8 and is sent with
    // its spaces.
    if (password.trimmed().size() < 8) {
      showSnackMessage(this, shortPasswordMessage());
      return;
    }
    // Empty name and e-mail: the service keeps the stored ones.
    changes.password = password;
    success = QStringLiteral(u"تم تغيير كلمة المرور");
  }
  // Set before the request starts; runSave clears it when the request ends, unless the card is
  // gone.
  saving_ = true;
  save_->setBusy(true, kSaving);
  // The task is discarded; runSave reports the outcome itself.
  runSave(QPointer<AccountCard>(this), container_, changes, success);
}

QCoro::Task<void> AccountCard::runSave(QPointer<AccountCard> self, QPointer<ProviderContainer> container,
                                       ProfileUpdate changes, QString success) {
  // Dereferenced without a check; save() confirmed container_ was non-null just before.
  AuthController* auth = container->read(authProvider);
  const bool ok = co_await auth->updateProfile(changes);
  // If the card was destroyed during the request, no UI is touched and saveFinished is not
  // emitted.
  if (!self) co_return;
  self->saving_ = false;
  self->save_->setBusy(false);
  if (ok) {
    showSnackMessage(self, success);
    // The password is cleared only on success, so a failed attempt can be retried without
    // retyping.
    self->password_->clear();
    self->password_->resetTouched();
  } else {
    // The container is checked again because it may have gone during the await; the controller's
    // stored error is preferred over the generic message.
    const std::optional<QString> error =
        container ? container->read(authProvider)->state().error : std::nullopt;
    showSnackMessage(self, error.value_or(QStringLiteral(u"تعذر الحفظ")));
  }
  // Emitted for both outcomes, after the busy state ends.
  Q_EMIT self->saveFinished(ok);
}

CurrencyCard::CurrencyCard(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container) {
  QVBoxLayout* layout = fillWithCard(this);
  QWidget* card = layout->parentWidget();
  layout->addWidget(textLabel(QStringLiteral(u"عملة الدفع"), TextStyle::TitleMedium, card, true));
  layout->addWidget(
      textLabel(QStringLiteral(u"عملة الورشة هي عملة كل الدفعات والفواتير. لا يختار العميل عملة مختلفة."),
                TextStyle::BodyMedium, card, false, TextTone::Muted));
  auto* track = new AppCard(card);
  auto* row = new QHBoxLayout(track);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);
  // Builds one checkable side button; code is captured by value for its click handler.
  const auto side = [&](const QString& code, AppGlyphKind glyph) {
    auto* b = new QToolButton(track);
    b->setText(AppCurrency::label(code));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIcon(AppGlyph::icon(glyph, AppTheme::current().colors.primary));
    b->setIconSize({18, 18});
    b->setMinimumHeight(40);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click toggles the button locally, but choose → sync resets both check states from the user
    // record.
    connect(b, &QToolButton::clicked, this, [this, code] { choose(code); });
    row->addWidget(b);
    return b;
  };
  syp_ = side(AppCurrency::syp(), AppGlyphKind::banknote);
  usd_ = side(AppCurrency::usd(), AppGlyphKind::dollar);
  track->setMaximumWidth(420);
  layout->addWidget(track, 0, Qt::AlignLeading);
  watch_ = new AuthWatch(
      container, [this] { sync(); }, this);
  sync();
}

// Check states come from the stored user, not from the last click; an unrecognised code leaves
// both sides unchecked.
void CurrencyCard::sync() {
  const AuthState state = watch_->state();
  const QString code = AppCurrency::fromUser(state.user.value_or(QJsonObject()));
  syp_->setChecked(code == AppCurrency::syp());
  usd_->setChecked(code == AppCurrency::usd());
  syp_->setEnabled(!saving_);
  usd_->setEnabled(!saving_);
}

void CurrencyCard::choose(const QString& code) {
  // A blocked click still calls sync, to undo the toggle the click made.
  if (saving_ || !container_) {
    sync();
    return;
  }
  saving_ = true;
  // Disables both sides for the duration of the save.
  sync();
  runSave(QPointer<CurrencyCard>(this), container_, code);
}

QCoro::Task<void> CurrencyCard::runSave(QPointer<CurrencyCard> self, QPointer<ProviderContainer> container,
                                        QString code) {
  ProfileUpdate changes;
  changes.currency = code;
  // The container is used unchecked; choose() confirmed it was non-null before starting.
  const bool ok = co_await container->read(authProvider)->updateProfile(changes);
  if (!self) co_return;
  self->saving_ = false;
  // Clearing saving_ before sync re-enables both sides and shows whichever currency the user
  // record now holds.
  self->sync();
  if (ok) {
    showSnackMessage(self, QStringLiteral(u"تم اعتماد الدفع بـ ") + AppCurrency::label(code));
  } else {
    const std::optional<QString> error =
        container ? container->read(authProvider)->state().error : std::nullopt;
    showSnackMessage(self, error.value_or(QStringLiteral(u"تعذر حفظ العملة")));
  }
  Q_EMIT self->saveFinished(ok);
}

// Text only, no controls.
QWidget* serverCard(QWidget* parent) {
  QVBoxLayout* layout = nullptr;
  AppCard* card = settingsCard(parent, &layout);
  layout->addWidget(textLabel(QStringLiteral(u"الاتصال بالخادم"), TextStyle::TitleMedium, card, true));
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(new AppGlyph(AppGlyphKind::lock, 22, {}, card), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(QStringLiteral(u"اتصال مُدار وآمن"), TextStyle::TitleSmall, card, true));
  texts->addWidget(textLabel(
      QStringLiteral(u"يُضبط اتصال التطبيق بالخادم ضمن إصدار التطبيق، ولا يمكن تغييره من حسابات الورش."),
      TextStyle::BodyMedium, card, false, TextTone::Muted));
  row->addLayout(texts, 1);
  layout->addLayout(row);
  return card;
}

// Logo and product line only, no controls.
QWidget* aboutCard(QWidget* parent) {
  QVBoxLayout* layout = nullptr;
  AppCard* card = settingsCard(parent, &layout);
  layout->addWidget(textLabel(QStringLiteral(u"حول التطبيق"), TextStyle::SectionHeading, card, true));
  layout->addWidget(new BrandFullLogo(280, BrandFullLogo::Background::FollowTheme, card), 0,
                    Qt::AlignHCenter);
  QLabel* line = textLabel(QStringLiteral(u"Kivo Auto — نظام إدارة مراكز صيانة السيارات"),
                           TextStyle::BodyMedium, card, false, TextTone::Muted);
  line->setAlignment(Qt::AlignCenter);
  layout->addWidget(line);
  return card;
}

}  // namespace kivo
