/*
 * Serves the branch's expenses: JSON reads, plus create, update and cancel, where each write is
 * paired with cashbox entries inside one ledger transaction. validate turns a sent ExpenseInput
 * into checked Values. create and update both go through it before anything is written. Reads use
 * kSelect, whose left joins bring in the linked employee payment and its employee. update and
 * cancel first lock the expense row, refuse a cancelled expense, and reverse its cashbox entry.
 * update then posts a new entry with the new values.
 */
#include "domain/expenses.h"

#include <QSqlQuery>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "core/messages.h"
#include "core/text.h"
#include "db/dialect.h"
#include "domain/ledger/cashbox.h"
#include "domain/ledger/tx.h"
#include "domain/portal_settings.h"
#include "domain/rules.h"

namespace kivo::service::expenses {
namespace {

constexpr int kPaymentMethodMax = 60;
constexpr int kDescriptionMax = 2000;

// Every query here filters on workshop_id, so an expense id of another branch reaches this same
// 404.
ApiError expenseMissing() {
  return ApiError(404, QStringLiteral("المصروف غير موجود."));
}

// An absent optional becomes a null QVariant, so the column is written as NULL rather than as
// empty text.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}

void writeNullableText(json::Writer& w, const QVariant& v) {
  if (v.isNull()) {
    w.null();
  } else {
    w.text(v.toString());
  }
}

// Columns: id, expense_date, category, currency, amount_minor, payment_method, description,
// employee_payment_id, status, created_at, and the employee payment's employee name and status.
const QString kSelect = QStringLiteral(
    "SELECT e.id, e.expense_date, e.category, e.currency, e.amount_minor, e.payment_method, e.description, "
    "e.employee_payment_id, e.status, e.created_at, m.name, p.status FROM expenses e "
    "LEFT JOIN employee_payments p ON p.workshop_id = e.workshop_id AND p.id = e.employee_payment_id "
    "LEFT JOIN employees m ON m.workshop_id = p.workshop_id AND m.id = p.employee_id ");

// Reads kSelect's columns by position (0 id … 9 created_at, 10 employee name, 11 payment status).
// A stored currency code that is not known throws logic_error rather than a client error.
void writeExpense(json::Writer& w, const QSqlQuery& q) {
  const auto currency = currencyFromCode(q.value(3).toString());
  if (!currency) throw std::logic_error("an expense without a known currency");
  w.beginObject();
  w.key("amount").text(Money(*currency, q.value(4).toLongLong()).toText());
  w.key("category").text(q.value(2).toString());
  w.key("created_at").text(q.value(9).toString());
  w.key("currency").text(currencyCode(*currency));
  w.key("description");
  writeNullableText(w, q.value(6));
  // The employee payment that created it, its employee and its status.
  w.key("employee_name");
  // Null whenever the expense has no employee payment, since both joins are left joins.
  writeNullableText(w, q.value(10));
  w.key("employee_payment_id");
  if (q.value(7).isNull()) {
    w.null();
  } else {
    w.integer(q.value(7).toLongLong());
  }
  w.key("employee_payment_status");
  writeNullableText(w, q.value(11));
  w.key("expense_date").text(q.value(1).toString());
  w.key("id").integer(q.value(0).toLongLong());
  w.key("payment_method");
  writeNullableText(w, q.value(5));
  w.key("status").text(q.value(8).toString());
  w.endObject();
}

// The checked form of an ExpenseInput, which is what create and update write.
struct Values {
  QDate date;
  QString category;
  Money amount{Currency::Syp, 0};
  std::optional<QString> paymentMethod;
  std::optional<QString> description;
};

// Checks run in this order: date, category, amount present, amount positive, currency, payment
// method, description. The first failure is the 422 the client sees.
Values validate(const ExpenseInput& in, Currency workshopCurrency) {
  Values v;
  const QString dateLabel = QStringLiteral("تاريخ المصروف");
  if (in.expenseDate.trimmed().isEmpty()) {
    v.date = clock::workshopToday();
  } else {
    v.date = clock::parseDate(in.expenseDate);
    if (!v.date.isValid())
      throw ApiError::invalidField(
          QStringLiteral("expense_date"),
          QStringLiteral("«%1» يجب أن يكون تاريخاً بالشكل YYYY-MM-DD.").arg(dateLabel));
  }
  // An absent category is passed as an empty string, so rules::name judges it exactly like a blank
  // one.
  v.category =
      rules::name(QStringLiteral("category"), QStringLiteral("التصنيف"), in.category.value_or(QString()));
  const QString amountLabel = QStringLiteral("المبلغ");
  if (!in.amount) throw ApiError::invalidField(QStringLiteral("amount"), messages::required(amountLabel));
  if (!in.amount->isPositive())
    throw ApiError::invalidField(QStringLiteral("amount"), messages::invalid(amountLabel));
  // An employee payment's expense is in the payment's currency, which may differ from the workshop's.
  if (!in.employeePaymentId && in.amount->currency() != workshopCurrency) throw CurrencyMismatch();
  v.amount = *in.amount;
  v.paymentMethod = rules::optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"),
                                        in.paymentMethod, kPaymentMethodMax);
  v.description = rules::optionalText(QStringLiteral("description"), QStringLiteral("الوصف"), in.description,
                                      kDescriptionMax, rules::Lines::Several);
  return v;
}

}  // namespace

