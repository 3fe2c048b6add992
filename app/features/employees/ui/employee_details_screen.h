// One employee's file (`/employees/{id}`): the basic data and order statistics, then, by a segmented
// control, the maintenance orders assigned to the employee (EmployeeWorkSection) or the money paid to the
// employee (EmployeePaymentsSection), from which a payment is audited, corrected or cancelled. The client
// shows the service's figures only: totals per currency, never added across currencies.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <optional>

#include "core/components/entity_page_scaffold.h"
#include "core/network/crud_controller.h"
#include "core/router/ui/screen_registry.h"
#include "features/employees/employee_providers.h"
#include "features/employees/payroll_rules.h"

class QButtonGroup;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace kivo {

class AppCard;
class AppStatusBadge;
class AsyncStateView;
class AuthWatch;
class PageHeader;
class RefreshButton;
class StaffDateField;
class StaffPager;
class StaffStats;
class StaffTable;
class StaffFormLayout;

// The orders assigned to one employee: search (applied 300 ms after the last keystroke) and order status,
// the table, and the pager.
class EmployeeWorkSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSearchDelayMs = 300;

  EmployeeWorkSection(const ScreenContext& context, QString employeeId, QWidget* parent = nullptr);

  const EmployeeWorkQuery& query() const { return query_; }
  // Joins the running read, or reads again; throws when the read failed (for the refresh buttons).
  QCoro::Task<void> reload();

  QLineEdit* searchField() const { return search_; }
  QComboBox* statusField() const { return status_; }
  AsyncStateView* stateView() const { return state_; }
  StaffTable* table() const { return table_; }
  StaffPager* pager() const { return pager_; }
  // The order buttons of the rows shown, in order.
  QList<QPushButton*> orderButtons() const { return orderButtons_; }

 private:
  void setQuery(const EmployeeWorkQuery& query);
  void render();

  ScreenContext context_;
  EmployeeWorkQuery query_;
  StaffFollower* follower_;
  QLineEdit* search_;
  QComboBox* status_;
  QTimer* searchTimer_;
  AsyncStateView* state_;
  StaffTable* table_;
  StaffPager* pager_;
  QList<QPushButton*> orderButtons_;
};

// The payments of one employee: the filter form (applied only by "تطبيق الفلاتر"), the service's totals
// per currency, the table with each payment's actions by job and status, and the pager.
class EmployeePaymentsSection : public QWidget {
  Q_OBJECT

 public:
  EmployeePaymentsSection(const ScreenContext& context, Record employee, QWidget* parent = nullptr);

  void setEmployee(const Record& employee);
  const PayrollRules::PaymentFilter& appliedFilter() const { return applied_; }
  int page() const { return page_; }
  QCoro::Task<void> reload();
  // Applies the form as "تطبيق الفلاتر" does.
  void applyFilters();

  StaffDateField* fromField() const { return from_; }
  StaffDateField* toField() const { return to_; }
  QComboBox* typeField() const { return type_; }
  QComboBox* monthField() const { return month_; }
  QLineEdit* yearField() const { return year_; }
  QLabel* yearError() const { return yearError_; }
  QPushButton* applyButton() const { return apply_; }
  RefreshButton* refreshButton() const { return refresh_; }
  AsyncStateView* stateView() const { return state_; }
  StaffTable* table() const { return table_; }
  StaffPager* pager() const { return pager_; }
  // "heading" then the "title: value" of each card, one list per currency group.
  QList<QStringList> totalsTexts() const;
  // The action buttons of row `row`, in order ("سجل التدقيق", then "تصحيح الدفعة" and "إلغاء الدفعة" when
  // offered).
  QList<QPushButton*> rowActions(int row) const;
  QList<Record> rows() const { return rows_; }

