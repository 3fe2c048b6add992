// The expenses screen (`/expenses`): the form that records an expense, the day's cashbox (in, out and
// balance per currency, then its entries) and the list of expenses, with the expense an employee payment
// created shown beside the payment it comes from.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "core/components/entity_page_scaffold.h"
#include "core/lists/form_rules.h"
#include "core/network/crud_providers.h"
#include "core/router/ui/screen_registry.h"
#include "features/expenses/expense_rules.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kivo {

class AppCard;
class AppSummaryCard;
class EmptyView;
class FlowLayout;
class FormField;
class PageHeader;
class RefreshButton;

class ExpensesScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSideBySideFrom = 980;  // available width from which the two cards share a row
  static constexpr int kFormCardWidth = 420;
  static constexpr int kCardGap = 16;
  static constexpr int kSummaryCardWidth = 160;

  // What a card shows under its header.
  enum class Shown { loading, empty, table };

  explicit ExpensesScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // Loads both lists at once and completes when both have finished; with `reportFailure` a failure of
  // either is thrown on (the refresh button reports it), otherwise it only shows as the list's error.
  QCoro::Task<void> load(bool reportFailure);
  // Saves the form as its button does.
  QCoro::Task<void> saveExpense();

  FormField* field(const QString& name) const;
  FormValues values() const;
  bool sideBySide() const { return sideBySide_; }
  QList<ExpenseRules::CashboxTotals> summary() const { return summary_; }
  // "title: value" of every summary card, in order.
  QStringList summaryTexts() const;
  Shown cashboxShown() const { return cashboxShown_; }
  Shown expensesShown() const { return expensesShown_; }

  // Controls, for tests and screenshots.
  PageHeader* header() const { return header_; }
  RefreshButton* refreshButton() const { return refresh_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* errorLabel() const { return error_; }
  AppCard* formCard() const { return formCard_; }
  AppCard* cashboxCard() const { return cashboxCard_; }
  QTableWidget* entriesTable() const { return entries_; }
  QTableWidget* expensesTable() const { return expenses_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> loadBoth(QPointer<CrudController> expenses, QPointer<CrudController> cashbox,
                                    bool reportFailure);
  void expensesChanged();
  void cashboxChanged();
  void updateRefresh();
  void layoutCards();
  void resetForm();
  static void showOne(Shown shown, QWidget* loading, QWidget* empty, QWidget* table);

  ScreenContext context_;
  QPointer<CrudController> expensesController_;
  QPointer<CrudController> cashboxController_;
  ProviderSubscription expensesSub_;
  ProviderSubscription cashboxSub_;
  QMetaObject::Connection expensesConn_;
  QMetaObject::Connection cashboxConn_;

  QList<ExpenseRules::CashboxTotals> summary_;
  Shown cashboxShown_ = Shown::loading;
  Shown expensesShown_ = Shown::loading;
  bool sideBySide_ = false;
  bool firstLoadPending_ = true;  // until the first load has started: shown as loading, not as empty

  EntityPageFrame frame_;
  PageHeader* header_;
  RefreshButton* refresh_;
  QBoxLayout* cardsRow_;
  AppCard* formCard_;
  QList<FormField*> fields_;
  QLabel* error_;
  QPushButton* save_;
  AppCard* cashboxCard_;
  QWidget* summaryHost_;
  FlowLayout* summaryFlow_;
  QList<AppSummaryCard*> summaryCards_;
  QWidget* cashboxLoading_;
  EmptyView* cashboxEmpty_;
  QTableWidget* entries_;
  AppCard* expensesCard_;
  QWidget* expensesLoading_;
  EmptyView* expensesEmpty_;
  QTableWidget* expenses_;
};

// Adds the expenses route to ScreenRegistry.
void registerExpenseScreens();

}  // namespace kivo
