// The order's lines on its details screen: the three cards (services, products, maintenance codes), the
// dialogs that add a line, and the removal of one. Every change goes through maintenanceOrdersProvider's
// controller; the caller reads the order again afterwards (and the products, whose stock moved).
//
// OrderLines holds the card rules without widgets: which columns and totals a user sees, how a cell is
// written, which paths a removal takes, the dialog choices and the bodies sent.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "core/components/dialog_parts.h"
#include "core/components/page_parts.h"
#include "core/lists/form_rules.h"
#include "core/network/crud_controller.h"
#include "core/state/provider.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kivo {

struct AuthState;
class FormField;

namespace OrderLines {

enum class Kind { services, products, codes };

// The elements of `value` that are objects, when it is a list; otherwise none.
QList<Record> list(const QJsonValue& value);

// What one card shows; `canAdd` / `canRemove` follow the order's locks and the user's job.
struct CardSpec {
  Kind kind = Kind::services;
  QString title;
  QString totalCaption;
  QJsonValue totalValue;
  QList<Record> rows;
  QStringList keys;
  QStringList headers;
  bool canAdd = false;
  bool canRemove = false;
  bool showTotal = false;
  QString currency;  // the order's currency; empty for the workshop's
};
CardSpec cardSpec(Kind kind, const Record& order, const AuthState& auth);

// Money in the order's currency (the workshop's when the order names none).
QString orderMoney(const Record& order, const QJsonValue& value);
// A cell: money when the key names a price or a total, else the plain text ("-" when empty).
QString cellText(const QString& key, const QJsonValue& value, const QString& currency = {});
// "<caption>: <money>" under a card's table.
QString totalText(const CardSpec& spec);

// DELETE paths of a line, by kind.
QString removePath(Kind kind, const QJsonValue& lineId);
// POST paths of a new line on order `orderId`.
QString addPath(Kind kind, const QString& orderId);

// The value of the service dialog's "a service of this order only" choice.
inline QString customServiceValue() {
  return QStringLiteral("__custom__");
}
// The service choices: the custom one first (financial users only), then one per loaded service, captioned
// "<name> - <price>" for financial users and by the name alone otherwise.
QList<FieldChoice> serviceChoices(const QList<Record>& services, bool financial);
// "<name> - متوفر: <quantity>", then " - <selling price>" for financial users.
QList<FieldChoice> productChoices(const QList<Record>& products, bool financial);

// {service_id} for a catalog service; for the custom one {custom_name (trimmed, left out when empty),
// service_price (normalised, "" when empty)}.
QJsonObject serviceBody(const QString& choice, const QString& customName, const QString& price);
// {product_id, quantity_used}: the quantity exactly as typed.
QJsonObject productBody(const QString& productId, const QString& quantity);
QJsonObject codeBody(const QString& code);

}  // namespace OrderLines

// One card of lines: the title and, when lines may be added, "إضافة"; then "لا توجد عناصر بعد" or a table
// (sideways scrolling) with a red "حذف" per row when lines may be removed; then the total for those who
// may see it.
class LineItemsCard : public AppCard {
  Q_OBJECT

 public:
  explicit LineItemsCard(QWidget* parent = nullptr);

  void setSpec(const OrderLines::CardSpec& spec);
  const OrderLines::CardSpec& spec() const { return spec_; }

  QPushButton* addButton() const { return add_; }
  QTableWidget* table() const { return table_; }
  QLabel* emptyNote() const { return empty_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* titleLabel() const { return title_; }
  // Rows that show a bin (none when lines cannot be removed), and pressing one.
  int removableRows() const;
  void pressRemove(int row);
  // Texts of a row's cells, bin column left out.
  QStringList rowTexts(int row) const;

 Q_SIGNALS:
  void addRequested();
  void removeRequested(const QJsonValue& lineId);

 private:
  void fillTable();

  OrderLines::CardSpec spec_;
  QLabel* title_;
  QPushButton* add_;
  QLabel* empty_;
  QTableWidget* table_;
  QLabel* total_;
};

// The shared dialog of a new line: the fields one under another, "إلغاء" and "حفظ". "حفظ" marks every
// field touched; when they are valid it awaits `save`: done, the dialog is accepted; refused, it stays
// open and the orders controller's error (or "تعذر حفظ العنصر") shows as a snack message.
class LineDialog : public AccountDialog {
  Q_OBJECT

 public:
  using Save = std::function<QCoro::Task<bool>()>;

  LineDialog(const QString& title, QPointer<CrudController> orders, QWidget* parent);

  // Adds a field (owned by the dialog) below the previous ones.
  void addField(FormField* field);
  // Adds any widget (a note) below the fields.
  void addWidget(QWidget* widget);
  void setSave(Save save) { save_ = std::move(save); }

  FormField* field(const QString& name) const;
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

  // As "حفظ" does.
  QCoro::Task<void> save();

 private:
  QPointer<CrudController> orders_;
  DialogParts parts_;
  QList<FormField*> fields_;
  Save save_;
  QPushButton* saveButton_;
  QPushButton* cancelButton_;
};

// The three add dialogs, built for `order` (they post through the controller of `container`). The caller
// shows them and reloads once accepted.
LineDialog* buildAddServiceDialog(ProviderContainer* container, const QString& orderId, QWidget* parent);
LineDialog* buildAddProductDialog(ProviderContainer* container, const QString& orderId, QWidget* parent);
LineDialog* buildAddCodeDialog(ProviderContainer* container, const QString& orderId, QWidget* parent);

// Width of a line or invoice dialog: 420, or the window's width less 64 on a phone-sized window.
int orderDialogWidth(const QWidget* anchor);

}  // namespace kivo
