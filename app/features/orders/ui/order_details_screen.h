// MaintenanceOrderDetailsScreen (`/maintenance-orders/:id`): one order worked on — its summary with the
// status picker, the delivery confirmation, the technicians, the notices of a delivered or invoiced order,
// the delivery exception (financial users), the three line cards and the invoice button.
//
// The order shown is maintenanceOrdersProvider's selected record, and only while its id is the route's:
// another order still selected shows the loading view until this one arrives. What may change follows
// OrderRules (locks and the user's job); every change goes through the orders controller and is followed
// by a fresh read of the order.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "core/components/dialog_parts.h"
#include "core/components/entity_page_scaffold.h"
#include "core/network/crud_controller.h"
#include "core/router/ui/screen_registry.h"
#include "features/orders/order_rules.h"
#include "features/orders/ui/order_lines.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kivo {

class AsyncStateView;
class AuthWatch;
class FlowLayout;
class OrderEmployeesSection;
class RefreshButton;

// "تأكيد تسليم السيارة": what delivery means, why it cannot happen yet, the balance left and, for the
// manager when a balance remains, the reason of the exception. "تأكيد التسليم" is enabled only when the
// figures allow it; with a balance a reason shorter than 5 letters (trimmed) is refused by a message and
// the dialog stays.
class DeliveryConfirmDialog : public AccountDialog {
  Q_OBJECT

 public:
  DeliveryConfirmDialog(const OrderRules::DeliveryFigures& figures, const Record& order, QWidget* parent);

  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Null unless the reason is asked for.
  QPlainTextEdit* reasonField() const { return reasonField_; }
  // The texts shown, in order.
  QStringList lines() const;
  // Set once the dialog was confirmed: the trimmed reason, the empty text when no balance remains.
  const std::optional<QString>& reason() const { return reason_; }

  void confirm();

 private:
  OrderRules::DeliveryFigures figures_;
  QList<QLabel*> lines_;
  QPlainTextEdit* reasonField_ = nullptr;
  QPushButton* confirm_;
  QPushButton* cancel_;
  std::optional<QString> reason_;
};

class MaintenanceOrderDetailsScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { loading, error, notFound, order };

  explicit MaintenanceOrderDetailsScreen(const ScreenContext& context, QWidget* parent = nullptr);

  Shown shown() const { return shown_; }
  // The order on screen (only while shown() is `order`).
  std::optional<Record> order() const;

  RefreshButton* refreshButton() const { return refresh_; }
  QPushButton* issueButton() const { return issue_; }
  QComboBox* statusBox() const { return status_; }
  int statusRevision() const { return statusRevision_; }
  QString statusIdentity() const { return statusIdentity_; }
  // "caption: value" of the summary pairs, in order.
  QStringList infoTexts() const;
  QLabel* descriptionLabel() const { return description_; }
  QWidget* deliveredNotice() const { return delivered_; }
  QWidget* invoicedNotice() const { return invoiced_; }
  QWidget* exceptionCard() const { return exception_; }
  QLabel* exceptionTitle() const { return exceptionTitle_; }
  QLabel* exceptionText() const { return exceptionText_; }
  OrderEmployeesSection* employeesSection() const { return employees_; }
  LineItemsCard* card(OrderLines::Kind kind) const { return cards_.at(std::size_t(kind)); }
  // True when the line cards sit two in a row.
  bool linesInTwoColumns() const { return twoColumns_; }

  // What the controls run (the tests call them as a user's choice would).
  void chooseStatus(const QString& status);
  void openAddDialog(OrderLines::Kind kind);
  void openIssueDialog();

 Q_SIGNALS:
  // A dialog of the screen was opened (the delivery confirmation, a line dialog, the invoice dialog).
  void dialogOpened(QDialog* dialog);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> firstLoad(QPointer<MaintenanceOrderDetailsScreen> self);
  static QCoro::Task<void> reloadQuietly(QPointer<MaintenanceOrderDetailsScreen> self);
  static QCoro::Task<void> reloadAll(QPointer<MaintenanceOrderDetailsScreen> self);
  static QCoro::Task<void> changeStatus(QPointer<MaintenanceOrderDetailsScreen> self, QString status);
  static QCoro::Task<std::optional<QString>> confirmDelivery(QPointer<MaintenanceOrderDetailsScreen> self);
  static QCoro::Task<void> addLine(QPointer<MaintenanceOrderDetailsScreen> self, OrderLines::Kind kind);
  static QCoro::Task<void> removeLine(QPointer<MaintenanceOrderDetailsScreen> self, OrderLines::Kind kind,
                                      QJsonValue lineId);
  static QCoro::Task<void> findOrder(QPointer<CrudController> orders, QString id);

  void bindOrders(CrudController* controller);
  AuthState authState() const;
  void showState();
  void showOrder(const Record& order);
  void raiseStatusRevision();
  void layoutLines();

  ScreenContext context_;
  QString id_;
  QPointer<CrudController> orders_;
  QPointer<CrudController> services_;
  QPointer<CrudController> products_;
  ProviderSubscription ordersSub_;
  QMetaObject::Connection ordersConn_;
  AuthWatch* auth_ = nullptr;
  bool firstLoadPending_ = true;
  int statusRevision_ = 0;
  QString statusIdentity_;
  Shown shown_ = Shown::loading;

  EntityPageFrame frame_;
  RefreshButton* refresh_;
  QPushButton* issue_;
  AsyncStateView* state_;
  QList<QPair<QLabel*, QLabel*>> info_;
  FlowLayout* infoRow_;
  QWidget* statusBoxHolder_;
  QComboBox* status_;
  QLabel* description_;
  OrderEmployeesSection* employees_;
  QWidget* delivered_;
  QWidget* invoiced_;
  QWidget* exception_;
  QLabel* exceptionTitle_;
  QLabel* exceptionText_;
  QWidget* lines_;
  QGridLayout* linesGrid_;
  std::array<LineItemsCard*, 3> cards_{};
  bool twoColumns_ = false;
};

// Adds the order details route to ScreenRegistry.
void registerOrderDetailsScreen();

}  // namespace kivo
