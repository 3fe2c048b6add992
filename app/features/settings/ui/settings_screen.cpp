/*
 * Builds the settings page for the signed-in user's kind and rebuilds it only when that kind
 * changes. The AuthWatch callback compares kindOf with kind_ and calls rebuild, which builds a
 * whole new content widget, resets every card pointer and swaps the widget into the scroll area.
 * Cards are held through QPointer, so the accessors return null once an old body is deleted. Page
 * padding follows the width: it is set after each rebuild and on every resize.
 */
#include "features/settings/ui/settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/auth/auth_watch.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/utils/responsive.h"
#include "features/auth/ui/security_settings.h"
#include "features/settings/ui/account_cards.h"
#include "features/settings/ui/appearance_settings.h"
#include "features/settings/ui/branches_card.h"
#include "features/settings/ui/portal_settings_card.h"
#include "features/settings/ui/settings_parts.h"

namespace kivo {
namespace {

// Order matters: a user who is both platform admin and workshop manager is treated as the platform
// operator.
SettingsScreen::Kind kindOf(const AuthState& state) {
  if (state.isPlatformAdmin()) return SettingsScreen::Kind::platformOperator;
  if (state.isWorkshopManager()) return SettingsScreen::Kind::manager;
  return SettingsScreen::Kind::staff;
}

}  // namespace

SettingsScreen::SettingsScreen(ScreenContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setProperty("kivoSurface", QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  root->addWidget(scroll_);
  watch_ = new AuthWatch(
      context_.container,
      [this] {
        // Other changes of the user record are left to the cards themselves; only a change of kind
        // replaces the page.
        if (kindOf(watch_->state()) != kind_) rebuild();
      },
      this);
  rebuild();
}

AppearanceSettings* SettingsScreen::appearance() const {
  return appearance_;
}

SecuritySettingsCard* SettingsScreen::securityCard() const {
  return security_;
}

PortalSettingsCard* SettingsScreen::portalCard() const {
  return portal_;
}

BranchesCard* SettingsScreen::branchesCard() const {
  return branches_;
}

AccountCard* SettingsScreen::accountCard() const {
  return account_;
}

CurrencyCard* SettingsScreen::currencyCard() const {
  return currency_;
}

QWidget* SettingsScreen::serverCard() const {
  return server_;
}

QWidget* SettingsScreen::staffNotice() const {
  return notice_;
}

void SettingsScreen::rebuild() {
  kind_ = kindOf(watch_->state());
  built_ = true;
  // content gets no parent here; setWidget takes it into the scroll area at the end.
  auto* content = new QWidget;
  content->setProperty("kivoSurface", QStringLiteral("page"));
  content->setAttribute(Qt::WA_StyledBackground);
  page_ = new QVBoxLayout(content);
  page_->setSpacing(16);
  ProviderContainer* c = context_.container;

  // Appearance and the header sit above the centred column, at full page width.
  appearance_ = new AppearanceSettings(c, content);
  page_->addWidget(appearance_);
  QString title = QStringLiteral(u"الإعدادات");
  QString subtitle;
  switch (kind_) {
    case Kind::staff:
      subtitle = QStringLiteral(u"يمكنك إدارة أمان حسابك والمظهر.");
      break;
    case Kind::platformOperator:
      title = QStringLiteral(u"حساب المدير");
      subtitle = QStringLiteral(u"يمكنك تعديل اسمك وبريدك وكلمة المرور.");
      break;
    case Kind::manager:
      subtitle = QStringLiteral(u"اسم الورشة والحساب يحددهما مدير المنصة. من هنا تغيّر كلمة المرور فقط.");
      break;
  }
  page_->addWidget(new PageHeader({title, subtitle, {}, {}}, content));

  // The cards stand in one centred column of at most 820.
  auto* column = new QWidget(content);
  column->setMaximumWidth(kMaxBodyWidth);
  auto* cards = new QVBoxLayout(column);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(16);
  security_ = new SecuritySettingsCard(c, column);
  cards->addWidget(security_);
  // Each optional card pointer is reset before building, so the accessors return null for cards
  // this kind does not get.
  portal_ = nullptr;
  branches_ = nullptr;
  account_ = nullptr;
  currency_ = nullptr;
  server_ = nullptr;
  notice_ = nullptr;
  // Staff get only security and the notice; managers and the platform operator get about, their
  // account card and, for managers only, the portal, branches, currency and server cards.
  if (kind_ == Kind::staff) {
    QVBoxLayout* noticeLayout = nullptr;
    notice_ = settingsCard(column, &noticeLayout);
    noticeLayout->addWidget(
        textLabel(QStringLiteral(u"حسابك لا يغيّر إعدادات الورشة ولا بوابة العميل ولا عملة الدفع ولا كلمة "
                                 u"المرور. يطلب ذلك من مدير الورشة."),
                  TextStyle::BodyLarge, notice_, true));
    cards->addWidget(notice_);
  } else {
    cards->addWidget(aboutCard(column));
    if (kind_ == Kind::manager) {
      portal_ = new PortalSettingsCard(c, column);
      branches_ = new BranchesCard(c, column);
      cards->addWidget(portal_);
      cards->addWidget(branches_);
    }
    account_ = new AccountCard(
        c, kind_ == Kind::manager ? AccountCard::Variant::manager : AccountCard::Variant::platformOperator,
        column);
    cards->addWidget(account_);
    if (kind_ == Kind::manager) {
      currency_ = new CurrencyCard(c, column);
      server_ = kivo::serverCard(column);
      cards->addWidget(currency_);
      cards->addWidget(server_);
    }
  }
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  // The weight of 1000 against 1 gives the column nearly all the width until it reaches 820;
  // beyond that, the two equal stretches split what is left, which centres the column.
  centred->addWidget(column, 1000);
  centred->addStretch(1);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  page_->addLayout(centred);
  page_->addStretch(1);
  // Replacing the scroll area's widget deletes the old body (later, so a card that asked for this from
  // its own signal can finish).
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(content);
  // Padding is set here because resizeEvent runs only on a resize, and a rebuild can happen
  // without one.
  const int pad = int(Responsive::pagePadding(width()));
  page_->setContentsMargins(pad, pad, pad, pad);
}

void SettingsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // page_ is null until the first rebuild.
  if (page_) {
    const int pad = int(Responsive::pagePadding(width()));
    page_->setContentsMargins(pad, pad, pad, pad);
  }
}

// Registers a factory under RouteName::settings; each call of the factory makes a new screen.
void registerSettingsScreens() {
  ScreenRegistry::instance().add(
      RouteName::settings,
      [](const ScreenContext& c, QWidget* parent) -> QWidget* { return new SettingsScreen(c, parent); });
}

}  // namespace kivo
