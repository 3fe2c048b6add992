// The supplier screens: the list with its return dialog (`/suppliers`), the editor (`/suppliers/add`,
// `/suppliers/edit/:id`), both configurations of the generic pages, and the supplier debts with their
// payment dialogs (`/supplier-debts`).
#pragma once

#include <QPointer>

#include "core/components/entity_form_page.h"
#include "core/components/entity_list_page.h"

class QDialog;
class QTableWidget;

namespace kivo {

class AsyncStateView;
class RefreshButton;

// Fetches productsProvider once when it opens, for the return dialog ("مرتجع مورد" on each row).
class SuppliersScreen : public EntityListPage {
  Q_OBJECT

 public:
  static Options listOptions(std::function<void(const Record&)> openReturn);
  explicit SuppliersScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // Opens the return dialog for `supplier`; after a recorded return the suppliers and then the products
  // are fetched again and "تم تسجيل مرتجع المورد" shows.
  void openReturnDialog(const Record& supplier);

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 private:
  static QCoro::Task<void> runReturn(QPointer<SuppliersScreen> self, Record supplier);

  ScreenContext context_;
};

class SupplierFormScreen : public EntityFormPage {
  Q_OBJECT

 public:
  static Options formOptions(const ScreenContext& context);
  explicit SupplierFormScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

// The purchases still owed to a supplier, from purchasesProvider (fetched once when the screen opens,
// followed on every change), with their payments and a new payment per row.
class SupplierDebtsScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { loading, error, empty, table };

  explicit SupplierDebtsScreen(const ScreenContext& context, QWidget* parent = nullptr);

  Shown shown() const { return shown_; }
  QList<Record> debts() const { return debts_; }
  QTableWidget* table() const { return table_; }
  RefreshButton* refreshButton() const { return refresh_; }
  AsyncStateView* stateView() const { return state_; }

  // What the row buttons do: "تفاصيل الدفعات" and "إضافة دفعة" of the debt in row `row`.
  void openPayments(int row);
  void openPayment(int row);

  static constexpr std::chrono::milliseconds kFindLimit{12000};

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> refreshOf(QPointer<CrudController> controller);
  static QCoro::Task<void> runPayments(QPointer<SupplierDebtsScreen> self, Record debt);
  static QCoro::Task<void> runPayment(QPointer<SupplierDebtsScreen> self, Record debt);
  void showState();
  void fillTable();

  ScreenContext context_;
  QPointer<CrudController> controller_;
  ProviderSubscription providerSub_;
  QMetaObject::Connection stateConn_;
  Shown shown_ = Shown::loading;
  QList<Record> debts_;
  QList<Record> filled_;  // the debts the table shows
  EntityPageFrame frame_;
  RefreshButton* refresh_;
  AsyncStateView* state_;
  QTableWidget* table_;
};

// Adds the supplier and supplier debt routes to ScreenRegistry.
void registerSupplierScreens();

}  // namespace kivo
