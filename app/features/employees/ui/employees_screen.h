// The employees screen (`/employees`): the team's records, filtered and paged by the service (25 a page):
// header with refresh and, for a manager, "إضافة موظف"; the counts by status; the search (applied 300 ms
// after the last keystroke), status and specialty filters; the list as a table from 700 wide or as cards
// below; row actions by job; the pager. While the list is read again the rows shown stay.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "core/components/entity_page_scaffold.h"
#include "core/router/ui/screen_registry.h"
#include "features/employees/employee_providers.h"

class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kivo {

class AsyncStateView;
class AuthWatch;
class PageHeader;
class RefreshButton;
class StaffPager;
class StaffStats;
class StaffTable;

class EmployeesScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTableFrom = 700;
  static constexpr int kSearchDelayMs = 300;

  explicit EmployeesScreen(const ScreenContext& context, QWidget* parent = nullptr);

  EmployeeListQuery query() const { return query_; }
  bool isBusy() const { return busy_; }
  bool showsTable() const { return showsTable_; }
  // Reads the current list again (the refresh button's action); throws when the read failed.
  QCoro::Task<void> reload();
  // The employees shown, in order.
  const QList<StaffRecord>& rows() const { return rows_; }

  // Controls, for tests and screenshots.
  PageHeader* header() const { return header_; }
  RefreshButton* refreshButton() const { return refresh_; }
  QPushButton* addButton() const { return add_; }
  StaffStats* stats() const { return stats_; }
  QLineEdit* searchField() const { return search_; }
  QComboBox* statusFilter() const { return status_; }
  QComboBox* specialtyFilter() const { return specialty_; }
  AsyncStateView* listView() const { return view_; }
  StaffTable* table() const { return table_; }
  QWidget* cards() const { return cards_; }
  StaffPager* pager() const { return pager_; }
  // The action buttons of row `row` ("عرض الملف", then for a manager "تعديل الموظف" and the switch).
  QList<QToolButton*> rowActions(int row) const;
  // Opens the employee editor: a new employee without `employee`.
  void openEditor(const std::optional<StaffRecord>& employee);

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void render();
  void rebuildRows();
  void updateSpecialties(const QJsonValue& specialties);
  void updateActions();
  QWidget* actionsFor(const StaffRecord& employee, QWidget* parent);
  QWidget* cardFor(const StaffRecord& employee, QWidget* parent);
  void openEmployee(const StaffRecord& employee);
  QCoro::Task<void> toggle(StaffRecord employee);
  bool isManager() const;

  ScreenContext context_;
  EmployeeListQuery query_;
  bool busy_ = false;
  bool showsTable_ = true;
  bool manager_ = false;
  std::optional<QJsonValue> shown_;  // the data the rows were built from
  QList<StaffRecord> rows_;
  QList<QList<QToolButton*>> actions_;

  StaffFollower* list_;
  AuthWatch* auth_;
  QTimer* searchTimer_;
  EntityPageFrame frame_;
  PageHeader* header_;
  RefreshButton* refresh_;
  QPushButton* add_;
  StaffStats* stats_;
  QLineEdit* search_;
  QComboBox* status_;
  QComboBox* specialty_;
  AsyncStateView* view_;
  StaffTable* table_;
  QWidget* cards_;
  QVBoxLayout* cardsColumn_;
  StaffPager* pager_;
};

// Adds the employees route to ScreenRegistry.
void registerEmployeeScreens();

}  // namespace kivo
