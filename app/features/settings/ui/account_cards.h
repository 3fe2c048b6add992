// The account's own cards on the settings screen.
//
// AccountCard — the operator edits name (required), login name, e-mail and, optionally, a new password
// ("حفظ بياناتي"); a workshop manager sees the workshop and account details read-only and may only set a
// new password of at least 8 characters (trimmed; sent as typed) ("تغيير كلمة المرور"). Both save through
// AuthController::updateProfile and report with a snack message; a successful save empties the password.
//
// CurrencyCard — the workshop's payment currency, Syrian pounds or US dollars, showing
// AppCurrency::fromUser of the signed-in user. Choosing a side (even the one shown) saves it through
// updateProfile when no currency save runs; the user record, and with it every money text, follows.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace kivo {

class AuthWatch;
class BusyButton;
class ObscuredField;
class ProviderContainer;
class TextFormField;
struct ProfileUpdate;

class AccountCard : public QWidget {
  Q_OBJECT

 public:
  enum class Variant { platformOperator, manager };
  static QString shortPasswordMessage() {
    return QStringLiteral(u"كلمة المرور يجب أن تكون 8 أحرف على الأقل");
  }

  AccountCard(ProviderContainer* container, Variant variant, QWidget* parent = nullptr);

  Variant variant() const { return variant_; }
  TextFormField* nameField() const { return name_; }          // operator only
  TextFormField* usernameField() const { return username_; }  // operator only
  TextFormField* emailField() const { return email_; }        // operator only
  ObscuredField* passwordField() const { return password_; }
  BusyButton* saveButton() const { return save_; }
  bool isSaving() const { return saving_; }
  // The read-only values shown to a manager, by label (empty for the operator).
  QString lockedValue(const QString& label) const;

  void save();

 Q_SIGNALS:
  void saveFinished(bool ok);

 private:
  static QCoro::Task<void> runSave(QPointer<AccountCard> self, QPointer<ProviderContainer> container,
                                   ProfileUpdate changes, QString success);
  void syncLocked();

  QPointer<ProviderContainer> container_;
  Variant variant_;
  AuthWatch* watch_;
  TextFormField* name_ = nullptr;
  TextFormField* username_ = nullptr;
  TextFormField* email_ = nullptr;
  ObscuredField* password_ = nullptr;
  BusyButton* save_ = nullptr;
  QWidget* locked_ = nullptr;
  bool saving_ = false;
};

class CurrencyCard : public QWidget {
  Q_OBJECT

 public:
  explicit CurrencyCard(ProviderContainer* container, QWidget* parent = nullptr);

  QToolButton* sypButton() const { return syp_; }
  QToolButton* usdButton() const { return usd_; }
  bool isSaving() const { return saving_; }

  void choose(const QString& code);

 Q_SIGNALS:
  void saveFinished(bool ok);

 private:
  static QCoro::Task<void> runSave(QPointer<CurrencyCard> self, QPointer<ProviderContainer> container,
                                   QString code);
  void sync();

  QPointer<ProviderContainer> container_;
  AuthWatch* watch_;
  QToolButton* syp_;
  QToolButton* usd_;
  bool saving_ = false;
};

// "الاتصال بالخادم": the service address is part of the build; no control.
QWidget* serverCard(QWidget* parent);
// "حول التطبيق": the full logo and the product line.
QWidget* aboutCard(QWidget* parent);

}  // namespace kivo
