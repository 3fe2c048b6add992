// Maintenance order rules without widgets: the seven status labels, the lock rules and what each role may
// do to an order, the car choices and the body of the new-order form, the delivery confirmation's
// figures, and the technicians (reading employee options, their chips and rows, and the assignment body).
//
// Records are order records as the service sends them (text keys, raw JSON values). Employee ids are
// read as integers from their text form; a set of ids keeps the order in which the ids were added, as the
// chips show them, and is sorted only when sent.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/lists/form_rules.h"
#include "core/lists/list_rules.h"
#include "core/utils/decimal.h"

namespace kivo {

struct AuthState;

namespace OrderRules {

// ---- statuses

// The seven labels in the order the status picker offers them.
const QStringList& statuses();
inline QString waitingStatus() {
  return QStringLiteral(u"قيد الانتظار");
}
inline QString deliveredStatus() {
  return QStringLiteral(u"تم التسليم");
}
// The order's status as the picker shows it: its `status` when that is one of the seven labels; the
// waiting label when it is missing or anything else.
QString statusOf(const Record& order);

// ---- locks and permissions

// The status, as text, is exactly the delivered label.
bool orderDelivered(const Record& order);
// `invoice_id` is present and its text is neither empty, nor "0", nor "null".
bool hasInvoice(const Record& order);
// Delivered; or, unless `allowIssuedInvoice`, invoiced; or the user may not change /maintenance-orders.
bool orderLocked(const Record& order, const AuthState& auth, bool allowIssuedInvoice = false);

// What the signed-in user may do to the order now.
bool canChangeStatus(const Record& order, const AuthState& auth);
bool canEditEmployees(const Record& order, const AuthState& auth);
bool canAddLine(const Record& order, const AuthState& auth);
// Never for the "موظف" job, whatever the lock.
bool canRemoveLine(const Record& order, const AuthState& auth);
// The invoice button is offered to jobs that may change /invoices while the order has no invoice (none
// loaded counts as none)...
bool showsIssueInvoice(const std::optional<Record>& order, const AuthState& auth);
// ...and works once the order is loaded.
bool canIssueInvoice(const std::optional<Record>& order, const AuthState& auth);

// The body of PUT /maintenance-orders/{id}/status: `status`, and `delivery_exception_reason` only when a
// reason was obtained (the empty text included).
QJsonObject statusBody(const QString& status, const std::optional<QString>& reason);

// ---- delivery confirmation

struct DeliveryFigures {
  bool hasInvoice = false;
  Decimal remaining;  // `invoice_remaining` read as a number; 0 when missing or not a number
  bool hasBalance = false;
  bool isManager = false;
  bool canConfirm = false;
  // The reason field is offered only to the manager, and only when a balance remains.
  bool asksReason() const { return hasBalance && isManager; }
};
// From the freshly read order: hasBalance when the remaining amount is above 0.009 or
// `invoice_has_balance` is true; canConfirm when invoiced and either nothing remains or the user is
// the workshop's manager.
DeliveryFigures deliveryFigures(const Record& order, const AuthState& auth);
// What confirming with `reason` gives: the trimmed reason (the empty text when no balance remains), or
// the refusal "اكتب سبباً من 5 أحرف على الأقل" when a balance remains and the trimmed reason is shorter
// than 5 characters.
struct DeliveryReason {
  std::optional<QString> reason;
  std::optional<QString> error;
};
DeliveryReason confirmDeliveryReason(const DeliveryFigures& figures, const QString& typed);
inline constexpr int kDeliveryReasonMinLength = 5;
inline constexpr int kDeliveryReasonMaxLength = 1000;

// ---- the new-order form

// One choice per car, in the list's order: its id as text, captioned by the plate, " - ", then the
// customer's name, or the brand when the car has no customer name (each missing part as empty text).
QList<FieldChoice> carChoices(const QList<Record>& cars);

// Employee ids: distinct, in the order they were added.
using EmployeeIds = QList<qint64>;

// The sent body: the form's values, plus `employee_ids` (ascending) once the technician options have
// loaded; before that the key is left out, so the service assigns nobody on the client's behalf.
QJsonObject newOrderBody(QJsonObject values, bool optionsLoaded, const EmployeeIds& chosen);

// ---- technicians

// An employee's id read as an integer from its text form; nothing when it is not one.
std::optional<qint64> employeeId(const Record& employee);
// Its `status` is "inactive" (anything else counts as active).
bool isInactive(const Record& employee);
// The ids ascending, as a JSON list of numbers.
QJsonArray sortedIds(const EmployeeIds& ids);
// The ids without `id` / with `id` added at the end (unchanged when already there).
EmployeeIds withoutId(const EmployeeIds& ids, qint64 id);
EmployeeIds withId(const EmployeeIds& ids, qint64 id);

// The employees offered: `options` followed by `extra`, one per id in the order the ids first appear;
// a later entry with an id already seen replaces the earlier one in place. Entries without an integer id
// are dropped.
QList<Record> knownEmployees(const QList<Record>& options, const QList<Record>& extra);
// The employee of `id` among `known`, if any.
std::optional<Record> employeeOf(const QList<Record>& known, qint64 id);

// The selector's chip of a chosen id: the employee's name, or the id itself when the employee is not
// known; " · متوقف" after it for an inactive one.
QString chipText(const QList<Record>& known, qint64 id);
// The choice dialog's rows: does the employee match the typed search (name, " ", specialty, lower-cased,
// containing the lower-cased search; an empty search matches everyone)?
bool matchesSearch(const Record& employee, const QString& search);
// A row's subtitle: the specialty, or "اختصاص غير محدد"; " · متوقف" after it for an inactive employee.
QString rowSubtitle(const Record& employee);
// A row can be toggled when the employee is active, or was chosen when the dialog opened: an inactive
// employee can be removed but not added.
bool canToggle(const Record& employee, const EmployeeIds& chosenAtOpening);
// "اعتماد (n)".
QString confirmChoiceLabel(const EmployeeIds& working);

// The order's `employees` that are maps.
QList<Record> orderEmployees(const Record& order);
// Their ids, in order.
EmployeeIds orderEmployeeIds(const Record& order);
// The order card's chip: the name, " — " and the specialty when it has one, " · متوقف" when inactive.
QString assignedChipText(const Record& employee);
// The body of PUT /maintenance-orders/{id}/employees: the new ids and the ids shown before the change,
// both ascending.
QJsonObject assignmentBody(const EmployeeIds& chosen, const EmployeeIds& shownBefore);
// The path of that request.
QString employeesPath(const QString& orderId);
QString statusPath(const QString& orderId);

}  // namespace OrderRules
}  // namespace kivo
