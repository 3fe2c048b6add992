/*
 * Implements the shared staff rules with plain Qt. Service replies are read defensively: a
 * non-array gives no rows, a non-map gives an empty map, and a bad integer gives 0. A date text is
 * accepted only when parsing it and rebuilding it with staffYmd gives back the same text. Each
 * label table is a function-local static list, built on first use and shared by reference, and
 * every label lookup goes through staffLabel. The employee editor's draft is made from a record by
 * employeeDraftOf, checked by employeeDraftErrors and turned into a request body by employeeBody.
 */
#include "features/employees/staff_rules.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

#include "core/utils/app_formatters.h"
#include "core/utils/form_validators.h"
#include "core/utils/number_input.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

// True when any of the words occurs as a substring of the text; an empty word list gives false.
bool containsAny(const QString& text, std::initializer_list<QStringView> words) {
  return std::any_of(words.begin(), words.end(), [&](QStringView w) { return text.contains(w); });
}

// An empty text becomes JSON null, so the service gets null rather than "" for an unset optional
// field.
QJsonValue textOrNull(const QString& text) {
  return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Reads a record field as text through RawValue, the conversion every lookup in this file shares.
QString textOf(const StaffRecord& record, const QString& key) {
  return RawValue(record.value(key)).text();
}

}  // namespace

// A non-array gives an empty list, and array elements that are not maps are skipped, so [{...}, 3,
// null] yields one row.
QList<StaffRecord> staffRows(const QJsonValue& value) {
  QList<StaffRecord> rows;
  if (!value.isArray()) return rows;
  for (const QJsonValue& element : value.toArray()) {
    if (element.isObject()) rows.append(element.toObject());
  }
  return rows;
}

StaffRecord staffMap(const QJsonValue& value) {
  return value.isObject() ? value.toObject() : StaffRecord();
}

// The text is trimmed and must be a whole integer: " 7 " gives 7, while "7.5" or a blank give 0.
// This is how a missing count reads as zero.
qint64 staffInt(const RawValue& value) {
  bool ok = false;
  const qint64 n = value.text().trimmed().toLongLong(&ok);
  return ok ? n : 0;
}

QString staffMoney(const RawValue& value, const QString& currency) {
  return AppFormatters::money(value, {currency, 2});
}

// The checks run in the order danger, warning, success, so a title holding words from two groups
// takes the earlier tone; a title matching no word gets info.
StaffTone staffStatStyle(const QString& title) {
  if (containsAny(title, {u"متوقف", u"ملغاة"})) return StaffTone::danger;
  if (containsAny(title, {u"تجريبي", u"السلف"})) return StaffTone::warning;
  if (containsAny(title, {u"نشط", u"مكتملة", u"الرواتب", u"المكافآت"})) return StaffTone::success;
  return StaffTone::info;
}

// The employee word is tested before the order word; every other title gets the payments icon.
StaffStatIcon staffStatIcon(const QString& title) {
  if (title.contains(u"موظف")) return StaffStatIcon::technician;
  if (title.contains(u"طلب")) return StaffStatIcon::repair;
  return StaffStatIcon::payments;
}