// Lists every expense of the branch, cancelled ones included. Rows are ordered by date, newest
// first, then by id descending.
std::string listJson(db::Db& db, const TenantScope& scope) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  // kSelect ends with a space, so the WHERE clause can be appended directly.
  db.forEach(kSelect + QStringLiteral("WHERE e.workshop_id = ? ORDER BY e.expense_date DESC, e.id DESC"),
             {scope.branchId()}, [&](const QSqlQuery& q) { writeExpense(w, q); });
  w.endArray();
  return out;
}

std::string recordJson(db::Db& db, const TenantScope& scope, qint64 expenseId) {
  std::string out;
  json::Writer w(out);
  db.forEach(kSelect + QStringLiteral("WHERE e.workshop_id = ? AND e.id = ?"), {scope.branchId(), expenseId},
             [&](const QSqlQuery& q) { writeExpense(w, q); });
  // The writer only produces output when a row matched, so empty output means no expense of this
  // branch has that id.
  if (out.empty()) throw expenseMissing();
  return out;
}

// Validation runs inside the transaction, so a refusal throws before the insert and nothing is
// written. The cashbox entry is posted after the insert because its source is the new expense's
// id.
qint64 create(db::Db& db, const TenantScope& scope, const ExpenseInput& input) {
  return ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const Values v = validate(input, portal_settings::workshopCurrency(db, scope));
    // A null of integer type, so the driver binds NULL for employee_payment_id (and for created_by
    // when there is no positive user id).
    const QVariant employeePayment = input.employeePaymentId ? QVariant(*input.employeePaymentId)
                                                             : QVariant(QMetaType(QMetaType::LongLong));
    const QVariant createdBy =
        scope.userId() > 0 ? QVariant(scope.userId()) : QVariant(QMetaType(QMetaType::LongLong));
    const qint64 id = db.insert(
        QStringLiteral("INSERT INTO expenses (workshop_id, expense_date, category, currency, amount_minor, "
                       "payment_method, description, employee_payment_id, status, created_by, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', ?, ?)"),
        {scope.branchId(), clock::dateText(v.date), v.category, currencyCode(v.amount.currency()),
         qint64{v.amount.minor()}, orNull(v.paymentMethod), orNull(v.description), employeePayment, createdBy,
         clock::nowMoment()});
    ledger::cashbox::post(tx, {ledger::cashbox::Direction::Out, v.category, v.amount,
                               ledger::cashbox::Source::Expense, id, v.date});
    return id;
  });
}

void update(db::Db& db, const TenantScope& scope, qint64 expenseId, const ExpenseInput& input) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // forUpdate locks the expense row. Without it, two concurrent updates or cancels could both
    // read it as active.
    const auto row = db.selectOne(
        QStringLiteral("SELECT status, employee_payment_id FROM expenses WHERE workshop_id = ? AND "
                       "id = ?") +
            db::dialect::forUpdate(db.engine()),
        {scope.branchId(), expenseId});
    if (!row) throw expenseMissing();
    if (row->text(QStringLiteral("status")) == u"cancelled")
      throw ApiError(409, QStringLiteral("هذا المصروف ملغى من قبل."));
    // The stored employee_payment_id overrides whatever the caller sent. This makes validate's
    // currency rule follow the stored link: a linked expense may stay in the payment's currency,
    // and an unlinked one must use the workshop's.
    ExpenseInput in = input;
    if (!row->isNull(QStringLiteral("employee_payment_id")))
      in.employeePaymentId = row->integer(QStringLiteral("employee_payment_id"));
    const Values v = validate(in, portal_settings::workshopCurrency(db, scope));
    // employee_payment_id and status are left out of the UPDATE, so a correction never changes the
    // link or the status.
    db.exec(
        QStringLiteral("UPDATE expenses SET expense_date = ?, category = ?, currency = ?, amount_minor = ?, "
                       "payment_method = ?, description = ? WHERE workshop_id = ? AND id = ?"),
        {clock::dateText(v.date), v.category, currencyCode(v.amount.currency()), qint64{v.amount.minor()},
         orNull(v.paymentMethod), orNull(v.description), scope.branchId(), expenseId});
    // Reversing before posting means the reversal can only reach entries that stood before this
    // update, leaving the new amount as the expense's one standing entry.
    ledger::cashbox::reverseSource(tx, ledger::cashbox::Source::Expense, expenseId);
    ledger::cashbox::post(tx, {ledger::cashbox::Direction::Out, v.category, v.amount,
                               ledger::cashbox::Source::Expense, expenseId, v.date});
  });
}

// Locks the row, refuses an expense already cancelled with a 409, stamps cancelled_at, and
// reverses the cashbox entry. No new entry is posted, so the cancelled expense has none standing.
void cancel(db::Db& db, const TenantScope& scope, qint64 expenseId) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const auto row =
        db.selectOne(QStringLiteral("SELECT status FROM expenses WHERE workshop_id = ? AND id = ?") +
                         db::dialect::forUpdate(db.engine()),
                     {scope.branchId(), expenseId});
    if (!row) throw expenseMissing();
    if (row->text(QStringLiteral("status")) == u"cancelled")
      throw ApiError(409, QStringLiteral("هذا المصروف ملغى من قبل."));
    db.exec(
        QStringLiteral("UPDATE expenses SET status = 'cancelled', cancelled_at = ? WHERE workshop_id = ? AND "
                       "id = ?"),
        {clock::nowMoment(), scope.branchId(), expenseId});
    ledger::cashbox::reverseSource(tx, ledger::cashbox::Source::Expense, expenseId);
  });
}

}  // namespace kivo::service::expenses
