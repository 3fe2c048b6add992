// Customer credit confirmation: the one way a money operation (an invoice with a payment, a discount, a
// customer payment) sends a request that may leave the customer paying more than is owed.
//
// The service never keeps such an excess silently: it refuses with 409 and data
// {code: "CUSTOMER_CREDIT_CONFIRMATION_REQUIRED", remaining_before, credit_increase, credit_balance,
// currency}. submitWithCustomerCreditConfirmation() shows those figures and, on the user's yes, resends
// the very body it was given plus `confirm_credit` = true and `expected_credit_balance` (the balance exactly
// as the service sent it, so a balance that moved in between is refused and asked about again).
//
//   const std::optional<Record> saved =
//       co_await submitWithCustomerCreditConfirmation(page, body, sender, isDiscount);
//   if (!page) co_return;          // the screen went away
//   if (!saved) ...                // the user backed out: show nothing
//
// Failures other than the confirmation request reach the caller unchanged (ApiException or any other).
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/network/api_exception.h"

class QLabel;
class QPushButton;

namespace kivo {

class CrudController;

// The figures of one confirmation request, as the service sent them.
struct CreditConfirmationRequest {
  QJsonValue remainingBefore;
  QJsonValue creditIncrease;
  QJsonValue creditBalance;
  QString currency;
};

namespace CreditConfirmation {

inline QString requiredCode() {
  return QStringLiteral("CUSTOMER_CREDIT_CONFIRMATION_REQUIRED");
}

// The request carried by `error`: status exactly 409 and data a map whose `code` is requiredCode().
// Anything else (another status, another code, data that is not a map) is no request.
std::optional<CreditConfirmationRequest> requestOf(const ApiException& error);

// What is resent after a yes: every key of the first `body`, plus exactly `confirm_credit` = true and
// `expected_credit_balance` = the request's `credit_balance` as sent.
QJsonObject confirmedBody(const QJsonObject& body, const CreditConfirmationRequest& request);

// The dialog's texts; money in the request's currency.
struct Wording {
  QString title;
  QString remainingBefore;
  QString creditIncrease;  // shown bold
  QString creditBalance;
  QString explanation;
  QString back;     // the "no" button
  QString confirm;  // the "yes" button (filled)
};
Wording wording(const CreditConfirmationRequest& request, bool isDiscount);

}  // namespace CreditConfirmation

// The confirmation dialog: modal, a wallet glyph over the title, the figures and the explanation in a
// scrolling area 420 wide, then "no" and "yes". Accepted on yes; rejected on no, Escape or closing.
class CreditConfirmationDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kContentWidth = 420;

  CreditConfirmationDialog(const CreditConfirmationRequest& request, bool isDiscount, QWidget* parent);

  QLabel* remainingBeforeLine() const { return remainingBefore_; }
  QLabel* creditIncreaseLine() const { return creditIncrease_; }
  QLabel* creditBalanceLine() const { return creditBalance_; }
  QLabel* explanation() const { return explanation_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* confirmButton() const { return confirm_; }

 private:
  QLabel* remainingBefore_;
  QLabel* creditIncrease_;
  QLabel* creditBalance_;
  QLabel* explanation_;
  QPushButton* back_;
  QPushButton* confirm_;
};

// Sends one body and completes with the saved record, or fails with ApiException on a refusal.
using CreditSender = std::function<QCoro::Task<QJsonObject>(QJsonObject body)>;

// A sender through the client of `through` (a resource controller): `method` ("POST" or "PUT") to `path`
// (relative to the entry point); completes with the reply's `data` as a record (empty when not a map).
CreditSender creditSender(const CrudController* through, QByteArray method, QString path);

// Sends `body` through `send` and asks for the confirmation whenever the service requests it; the dialog
// is a child of `context`. Completes with what `send` returned, or nothing when the user backed out or
// `context` was gone before a send or after the dialog.
QCoro::Task<std::optional<QJsonObject>> submitWithCustomerCreditConfirmation(QPointer<QWidget> context,
                                                                             QJsonObject body,
                                                                             CreditSender send,
                                                                             bool isDiscount = false);

}  // namespace kivo
