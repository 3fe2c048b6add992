// The small rules every staff screen and editor shares: reading what the service sends (rows, maps,
// integers), money in a given currency, the tone of a statistics card, the date texts typed in the staff
// forms and the end of a covered period, and the one table of labels for each staff code (employee
// status, salary frequency, payment type, period type, audit action). No widgets: tested headless.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/lists/form_rules.h"
#include "core/utils/raw_value.h"

namespace kivo {

using StaffRecord = QJsonObject;

// Rows and one employee per page of a staff list (the service pages them).
inline constexpr int kStaffPageSize = 25;

// The elements of a list that are maps; anything else gives an empty list.
QList<StaffRecord> staffRows(const QJsonValue& value);
// The value when it is a map, else an empty map.
StaffRecord staffMap(const QJsonValue& value);
// The value's text read as an integer, else 0.
qint64 staffInt(const RawValue& value);
// The amount in `currency`, always with two decimals.
QString staffMoney(const RawValue& value, const QString& currency);

// Tone and icon of a statistics card, chosen from the words of its title.
enum class StaffTone { danger, warning, success, info };
enum class StaffStatIcon { technician, repair, payments };
StaffTone staffStatStyle(const QString& title);
StaffStatIcon staffStatIcon(const QString& title);

// A date typed as YYYY-MM-DD: nothing when it is acceptable; "حدد التاريخ" for a blank required one;
// "تاريخ غير صالح، استخدم YYYY-MM-DD" when it is not exactly such a real date.
std::optional<QString> staffDateValidation(const QString& text, bool required = false);
// The date of a non-blank text that passes staffDateValidation.
std::optional<QDate> staffDate(const QString& text);
// year-MM-dd.
QString staffYmd(const QDate& date);
// The last day of the period of `period` ("week", "fortnight", anything else a month) that starts on
// `start`, as YYYY-MM-DD; empty when `start` is not a valid date.
QString staffPeriodEnd(const QString& start, const QString& period);
// "هذا الحقل مطلوب" for a missing or blank text.
std::optional<QString> staffRequired(const QString& text);

// ---- label tables: code and label, in the order the pickers offer them

// active, probation, inactive.
const QList<FieldChoice>& employeeStatusChoices();
// "" (not set), week, fortnight, month.
const QList<FieldChoice>& salaryFrequencyChoices();
// syp, usd.
const QList<FieldChoice>& salaryCurrencyChoices();
// salary, advance, bonus, other.
const QList<FieldChoice>& paymentTypeChoices();
// none, week, fortnight, month, custom.
const QList<FieldChoice>& periodTypeChoices();
// created, updated, cancelled.
const QList<FieldChoice>& auditActionChoices();
// The specialties the employee editor suggests, in order.
const QStringList& suggestedSpecialties();

// The label of a code in one of the tables above; empty for a code the table does not have.
QString staffLabel(const QList<FieldChoice>& table, const RawValue& code);
QString employeeStatusLabel(const RawValue& status);
// "غير محددة" when not set.
QString salaryFrequencyLabel(const RawValue& frequency);
QString paymentTypeLabel(const RawValue& type);
QString periodTypeLabel(const RawValue& period);
QString auditActionLabel(const RawValue& action);
// "ملغاة" for a cancelled payment, else "مسجلة".
QString paymentStatusLabel(const RawValue& status);

// ---- employees

// The salary of an employee row in its currency, or `missing` when it has none.
QString employeeSalaryText(const StaffRecord& employee, const QString& missing);

// What the employee editor holds.
struct EmployeeDraft {
  QString name;
  QString phone;
  QString specialty;
  QString status;
  QString baseSalary;
  QString salaryCurrency;
  QString salaryFrequency;
  QString startDate;
  QString notes;
};

// The salary field's check: blank is fine; otherwise a number not below zero, else "أدخل مبلغاً صالحاً".
std::optional<QString> employeeSalaryError(const QString& text);
// The errors of a draft by field name ("name", "salary", "start"); empty when it may be saved.
QMap<QString, QString> employeeDraftErrors(const EmployeeDraft& draft);
// The body of POST /employees, or of PUT /employees/{id} when `version` is given.
QJsonObject employeeBody(const EmployeeDraft& draft, const std::optional<QJsonValue>& version = std::nullopt);
// The editor's starting values: the record's when editing, else the defaults (active, `currency`).
EmployeeDraft employeeDraftOf(const std::optional<StaffRecord>& employee, const QString& currency);

// The body of the status switch: the other status and the row's version.
QJsonObject employeeToggleBody(const StaffRecord& employee);
bool isInactiveEmployee(const StaffRecord& employee);

// The employees screen's specialty choices: the service's, plus the selected one when it is missing,
// without blanks or repeats, sorted.
QStringList specialtyOptions(const QJsonValue& specialties, const QString& selected);
// The count of `status` in the list's `counts` ({status, count} rows), 0 when missing; the sum of all
// counts for an empty status.
qint64 employeeCount(const QJsonValue& counts, const QString& status = {});

}  // namespace kivo
