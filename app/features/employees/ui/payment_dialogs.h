// The two dialogs of one employee payment: its audit trail (showPaymentAudit) and its cancellation
// (CancelEmployeePaymentDialog). Both reach the service through ResourceHolder (resourceProvider) and are
// shown through showDialog.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/components/dialog_parts.h"
#include "core/network/crud_controller.h"
#include "core/network/resource_holder.h"
#include "core/state/provider.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kivo {

class AuthWatch;

// "تدقيق الدفعة #<id>": reads GET /employee-payments/{id}/audit as it opens and shows "جاري التحميل..."
// until the reply, then the failure's text or one card per entry. At most 65% of the window high and 620
// wide; one button, "إغلاق".
class PaymentAuditDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 620;
  static constexpr double kMaxHeightShare = 0.65;

  PaymentAuditDialog(ProviderContainer* container, const Record& payment, QWidget* parent);

  // The loading or failure line (hidden while the cards show).
  QLabel* stateLabel() const { return state_; }
  // The lines of every card, in order (the first is the heading of its card).
  QList<QStringList> cardTexts() const;
  QPushButton* closeButton() const { return close_; }

 private:
  void render();

  QPointer<ResourceHolder> holder_;
  ProviderSubscription subscription_;
  QMetaObject::Connection connection_;
  QLabel* state_;
  QScrollArea* scroll_;
  QWidget* cardsHost_;
  QVBoxLayout* cards_;
  QPushButton* close_;
};

// Opens the audit trail of `payment` over `parent` and completes when it is closed.
QCoro::Task<void> showPaymentAudit(ProviderContainer* container, Record payment, QWidget* parent);

// "إلغاء تسجيل الدفعة": the reason (three lines, at most 1000 characters, five after trimming), then POST
// /employee-payments/{id}/cancel with the payment's version and the trimmed reason. Accepted once the
// service cancelled it (after refreshPayroll); a failure stays in the dialog under the field. Confirming
// is for a workshop manager only; neither Escape nor the close button end it while the request runs.
class CancelEmployeePaymentDialog : public AccountDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 520;
  static constexpr int kReasonLimit = 1000;

  CancelEmployeePaymentDialog(ProviderContainer* container, Record payment, QWidget* parent);

  QPlainTextEdit* reasonField() const { return reason_; }
  QLabel* reasonError() const { return reasonError_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* confirmButton() const { return confirm_; }
  bool isRunning() const { return isBusy(); }

  // Confirms as the button does.
  void confirm();

 private:
  static QCoro::Task<void> send(QPointer<CancelEmployeePaymentDialog> self,
                                QPointer<ProviderContainer> container, QString path, QJsonObject body);
  void setRunning(bool running);
  void updateConfirm();

  QPointer<ProviderContainer> container_;
  Record payment_;
  AuthWatch* auth_;
  QPlainTextEdit* reason_;
  QLabel* reasonError_;
  QLabel* error_;
  QPushButton* back_;
  QPushButton* confirm_;
};

}  // namespace kivo
