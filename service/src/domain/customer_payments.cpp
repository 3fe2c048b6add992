/*
 * Records, corrects, cancels and lists customer payments within a branch. create() runs inside
 * ledger::transact and Tx::once: it locks the customer and the customer's open invoices in the
 * payment's currency, then hands them to recordOn. recordOn splits the amount with plan(), inserts
 * the payment row, and calls apply() to post the allocations, the surplus credit and one cashbox
 * entry. correct() and cancel() read the stored payment first, then work under the customer's
 * lock: they reverse what the payment wrote and refuse with CREDIT_ALREADY_USED when the
 * customer's credit balance would fall below zero. listJson and recordJson write the active rows
 * together with the customer names, net allocations and held credit gathered by extrasOf.
 */
#include "domain/customer_payments.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "db/dialect.h"
#include "domain/ledger/cashbox.h"
#include "domain/ledger/movement_sql.h"
#include "domain/portal_settings.h"

namespace kivo::service::customer_payments {
namespace {

// The category written on every cashbox entry this file posts, both on create and on correction.
const QString kCategory = QStringLiteral("دفعة عميل");
// The method stored whenever the input's method is empty, on create and on correction alike.
const QString kCashMethod = QStringLiteral("نقداً");

ApiError paymentMissing() {
  return ApiError(404, QStringLiteral("الدفعة غير موجودة."));
}

ApiError creditAlreadyUsed() {
  return ApiError(409, QStringLiteral("استُخدم رصيد هذه الدفعة في فاتورة لاحقة؛ لا يمكن حذفها"),
                  QJsonObject{{QStringLiteral("code"), QStringLiteral("CREDIT_ALREADY_USED")}});
}

// A null QVariant that still carries the LongLong type; it is bound wherever an integer id column
// is left empty (created_by, invoice_id).
QVariant nullId() {
  return QVariant(QMetaType(QMetaType::LongLong));
}

// created_by holds the user id only when it is positive; a scope without a user stores a typed
// null.
QVariant createdBy(const TenantScope& scope) {
  return scope.userId() > 0 ? QVariant(scope.userId()) : nullId();
}

// Empty notes are stored as a typed null string, so the JSON writes null rather than "".
QVariant orNull(const QString& text) {
  return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Rebuilds an amount read from a stored row. An unknown currency code is an internal logic_error,
// not an ApiError, because stored rows are expected to carry known codes.
Money storedMoney(std::string_view code, qint64 minor) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return Money(*c, minor);
}

// The credit a payment holds: its surplus and what discounts released from it.
const QString kHeldCredit = QStringLiteral("source_type IN ('customer_payment', 'payment_release')");

// The payment as stored: status, payment date and amount in the payment's own currency.
struct Current {
  QString status;
  QDate date;
  Money amount{Currency::Syp, 0};
};

// Used inside correct() and cancel() after the customer's lock is taken. A payment cancelled
// between stored() and the lock therefore still answers 404 here.
Current readCurrent(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  const auto row = db.selectOne(QStringLiteral("SELECT status, payment_date, currency, amount_minor FROM "
                                               "customer_payments WHERE workshop_id = ? AND id = ?"),
                                {scope.branchId(), paymentId});
  // Both a missing row and a row that is no longer 'active' throw the same 404.
  if (!row || row->text(QStringLiteral("status")) != u"active") throw paymentMissing();
  const auto c = currencyFromCode(row->text(QStringLiteral("currency")));
  if (!c) throw std::logic_error("stored payment without a known currency");
  return {row->text(QStringLiteral("status")), clock::parseDate(row->text(QStringLiteral("payment_date"))),
          Money(*c, row->integer(QStringLiteral("amount_minor")))};
}

// The payment's standing allocations (id, invoice, amount).
struct Allocation {
  qint64 id = 0;
  qint64 invoiceId = 0;
  // Minor units, in the payment's currency.
  qint64 amount = 0;
};

// Only standing rows (ledger::standingRow), ordered by id so reversals run in allocation order.
std::vector<Allocation> standingAllocations(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  std::vector<Allocation> out;
  for (const auto& row :
       db.select(QStringLiteral("SELECT a.id, a.invoice_id, a.amount_minor FROM payment_allocations a WHERE "
                                "a.workshop_id = ? AND a.payment_id = ? AND ") +
                     ledger::standingRow("payment_allocations", "a") + QStringLiteral(" ORDER BY a.id"),
                 {scope.branchId(), paymentId})) {
    out.push_back({row.integer(QStringLiteral("id")), row.integer(QStringLiteral("invoice_id")),
                   row.integer(QStringLiteral("amount_minor"))});
  }
  return out;
}

// The payment's standing credit entries (ids) and their sum.
std::pair<std::vector<qint64>, qint64> heldCredit(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  // The ids are reversed one by one later; the total is the credit the payment holds, which is
  // compared with the customer's balance.
  std::vector<qint64> ids;
  qint64 total = 0;
  for (const auto& row : db.select(
           QStringLiteral("SELECT e.id, e.amount_minor FROM customer_credit_entries e WHERE e.workshop_id = "
                          "? AND e.source_id = ? AND e.") +
               kHeldCredit + QStringLiteral(" AND ") + ledger::standingRow("customer_credit_entries", "e") +
               QStringLiteral(" ORDER BY e.id"),
           {scope.branchId(), paymentId})) {
    ids.push_back(row.integer(QStringLiteral("id")));
    total += row.integer(QStringLiteral("amount_minor"));
  }
  return {ids, total};
}

// The result of splitting an amount over invoices. parts are in target order; surplus is what no
// invoice took.
struct Plan {
  std::vector<std::pair<qint64, Money>> parts;  // invoice, amount
  Money surplus{Currency::Syp, 0};
  Money owed{Currency::Syp, 0};  // what the invoices owed before the payment
};

// `amount` over `targets` in their order, each at most what it owes (plus what `freed` gives back to it).
Plan plan(const Money& amount, const std::vector<invoices::Figures>& targets,
          const std::unordered_map<qint64, qint64>& freed = {}) {
  // surplus starts as the whole amount and shrinks with each part; owed starts at zero in the
  // amount's currency.
  Plan p{{}, amount, Money::zero(amount.currency())};
  for (const auto& t : targets) {
    // A target in another currency aborts the whole plan with CurrencyMismatch.
    if (t.currency() != amount.currency()) throw CurrencyMismatch();
    const auto back = freed.find(t.id);
    // In a correction, the amount this payment already allocated to the invoice is added back,
    // because that allocation is reversed before the new parts are written. Example: remaining 300
    // plus 200 freed gives owes 500.
    const Money owes = t.remaining + Money(amount.currency(), back != freed.end() ? back->second : 0);
    // owed keeps accumulating after the surplus is spent, so it is the total owed by every target;
    // credit::confirm receives it.
    p.owed = p.owed + owes;
    // Invoices owing nothing are skipped; once the surplus reaches zero, no further parts are
    // made.
    if (!p.surplus.isPositive() || !owes.isPositive()) continue;
    // Each part is min(owes, surplus). Example: amount 1000 over invoices owing 300 and 500 gives
    // parts 300 and 500, surplus 200, owed 800.
    const Money part = owes.lessThan(p.surplus) ? owes : p.surplus;
    p.parts.emplace_back(t.id, part);
    p.surplus = p.surplus - part;
  }
  return p;
}

// Allocations, surplus credit and the cashbox entry of a payment whose row exists.
void apply(ledger::Tx& tx, qint64 customerId, qint64 paymentId, const Plan& p, const QDate& date,
           const Money& amount) {
  // Each part is allocated with source {paymentId, 0}, in plan order.
  for (const auto& [invoice, part] : p.parts) invoices::allocate(tx, invoice, {paymentId, 0}, part);
  // Credit is posted only for a positive surplus; an exact or partial payment creates no credit
  // entry.
  if (p.surplus.isPositive()) {
    ledger::credit::post(tx,
                         {customerId, p.surplus, ledger::credit::Source::CustomerPayment, paymentId, {}, {}});
  }
  // The cashbox entry is for the full amount, covering both the allocated parts and the surplus,
  // and is dated on the payment date.
  ledger::cashbox::post(tx, {ledger::cashbox::Direction::In, kCategory, amount,
                             ledger::cashbox::Source::CustomerPayment, paymentId, date});
}

// Distinct invoice ids in ascending order, since std::set sorts them; cancel() locks invoices in
// this order.
std::vector<qint64> invoicesOf(const std::vector<Allocation>& allocations) {
  std::set<qint64> ids;
  for (const auto& a : allocations) ids.insert(a.invoiceId);
  return {ids.begin(), ids.end()};
}

}  // namespace

// A new payment always takes the workshop's current currency.
Currency newPaymentCurrency(db::Db& db, const TenantScope& scope) {
  return portal_settings::workshopCurrency(db, scope);
}

// Read outside any transaction, only to learn the customer (which lock to take) and the currency;
// cancelled rows answer 404.
Stored stored(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  const auto row = db.selectOne(QStringLiteral("SELECT customer_id, currency FROM customer_payments WHERE "
                                               "workshop_id = ? AND id = ? AND status = 'active'"),
                                {scope.branchId(), paymentId});
  if (!row) throw paymentMissing();
  const auto c = currencyFromCode(row->text(QStringLiteral("currency")));
  if (!c) throw std::logic_error("stored payment without a known currency");
  return {row->integer(QStringLiteral("customer_id")), *c};
}

// The customer must belong to the scope's branch; otherwise 422 on customer_id.
void requireCustomer(db::Db& db, const TenantScope& scope, qint64 customerId) {
  if (!db.selectOne(QStringLiteral("SELECT id FROM customers WHERE workshop_id = ? AND id = ?"),
                    {scope.branchId(), customerId})) {
    throw ApiError::invalidField(QStringLiteral("customer_id"), QStringLiteral("العميل المختار غير موجود."));
  }
}

qint64 recordOn(ledger::Tx& tx, const PaymentInput& input, const std::vector<invoices::Figures>& targets,
                qint64 firstInvoice) {
  // Preconditions here are logic_errors, not 422s, because callers must validate the amount and
  // take the customer's lock before calling.
  if (!input.amount.isPositive()) throw std::logic_error("customer payment of a zero or negative amount");
  if (!tx.isLocked(ledger::LockKind::Customer, input.customerId)) {
    throw std::logic_error("customer payment without the customer's lock");
  }
  const Plan p = plan(input.amount, targets);
  if (p.surplus.isPositive()) {
    // Confirmation is asked only when a surplus would become credit. Without it, credit::confirm
    // throws before anything is inserted.
    ledger::credit::confirm(tx, input.customerId, p.surplus, input.confirmation, p.owed);
  }
  // An invalid date falls back to today in the workshop's calendar.
  const QDate date = input.paymentDate.isValid() ? input.paymentDate : clock::workshopToday();
  const QString now = clock::nowMoment();
  // invoice_id is filled only when firstInvoice > 0, as in invoice issuing; create() passes 0,
  // which stores null.
  const qint64 id = tx.db().insert(
      QStringLiteral(
          "INSERT INTO customer_payments (workshop_id, customer_id, payment_date, currency, amount_minor, "
          "payment_method, notes, invoice_id, status, version, created_by, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', 1, ?, ?, ?)"),
      {tx.scope().branchId(), input.customerId, clock::dateText(date), currencyCode(input.amount.currency()),
       qint64{input.amount.minor()}, input.method.isEmpty() ? kCashMethod : input.method, orNull(input.notes),
       firstInvoice > 0 ? QVariant(firstInvoice) : nullId(), createdBy(tx.scope()), now, now});
  // apply() runs after the insert because every ledger row it posts names the new payment id.
  apply(tx, input.customerId, id, p, date, input.amount);
  return id;
}

qint64 create(db::Db& db, const TenantScope& scope, const PaymentInput& input, const RequestKey& request) {
  // The amount is checked before any transaction opens, so a zero or negative amount writes
  // nothing.
  if (!input.amount.isPositive()) {
    throw ApiError::invalidField(QStringLiteral("amount"),
                                 QStringLiteral("«المبلغ» يجب أن يكون أكبر من صفر."));
  }
  return ledger::transact(
             db, scope,
             [&](ledger::Tx& tx) {
               // A repeat of the same request key runs nothing again and yields the id from the
               // first run.
               return tx.once(QStringLiteral("customer_payment"), request.key, request.body, [&]() -> qint64 {
                 // A failed lock is reported as an unknown customer (422 on customer_id).
                 if (!tx.lock(ledger::LockKind::Customer, input.customerId)) {
                   throw ApiError::invalidField(QStringLiteral("customer_id"),
                                                QStringLiteral("العميل المختار غير موجود."));
                 }
                 // The customer's open invoices in the payment's currency, locked and in the order
                 // they are paid.
                 const auto targets = invoices::lockOpen(tx, input.customerId, input.amount.currency());
                 return recordOn(tx, input, targets, 0);
               });
             })
      .resultId;
}

void correct(db::Db& db, const TenantScope& scope, qint64 paymentId, const PaymentInput& input) {
  // Read before the transaction to get the customer to lock and the payment's currency; the
  // customer cannot be changed, only the other fields.
  const Stored s = stored(db, scope, paymentId);
  if (input.customerId != s.customerId) {
    throw ApiError::invalidField(
        QStringLiteral("customer_id"),
        QStringLiteral("لا يمكن نقل الدفعة إلى عميل آخر؛ احذفها وسجّلها للعميل الصحيح."));
  }
  if (!input.amount.isPositive()) {
    throw ApiError::invalidField(QStringLiteral("amount"),
                                 QStringLiteral("«المبلغ» يجب أن يكون أكبر من صفر."));
  }
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    // Lock first, then re-read with readCurrent, so the comparison below uses the row as it stands
    // under the lock.
    tx.lock(ledger::LockKind::Customer, s.customerId);
    const Current old = readCurrent(db, scope, paymentId);
    // An invalid date keeps the stored date, while an empty method becomes the cash method instead
    // of keeping the old one.
    const QDate date = input.paymentDate.isValid() ? input.paymentDate : old.date;
    const QString method = input.method.isEmpty() ? kCashMethod : input.method;
    // Allocations and credit are rebuilt only when the amount changes. A change of date alone
    // touches only the cashbox entry, and notes or method only the row.
    if (input.amount != old.amount) {
      const auto allocations = standingAllocations(db, scope, paymentId);
      const auto [creditIds, creditHeld] = heldCredit(db, scope, paymentId);
      // lockOpen is also handed the invoices this payment currently allocates to, and the plan
      // runs over the invoices it returns.
      const auto targets = invoices::lockOpen(tx, s.customerId, s.currency, invoicesOf(allocations));
      std::unordered_map<qint64, qint64> freed;
      // freed sums this payment's standing allocations per invoice, so plan() can count them as
      // owed again.
      for (const auto& a : allocations) freed[a.invoiceId] += a.amount;
      const Plan p = plan(input.amount, targets, freed);
      const Money held(s.currency, creditHeld);
      // increase is the credit the correction adds. Example: held 200 and new surplus 50 give
      // increase −150; with a balance of 100, 100 − 150 < 0 and the correction is refused with
      // 409.
      const Money increase = p.surplus - held;
      const Money balance = ledger::credit::balance(tx, s.customerId, s.currency).amount;
      if ((balance + increase).isNegative()) throw creditAlreadyUsed();
      // Confirmation is needed only for new credit; a smaller surplus needs none.
      if (increase.isPositive())
        ledger::credit::confirm(tx, s.customerId, increase, input.confirmation, p.owed);

      // Old allocations are reversed before the new ones so each invoice's remaining includes the
      // freed amounts when the new parts are allocated.
      for (const auto& a : allocations) invoices::reverseAllocation(tx, a.id);
      // The new surplus before the old credit goes, so the balance never dips below zero on the way.
      for (const auto& [invoice, part] : p.parts) invoices::allocate(tx, invoice, {paymentId, 0}, part);
      if (p.surplus.isPositive()) {
        ledger::credit::post(
            tx, {s.customerId, p.surplus, ledger::credit::Source::CustomerPayment, paymentId, {}, {}});
      }
      for (const qint64 entry : creditIds) ledger::credit::reverse(tx, entry);
    }
    // The cashbox entry is reversed and posted again when either its amount or its date changes.
    if (input.amount != old.amount || date != old.date) {
      ledger::cashbox::reverseSource(tx, ledger::cashbox::Source::CustomerPayment, paymentId);
      ledger::cashbox::post(tx, {ledger::cashbox::Direction::In, kCategory, input.amount,
                                 ledger::cashbox::Source::CustomerPayment, paymentId, date});
    }
    // version rises on every correction, even one that changes only notes or method.
    db.exec(
        QStringLiteral("UPDATE customer_payments SET payment_date = ?, amount_minor = ?, payment_method = ?, "
                       "notes = ?, version = version + 1, updated_at = ? WHERE workshop_id = ? AND id = ?"),
        {clock::dateText(date), qint64{input.amount.minor()}, method, orNull(input.notes), clock::nowMoment(),
         scope.branchId(), paymentId});
  });
}

