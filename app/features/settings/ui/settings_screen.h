// SettingsScreen (/settings): what a user sets for themselves and what the workshop manager sets for the
// workshop. By kind of user:
//   - staff other than the manager: appearance, the header "الإعدادات", account security and a notice
//     that the workshop's settings belong to its manager;
//   - the platform operator: appearance, "حساب المدير", then (centred, at most 820 wide) security, about
//     and the operator's account card;
//   - the workshop manager: appearance, "الإعدادات", then security, about, portal settings, branches, the
//     account card (password only), the currency and the server card.
// The body is rebuilt only when the kind changes; the cards follow the user record themselves.
#pragma once

#include <QPointer>
#include <QWidget>

#include "core/router/ui/screen_registry.h"

class QScrollArea;
class QVBoxLayout;

namespace kivo {

class AccountCard;
class AuthWatch;
class BranchesCard;
class CurrencyCard;
class PortalSettingsCard;
class SecuritySettingsCard;
class AppearanceSettings;

class SettingsScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxBodyWidth = 820;
  enum class Kind { staff, manager, platformOperator };

  SettingsScreen(ScreenContext context, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  AppearanceSettings* appearance() const;
  SecuritySettingsCard* securityCard() const;
  PortalSettingsCard* portalCard() const;
  BranchesCard* branchesCard() const;
  AccountCard* accountCard() const;
  CurrencyCard* currencyCard() const;
  QWidget* serverCard() const;
  QWidget* staffNotice() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  ScreenContext context_;
  AuthWatch* watch_;
  QScrollArea* scroll_;
  QVBoxLayout* page_ = nullptr;
  Kind kind_ = Kind::staff;
  bool built_ = false;
  QPointer<AppearanceSettings> appearance_;
  QPointer<SecuritySettingsCard> security_;
  QPointer<PortalSettingsCard> portal_;
  QPointer<BranchesCard> branches_;
  QPointer<AccountCard> account_;
  QPointer<CurrencyCard> currency_;
  QPointer<QWidget> server_;
  QPointer<QWidget> notice_;
};

// Adds the settings screen to the screen registry.
void registerSettingsScreens();

}  // namespace kivo
