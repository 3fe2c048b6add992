/*
 * Records payments to a branch's employees (salary, advance, bonus or other), each mirrored by an
 * expense and followed by an audit trail. validate turns a PaymentInput into stored Values, whose
 * canonical form is hashed so a repeated request key can be recognised as the same request.
 * create, correct and cancel each run inside one ledger::transact and lock the payment's employee
 * before deciding. create checks the request key first, then locks, reads the employee again,
 * inserts, creates the expense and audits. correct and cancel go through lockedForChange, then
 * update the payment, its expense and the audit together. list filters, pages and sums active
 * payments per currency and type.
 */
#include "domain/payroll.h"

#include <QJsonDocument>
#include <QStringList>
#include <map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/money.h"
#include "core/text.h"
#include "db/dialect.h"
#include "domain/employees.h"
#include "domain/expenses.h"
#include "domain/ledger/stale.h"
#include "domain/ledger/tx.h"
#include "domain/rules.h"

namespace kivo::service::payroll {
namespace {

// Lengths checked by rules::optionalText; the reason bounds are counted in code points by
// checkedReason.
constexpr int kMethodMax = 80;
constexpr int kNotesMax = 4000;
constexpr int kReasonMin = 5;
constexpr int kReasonMax = 1000;
constexpr int kRequestKeyMax = 200;

// The accepted payment types; oneOf compares the trimmed value exactly, and validate falls back to
// "salary" when none is sent.
const QStringList kTypes{QStringLiteral("salary"), QStringLiteral("advance"), QStringLiteral("bonus"),
                         QStringLiteral("other")};
// "none" is the default and the only period that needs no start and end dates.
const QStringList kPeriods{QStringLiteral("none"), QStringLiteral("week"), QStringLiteral("fortnight"),
                           QStringLiteral("month"), QStringLiteral("custom")};

// Also answered for a payment of another branch, since paymentRow filters by workshop_id, and when
// the employee lock fails.
ApiError paymentMissing() {
  return ApiError(404, QStringLiteral("دفعة الموظف غير موجودة."));
}

// Thrown by lockedForChange, so a cancelled payment can neither be corrected nor cancelled again.
ApiError alreadyCancelled() {
  return ApiError(409, QStringLiteral("هذه الدفعة ملغاة، فلا يمكن تصحيحها أو إلغاؤها."));
}

// The expense category of each payment type, as the expenses list shows it.
QString categoryOf(const QString& type) {
  // Any type other than these three, in practice "other", falls into the last category.
  if (type == u"salary") return QStringLiteral("رواتب وأجور");
  if (type == u"advance") return QStringLiteral("سلف الموظفين");
  if (type == u"bonus") return QStringLiteral("مكافآت الموظفين");
  return QStringLiteral("دفعات أخرى للموظفين");
}

// A missing value becomes a typed null QString, so the bound parameter is stored as SQL NULL.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::QString));
}

QJsonValue nullableText(const db::Row& r, const QString& column) {
  return r.isNull(column) ? QJsonValue(QJsonValue::Null) : QJsonValue(r.text(column));
}

// The value is trimmed before the check and returned trimmed, so " bonus " is stored as "bonus";
// anything else outside the list is a 422 on key.
QString oneOf(const QString& key, const QString& label, const QString& value, const QStringList& allowed) {
  const QString v = value.trimmed();
  if (!allowed.contains(v)) throw ApiError::invalidField(key, messages::invalid(label));
  return v;
}

// An absent value is passed as an empty string; whenever rules::optionalDate yields no date, the
// field is reported as required.
QDate requiredDate(const QString& key, const QString& label, const std::optional<QString>& value) {
  const auto d = rules::optionalDate(key, label, value.value_or(QString()));
  if (!d) throw ApiError::invalidField(key, messages::required(label));
  return *d;
}

// A payment's values in their stored form.
struct Values {
  // A placeholder only: validate always replaces it with the amount read in the chosen currency.
  Money amount{Currency::Syp, 0};
  QString type;
  QString period;
  // Both stay empty when the period is "none"; otherwise they hold the dates as text.
  std::optional<QString> periodStart;
  std::optional<QString> periodEnd;
  QDate date;
  std::optional<QString> method;
  std::optional<QString> notes;

