/*
 * Stores and reads a branch's employees: a filtered, paged list with per-status counts and the
 * branch's specialties, one record, its details with work statistics, create, a versioned update,
 * the picker options and a short lookup. Writes go through Values: create starts from its defaults
 * with the workshop currency, update from fromRow of the current row, apply overlays only the keys
 * that were sent, and columnsOf yields the columns in the order both the INSERT and the UPDATE
 * bind them. update runs inside ledger::transact, locking the employee and checking its version
 * before writing and bumping the version. Reads go through toRecord, which turns the stored minor
 * units into money text in the stored currency.
 */
#include "domain/employees.h"

#include <QStringList>
#include <algorithm>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/employee_work.h"
#include "domain/ledger/stale.h"
#include "domain/ledger/tx.h"
#include "domain/portal_settings.h"
#include "domain/rules.h"

namespace kivo::service::employees {
namespace {

// Length limits passed to the rules validators for name, specialty and notes.
constexpr int kNameMax = 160;
constexpr int kSpecialtyMax = 120;
constexpr int kNotesMax = 4000;

const QStringList kStatuses{QStringLiteral("active"), QStringLiteral("probation"),
                            QStringLiteral("inactive")};
const QStringList kFrequencies{QStringLiteral("week"), QStringLiteral("fortnight"), QStringLiteral("month")};

// The columns toRecord reads; row() and list() both select them.
const QString kColumns = QStringLiteral(
    "id, name, phone, specialty, status, base_salary_minor, salary_currency, salary_frequency, start_date, "
    "notes, version, created_at, updated_at");

QJsonValue nullableText(const db::Row& r, const QString& column) {
  return r.isNull(column) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.text(column));
}

// A missing value is bound as a null QString variant, so the column is written as NULL.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::QString));
}

// An unknown stored code is treated as an internal error (std::logic_error), not as bad input.
Currency currencyOf(const db::Row& r) {
  const auto c = currencyFromCode(r.text(QStringLiteral("salary_currency")));
  if (!c) throw std::logic_error("an employee without a known salary currency");
  return *c;
}

// base_salary stays null when no salary is stored; otherwise it is the minor amount shown as money
// in the employee's own currency.
QJsonObject toRecord(const db::Row& r) {
  const Currency currency = currencyOf(r);
  QJsonValue salary(QJsonValue::Null);
  if (!r.isNull(QStringLiteral("base_salary_minor")))
    salary = Money(currency, r.integer(QStringLiteral("base_salary_minor"))).toText();
  return {{QStringLiteral("id"), r.integer(QStringLiteral("id"))},
          {QStringLiteral("name"), r.text(QStringLiteral("name"))},
          {QStringLiteral("phone"), nullableText(r, QStringLiteral("phone"))},
          {QStringLiteral("specialty"), nullableText(r, QStringLiteral("specialty"))},
          {QStringLiteral("status"), r.text(QStringLiteral("status"))},
          {QStringLiteral("base_salary"), salary},
          {QStringLiteral("salary_currency"), currencyCode(currency)},
          {QStringLiteral("salary_frequency"), nullableText(r, QStringLiteral("salary_frequency"))},
          {QStringLiteral("start_date"), nullableText(r, QStringLiteral("start_date"))},
          {QStringLiteral("notes"), nullableText(r, QStringLiteral("notes"))},
          {QStringLiteral("version"), r.integer(QStringLiteral("version"))},
          {QStringLiteral("created_at"), r.text(QStringLiteral("created_at"))},
          {QStringLiteral("updated_at"), r.text(QStringLiteral("updated_at"))}};
}

// The stored form of every field: what create() inserts and update() writes.
struct Values {
  QString name;
  std::optional<QString> phone;
  std::optional<QString> specialty;
  // Default for a new employee when no usable status is sent.
  QString status = QStringLiteral("active");
  std::optional<qint64> baseSalary;
  // create replaces this default with the workshop's currency before apply runs.
  Currency salaryCurrency = Currency::Syp;
  std::optional<QString> salaryFrequency;
  std::optional<QString> startDate;
  std::optional<QString> notes;
};

// The trimmed value must equal one of the allowed texts exactly, case included; anything else is
// an invalid field error under `key`.
QString oneOf(const QString& key, const QString& label, const QString& value, const QStringList& allowed) {
  const QString v = value.trimmed();
  if (!allowed.contains(v)) throw ApiError::invalidField(key, messages::invalid(label));
  return v;
}