  // What the buttons open: the payment editor (a new payment without `payment`), the audit trail and the
  // cancel dialog. Each dialog is announced by dialogOpened as it opens.
  void openEditor(const std::optional<Record>& payment);
  void openAudit(const Record& payment);
  void openCancel(const Record& payment);

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 private:
  static QCoro::Task<void> runEditor(QPointer<EmployeePaymentsSection> self, std::optional<Record> payment);
  static QCoro::Task<void> runAudit(QPointer<EmployeePaymentsSection> self, Record payment);
  static QCoro::Task<void> runCancel(QPointer<EmployeePaymentsSection> self, Record payment);
  EmployeePaymentsQuery queryOf() const;
  void follow();
  void render();
  void renderTotals(const QJsonValue& totals);
  bool isManager() const;

  ScreenContext context_;
  Record employee_;
  PayrollRules::PaymentFilter applied_;
  int page_ = 1;
  StaffFollower* follower_;
  AuthWatch* auth_;
  StaffDateField* from_;
  StaffDateField* to_;
  QComboBox* type_;
  QComboBox* month_;
  QLineEdit* year_;
  QLabel* yearError_;
  QPushButton* apply_;
  RefreshButton* refresh_;
  QWidget* totalsHost_;
  QVBoxLayout* totals_;
  AsyncStateView* state_;
  StaffTable* table_;
  StaffPager* pager_;
  QList<Record> rows_;
  QList<QList<QPushButton*>> actions_;
};

class EmployeeDetailsScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Section { work, payments };

  explicit EmployeeDetailsScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // Reloads the employee and the section shown at once; completes when both have, throws when either
  // failed.
  QCoro::Task<void> reload();
  void showSection(Section section);
  Section section() const { return section_; }
  const Record& employee() const { return employee_; }

  PageHeader* header() const { return header_; }
  RefreshButton* refreshButton() const { return refresh_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* payButton() const { return pay_; }
  QPushButton* toggleButton() const { return toggle_; }
  AsyncStateView* stateView() const { return state_; }
  AppStatusBadge* statusBadge() const { return badge_; }
  // "label: value" of the six basic values, in order.
  QStringList basicTexts() const;
  StaffStats* stats() const { return stats_; }
  // Opens the payment editor for a new payment as "تسجيل دفعة" does.
  void openPaymentEditor();
  QPushButton* workTab() const { return workTab_; }
  QPushButton* paymentsTab() const { return paymentsTab_; }
  EmployeeWorkSection* workSection() const { return work_; }
  EmployeePaymentsSection* paymentsSection() const { return payments_; }

 Q_SIGNALS:
  // A dialog of the page or of its payments section opened (for screenshots and tests).
  void dialogOpened(QDialog* dialog);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> reloadBoth(QPointer<EmployeeDetailsScreen> self);
  static QCoro::Task<void> toggle(QPointer<EmployeeDetailsScreen> self);
  static QCoro::Task<void> openEmployeeEditor(QPointer<EmployeeDetailsScreen> self);
  static QCoro::Task<void> runPaymentEditor(QPointer<EmployeeDetailsScreen> self);
  void render();
  void updateButtons();
  void setHeaderTitle(const QString& title);

  ScreenContext context_;
  StaffFollower* follower_;
  AuthWatch* auth_;
  Record employee_;
  Section section_ = Section::work;
  bool switching_ = false;

  EntityPageFrame frame_;
  PageHeader* header_ = nullptr;
  RefreshButton* refresh_;
  QPushButton* back_;
  QPushButton* edit_;
  QPushButton* pay_;
  AsyncStateView* state_;
  AppStatusBadge* badge_;
  QPushButton* toggle_;
  QList<QLabel*> basicValues_;
  QList<QLabel*> basicCaptions_;
  StaffStats* stats_;
  QPushButton* workTab_;
  QPushButton* paymentsTab_;
  QButtonGroup* tabs_;
  QStackedWidget* sections_;
  EmployeeWorkSection* work_;
  EmployeePaymentsSection* payments_ = nullptr;
};

}  // namespace kivo
