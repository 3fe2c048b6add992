// The customers' payments: the payment dialog (a new payment or the correction of one) and the payment
// history of one customer, both opened from a row of the customer list ("إضافة دفعة", "سجل الدفعات").
//
// A payment is sent through the credit confirmation (POST, or PUT for a correction, of
// /customer-payments); once saved the customers and then the payments are read again and a snack message
// says so. The history works on the payments read when it opened; editing or deleting one closes it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include "core/components/dialog_parts.h"
#include "core/components/list_table.h"
#include "core/lists/list_rules.h"
#include "core/state/provider.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace kivo {

class BusyButton;
class FormField;

// "دفعة <name>" or "تعديل دفعة <name>": the balances of the account in the payment's currency, then the
// date, the amount (with the payment's currency under it), the method and the notes. Accepted once the
// service saved the payment; backing out of a credit confirmation or a refusal (shown as a snack message
// over `anchor`) leaves it open with the values typed.
class CustomerPaymentDialog : public AccountDialog {
  Q_OBJECT

 public:
  CustomerPaymentDialog(ProviderContainer* container, Record customer, std::optional<Record> payment,
                        QWidget* anchor, QWidget* parent);

  QString currency() const { return currency_; }
  bool isCorrection() const { return payment_.has_value(); }
  FormField* dateField() const { return date_; }
  FormField* amountField() const { return amount_; }
  FormField* methodField() const { return method_; }
  FormField* notesField() const { return notes_; }
  QLabel* currencyLine() const { return currencyLine_; }
  QLabel* remainingLine() const { return remaining_; }
  QLabel* creditLine() const { return credit_; }
  QLabel* note() const { return note_; }  // null for a correction
  QPushButton* cancelButton() const { return cancel_; }
  BusyButton* saveButton() const { return save_; }
  bool isSaving() const { return isBusy(); }

  // Saves as the button does.
  QCoro::Task<void> save();

 private:
  void setSaving(bool saving);

  QPointer<ProviderContainer> container_;
  Record customer_;
  std::optional<Record> payment_;
  QPointer<QWidget> anchor_;
  QString currency_;
  FormField* date_;
  FormField* amount_;
  FormField* method_;
  FormField* notes_;
  QLabel* currencyLine_;
  QLabel* remaining_;
  QLabel* credit_;
  QLabel* note_ = nullptr;
  QPushButton* cancel_;
  BusyButton* save_;
};

// "دفعات <name>": one balance line per account, the note on allocations, and the customer's payments
// (date, allocation to invoices, amount, credit kept, notes, "تعديل" and "حذف"), or "لا توجد دفعات مسجلة
// لهذا العميل"; "إغلاق". "تعديل" closes it asking for the correction of that payment; "حذف" asks, removes the
// payment through customerPaymentsProvider and closes it, or shows the failure over `anchor` and stays.
class CustomerPaymentHistoryDialog : public AccountDialog {
  Q_OBJECT

 public:
  CustomerPaymentHistoryDialog(ProviderContainer* container, Record customer, QList<Record> payments,
                               QWidget* anchor, QWidget* parent);

  QList<QLabel*> accountLines() const { return accountLines_; }
  QLabel* allocationNote() const { return allocationNote_; }
  QTableWidget* table() const { return table_; }  // null without payments
  QLabel* emptyNote() const { return empty_; }    // null with payments
  QToolButton* editButton(int row) const;
  QToolButton* deleteButton(int row) const;
  QPushButton* closeButton() const { return close_; }

  // After it closed: the payment to correct, and whether a payment was deleted.
  std::optional<Record> paymentToEdit() const { return edit_; }
  bool deletedOne() const { return deleted_; }

  // What the row buttons do.
  void editPayment(int row);
  QCoro::Task<void> deletePayment(int row);

 private:
  QPointer<ProviderContainer> container_;
  QList<Record> payments_;
  QPointer<QWidget> anchor_;
  QList<QLabel*> accountLines_;
  QLabel* allocationNote_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* close_ = nullptr;
  std::optional<Record> edit_;
  bool deleted_ = false;
};

namespace CustomerPayments {

// Told of every dialog a flow opens (for screenshots and tests); may be empty.
using DialogOpened = std::function<void(QDialog* dialog)>;

// The customer list's two row actions, in order: "إضافة دفعة" and "سجل الدفعات".
QList<RowAction> rowActions(QWidget* list, ProviderContainer* container, const Record& customer,
                            DialogOpened opened = {});

// The payment dialog over `list`; after a save the customers, then the payments are fetched and
// "تم تسجيل الدفعة" (or "تم تعديل الدفعة") shows.
QCoro::Task<void> showPaymentDialog(QPointer<QWidget> list, QPointer<ProviderContainer> container,
                                    Record customer, std::optional<Record> payment, DialogOpened opened = {});
// Fetches the payments, then shows the customer's history over `list`; a deletion fetches the customers
// again, an edit opens the payment dialog.
QCoro::Task<void> showPaymentHistory(QPointer<QWidget> list, QPointer<ProviderContainer> container,
                                     Record customer, DialogOpened opened = {});

}  // namespace CustomerPayments

}  // namespace kivo