// Applies the keys sent over `v` (the current values, or the defaults of a new employee).
void apply(const EmployeeInput& in, Values& v, bool keptSalaryNeedsItsCurrency) {
  // Each field changes only when its key was sent; absent keys keep the current value or the
  // default.
  if (in.name) v.name = rules::name(QStringLiteral("name"), QStringLiteral("اسم الموظف"), *in.name, kNameMax);
  if (in.phone) v.phone = rules::phone(QStringLiteral("phone"), QStringLiteral("الهاتف"), *in.phone);
  if (in.specialty) {
    v.specialty = rules::optionalText(QStringLiteral("specialty"), QStringLiteral("الاختصاص"), in.specialty,
                                      kSpecialtyMax);
  }
  // A blank status or currency is not a value: the current one (or the default) stays.
  if (in.status && !in.status->trimmed().isEmpty())
    v.status = oneOf(QStringLiteral("status"), QStringLiteral("الحالة"), *in.status, kStatuses);
  // Currency is applied before the salary, so a salary sent in the same input is read in the new
  // currency.
  if (in.salaryCurrency && !in.salaryCurrency->trimmed().isEmpty()) {
    const auto c = currencyFromCode(*in.salaryCurrency);
    if (!c) {
      throw ApiError::invalidField(QStringLiteral("salary_currency"),
                                   messages::invalid(QStringLiteral("عملة الراتب")));
    }
    // On update, switching currency while a stored salary is kept would reinterpret its minor
    // units in the new currency, so the salary must be sent again. create passes false and skips
    // this check.
    if (keptSalaryNeedsItsCurrency && *c != v.salaryCurrency && v.baseSalary && !in.baseSalary) {
      throw ApiError::invalidField(QStringLiteral("base_salary"),
                                   QStringLiteral("أعد إدخال «الراتب الأساسي» بعملة الراتب الجديدة."));
    }
    v.salaryCurrency = *c;
  }
  // A base_salary key that ledger::isSent does not take as a value clears the salary; otherwise it
  // is parsed as a non-negative amount in the salary currency and stored in minor units.
  if (in.baseSalary) {
    if (ledger::isSent(*in.baseSalary)) {
      v.baseSalary = Money::readField(*in.baseSalary, v.salaryCurrency, QStringLiteral("base_salary"),
                                      QStringLiteral("الراتب الأساسي"), Sign::NotNegative)
                         .minor();
    } else {
      v.baseSalary.reset();
    }
  }
  if (in.salaryFrequency) {
    const QString f = in.salaryFrequency->trimmed();
    // A blank frequency clears it; a non-blank one must be week, fortnight or month.
    v.salaryFrequency.reset();
    if (!f.isEmpty())
      v.salaryFrequency =
          oneOf(QStringLiteral("salary_frequency"), QStringLiteral("دورية الراتب"), f, kFrequencies);
  }
  if (in.startDate) {
    const auto d =
        rules::optionalDate(QStringLiteral("start_date"), QStringLiteral("تاريخ بدء العمل"), *in.startDate);
    // A blank or absent date clears it; a valid one is stored in clock::dateText form.
    v.startDate.reset();
    if (d) v.startDate = clock::dateText(*d);
  }
  if (in.notes) {
    v.notes = rules::optionalText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), in.notes, kNotesMax,
                                  rules::Lines::Several);
  }
}

// Rebuilds Values from a stored row so update starts from what is saved; NULL columns become empty
// optionals.
Values fromRow(const db::Row& r) {
  Values v;
  const auto text = [&r](const char* column) -> std::optional<QString> {
    const QString c = QLatin1String(column);
    return r.isNull(c) ? std::nullopt : std::optional<QString>(r.text(c));
  };
  v.name = r.text(QStringLiteral("name"));
  v.phone = text("phone");
  v.specialty = text("specialty");
  v.status = r.text(QStringLiteral("status"));
  if (!r.isNull(QStringLiteral("base_salary_minor")))
    v.baseSalary = r.integer(QStringLiteral("base_salary_minor"));
  v.salaryCurrency = currencyOf(r);
  v.salaryFrequency = text("salary_frequency");
  v.startDate = text("start_date");
  v.notes = text("notes");
  return v;
}

// The order here must match the column lists of both the INSERT in create and the SET in update. A
// missing salary is bound as a null 64-bit integer.
QVariantList columnsOf(const Values& v) {
  return {v.name,
          orNull(v.phone),
          orNull(v.specialty),
          v.status,
          v.baseSalary ? QVariant(*v.baseSalary) : QVariant(QMetaType(QMetaType::LongLong)),
          currencyCode(v.salaryCurrency),
          orNull(v.salaryFrequency),
          orNull(v.startDate),
          orNull(v.notes)};
}