  // What a request key's hash covers: the values as stored, so "100" and 100 are the same request.
  QJsonObject canonical(qint64 employeeId) const {
    // employee_id is part of the hash, so the same body sent for another employee under the same
    // key is a different request; absent optional fields become JSON null.
    return {{QStringLiteral("amount"), amount.toText()},
            {QStringLiteral("currency"), currencyCode(amount.currency())},
            {QStringLiteral("employee_id"), employeeId},
            {QStringLiteral("notes"), notes ? QJsonValue(*notes) : QJsonValue()},
            {QStringLiteral("payment_date"), clock::dateText(date)},
            {QStringLiteral("payment_method"), method ? QJsonValue(*method) : QJsonValue()},
            {QStringLiteral("payment_type"), type},
            {QStringLiteral("period_end"), periodEnd ? QJsonValue(*periodEnd) : QJsonValue()},
            {QStringLiteral("period_start"), periodStart ? QJsonValue(*periodStart) : QJsonValue()},
            {QStringLiteral("period_type"), period}};
  }
};

// Fields are checked in order (currency, amount, type, period, payment date, method, notes) and
// the first failing one throws its 422.
Values validate(const PaymentInput& in, Currency defaultCurrency) {
  Values v;
  Currency currency = defaultCurrency;
  // A blank currency counts as not sent: create then uses the employee's salary currency and
  // correct the payment's current currency.
  if (in.currency && !in.currency->trimmed().isEmpty()) {
    const auto c = currencyFromCode(*in.currency);
    if (!c)
      throw ApiError::invalidField(QStringLiteral("currency"), messages::invalid(QStringLiteral("العملة")));
    currency = *c;
  }
  const QString amountLabel = QStringLiteral("مبلغ الدفعة");
  // The amount must be sent and, through Sign::Positive, read as more than zero.
  if (!ledger::isSent(in.amount))
    throw ApiError::invalidField(QStringLiteral("amount"), messages::required(amountLabel));
  v.amount = Money::readField(in.amount, currency, QStringLiteral("amount"), amountLabel, Sign::Positive);
  v.type = in.paymentType && !in.paymentType->trimmed().isEmpty()
               ? oneOf(QStringLiteral("payment_type"), QStringLiteral("نوع الدفعة"), *in.paymentType, kTypes)
               : QStringLiteral("salary");
  v.period =
      in.periodType && !in.periodType->trimmed().isEmpty()
          ? oneOf(QStringLiteral("period_type"), QStringLiteral("الفترة المغطاة"), *in.periodType, kPeriods)
          : QStringLiteral("none");
  // Any real period needs both dates with the end not before the start; the same day for both
  // passes, since only end < start is refused.
  if (v.period != u"none") {
    const QDate start =
        requiredDate(QStringLiteral("period_start"), QStringLiteral("بداية الفترة"), in.periodStart);
    const QDate end =
        requiredDate(QStringLiteral("period_end"), QStringLiteral("نهاية الفترة"), in.periodEnd);
    if (end < start) {
      throw ApiError::invalidField(QStringLiteral("period_end"),
                                   QStringLiteral("«نهاية الفترة» يجب ألا تكون قبل «بداية الفترة»."));
    }
    v.periodStart = clock::dateText(start);
    v.periodEnd = clock::dateText(end);
  }
  // The payment date is required whatever the period type.
  v.date = requiredDate(QStringLiteral("payment_date"), QStringLiteral("تاريخ الدفع"), in.paymentDate);
  v.method = rules::optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"),
                                 in.paymentMethod, kMethodMax);
  v.notes = rules::optionalText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), in.notes, kNotesMax,
                                rules::Lines::Several);
  return v;
}

// The reason is trimmed, then refused when empty (required) or under five code points, so "abcd"
// fails as too short.
QString checkedReason(const QString& reason, const QString& label) {
  const QString r = reason.trimmed();
  if (r.isEmpty()) throw ApiError::invalidField(QStringLiteral("reason"), messages::required(label));
  if (text::codePointCount(r) < kReasonMin)
    throw ApiError::invalidField(QStringLiteral("reason"), messages::tooShort(label, kReasonMin));
  // optionalText enforces the 1000 code point maximum and allows several lines; value_or keeps the
  // trimmed text if it returns nothing.
  const auto checked =
      rules::optionalText(QStringLiteral("reason"), label, r, kReasonMax, rules::Lines::Several);
  return checked.value_or(r);
}