void cancel(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  // Read outside the transaction to pick the customer lock; readCurrent below re-checks under the
  // lock.
  const Stored s = stored(db, scope, paymentId);
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    tx.lock(ledger::LockKind::Customer, s.customerId);
    readCurrent(db, scope, paymentId);
    const auto allocations = standingAllocations(db, scope, paymentId);
    const auto [creditIds, creditHeld] = heldCredit(db, scope, paymentId);
    const Money balance = ledger::credit::balance(tx, s.customerId, s.currency).amount;
    // The payment's held credit must still be fully in the customer's balance. Example: held 200
    // against a balance of 150 means 50 was already spent, so the cancel is refused with 409.
    if (balance.lessThan(Money(s.currency, creditHeld))) throw creditAlreadyUsed();
    // Invoices are locked in ascending id order before their allocations are reversed.
    for (const qint64 invoice : invoicesOf(allocations)) tx.lock(ledger::LockKind::Invoice, invoice);
    for (const auto& a : allocations) invoices::reverseAllocation(tx, a.id);
    for (const qint64 entry : creditIds) ledger::credit::reverse(tx, entry);
    ledger::cashbox::reverseSource(tx, ledger::cashbox::Source::CustomerPayment, paymentId);
    const QString now = clock::nowMoment();
    // The row is kept with status 'cancelled'; stored(), readCurrent and kSelect then treat it as
    // missing.
    db.exec(QStringLiteral(
                "UPDATE customer_payments SET status = 'cancelled', cancelled_at = ?, version = version + "
                "1, updated_at = ? WHERE workshop_id = ? AND id = ?"),
            {now, now, scope.branchId(), paymentId});
  });
}