// A text that is blank after trimming is an error only when required. Otherwise all three checks
// must pass: the regex fixes the 4-2-2 digit shape, QDate must accept the value, and the rebuilt
// text must match it. For example "2024-02-30" is refused because QDate gives no such date.
std::optional<QString> staffDateValidation(const QString& text, bool required) {
  const QString value = text.trimmed();
  if (value.isEmpty()) {
    if (required) return u"حدد التاريخ"_s;
    return std::nullopt;
  }
  // A static expression, compiled once and reused on every call.
  static const QRegularExpression shape(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
  const QDate date = QDate::fromString(value, u"yyyy-MM-dd"_s);
  // The rebuilt text must be the typed one, so a day past the month's end is refused, not rolled over.
  if (!shape.match(value).hasMatch() || !date.isValid() || staffYmd(date) != value)
    return u"تاريخ غير صالح، استخدم YYYY-MM-DD"_s;
  return std::nullopt;
}

std::optional<QDate> staffDate(const QString& text) {
  // A blank text gives nothing before validation runs; a text that passes is parsed again,
  // trimmed, in the same format.
  if (text.trimmed().isEmpty() || staffDateValidation(text)) return std::nullopt;
  return QDate::fromString(text.trimmed(), u"yyyy-MM-dd"_s);
}

// The year is not padded, while month and day are padded to two digits, so 5 March 2024 gives
// "2024-03-05".
QString staffYmd(const QDate& date) {
  return QString::number(date.year()) + u'-' + QStringLiteral("%1").arg(date.month(), 2, 10, QChar(u'0')) +
         u'-' + QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'));
}

// A start that is invalid or blank gives an empty text. A week adds 6 days, so 2024-01-01 ends
// 2024-01-07. A fortnight adds 14, so the same start ends 2024-01-15, fifteen days counted
// inclusively. Any other period text is treated as a month.
QString staffPeriodEnd(const QString& start, const QString& period) {
  const std::optional<QDate> from = staffDate(start);
  if (!from) return {};
  if (period == u"week") return staffYmd(from->addDays(6));
  if (period == u"fortnight") return staffYmd(from->addDays(14));
  // A month: the same day of the next month (the next month's last day when it is shorter), less one.
  const int year = from->month() == 12 ? from->year() + 1 : from->year();
  const int month = from->month() == 12 ? 1 : from->month() + 1;
  const int day = std::min(from->day(), QDate(year, month, 1).daysInMonth());
  return staffYmd(QDate(year, month, day).addDays(-1));
}

std::optional<QString> staffRequired(const QString& text) {
  // The program's one required rule and its message.
  if (const ValidationResult error = AppValidators::required(text)) return AppValidators::message(*error);
  return std::nullopt;
}

// Each table is a function-local static built once on the first call. Callers keep the returned
// reference, and the list order is the order the pickers show.
const QList<FieldChoice>& employeeStatusChoices() {
  static const QList<FieldChoice> table{
      {u"active"_s, u"نشط"_s}, {u"probation"_s, u"تجريبي"_s}, {u"inactive"_s, u"متوقف"_s}};
  return table;
}

const QList<FieldChoice>& salaryFrequencyChoices() {
  // The first entry's code is empty; salaryFrequencyLabel looks it up as the fallback for any code
  // the table lacks.
  static const QList<FieldChoice> table{{QString(), u"غير محددة"_s},
                                        {u"week"_s, u"أسبوعي"_s},
                                        {u"fortnight"_s, u"كل 15 يوماً"_s},
                                        {u"month"_s, u"شهري"_s}};
  return table;
}

const QList<FieldChoice>& salaryCurrencyChoices() {
  static const QList<FieldChoice> table{{u"syp"_s, u"ليرة سورية"_s}, {u"usd"_s, u"دولار"_s}};
  return table;
}

const QList<FieldChoice>& paymentTypeChoices() {
  static const QList<FieldChoice> table{{u"salary"_s, u"راتب"_s},
                                        {u"advance"_s, u"سلفة"_s},
                                        {u"bonus"_s, u"مكافأة"_s},
                                        {u"other"_s, u"دفعة أخرى"_s}};
  return table;
}

const QList<FieldChoice>& periodTypeChoices() {
  static const QList<FieldChoice> table{{u"none"_s, u"بدون فترة محددة"_s},
                                        {u"week"_s, u"أسبوع"_s},
                                        {u"fortnight"_s, u"15 يوماً"_s},
                                        {u"month"_s, u"شهر"_s},
                                        {u"custom"_s, u"فترة مخصصة"_s}};
  return table;
}

const QList<FieldChoice>& auditActionChoices() {
  static const QList<FieldChoice> table{{u"created"_s, u"تسجيل الدفعة"_s},
                                        {u"updated"_s, u"تصحيح الدفعة"_s},
                                        {u"cancelled"_s, u"إلغاء الدفعة"_s}};
  return table;
}

const QStringList& suggestedSpecialties() {
  static const QStringList list{u"ميكانيك"_s,      u"كهرباء سيارات"_s,     u"إلكترونيات وبرمجة"_s,
                                u"صيانة محركات"_s, u"صيانة ناقل الحركة"_s, u"تكييف سيارات"_s,
                                u"سمكرة ودهان"_s,  u"اختصاص آخر"_s};
  return list;
}

// The code is trimmed and compared exactly with each value in table order; the first match's
// caption is returned, else an empty text.
QString staffLabel(const QList<FieldChoice>& table, const RawValue& code) {
  const QString key = code.text().trimmed();
  for (const FieldChoice& c : table) {
    if (c.value == key) return c.caption;
  }
  return {};
}

QString employeeStatusLabel(const RawValue& status) {
  return staffLabel(employeeStatusChoices(), status);
}

QString salaryFrequencyLabel(const RawValue& frequency) {
  // A blank or unknown frequency is looked up again as the empty code, so it shows the not-set
  // caption instead of nothing.
  const QString label = staffLabel(salaryFrequencyChoices(), frequency);
  return label.isEmpty() ? staffLabel(salaryFrequencyChoices(), QString()) : label;
}

QString paymentTypeLabel(const RawValue& type) {
  return staffLabel(paymentTypeChoices(), type);
}

QString periodTypeLabel(const RawValue& period) {
  return staffLabel(periodTypeChoices(), period);
}

QString auditActionLabel(const RawValue& action) {
  return staffLabel(auditActionChoices(), action);
}

QString paymentStatusLabel(const RawValue& status) {
  // Only a trimmed "cancelled" reads as cancelled; every other status, blank included, reads as
  // recorded.
  return status.text().trimmed() == u"cancelled" ? u"ملغاة"_s : u"مسجلة"_s;
}

QString employeeSalaryText(const StaffRecord& employee, const QString& missing) {
  // A null or blank base salary gives `missing`; otherwise the amount is formatted in the row's
  // salary_currency text.
  const RawValue salary(employee.value(u"base_salary"_s));
  if (salary.isNull() || salary.text().trimmed().isEmpty()) return missing;
  return staffMoney(salary, textOf(employee, u"salary_currency"_s));
}

std::optional<QString> employeeSalaryError(const QString& text) {
  // A blank text is accepted. Otherwise the text is first normalised by NumberInput, must be
  // accepted by parseDecimal, and its parsed value must not be below zero, so zero passes.
  if (text.trimmed().isEmpty()) return std::nullopt;
  const QString normalized = NumberInput::normalize(text);
  if (!NumberInput::parseDecimal(normalized) || NumberInput::parse(normalized) < 0)
    return u"أدخل مبلغاً صالحاً"_s;
  return std::nullopt;
}

QMap<QString, QString> employeeDraftErrors(const EmployeeDraft& draft) {
  // The keys are the field names the editor shows errors under. The start date is optional here,
  // so only a malformed one adds an error.
  QMap<QString, QString> errors;
  if (const auto e = staffRequired(draft.name)) errors.insert(u"name"_s, *e);
  if (const auto e = employeeSalaryError(draft.baseSalary)) errors.insert(u"salary"_s, *e);
  if (const auto e = staffDateValidation(draft.startDate)) errors.insert(u"start"_s, *e);
  return errors;
}

QJsonObject employeeBody(const EmployeeDraft& draft, const std::optional<QJsonValue>& version) {
  // Texts are trimmed. The salary is sent normalised, or null when blank. Frequency and start date
  // become null when empty, and currency and status are sent exactly as the draft holds them.
  QJsonObject body{
      {u"name"_s, draft.name.trimmed()},
      {u"phone"_s, draft.phone.trimmed()},
      {u"specialty"_s, draft.specialty.trimmed()},
      {u"base_salary"_s,
       textOrNull(draft.baseSalary.trimmed().isEmpty() ? QString()
                                                       : NumberInput::normalize(draft.baseSalary))},
      {u"salary_currency"_s, draft.salaryCurrency},
      {u"salary_frequency"_s, textOrNull(draft.salaryFrequency)},
      {u"start_date"_s, textOrNull(draft.startDate.trimmed())},
      {u"status"_s, draft.status},
      {u"notes"_s, draft.notes.trimmed()},
  };
  // Only an update carries the version, so one function builds both the create and the edit body.
  if (version) body.insert(u"version"_s, *version);
  return body;
}

EmployeeDraft employeeDraftOf(const std::optional<StaffRecord>& employee, const QString& currency) {
  // The defaults are set before the record is read. A new employee, or a record whose status or
  // currency text is blank, therefore keeps "active" and the given currency.
  EmployeeDraft draft;
  draft.status = u"active"_s;
  draft.salaryCurrency = currency;
  if (!employee) return draft;
  const StaffRecord& e = *employee;
  draft.name = textOf(e, u"name"_s);
  draft.phone = textOf(e, u"phone"_s);
  draft.specialty = textOf(e, u"specialty"_s);
  if (const QString s = textOf(e, u"status"_s); !s.isEmpty()) draft.status = s;
  draft.baseSalary = textOf(e, u"base_salary"_s);
  if (const QString c = textOf(e, u"salary_currency"_s); !c.isEmpty()) draft.salaryCurrency = c;
  draft.salaryFrequency = textOf(e, u"salary_frequency"_s);
  draft.startDate = textOf(e, u"start_date"_s);
  draft.notes = textOf(e, u"notes"_s);
  return draft;
}

bool isInactiveEmployee(const StaffRecord& employee) {
  // Only an exact "inactive" counts. Any other status, probation included, is switched to inactive
  // by employeeToggleBody.
  return textOf(employee, u"status"_s) == u"inactive";
}

QJsonObject employeeToggleBody(const StaffRecord& employee) {
  // The version is copied from the row just as the service sent it.
  return {{u"status"_s, isInactiveEmployee(employee) ? u"active"_s : u"inactive"_s},
          {u"version"_s, employee.value(u"version"_s)}};
}

// Each service text is trimmed, and blanks and repeats are dropped; a non-array input reads as an
// empty array. The selected text is added untrimmed when it is missing, and then the whole list is
// sorted with QString ordering.
QStringList specialtyOptions(const QJsonValue& specialties, const QString& selected) {
  QStringList out;
  for (const QJsonValue& v : specialties.toArray()) {
    const QString s = RawValue(v).text().trimmed();
    if (!s.isEmpty() && !out.contains(s)) out.append(s);
  }
  if (!selected.isEmpty() && !out.contains(selected)) out.append(selected);
  std::sort(out.begin(), out.end());
  return out;
}

// Each {status, count} row adds its count when its status matches, or for every row when the
// wanted status is empty. For counts [{active,3},{inactive,2}] this gives 5 for "", 3 for "active"
// and 0 for "probation".
qint64 employeeCount(const QJsonValue& counts, const QString& status) {
  qint64 total = 0;
  for (const StaffRecord& row : staffRows(counts)) {
    if (status.isEmpty() || textOf(row, u"status"_s) == status) total += staffInt(row.value(u"count"_s));
  }
  return total;
}

}  // namespace kivo