// The name is read at write time; a user id with no row is recorded under a fixed label.
QString actorName(db::Db& db, const TenantScope& scope) {
  const auto r = db.selectOne(QStringLiteral("SELECT name FROM users WHERE id = ?"), {scope.userId()});
  return r ? r->text(QStringLiteral("name")) : QStringLiteral("النظام");
}

// A non-positive user id is stored as NULL rather than as a reference.
QVariant actorId(const TenantScope& scope) {
  return scope.userId() > 0 ? QVariant(scope.userId()) : QVariant(QMetaType(QMetaType::LongLong));
}

// Shared by paymentRow and list so that toRecord always receives the same columns.
const QString kColumns = QStringLiteral(
    "id, employee_id, payment_date, currency, amount_minor, payment_type, period_type, period_start, "
    "period_end, "
    "payment_method, notes, status, version, created_by_name, request_key, body_hash, created_at, "
    "updated_at");

// Scoped by workshop_id and not by status, so cancelled payments are still found while other
// branches' payments are not.
std::optional<db::Row> paymentRow(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  return db.selectOne(QStringLiteral("SELECT ") + kColumns +
                          QStringLiteral(" FROM employee_payments WHERE workshop_id = ? AND id = ?"),
                      {scope.branchId(), paymentId});
}

// An unknown stored currency is a broken row, not a client error, hence logic_error instead of an
// ApiError.
Money amountOf(const db::Row& r) {
  const auto c = currencyFromCode(r.text(QStringLiteral("currency")));
  if (!c) throw std::logic_error("an employee payment without a known currency");
  return Money(*c, r.integer(QStringLiteral("amount_minor")));
}

// request_key and body_hash are selected but left out of the record.
QJsonObject toRecord(const db::Row& r) {
  const Money amount = amountOf(r);
  return {{QStringLiteral("id"), r.integer(QStringLiteral("id"))},
          {QStringLiteral("employee_id"), r.integer(QStringLiteral("employee_id"))},
          {QStringLiteral("payment_date"), r.text(QStringLiteral("payment_date"))},
          {QStringLiteral("amount"), amount.toText()},
          {QStringLiteral("currency"), currencyCode(amount.currency())},
          {QStringLiteral("payment_type"), r.text(QStringLiteral("payment_type"))},
          {QStringLiteral("period_type"), r.text(QStringLiteral("period_type"))},
          {QStringLiteral("period_start"), nullableText(r, QStringLiteral("period_start"))},
          {QStringLiteral("period_end"), nullableText(r, QStringLiteral("period_end"))},
          {QStringLiteral("payment_method"), nullableText(r, QStringLiteral("payment_method"))},
          {QStringLiteral("notes"), nullableText(r, QStringLiteral("notes"))},
          {QStringLiteral("created_by_name"), r.text(QStringLiteral("created_by_name"))},
          {QStringLiteral("status"), r.text(QStringLiteral("status"))},
          {QStringLiteral("version"), r.integer(QStringLiteral("version"))},
          {QStringLiteral("created_at"), r.text(QStringLiteral("created_at"))},
          {QStringLiteral("updated_at"), r.text(QStringLiteral("updated_at"))}};
}

// What the audit keeps of a payment at one moment.
QJsonObject snapshot(const Money& amount, const QString& type, const QString& status) {
  // Only amount, currency, type and status are kept; dates, period and notes are not audited.
  return {{QStringLiteral("amount"), amount.toText()},
          {QStringLiteral("currency"), currencyCode(amount.currency())},
          {QStringLiteral("payment_type"), type},
          {QStringLiteral("status"), status}};
}

