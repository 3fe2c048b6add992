/*
 * Implements the order rules as functions over service records that hold no state. Most read a
 * field through RawValue as text and compare it with fixed labels or numbers. The lock checks
 * build on one another: orderDelivered and hasInvoice feed orderLocked, and the can* checks
 * combine it with the auth state's right to change /maintenance-orders. Employee id lists keep
 * insertion order through withId and withoutId. They are sorted and de-duplicated only by
 * sortedIds, when a request body is built. Request paths percent-encode the order id as a single
 * segment.
 */
#include "features/orders/order_rules.h"

#include <QUrl>
#include <algorithm>

#include "core/auth/auth_state.h"
#include "core/auth/job_access.h"
#include "core/utils/number_input.h"
#include "core/utils/raw_value.h"

namespace kivo::OrderRules {

namespace {

using namespace Qt::StringLiterals;

// The path whose change right the order locks check, and the base of the per-order request paths.
const QString kOrdersPath = u"/maintenance-orders"_s;
const QString kInvoicesPath = u"/invoices"_s;
// The suffix that marks an inactive employee, shared by the selector chip, the row subtitle and
// the order card chip.
const QString kStopped = u" · متوقف"_s;

QString textOf(const Record& record, const QString& key) {
  return RawValue(record.value(key)).text();
}

// A text that is missing, null or blank counts as absent.
bool blank(const QString& text) {
  return text.trimmed().isEmpty();
}

// Percent-encodes the id so that a slash or space stays inside one path segment; for example,
// "a/b" becomes "a%2Fb".
QString segment(const QString& id) {
  return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// invoice_has_balance arrives as a JSON boolean; a number or text of 1 or "true" is read the same way.
bool flagSet(const QJsonValue& value) {
  // A JSON true or false is taken as it is. Otherwise the trimmed text must be "1" or "true" in
  // any letter case, so "TRUE" counts but "yes" and 2 do not.
  if (value.isBool()) return value.toBool();
  const QString text = RawValue(value).text().trimmed();
  return text == u"1"_s || text.compare(u"true"_s, Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- statuses

const QStringList& statuses() {
  // A function-local static, so the list is built once and the returned reference stays valid; its
  // order is the status picker's item order.
  static const QStringList labels{
      u"قيد الانتظار"_s,  u"قيد الفحص"_s,  u"قيد الصيانة"_s, u"بانتظار قطعة"_s,
      u"جاهزة للتسليم"_s, u"تم التسليم"_s, u"ملغاة"_s,
  };
  return labels;
}

QString statusOf(const Record& order) {
  const QString status = textOf(order, u"status"_s);
  // An unknown or missing status falls back to the waiting label, so findData on the picker finds
  // an item; for example, "done" shows as قيد الانتظار.
  return statuses().contains(status) ? status : waitingStatus();
}

// ---- locks and permissions

bool orderDelivered(const Record& order) {
  // Compares the raw text rather than statusOf, so only the exact delivered label counts; a stored
  // value with extra spaces does not.
  return textOf(order, u"status"_s) == deliveredStatus();
}

bool hasInvoice(const Record& order) {
  const QJsonValue id = order.value(u"invoice_id"_s);
  // A missing or JSON-null id means there is no invoice. After that, the texts "0" and "null" also
  // count as none: 0 or "0" gives false, and 17 gives true.
  if (id.isUndefined() || id.isNull()) return false;
  const QString text = RawValue(id).text().trimmed();
  return !text.isEmpty() && text != u"0"_s && text != u"null"_s;
}

bool orderLocked(const Record& order, const AuthState& auth, bool allowIssuedInvoice) {
  // Delivery locks first, whatever the user's rights. The caller can lift the invoice lock, but
  // not the permission lock.
  if (orderDelivered(order)) return true;
  if (!allowIssuedInvoice && hasInvoice(order)) return true;
  return !auth.canMutatePath(kOrdersPath);
}

bool canChangeStatus(const Record& order, const AuthState& auth) {
  // Ignores the invoice lock, so an invoiced order can still change status until it is delivered.
  return !orderDelivered(order) && auth.canMutatePath(kOrdersPath);
}

bool canEditEmployees(const Record& order, const AuthState& auth) {
  // The invoice lock applies here, so the technicians of an invoiced order cannot be changed.
  return auth.canMutatePath(kOrdersPath) && !orderLocked(order, auth);
}

bool canAddLine(const Record& order, const AuthState& auth) {
  // Passes allowIssuedInvoice, so lines can still be added after invoicing, but not after delivery
  // or without the right to change orders.
  return !orderLocked(order, auth, true);
}

bool canRemoveLine(const Record& order, const AuthState& auth) {
  // Removal keeps the invoice lock and also excludes the employee job role.
  return !orderLocked(order, auth) && auth.jobRole() != JobAccess::employee();
}

bool showsIssueInvoice(const std::optional<Record>& order, const AuthState& auth) {
  // With no order loaded, the invoice check is skipped, so the button can show before the order
  // arrives; canIssueInvoice keeps it disabled until then.
  return auth.canMutatePath(kInvoicesPath) && !(order && hasInvoice(*order));
}

bool canIssueInvoice(const std::optional<Record>& order, const AuthState& auth) {
  return order.has_value() && showsIssueInvoice(order, auth);
}

QJsonObject statusBody(const QString& status, const std::optional<QString>& reason) {
  QJsonObject body{{u"status"_s, status}};
  // The reason is inserted even when it is empty. A non-delivery status passes nothing and sends
  // only the status; a delivery with no balance passes the empty text.
  if (reason) body.insert(u"delivery_exception_reason"_s, *reason);
  return body;
}

// ---- delivery confirmation

DeliveryFigures deliveryFigures(const Record& order, const AuthState& auth) {
  DeliveryFigures f;
  f.hasInvoice = hasInvoice(order);
  // A missing or unparsable remaining amount becomes zero, so only the flag below can then report
  // a balance.
  f.remaining = NumberInput::parseDecimal(order.value(u"invoice_remaining"_s)).value_or(Decimal());
  // Anything at or under 0.009 is a rounding rest, not a debt.
  static const Decimal threshold = Decimal::fromMinorUnits(9, 3);
  // Either source is enough. A remaining 0.005 with the flag false gives no balance, 0.01 gives
  // one, and a true flag gives one even at 0.
  f.hasBalance = f.remaining > threshold || flagSet(order.value(u"invoice_has_balance"_s));
  f.isManager = auth.isWorkshopManager();
  // Without an invoice, confirming is never possible; when a balance remains, only the workshop
  // manager may confirm.
  f.canConfirm = f.hasInvoice && (!f.hasBalance || f.isManager);
  return f;
}

DeliveryReason confirmDeliveryReason(const DeliveryFigures& figures, const QString& typed) {
  // With no balance, no reason is checked and an empty reason is returned.
  if (!figures.hasBalance) return {QString(), std::nullopt};
  const QString reason = typed.trimmed();
  // Length is counted after trimming, so "ab   " counts as 2 characters and is refused.
  if (reason.size() < kDeliveryReasonMinLength) return {std::nullopt, u"اكتب سبباً من 5 أحرف على الأقل"_s};
  return {reason, std::nullopt};
}

// ---- the new-order form

QList<FieldChoice> carChoices(const QList<Record>& cars) {
  QList<FieldChoice> out;
  out.reserve(cars.size());
  for (const Record& car : cars) {
    QString owner = textOf(car, u"customer_name"_s);
    // A blank customer name, even one made only of spaces, falls back to the brand.
    if (blank(owner)) owner = textOf(car, u"brand"_s);
    // The caption is plate, " - ", then owner; plate 123 with brand Kia and no customer name gives
    // "123 - Kia".
    out.append({textOf(car, u"id"_s), textOf(car, u"plate_number"_s) + u" - "_s + owner});
  }
  return out;
}

QJsonObject newOrderBody(QJsonObject values, bool optionsLoaded, const EmployeeIds& chosen) {
  // Before the options load, the key is removed even when the caller's values carry one.
  if (optionsLoaded)
    values.insert(u"employee_ids"_s, sortedIds(chosen));
  else
    values.remove(u"employee_ids"_s);
  return values;
}

// ---- technicians

std::optional<qint64> employeeId(const Record& employee) {
  bool ok = false;
  // Reads the id's text form, so "7" gives 7, while "7.5" or blank text gives nothing.
  const qint64 id = RawValue(employee.value(u"id"_s)).text().trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return id;
}

bool isInactive(const Record& employee) {
  return textOf(employee, u"status"_s) == u"inactive"_s;
}

QJsonArray sortedIds(const EmployeeIds& ids) {
  EmployeeIds sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // Sorting must come first, because std::unique only drops adjacent repeats; [5, 2, 5] becomes
  // [2, 5].
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  QJsonArray out;
  for (qint64 id : sorted) out.append(id);
  return out;
}

EmployeeIds withoutId(const EmployeeIds& ids, qint64 id) {
  EmployeeIds out = ids;
  // removeAll drops every copy of the id, not only the first.
  out.removeAll(id);
  return out;
}

EmployeeIds withId(const EmployeeIds& ids, qint64 id) {
  // An id already present keeps its place, so adding it again never reorders the chips.
  if (ids.contains(id)) return ids;
  EmployeeIds out = ids;
  out.append(id);
  return out;
}

QList<Record> knownEmployees(const QList<Record>& options, const QList<Record>& extra) {
  QList<Record> out;
  QList<qint64> ids;
  const auto add = [&](const Record& employee) {
    const std::optional<qint64> id = employeeId(employee);
    if (!id) return;
    // The parallel ids list keeps each id's first position while a later record replaces its data;
    // options [1, 2] followed by extra [2'] give [1, 2'].
    const qsizetype at = ids.indexOf(*id);
    if (at >= 0) {
      out[at] = employee;
    } else {
      ids.append(*id);
      out.append(employee);
    }
  };
  for (const Record& e : options) add(e);
  for (const Record& e : extra) add(e);
  return out;
}

std::optional<Record> employeeOf(const QList<Record>& known, qint64 id) {
  for (const Record& e : known)
    if (employeeId(e) == id) return e;
  return std::nullopt;
}

QString chipText(const QList<Record>& known, qint64 id) {
  const std::optional<Record> employee = employeeOf(known, id);
  // An unknown employee's chip falls back to the bare number.
  if (!employee) return QString::number(id);
  return textOf(*employee, u"name"_s) + (isInactive(*employee) ? kStopped : QString());
}

bool matchesSearch(const Record& employee, const QString& search) {
  const QString haystack = textOf(employee, u"name"_s) + u' ' + textOf(employee, u"specialty"_s);
  // Both sides are lower-cased. An empty search is contained in any text, so it matches everyone.
  return haystack.toLower().contains(search.toLower());
}

QString rowSubtitle(const Record& employee) {
  QString specialty = textOf(employee, u"specialty"_s);
  if (blank(specialty)) specialty = u"اختصاص غير محدد"_s;
  return specialty + (isInactive(employee) ? kStopped : QString());
}

bool canToggle(const Record& employee, const EmployeeIds& chosenAtOpening) {
  // Active rows can always be toggled. An inactive row can be toggled only when its id was chosen
  // when the dialog opened; a row without a readable id never can.
  if (!isInactive(employee)) return true;
  const std::optional<qint64> id = employeeId(employee);
  return id && chosenAtOpening.contains(*id);
}

QString confirmChoiceLabel(const EmployeeIds& working) {
  // Counts the working ids as they stand; withId keeps them distinct.
  return u"اعتماد ("_s + QString::number(working.size()) + u')';
}

QList<Record> orderEmployees(const Record& order) {
  QList<Record> out;
  // Entries that are not objects are skipped, and a missing or non-list employees value gives
  // none.
  for (const QJsonValue& v : order.value(u"employees"_s).toArray())
    if (v.isObject()) out.append(v.toObject());
  return out;
}

EmployeeIds orderEmployeeIds(const Record& order) {
  EmployeeIds out;
  for (const Record& e : orderEmployees(order))
    if (const std::optional<qint64> id = employeeId(e)) out = withId(out, *id);
  return out;
}

QString assignedChipText(const Record& employee) {
  QString text = textOf(employee, u"name"_s);
  const QString specialty = textOf(employee, u"specialty"_s);
  // When the specialty is blank, the whole specialty part is left out, dash included.
  if (!blank(specialty)) text += u" — "_s + specialty;
  if (isInactive(employee)) text += kStopped;
  return text;
}

QJsonObject assignmentBody(const EmployeeIds& chosen, const EmployeeIds& shownBefore) {
  // The two lists are sorted and de-duplicated independently; expected_employee_ids carries what
  // the user saw before the change.
  return {{u"employee_ids"_s, sortedIds(chosen)}, {u"expected_employee_ids"_s, sortedIds(shownBefore)}};
}

QString employeesPath(const QString& orderId) {
  // For example, id 42 gives /maintenance-orders/42/employees.
  return kOrdersPath + u'/' + segment(orderId) + u"/employees"_s;
}

QString statusPath(const QString& orderId) {
  return kOrdersPath + u'/' + segment(orderId) + u"/status"_s;
}

}  // namespace kivo::OrderRules