std::optional<db::Row> row(db::Db& db, const TenantScope& scope, qint64 employeeId) {
  return db.selectOne(QStringLiteral("SELECT ") + kColumns +
                          QStringLiteral(" FROM employees WHERE workshop_id = ? AND id = ?"),
                      {scope.branchId(), employeeId});
}

}  // namespace

// 404 error for an employee not in this branch.
ApiError missing() {
  return ApiError(404, QStringLiteral("الموظف غير موجود."));
}

// Digits are normalised by text::asciiDigits first. Anything that is not a number from 1 to
// 1,000,000 gives page 1: "0" → 1, "3" → 3, "2000000" → 1.
int pageNumber(const QString& text) {
  bool ok = false;
  const qint64 page = text::asciiDigits(text.trimmed()).toLongLong(&ok);
  // Far pages are simply empty; the bound keeps the offset inside any integer column type.
  if (!ok || page < 1 || page > 1000000) return 1;
  return static_cast<int>(page);
}

QJsonObject list(db::Db& db, const TenantScope& scope, const ListQuery& query) {
  // The search matches name or phone without regard to case, a NULL phone counting as empty;
  // status and specialty filters match the trimmed text exactly.
  QString where = QStringLiteral(" FROM employees WHERE workshop_id = ?");
  QVariantList params{scope.branchId()};
  const QString search = query.search.trimmed().toLower();
  if (!search.isEmpty()) {
    where += QStringLiteral(
        " AND (LOWER(name) LIKE ? ESCAPE '!' OR LOWER(COALESCE(phone, '')) LIKE ? ESCAPE '!')");
    const QString pattern = text::containsPattern(search);
    params << pattern << pattern;
  }
  if (!query.status.trimmed().isEmpty()) {
    where += QStringLiteral(" AND status = ?");
    params << query.status.trimmed();
  }
  if (!query.specialty.trimmed().isEmpty()) {
    where += QStringLiteral(" AND specialty = ?");
    params << query.specialty.trimmed();
  }
  const int page = pageNumber(query.page);
  // Counted with the same filters, before paging.
  const auto total = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n") + where, params);

  const auto rows = db.select(
      QStringLiteral("SELECT ") + kColumns + where + QStringLiteral(" ORDER BY name, id LIMIT ? OFFSET ?"),
      params + QVariantList{kPageSize, qint64{page - 1} * kPageSize});
  // The ids of this page go to employee_work::ordersCount in a single query; employees without an
  // entry get orders_count 0.
  std::vector<qint64> ids;
  for (const auto& r : rows) ids.push_back(r.integer(QStringLiteral("id")));
  const auto orders = employee_work::ordersCount(db, scope, ids);
  QJsonArray items;
  for (const auto& r : rows) {
    QJsonObject record = toRecord(r);
    const auto it = orders.find(r.integer(QStringLiteral("id")));
    record.insert(QStringLiteral("orders_count"), it == orders.end() ? 0 : it->second);
    items.append(record);
  }

  // Per-status counts cover the whole branch and ignore the search, status and specialty filters.
  QJsonArray counts;
  for (const auto& r :
       db.select(QStringLiteral("SELECT status, COUNT(*) AS n FROM employees WHERE workshop_id = ? "
                                "GROUP BY status ORDER BY status"),
                 {scope.branchId()})) {
    counts.append(QJsonObject{{QStringLiteral("status"), r.text(QStringLiteral("status"))},
                              {QStringLiteral("count"), r.integer(QStringLiteral("n"))}});
  }
  // Sorted here, not by the engine, so both engines give the same order.
  QStringList specialties;
  // Distinct specialties of the whole branch, sorted here rather than by the database.
  for (const auto& r :
       db.select(QStringLiteral("SELECT DISTINCT specialty FROM employees WHERE workshop_id = ? "
                                "AND specialty IS NOT NULL"),
                 {scope.branchId()})) {
    specialties << r.text(QStringLiteral("specialty"));
  }
  specialties.sort();
  return {{QStringLiteral("items"), items},
          {QStringLiteral("counts"), counts},
          {QStringLiteral("specialties"), QJsonArray::fromStringList(specialties)},
          {QStringLiteral("total"), total ? total->integer(QStringLiteral("n")) : 0}};
}

// Throws the 404 error when the employee is not in this branch.
QJsonObject record(db::Db& db, const TenantScope& scope, qint64 employeeId) {
  const auto r = row(db, scope, employeeId);
  if (!r) throw missing();
  return toRecord(*r);
}