QString jsonText(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// before is NULL for "created"; after is always written, and the reason is NULL where none
// applies.
void writeAudit(db::Db& db, const TenantScope& scope, qint64 paymentId, const char* action,
                const std::optional<QJsonObject>& before, const QJsonObject& after,
                const std::optional<QString>& reason) {
  db.insert(
      QStringLiteral(
          "INSERT INTO employee_payment_audit (workshop_id, payment_id, action, actor_id, actor_name, "
          "occurred_at, before_data, after_data, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {scope.branchId(), paymentId, QLatin1String(action), actorId(scope), actorName(db, scope),
       clock::nowMoment(), before ? QVariant(jsonText(*before)) : QVariant(QMetaType(QMetaType::QString)),
       jsonText(after), orNull(reason)});
}

// employeePaymentId links the expense back to the payment, which is how expenseIdOf finds it for
// correct and cancel.
expenses::ExpenseInput expenseOf(const Values& v, qint64 paymentId, const QString& employeeName) {
  expenses::ExpenseInput e;
  e.expenseDate = clock::dateText(v.date);
  e.category = categoryOf(v.type);
  e.amount = v.amount;
  e.paymentMethod = v.method;
  // The employee name and payment id appear in the text, so both are rewritten on every
  // correction.
  e.description = QStringLiteral("دفعة الموظف %1 رقم %2").arg(employeeName).arg(paymentId);
  e.employeePaymentId = paymentId;
  return e;
}

// create always makes the expense in the same transaction as the payment, so a missing one is
// treated as an internal error.
qint64 expenseIdOf(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  const auto r = db.selectOne(
      QStringLiteral("SELECT id FROM expenses WHERE workshop_id = ? AND employee_payment_id = ?"),
      {scope.branchId(), paymentId});
  if (!r) throw std::logic_error("an employee payment without its expense");
  return r->integer(QStringLiteral("id"));
}

// The first payment of a request key when this request repeats it; a 409 when the key served another.
std::optional<qint64> replayOf(const std::optional<db::Row>& first, qint64 employeeId, const QString& hash) {
  // Resending a key with amount "100" after 100 hashes alike and returns the first id; another
  // employee or body under the key is a 409.
  if (!first) return std::nullopt;
  if (first->integer(QStringLiteral("employee_id")) != employeeId ||
      first->text(QStringLiteral("body_hash")) != hash)
    throw ledger::requestKeyReused();
  return first->integer(QStringLiteral("id"));
}

// The payment, locked through its employee, with the checks every change makes first.
db::Row lockedForChange(ledger::Tx& tx, qint64 paymentId, const QJsonValue& version) {
  // The first read only finds the employee to lock; a failed lock reads as a missing payment.
  db::Db& db = tx.db();
  const auto found = paymentRow(db, tx.scope(), paymentId);
  if (!found) throw paymentMissing();
  if (!tx.lock(ledger::LockKind::Employee, found->integer(QStringLiteral("employee_id"))))
    throw paymentMissing();
  // Read again under the lock: what the decision rests on.
  auto current = paymentRow(db, tx.scope(), paymentId);
  if (!current) throw paymentMissing();
  // Checked before the version, so a cancelled payment answers 409 alreadyCancelled whatever
  // version is sent.
  if (current->text(QStringLiteral("status")) == u"cancelled") throw alreadyCancelled();
  // The version must be sent and match the stored one; correct and cancel then raise it by one.
  ledger::checkVersion({QStringLiteral("version"), QStringLiteral("رقم نسخة الدفعة"), version},
                       current->integer(QStringLiteral("version")), ledger::Presence::Required);
  return std::move(*current);
}

}  // namespace