namespace {

// Lookups for writing payments: customer names by id, net (invoice, amount) pairs per payment in
// first-allocation order, and held credit per payment.
struct Extras {
  std::unordered_map<qint64, std::string> customers;
  std::unordered_map<qint64, std::vector<std::pair<qint64, qint64>>>
      allocations;                            // payment -> (invoice, net)
  std::unordered_map<qint64, qint64> credit;  // payment -> held credit
};

// Runs three queries (names, allocations, credit), each narrowed to one payment, one customer's
// payments, or the whole branch.
Extras extrasOf(db::Db& db, const TenantScope& scope, std::optional<qint64> customerId,
                std::optional<qint64> paymentId) {
  Extras x;
  QString customers = QStringLiteral("SELECT id, full_name FROM customers WHERE workshop_id = ?");
  QVariantList customerParams{scope.branchId()};
  // Narrowed to the customer when one is given, so recordJson reads a single name.
  if (customerId) {
    customers += QStringLiteral(" AND id = ?");
    customerParams << *customerId;
  }
  db.scan(customers, customerParams,
          [&](const db::Cells& row) { x.customers.emplace(row.integer(0), std::string(row.text(1))); });
  // Which payments: one, a customer's, or the branch's.
  QString which;
  QVariantList params{scope.branchId()};
  // A given payment id takes precedence over the customer filter.
  if (paymentId) {
    which = QStringLiteral(" AND payment_id = ?");
    params << *paymentId;
  } else if (customerId) {
    which = QStringLiteral(
        " AND payment_id IN (SELECT id FROM customer_payments WHERE workshop_id = ? AND customer_id = ?)");
    // The subquery needs its own branch id and customer id parameters, after the outer branch id.
    params << scope.branchId() << *customerId;
  }
  // Sums every allocation row per (payment, invoice); MIN(id) orders the invoices by when this
  // payment first allocated to them.
  db.scan(QStringLiteral("SELECT payment_id, invoice_id, %1, MIN(id) AS first FROM payment_allocations WHERE "
                         "workshop_id = ? AND payment_id IS NOT NULL%2 GROUP BY payment_id, invoice_id "
                         "ORDER BY payment_id, first")
              .arg(db::dialect::sumMoney(QStringLiteral("amount_minor")), which),
          params, [&](const db::Cells& row) {
            const qint64 net = row.integer(2);
            // Pairs whose sum is zero, such as a fully reversed allocation, are left out of
            // invoice_allocations.
            if (net != 0) x.allocations[row.integer(0)].emplace_back(row.integer(1), net);
          });
  // Held credit per payment, summed over the surplus and release source types in kHeldCredit.
  QString credit =
      QStringLiteral("SELECT source_id, %1 FROM customer_credit_entries WHERE workshop_id = ? AND ")
          .arg(db::dialect::sumMoney(QStringLiteral("amount_minor"))) +
      kHeldCredit;
  QVariantList creditParams{scope.branchId()};
  if (paymentId) {
    credit += QStringLiteral(" AND source_id = ?");
    creditParams << *paymentId;
  } else if (customerId) {
    // For a customer's list, credit is filtered by the entry's customer_id rather than through the
    // payment table.
    credit += QStringLiteral(" AND customer_id = ?");
    creditParams << *customerId;
  }
  db.scan(credit + QStringLiteral(" GROUP BY source_id"), creditParams,
          [&](const db::Cells& row) { x.credit[row.integer(0)] = row.integer(1); });
  return x;
}

// Columns: id, customer_id, payment_date, currency, amount, method, notes, created_at.
const QString kSelect = QStringLiteral(
    "SELECT id, customer_id, payment_date, currency, amount_minor, payment_method, notes, created_at FROM "
    "customer_payments WHERE workshop_id = ? AND status = 'active'");

// Keys are written in alphabetical order. A payment with no held credit writes credit_amount 0,
// and one with no allocations writes an empty array.
void writePayment(json::Writer& w, const db::Cells& row, const Extras& x) {
  const qint64 id = row.integer(0);
  const std::string_view currency = row.text(3);
  const auto customer = x.customers.find(row.integer(1));
  const auto credit = x.credit.find(id);
  const auto allocations = x.allocations.find(id);
  w.beginObject();
  w.key("amount").money(storedMoney(currency, row.integer(4)));
  w.key("created_at").utf8Text(row.text(7));
  w.key("credit_amount").money(storedMoney(currency, credit != x.credit.end() ? credit->second : 0));
  w.key("currency").utf8Text(currency);
  w.key("customer_id").integer(row.integer(1));
  w.key("customer_name")
      .utf8Text(customer != x.customers.end() ? std::string_view(customer->second) : std::string_view());
  w.key("id").integer(id);
  w.key("invoice_allocations").beginArray();
  if (allocations != x.allocations.end()) {
    for (const auto& [invoice, net] : allocations->second) {
      w.beginObject();
      w.key("amount").money(storedMoney(currency, net));
      w.key("invoice_id").integer(invoice);
      w.endObject();
    }
  }
  w.endArray();
  w.key("notes");
  if (row.isNull(6)) {
    w.null();
  } else {
    w.utf8Text(row.text(6));
  }
  w.key("payment_date").utf8Text(row.text(2));
  w.key("payment_method");
  if (row.isNull(5)) {
    w.null();
  } else {
    w.utf8Text(row.text(5));
  }
  w.endObject();
}

}  // namespace