QJsonObject details(db::Db& db, const TenantScope& scope, qint64 employeeId) {
  const QJsonObject employee = record(db, scope, employeeId);
  const employee_work::Statistics s = employee_work::statistics(db, scope, employeeId);
  return {{QStringLiteral("employee"), employee},
          {QStringLiteral("statistics"), QJsonObject{{QStringLiteral("total"), s.total},
                                                     {QStringLiteral("in_progress"), s.inProgress},
                                                     {QStringLiteral("completed"), s.completed},
                                                     {QStringLiteral("cancelled"), s.cancelled}}}};
}

qint64 create(db::Db& db, const TenantScope& scope, const EmployeeInput& input) {
  Values v;
  // The workshop currency is set before apply, so a salary sent without a currency is read in it.
  v.salaryCurrency = portal_settings::workshopCurrency(db, scope);
  // The name is required only on create; update keeps the stored one when the key is absent.
  if (!input.name)
    throw ApiError::invalidField(QStringLiteral("name"), messages::required(QStringLiteral("اسم الموظف")));
  apply(input, v, false);
  const QString now = clock::nowMoment();
  // A scope without a positive user id records no creator (NULL).
  const QVariant createdBy =
      scope.userId() > 0 ? QVariant(scope.userId()) : QVariant(QMetaType(QMetaType::LongLong));
  // A new employee starts at version 1, which update's version check expects.
  return db.insert(
      QStringLiteral("INSERT INTO employees (workshop_id, name, phone, specialty, status, base_salary_minor, "
                     "salary_currency, salary_frequency, start_date, notes, version, created_by, created_at, "
                     "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)"),
      QVariantList{scope.branchId()} + columnsOf(v) + QVariantList{createdBy, now, now});
}

void update(db::Db& db, const TenantScope& scope, qint64 employeeId, const EmployeeInput& input) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // The lock is taken before reading, so the version check and the write see the same row; a
    // failed lock or missing row gives the 404 error.
    if (!tx.lock(ledger::LockKind::Employee, employeeId)) throw missing();
    const auto current = row(db, scope, employeeId);
    if (!current) throw missing();
    // The caller's version is required and must match the stored one, so an edit made from a stale
    // copy is rejected.
    ledger::checkVersion({QStringLiteral("version"), QStringLiteral("رقم نسخة السجل"), input.version},
                         current->integer(QStringLiteral("version")), ledger::Presence::Required);
    Values v = fromRow(*current);
    apply(input, v, true);
    // Every field is rewritten from v; version goes up by one so the next update must send the new
    // number.
    db.exec(QStringLiteral(
                "UPDATE employees SET name = ?, phone = ?, specialty = ?, status = ?, base_salary_minor = "
                "?, salary_currency = ?, salary_frequency = ?, start_date = ?, notes = ?, version = "
                "version + 1, updated_at = ? WHERE workshop_id = ? AND id = ?"),
            columnsOf(v) + QVariantList{clock::nowMoment(), scope.branchId(), employeeId});
  });
}

// All employees, inactive included: active first, then probation, then the rest, each group by
// name and id.
QJsonArray options(db::Db& db, const TenantScope& scope) {
  QJsonArray out;
  for (const auto& r :
       db.select(QStringLiteral(
                     "SELECT id, name, specialty, status FROM employees WHERE workshop_id = ? ORDER BY CASE "
                     "status WHEN 'active' THEN 0 WHEN 'probation' THEN 1 ELSE 2 END, name, id"),
                 {scope.branchId()})) {
    out.append(QJsonObject{{QStringLiteral("id"), r.integer(QStringLiteral("id"))},
                           {QStringLiteral("name"), r.text(QStringLiteral("name"))},
                           {QStringLiteral("specialty"), nullableText(r, QStringLiteral("specialty"))},
                           {QStringLiteral("status"), r.text(QStringLiteral("status"))}});
  }
  return out;
}

// Returns nullopt rather than throwing when the employee is not in this branch.
std::optional<Employee> find(db::Db& db, const TenantScope& scope, qint64 employeeId) {
  const auto r = db.selectOne(
      QStringLiteral("SELECT id, name, salary_currency FROM employees WHERE workshop_id = ? AND id = ?"),
      {scope.branchId(), employeeId});
  if (!r) return std::nullopt;
  return Employee{r->integer(QStringLiteral("id")), r->text(QStringLiteral("name")), currencyOf(*r)};
}

}  // namespace kivo::service::employees