QJsonObject list(db::Db& db, const TenantScope& scope, qint64 employeeId, const ListQuery& query) {
  // An employee missing from the branch answers before any filter is read.
  if (!employees::find(db, scope, employeeId)) throw employees::missing();
  QString where = QStringLiteral(" FROM employee_payments WHERE workshop_id = ? AND employee_id = ?");
  QVariantList params{scope.branchId(), employeeId};
  // from and to are inclusive bounds on payment_date.
  if (const auto from = rules::optionalDate(QStringLiteral("from"), QStringLiteral("من تاريخ"), query.from)) {
    where += QStringLiteral(" AND payment_date >= ?");
    params << clock::dateText(*from);
  }
  if (const auto to = rules::optionalDate(QStringLiteral("to"), QStringLiteral("إلى تاريخ"), query.to)) {
    where += QStringLiteral(" AND payment_date <= ?");
    params << clock::dateText(*to);
  }
  // A blank type is no filter; any other value must be one of kTypes.
  if (!query.paymentType.trimmed().isEmpty()) {
    where += QStringLiteral(" AND payment_type = ?");
    params << oneOf(QStringLiteral("payment_type"), QStringLiteral("نوع الدفعة"), query.paymentType, kTypes);
  }
  // month and year are trimmed and passed through text::asciiDigits before they are parsed.
  const QString monthText = text::asciiDigits(query.month.trimmed());
  const QString yearText = text::asciiDigits(query.year.trimmed());
  int year = 0;
  if (!yearText.isEmpty()) {
    bool ok = false;
    year = yearText.toInt(&ok);
    // A year outside 1900 to 2200 or not a number is a 422 on year.
    if (!ok || year < 1900 || year > 2200)
      throw ApiError::invalidField(QStringLiteral("year"), messages::invalid(QStringLiteral("السنة")));
  }
  if (!monthText.isEmpty()) {
    bool ok = false;
    const int month = monthText.toInt(&ok);
    if (!ok || month < 1 || month > 12)
      throw ApiError::invalidField(QStringLiteral("month"), messages::invalid(QStringLiteral("الشهر")));
    // A month alone is refused on the year field, since the range needs both.
    if (year == 0) throw ApiError::invalidField(QStringLiteral("year"), QStringLiteral("حدد السنة"));
    // The month filter is half-open, from its first day to the first of the next month; for month
    // 12 addMonths carries into the next year.
    const QDate first(year, month, 1);
    where += QStringLiteral(" AND payment_date >= ? AND payment_date < ?");
    params << clock::dateText(first) << clock::dateText(first.addMonths(1));
  } else if (year != 0) {
    where += QStringLiteral(" AND payment_date >= ? AND payment_date < ?");
    // A year without a month covers the whole year, again half-open.
    params << clock::dateText(QDate(year, 1, 1)) << clock::dateText(QDate(year + 1, 1, 1));
  }

  const int page = employees::pageNumber(query.page);
  // The count uses the same filter as the page, so total counts every matching payment, cancelled
  // ones included.
  const auto count = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n") + where, params);
  QJsonArray items;
  // Newest first, ties broken by id; the offset is (page − 1) × kPageSize, computed in 64 bits.
  for (const auto& r :
       db.select(QStringLiteral("SELECT ") + kColumns + where +
                     QStringLiteral(" ORDER BY payment_date DESC, id DESC LIMIT ? OFFSET ?"),
                 params + QVariantList{employees::kPageSize, qint64{page - 1} * employees::kPageSize})) {
    items.append(toRecord(r));
  }

  // Per currency, never across: the active payments that match, by type.
  std::map<QString, std::map<QString, qint64>> sums;
  // Unlike the items and count, these sums keep only active payments.
  for (const auto& r :
       db.select(QStringLiteral("SELECT currency, payment_type, %1 AS total")
                         .arg(db::dialect::sumMoney(QStringLiteral("amount_minor"))) +
                     where + QStringLiteral(" AND status = 'active' GROUP BY currency, payment_type"),
                 params)) {
    sums[r.text(QStringLiteral("currency"))][r.text(QStringLiteral("payment_type"))] =
        r.integer(QStringLiteral("total"));
  }
  QJsonArray totals;
  for (const auto& [code, byType] : sums) {
    const auto currency = currencyFromCode(code);
    // A currency code the money layer does not know is left out of the totals.
    if (!currency) continue;
    qint64 all = 0;
    // The total adds every type, "other" included, though "other" has no key of its own: salary
    // 100 and other 20 give total 120.
    for (const auto& [type, minor] : byType) all += minor;
    const auto of = [&byType, &currency](const char* type) {
      const auto it = byType.find(QLatin1String(type));
      return Money(*currency, it == byType.end() ? 0 : it->second).toText();
    };
    totals.append(QJsonObject{{QStringLiteral("currency"), code},
                              {QStringLiteral("total"), Money(*currency, all).toText()},
                              {QStringLiteral("salary"), of("salary")},
                              {QStringLiteral("advance"), of("advance")},
                              {QStringLiteral("bonus"), of("bonus")}});
  }
  return {{QStringLiteral("items"), items},
          {QStringLiteral("totals_by_currency"), totals},
          {QStringLiteral("total"), count ? count->integer(QStringLiteral("n")) : 0}};
}