// Extras are gathered for the same filter before the rows are scanned; rows are ordered newest
// payment date first, then newest id.
std::string listJson(db::Db& db, const TenantScope& scope, std::optional<qint64> customerId) {
  const Extras x = extrasOf(db, scope, customerId, std::nullopt);
  QString sql = kSelect;
  QVariantList params{scope.branchId()};
  if (customerId) {
    sql += QStringLiteral(" AND customer_id = ?");
    params << *customerId;
  }
  std::string out(json::kHeadRoom);
  json::Writer w(out);
  w.beginArray();
  db.scan(sql + QStringLiteral(" ORDER BY payment_date DESC, id DESC"), params,
          [&](const db::Cells& row) { writePayment(w, row, x); });
  w.endArray();
  return out;
}

std::string recordJson(db::Db& db, const TenantScope& scope, qint64 paymentId) {
  // stored() supplies the customer so extrasOf reads only that customer's name, and throws 404 for
  // a cancelled payment.
  const Stored s = stored(db, scope, paymentId);
  const Extras x = extrasOf(db, scope, s.customerId, paymentId);
  std::string out;
  json::Writer w(out);
  db.scan(kSelect + QStringLiteral(" AND id = ?"), {scope.branchId(), paymentId},
          [&](const db::Cells& row) { writePayment(w, row, x); });
  // No row was written, for example when the payment was cancelled between the two reads, so the
  // answer is 404.
  if (out.empty()) throw paymentMissing();
  return out;
}

}  // namespace kivo::service::customer_payments
