// Account security: the second factor of the signed-in user.
//
// SecuritySettingsCard loads GET /security/mfa once it is first shown (and after every completed action
// and on "إعادة المحاولة"), shows whether the second factor is on and offers enable / renew recovery codes
// / disable, each confirmed in MfaManagementDialog. A reply that carries a `token` replaces the stored
// session (AuthController::acceptSecuritySession); one that carries `recovery_codes` shows them once in
// RecoveryCodesDialog before the card reloads. Only one action runs at a time.
//
// MfaManagementDialog(mode) posts /security/mfa/<step> with the current password and the trimmed code.
// In "enable" it first enrols (an empty code), then shows the QR code of `provisioning_uri` and the
// secret, and asks for the first code. It closes with the reply of the last step; a failed step keeps it
// open with the service's message and leaves what was typed. It cannot be dismissed while a step runs.
//
// QrCodeView draws a text as a standard QR code (libqrencode), dark on light in both themes so that
// phone cameras read it, with a quiet zone, centred in its square.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/components/dialog_parts.h"
#include "core/state/provider.h"

class QLabel;
class QPushButton;

namespace kivo {

class AsyncStateView;
class ObscuredField;
class ProviderContainer;
class ResourceHolder;
class TextFormField;

class QrCodeView : public QWidget {
  Q_OBJECT

 public:
  explicit QrCodeView(int side, QWidget* parent = nullptr);

  // Encodes `text`; false (and nothing drawn) when it cannot be encoded.
  bool setText(const QString& text);
  QString text() const { return text_; }
  // Modules per side of the current code; 0 when there is none.
  int moduleCount() const { return width_; }
  // Whether the module at (x, y) is dark.
  bool isDark(int x, int y) const { return modules_.at(size_t(y) * size_t(width_) + size_t(x)); }

  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int side_;
  QString text_;
  int width_ = 0;
  std::vector<bool> modules_;
};

class MfaManagementDialog : public AccountDialog {
  Q_OBJECT

 public:
  enum class Mode { enable, disable, recoveryCodes };
  static constexpr int kWidth = 440;
  static constexpr int kQrSide = 226;
  static QString incompleteMessage() { return QStringLiteral(u"أكمل كلمة المرور ورمز التحقق المطلوب."); }

  MfaManagementDialog(ProviderContainer* container, Mode mode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  // The reply's data of the last step, set when the dialog closed with Accepted.
  std::optional<QJsonObject> reply() const { return reply_; }
  bool isEnrolled() const { return enrollment_.has_value(); }
  QString errorText() const;

  ObscuredField* passwordField() const { return password_; }
  TextFormField* codeField() const { return code_; }
  QrCodeView* qrView() const { return qr_; }
  QLabel* secretLabel() const { return secret_; }
  QPushButton* submitButton() const { return submit_; }
  QPushButton* cancelButton() const { return cancel_; }

  void submit();

 private:
  static QCoro::Task<void> send(QPointer<MfaManagementDialog> self, QPointer<ResourceHolder> holder,
                                QString step, QJsonObject body);
  bool needsCode() const { return mode_ != Mode::enable || enrollment_.has_value(); }
  void setBusy(bool busy);
  void refresh();

  // The security endpoint's holder, kept while the dialog is open.
  ProviderSubscription subscription_;
  QPointer<ResourceHolder> holder_;
  Mode mode_;
  ObscuredField* password_;
  QWidget* enrolment_;
  QrCodeView* qr_;
  QLabel* secret_;
  TextFormField* code_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* submit_;
  std::optional<QJsonObject> enrollment_;
  std::optional<QJsonObject> reply_;
};

class RecoveryCodesDialog : public AccountDialog {
  Q_OBJECT

 public:
  RecoveryCodesDialog(const QStringList& codes, QWidget* parent = nullptr);
  QLabel* codesLabel() const { return codes_; }
  QPushButton* doneButton() const { return done_; }

 private:
  QLabel* codes_;
  QPushButton* done_;
};

class SecuritySettingsCard : public QWidget {
  Q_OBJECT

 public:
  static QString loadFailedMessage() { return QStringLiteral(u"تعذر تحميل إعدادات الأمان. حاول مجدداً."); }
  static QString notSupportedMessage() {
    return QStringLiteral(u"إعدادات المصادقة الثنائية ستتوفر بعد تحديث الخادم.");
  }

  explicit SecuritySettingsCard(ProviderContainer* container, QWidget* parent = nullptr);

  std::optional<QJsonObject> record() const { return record_; }
  // The failure the card shows instead of the record; empty when none.
  QString errorText() const;
  bool isBusy() const { return busy_; }
  bool isLoading() const { return loading_; }
  QLabel* statusLabel() const { return status_; }
  QPushButton* enableButton() const { return enable_; }
  QPushButton* renewButton() const { return renew_; }
  QPushButton* disableButton() const { return disable_; }
  // The failure's "إعادة المحاولة"; null while no failure was shown.
  QWidget* retryButton() const;

  void reload();
  // Runs one action through its dialog; ignored while one runs.
  void runAction(MfaManagementDialog::Mode mode);

 Q_SIGNALS:
  // The card finished loading (successfully or not).
  void loaded();
  // A dialog of the card was opened (tests answer it).
  void dialogOpened(QDialog* dialog);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Takes the holder's state into record_ and loading_.
  void takeState();
  static QCoro::Task<void> act(QPointer<SecuritySettingsCard> self, QPointer<ProviderContainer> container,
                               MfaManagementDialog::Mode mode);
  void refresh();

  QPointer<ProviderContainer> container_;
  std::optional<QJsonObject> record_;
  bool busy_ = false;
  bool loading_ = false;
  bool shown_ = false;

  QWidget* shieldMark_;
  QLabel* enrollNote_;
  AsyncStateView* state_;
  QLabel* status_;
  QLabel* remaining_;
  QPushButton* enable_;
  QPushButton* renew_;
  QPushButton* disable_;
  QLabel* unavailableNote_;
};

}  // namespace kivo
