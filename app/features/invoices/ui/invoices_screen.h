// The invoices screen (`/invoices`): a configuration of the generic list page over invoicesProvider, with
// the quick filter of invoices still owed, and two row actions for the jobs that may change invoices:
// "طباعة PDF" (the invoice read again, completed with the workshop's data of the signed-in user, printed)
// and, for users who may see financial figures, "حسم" (the discount dialog, then the change sent through
// the credit confirmation; invoices and then customers read again after it).
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>

#include "core/components/entity_list_page.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo {

class InvoicesScreen : public EntityListPage {
  Q_OBJECT

 public:
  // `rowActions` gives each row's controls (offered only to jobs that may change invoices).
  static Options listOptions(RowActionsOf rowActions = {});
  explicit InvoicesScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // What the row buttons run. Print completes with true when the document was printed or saved.
  QCoro::Task<bool> printInvoice(const Record& row);
  QCoro::Task<void> changeDiscount(const Record& row);

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 private:
  // The row actions, asked for by the list page, possibly while it is still being built (rows already
  // cached): so they read nothing of this class but the page's address, used only once clicked.
  static RowActionsOf rowActions(InvoicesScreen* page, const ScreenContext& context);
  static QCoro::Task<bool> runPrint(QPointer<InvoicesScreen> self, Record row);
  static QCoro::Task<void> runDiscount(QPointer<InvoicesScreen> self, Record row);

  ScreenContext context_;
};

// "حسم": one amount field labelled "حسم", focused and filled with the invoice's discount, the services total
// under it as the limit, "إلغاء" and "حفظ". Save accepts only a discount within the limit; otherwise the
// snack message "الحسم يجب أن يكون ضمن الحد المسموح" shows over `anchor` and the dialog stays.
class InvoiceDiscountDialog : public QDialog {
  Q_OBJECT

 public:
  InvoiceDiscountDialog(const Record& invoice, QWidget* anchor, QWidget* parent);

  QLineEdit* amountField() const { return amount_; }
  QLabel* limitLine() const { return limit_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The normalised discount once the dialog was accepted.
  std::optional<QString> accepted() const { return accepted_; }

 private:
  void save();

  Record invoice_;
  QPointer<QWidget> anchor_;
  QLineEdit* amount_;
  QLabel* limit_;
  QPushButton* cancel_;
  QPushButton* save_;
  std::optional<QString> accepted_;
};

// Adds `/invoices` to ScreenRegistry.
void registerInvoiceScreens();

}  // namespace kivo