QJsonObject record(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  const auto r = paymentRow(db, scope, paymentId);
  if (!r) throw paymentMissing();
  return toRecord(*r);
}

QJsonArray audit(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  // The payment's existence is checked first so that an unknown or foreign payment is a 404, not
  // an empty list.
  if (!paymentRow(db, scope, paymentId)) throw paymentMissing();
  QJsonArray out;
  const auto object = [](const db::Row& r, const QString& column) {
    if (r.isNull(column)) return QJsonValue(QJsonValue::Null);
    // before_data is NULL for "created" and is answered as JSON null; other columns are parsed
    // back into objects.
    return QJsonValue(QJsonDocument::fromJson(r.text(column).toUtf8()).object());
  };
  for (const auto& r :
       db.select(QStringLiteral("SELECT action, actor_name, occurred_at, before_data, after_data, "
                                "reason FROM employee_payment_audit WHERE workshop_id = ? AND "
                                "payment_id = ? ORDER BY id"),
                 {scope.branchId(), paymentId})) {
    out.append(QJsonObject{{QStringLiteral("action"), r.text(QStringLiteral("action"))},
                           {QStringLiteral("actor_name"), r.text(QStringLiteral("actor_name"))},
                           {QStringLiteral("occurred_at"), r.text(QStringLiteral("occurred_at"))},
                           {QStringLiteral("before_data"), object(r, QStringLiteral("before_data"))},
                           {QStringLiteral("after_data"), object(r, QStringLiteral("after_data"))},
                           {QStringLiteral("reason"), nullableText(r, QStringLiteral("reason"))}});
  }
  return out;
}

Created create(db::Db& db, const TenantScope& scope, qint64 employeeId, const PaymentInput& input,
               const QString& requestKey) {
  return ledger::transact(db, scope, [&](ledger::Tx& tx) -> Created {
    auto employee = employees::find(db, scope, employeeId);
    if (!employee) throw employees::missing();
    // A first validation before any lock, to compute the hash the key check needs.
    Values v = validate(input, employee->salaryCurrency);
    const QString key = requestKey.trimmed();
    // Keys over 200 code points are refused; an empty key means no replay check at all.
    if (text::codePointCount(key) > kRequestKeyMax) {
      throw ApiError::invalidField(QStringLiteral("request_key"),
                                   QStringLiteral("مفتاح الطلب أطول من المسموح."));
    }
    QString hash = ledger::bodyHash(v.canonical(employeeId));
    const auto byKey = [&]() {
      return db.selectOne(QStringLiteral("SELECT id, employee_id, body_hash FROM employee_payments WHERE "
                                         "workshop_id = ? AND request_key = ?"),
                          {scope.branchId(), key});
    };
    // The key before any row lock: a retry that finds its payment writes nothing and waits for nobody.
    if (!key.isEmpty()) {
      // A replay returns the first payment with true and writes nothing.
      if (const auto first = replayOf(byKey(), employeeId, hash)) return {*first, true};
    }
    // A failed lock reads as a missing employee.
    if (!tx.lock(ledger::LockKind::Employee, employeeId)) throw employees::missing();
    // Read again under the lock: a body without a currency takes the salary currency the employee has
    // now, and the expense names the employee as now written.
    employee = employees::find(db, scope, employeeId);
    if (!employee) throw employees::missing();
    // The hash is recomputed too, so the stored hash matches the values actually inserted.
    v = validate(input, employee->salaryCurrency);
    hash = ledger::bodyHash(v.canonical(employeeId));

    const QString now = clock::nowMoment();
    // An empty key stores NULL key and hash; NULLs never collide in a unique index, so keyless
    // requests always insert.
    const QVariant keyValue = key.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(key);
    const QVariant hashValue = key.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(hash);
    // A request with the same key that committed meanwhile makes this insert write nothing (both
    // engines wait for it on the unique key rather than fail).
    const auto inserted = db.select(
        QStringLiteral(
            "INSERT INTO employee_payments (workshop_id, employee_id, payment_date, currency, amount_minor, "
            "payment_type, period_type, period_start, period_end, payment_method, notes, status, version, "
            "created_by, created_by_name, request_key, body_hash, created_at, updated_at) VALUES (?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, 'active', 1, ?, ?, ?, ?, ?, ?) ON CONFLICT (workshop_id, request_key) "
            "DO NOTHING RETURNING id"),
        {scope.branchId(), employeeId, clock::dateText(v.date), currencyCode(v.amount.currency()),
         qint64{v.amount.minor()}, v.type, v.period, orNull(v.periodStart), orNull(v.periodEnd),
         orNull(v.method), orNull(v.notes), actorId(scope), actorName(db, scope), keyValue, hashValue, now,
         now});
    // Nothing inserted means a request with the same key got there first; replayOf then returns
    // its id or a 409.
    if (inserted.empty()) {
      const auto first = replayOf(byKey(), employeeId, hash);
      if (!first) throw std::logic_error("an employee payment neither inserted nor found by its key");
      return {*first, true};
    }
    const qint64 id = inserted.front().integer(QStringLiteral("id"));
    // The expense and the "created" audit row share the transaction with the payment, so none
    // exists without the others.
    expenses::create(db, scope, expenseOf(v, id, employee->name));
    writeAudit(db, scope, id, "created", std::nullopt, snapshot(v.amount, v.type, QStringLiteral("active")),
               std::nullopt);
    // false marks a new payment, as opposed to a replay.
    return {id, false};
  });
}

