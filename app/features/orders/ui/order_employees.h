// The technicians of a maintenance order.
//
// EmployeeSelector      follows employeeOptionsProvider: a thin progress bar while the options load; on
//                       failure "تعذّر تحميل خيارات الفنيين", the error and "إعادة المحاولة"; with options, a
//                       frame "الفنيون المسؤولون عن الصيانة (اختياري)" holding one removable chip per chosen
//                       id (or "لم يُحدّد فني بعد") and "اختيار الفنيين", which opens the choice dialog over
//                       the loaded options and the extra employees. `ready` is emitted after every change
//                       that leaves the options loaded (listeners act on the first).
// EmployeeChoiceDialog  "اختيار الفنيين المسؤولين": a search over name and specialty, one check box per
//                       matching employee (an inactive one can be unticked but not ticked unless it was
//                       chosen when the dialog opened), "إلغاء" and "اعتماد (n)".
// OrderEmployeesSection the order card "الفنيون المسؤولون": the assigned technicians and, for users who may
//                       change orders while the order is not locked, "تعديل الإسناد", which opens
//                       "تعديل الفنيين المسؤولين" and saves the choice (PUT .../employees), then reloads the
//                       order through the details screen's callback, marks the staff data stale and says
//                       "تم تحديث الفنيين المسؤولين". A refusal shows in the card in the error colour.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/lists/list_rules.h"
#include "core/state/provider.h"
#include "features/employees/employee_providers.h"
#include "features/orders/order_rules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kivo {

class AuthWatch;
class FlowLayout;
class RefreshButton;

// One pill: an optional glyph, the text and, when removable, a close button ("إزالة <text>").
class OrderChip : public QWidget {
  Q_OBJECT

 public:
  OrderChip(const QString& text, bool withGlyph, bool removable, QWidget* parent = nullptr);
  QString text() const;
  QToolButton* removeButton() const { return remove_; }

 Q_SIGNALS:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  QToolButton* remove_ = nullptr;
};

class EmployeeChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 560;

  EmployeeChoiceDialog(QList<Record> employees, OrderRules::EmployeeIds selected, QWidget* parent = nullptr);

  OrderRules::EmployeeIds working() const { return working_; }
  QLineEdit* searchField() const { return search_; }
  // The box of an employee (shown or not), or null.
  QCheckBox* boxOf(qint64 id) const;
  // The ids of the rows the search shows, in order.
  QList<qint64> shownIds() const;
  QLabel* noMatches() const { return noMatches_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  struct Row {
    qint64 id;
    Record employee;
    QWidget* widget;
    QCheckBox* box;
  };
  void applySearch();
  void toggled(qint64 id, bool on);

  OrderRules::EmployeeIds working_;
  QList<Row> rows_;
  QLineEdit* search_;
  QScrollArea* scroll_;
  QLabel* noMatches_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};

class EmployeeSelector : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { loading, failed, options };

  explicit EmployeeSelector(ProviderContainer* container, QWidget* parent = nullptr);

  OrderRules::EmployeeIds selectedIds() const { return selected_; }
  // Replaces the chosen ids (no `changed`).
  void setSelectedIds(const OrderRules::EmployeeIds& ids);
  // Employees offered besides the loaded options (an order's assigned ones).
  void setExtraOptions(const QList<Record>& extra);

  Shown shown() const { return shown_; }
  bool isReady() const { return shown_ == Shown::options; }
  // The options then the extras, one per id.
  QList<Record> knownEmployees() const { return known_; }
  QStringList chipTexts() const;
  QList<OrderChip*> chips() const { return chips_; }
  QPushButton* chooseButton() const { return choose_; }
  RefreshButton* retryButton() const { return retry_; }
  QLabel* failureText() const { return failureText_; }

  // Opens the choice dialog as "اختيار الفنيين" does.
  void openChoice();

 Q_SIGNALS:
  void changed(const kivo::OrderRules::EmployeeIds& ids);
  void ready();
  void dialogOpened(QDialog* dialog);
  // What the selector shows changed (its state or its chips), and with it the room it needs.
  void contentChanged();

 private:
  static QCoro::Task<void> runChoice(QPointer<EmployeeSelector> self);
  void optionsChanged();
  void rebuildChips();

  QPointer<ProviderContainer> container_;
  StaffFollower* options_;
  OrderRules::EmployeeIds selected_;
  QList<Record> extra_;
  QList<Record> known_;
  Shown shown_ = Shown::loading;

  QProgressBar* loading_;
  QWidget* failure_;
  QLabel* failureText_;
  RefreshButton* retry_;
  QWidget* frame_;
  QLabel* none_;
  QWidget* chipHost_;
  FlowLayout* chipFlow_;
  QList<OrderChip*> chips_;
  QPushButton* choose_;
};

// "تعديل الفنيين المسؤولين": an EmployeeSelector over the options and the order's own employees, starting
// from the assigned ids; "حفظ الإسناد" works once the options have loaded and accepts with the choice.
class OrderEmployeesDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 620;

  OrderEmployeesDialog(ProviderContainer* container, const Record& order, QWidget* parent = nullptr);

  OrderRules::EmployeeIds working() const { return working_; }
  EmployeeSelector* selector() const { return selector_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void fitSelector();

  OrderRules::EmployeeIds working_;
  QScrollArea* scroll_;
  EmployeeSelector* selector_;
  QPushButton* cancel_;
  QPushButton* save_;
};

class OrderEmployeesSection : public QWidget {
  Q_OBJECT

 public:
  // The details screen's reload of the order.
  using Reload = std::function<QCoro::Task<void>()>;

  OrderEmployeesSection(ProviderContainer* container, Record order, Reload reload, bool locked,
                        QWidget* parent = nullptr);

  // A fresh order record and lock (after a reload).
  void setOrder(const Record& order, bool locked);
  const Record& order() const { return order_; }

  QPushButton* editButton() const { return edit_; }
  QStringList chipTexts() const;
  QLabel* emptyText() const { return none_; }
  QLabel* errorText() const { return error_; }
  QProgressBar* savingBar() const { return saving_; }
  bool isSaving() const { return isSaving_; }

  // Opens the edit dialog as "تعديل الإسناد" does.
  void openEditor();

 Q_SIGNALS:
  void dialogOpened(QDialog* dialog);
  // After a save ended (successful or not).
  void saveFinished(bool ok);

 private:
  static QCoro::Task<void> runEditor(QPointer<OrderEmployeesSection> self);
  void refresh();

  QPointer<ProviderContainer> container_;
  AuthWatch* auth_;
  Record order_;
  Reload reload_;
  bool locked_;
  bool isSaving_ = false;
  QString errorMessage_;

  QPushButton* edit_;
  QWidget* chipHost_;
  FlowLayout* chipFlow_;
  QList<OrderChip*> chips_;
  QLabel* none_;
  QProgressBar* saving_;
  QLabel* error_;
};

}  // namespace kivo