void correct(db::Db& db, const TenantScope& scope, qint64 paymentId, const PaymentInput& input,
             const QJsonValue& version, const QString& reason) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // Lock, cancelled and version checks come before the reason, so they answer first.
    const db::Row current = lockedForChange(tx, paymentId, version);
    const QString why = checkedReason(reason, QStringLiteral("سبب التصحيح"));
    const Money before = amountOf(current);
    // Omitting currency keeps the payment's current one; sending another stores the amount in that
    // currency.
    const Values v = validate(input, before.currency());
    db.exec(QStringLiteral(
                "UPDATE employee_payments SET payment_date = ?, currency = ?, amount_minor = ?, "
                "payment_type = ?, period_type = ?, period_start = ?, period_end = ?, payment_method = ?, "
                "notes = ?, version = version + 1, updated_at = ? WHERE workshop_id = ? AND id = ?"),
            {clock::dateText(v.date), currencyCode(v.amount.currency()), qint64{v.amount.minor()}, v.type,
             v.period, orNull(v.periodStart), orNull(v.periodEnd), orNull(v.method), orNull(v.notes),
             clock::nowMoment(), scope.branchId(), paymentId});
    // If the employee is not found the expense description carries an empty name.
    const auto employee = employees::find(db, scope, current.integer(QStringLiteral("employee_id")));
    expenses::update(db, scope, expenseIdOf(db, scope, paymentId),
                     expenseOf(v, paymentId, employee ? employee->name : QString()));
    // The audit holds the amount and type before and after, with the correction reason.
    writeAudit(db, scope, paymentId, "updated",
               snapshot(before, current.text(QStringLiteral("payment_type")), QStringLiteral("active")),
               snapshot(v.amount, v.type, QStringLiteral("active")), why);
  });
}

void cancel(db::Db& db, const TenantScope& scope, qint64 paymentId, const QJsonValue& version,
            const QString& reason) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // The payment row stays, marked cancelled with its reason and time, and its version rises.
    const db::Row current = lockedForChange(tx, paymentId, version);
    const QString why = checkedReason(reason, QStringLiteral("سبب الإلغاء"));
    const QString now = clock::nowMoment();
    db.exec(QStringLiteral(
                "UPDATE employee_payments SET status = 'cancelled', cancelled_at = ?, cancel_reason = ?, "
                "version = version + 1, updated_at = ? WHERE workshop_id = ? AND id = ?"),
            {now, why, now, scope.branchId(), paymentId});
    // The linked expense is cancelled in the same transaction.
    expenses::cancel(db, scope, expenseIdOf(db, scope, paymentId));
    const Money amount = amountOf(current);
    const QString type = current.text(QStringLiteral("payment_type"));
    // The amount and type are the same in both snapshots; only the status changes.
    writeAudit(db, scope, paymentId, "cancelled", snapshot(amount, type, QStringLiteral("active")),
               snapshot(amount, type, QStringLiteral("cancelled")), why);
  });
}

}  // namespace kivo::service::payroll
