/*
 * Records supplier purchases for one branch and writes them out as JSON. create stores a purchase
 * with its lines and stock moves, plus an optional cash payment; addPayment adds a later payment,
 * and cancel reverses stock and cashbox entries. Writes run inside ledger::transact, and create
 * and addPayment run through tx.once under the client's request key. Locks are taken supplier
 * first, then purchase, then products. A purchase keeps total, paid and returned as minor units
 * with a currency, plus a version that each change increments and each UPDATE checks. Reads are
 * written with json::Writer straight into std::string.
 */
#include "domain/purchases.h"

#include <QSqlQuery>
#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "core/messages.h"
#include "db/dialect.h"
#include "domain/ledger/cashbox.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/portal_settings.h"
#include "domain/suppliers.h"

namespace kivo::service::purchases {
namespace {

// Used as the cashbox category for payments without a supplier and as the supplier_name shown for
// such purchases.
const QString kSpecialName = QStringLiteral("شراء خاص");
const QString kSupplierPaymentCategory = QStringLiteral("دفعة مورد");
const QString kCashMethod = QStringLiteral("نقداً");

ApiError purchaseMissing() {
  return ApiError(404, QStringLiteral("عملية الشراء غير موجودة."));
}

// A null that keeps the LongLong type, so a bound supplier_id or created_by is an integer-typed
// NULL.
QVariant nullId() {
  return QVariant(QMetaType(QMetaType::LongLong));
}

// A user id of 0 or below is stored as NULL created_by (and cancelled_by).
QVariant createdBy(const TenantScope& scope) {
  return scope.userId() > 0 ? QVariant(scope.userId()) : nullId();
}

// A currency code in stored data that currencyFromCode does not recognise throws std::logic_error,
// not an ApiError.
Money moneyOf(const QString& currency, qint64 minor) {
  const auto c = currencyFromCode(currency);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return Money(*c, minor);
}

// Whether the client's total (a float product it computed) lies within one minor unit of `exact`:
// the sent value is cut after the currency's decimals, and the digits cut off say whether it lies
// between two minor units. Read without binary floating point beyond the JSON number itself.
bool closeToTotal(const QJsonValue& sent, const Money& exact) {
  // A number is printed with 'f' (no exponent) and the shortest digits that read back to the same
  // double. A string is used as sent, trimmed. Any other JSON type fails.
  QString t;
  if (sent.isDouble()) {
    t = QString::number(sent.toDouble(), 'f', QLocale::FloatingPointShortest);
  } else if (sent.isString()) {
    t = sent.toString().trimmed();
  } else {
    return false;
  }
  qsizetype mark = -1;
  for (qsizetype i = 0; i < t.size(); ++i) {
    // The first '.', ',' or Arabic decimal separator (U+066B) splits whole from fraction; any
    // later mark stays in the fraction and fails the digit check.
    if (t[i] == u'.' || t[i] == u',' || t[i] == u'\u066B') {
      mark = i;
      break;
    }
  }
  // Worked example with two decimals and exact 1000 minor units. "9.999999" is cut to 9.99, or
  // 999, and the cut digits are not all zero, so 999 + 1 matches. "10.005" is cut to 1000, which
  // matches. "10.02" gives 1002 and fails.
  const int decimals = currencyDecimals(exact.currency());
  QString whole = mark < 0 ? t : t.left(mark);
  const QString fraction = mark < 0 ? QString() : t.mid(mark + 1);
  if (whole.isEmpty()) whole = QStringLiteral("0");
  const QString kept = fraction.left(decimals);
  const QString cut = fraction.mid(decimals);
  bool cutNonZero = false;
  for (const QChar ch : cut) {
    // Any non-digit among the cut characters, such as an exponent or a second mark, makes the
    // value not close.
    if (!ch.isDigit()) return false;
    if (ch.digitValue() != 0) cutNonZero = true;
  }
  // The kept text is parsed with the exact total's currency. A parse failure or a negative value
  // is not close.
  const auto truncated = Money::parseText(kept.isEmpty() ? whole : whole + u'.' + kept, exact.currency());
  if (!truncated || truncated->isNegative()) return false;
  const qint64 s = truncated->minor();
  // Accepts only an exact match, or a value one minor unit below with a non-zero cut. A value
  // above the exact total passes only if its cut form equals it.
  return s == exact.minor() || (cutNonZero && s + 1 == exact.minor());
}

// The payment row and its cashbox entry (out), dated on the payment date.
qint64 writePayment(ledger::Tx& tx, qint64 purchaseId, const QVariant& supplierId, const QDate& date,
                    const Money& amount, const QString& method, const QString& notes) {
  // The payment row is inserted as 'active' with NULL notes when they are empty, then its cashbox
  // entry goes out. The payment id becomes the cashbox entry's source id, which cancel uses to
  // reverse that entry.
  const qint64 id = tx.db().insert(
      QStringLiteral("INSERT INTO supplier_payments (workshop_id, purchase_id, supplier_id, payment_date, "
                     "currency, amount_minor, payment_method, notes, status, created_by, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', ?, ?)"),
      {tx.scope().branchId(), purchaseId, supplierId, clock::dateText(date), currencyCode(amount.currency()),
       qint64{amount.minor()}, method, notes.isEmpty() ? QVariant() : QVariant(notes), createdBy(tx.scope()),
       clock::nowMoment()});
  ledger::cashbox::post(
      tx, {ledger::cashbox::Direction::Out, supplierId.isNull() ? kSpecialName : kSupplierPaymentCategory,
           amount, ledger::cashbox::Source::SupplierPayment, id, date});
  return id;
}

// A purchase's money state as read from its row; version is the value that later UPDATEs must
// still find.
struct Figures {
  QVariant supplierId;  // null for a special purchase
  QString status;
  Money total{Currency::Syp, 0};
  Money paid{Currency::Syp, 0};
  Money returned{Currency::Syp, 0};
  qint64 version = 0;
  // For example, a total of 100.00 with 40.00 paid and 10.00 returned leaves 50.00 remaining.
  Money remaining() const { return total - paid - returned; }
};

// Has no status filter, so cancelled purchases are found too; callers decide what a non-active
// status means. Every amount uses the row's single currency column.
std::optional<Figures> readFigures(db::Db& db, const TenantScope& scope, qint64 purchaseId) {
  const auto row = db.selectOne(
      QStringLiteral("SELECT supplier_id, status, currency, total_minor, paid_minor, returned_minor, version "
                     "FROM purchases WHERE workshop_id = ? AND id = ?"),
      {scope.branchId(), purchaseId});
  if (!row) return std::nullopt;
  const QString currency = row->text(QStringLiteral("currency"));
  Figures f;
  f.supplierId = row->isNull(QStringLiteral("supplier_id"))
                     ? nullId()
                     : QVariant(row->integer(QStringLiteral("supplier_id")));
  f.status = row->text(QStringLiteral("status"));
  f.total = moneyOf(currency, row->integer(QStringLiteral("total_minor")));
  f.paid = moneyOf(currency, row->integer(QStringLiteral("paid_minor")));
  f.returned = moneyOf(currency, row->integer(QStringLiteral("returned_minor")));
  f.version = row->integer(QStringLiteral("version"));
  return f;
}

// Locks the purchase's supplier (when it has one), then the purchase, and reads its figures under
// those locks; 404 when it is not in the branch.
Figures lockPurchase(ledger::Tx& tx, qint64 purchaseId) {
  // The supplier of a purchase never changes, so it can be read before its lock is taken.
  const auto before = readFigures(tx.db(), tx.scope(), purchaseId);
  if (!before) throw purchaseMissing();
  if (!before->supplierId.isNull()) tx.lock(ledger::LockKind::Supplier, before->supplierId.toLongLong());
  // A refused purchase lock is answered as 404, the same as a missing row.
  if (!tx.lock(ledger::LockKind::Purchase, purchaseId)) throw purchaseMissing();
  auto now = readFigures(tx.db(), tx.scope(), purchaseId);
  if (!now) throw purchaseMissing();
  return *now;
}

// Columns: id, supplier_id, supplier name, purchase_date, currency, total, paid, returned, created_at.
const QString kSelect = QStringLiteral(
    "SELECT p.id, p.supplier_id, s.name, p.purchase_date, p.currency, p.total_minor, p.paid_minor, "
    "p.returned_minor, p.created_at FROM purchases p LEFT JOIN suppliers s ON s.workshop_id = p.workshop_id "
    "AND s.id = p.supplier_id WHERE p.workshop_id = ? AND p.status = 'active' ");
// The same columns for the whole list; the branch's few suppliers are read once instead of joined to
// every row (supplier name: NULL here).
const QString kListSelect = QStringLiteral(
    "SELECT id, supplier_id, NULL, purchase_date, currency, total_minor, paid_minor, returned_minor, "
    "created_at "
    "FROM purchases WHERE workshop_id = ? AND status = 'active' ORDER BY purchase_date DESC, id DESC");

using SupplierNames = std::unordered_map<qint64, std::string>;

// Reads every supplier row of the branch with no status filter, so a list can name suppliers that
// no longer appear active.
SupplierNames supplierNames(db::Db& db, const TenantScope& scope) {
  SupplierNames names;
  db.scan(QStringLiteral("SELECT id, name FROM suppliers WHERE workshop_id = ?"), {scope.branchId()},
          [&](const db::Cells& row) { names.emplace(row.integer(0), row.text(1)); });
  return names;
}

// A stored row's amount: its currency code as the database returns it (UTF-8), and its minor units.
Money storedMoney(std::string_view code, qint64 minor) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return Money(*c, minor);
}

// One purchase; `items` and `payments` (already JSON) only for a single record.
void writePurchase(json::Writer& w, const db::Cells& row, const SupplierNames* names,
                   const std::string* items, const std::string* payments) {
  const std::string_view currency = row.text(4);
  const Money total = storedMoney(currency, row.integer(5));
  const Money paid = storedMoney(currency, row.integer(6));
  const Money returned = storedMoney(currency, row.integer(7));
  // Derived the same way as Figures::remaining, from the row's three amounts.
  const Money remaining = total - paid - returned;
  // A NULL supplier_id marks a special purchase: JSON null for supplier_id, and kSpecialName as
  // supplier_name.
  const bool special = row.isNull(1);
  w.beginObject();
  w.key("created_at").utf8Text(row.text(8));
  w.key("currency").utf8Text(currency);
  w.key("id").integer(row.integer(0));
  if (items) w.key("items").raw(*items);
  w.key("paid_amount").money(paid);
  w.key("payment_status").text(paymentStatus(paid, returned, remaining));
  if (payments) w.key("payments").raw(*payments);
  w.key("purchase_date").utf8Text(row.text(3));
  w.key("remaining_amount").money(remaining);
  w.key("returned_amount").money(returned);
  w.key("supplier_id");
  if (special) {
    w.null();
  } else {
    w.integer(row.integer(1));
  }
  w.key("supplier_name");
  if (special) {
    w.text(kSpecialName);
  } else if (names) {
    const auto it = names->find(row.integer(1));
    // A supplier id missing from the map is written as an empty name.
    w.utf8Text(it != names->end() ? std::string_view(it->second) : std::string_view());
  } else {
    w.utf8Text(row.text(2));  // NULL (no such supplier) reads as an empty text
  }
  w.key("total_amount").money(total);
  w.endObject();
}

// NULL becomes JSON null; anything else is written as its text.
void writeNullableText(json::Writer& w, const QVariant& v) {
  if (v.isNull()) {
    w.null();
  } else {
    w.text(v.toString());
  }
}

// The inner JOIN with products leaves out any line whose product row is not in the branch. Each
// line's amounts use that line's own currency column, and quantities are stored in thousandths.
std::string itemsJson(db::Db& db, const TenantScope& scope, qint64 purchaseId) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(
      QStringLiteral("SELECT l.id, l.product_id, pr.name, l.quantity_milli, l.currency, l.unit_price_minor, "
                     "l.line_total_minor FROM purchase_lines l JOIN products pr ON pr.workshop_id = "
                     "l.workshop_id AND pr.id = l.product_id WHERE l.workshop_id = ? AND l.purchase_id = ? "
                     "ORDER BY l.id"),
      {scope.branchId(), purchaseId}, [&](const QSqlQuery& q) {
        const QString currency = q.value(4).toString();
        w.beginObject();
        w.key("id").integer(q.value(0).toLongLong());
        w.key("line_total").text(moneyOf(currency, q.value(6).toLongLong()).toText());
        w.key("product_id").integer(q.value(1).toLongLong());
        w.key("product_name").text(q.value(2).toString());
        w.key("quantity").text(Quantity(q.value(3).toLongLong()).toText());
        w.key("unit_price").text(moneyOf(currency, q.value(5).toLongLong()).toText());
        w.endObject();
      });
  w.endArray();
  return out;
}

// Lists only active payments, ordered by payment date and then id, so cancelled payments never
// appear.
std::string paymentsJson(db::Db& db, const TenantScope& scope, qint64 purchaseId) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(
      QStringLiteral("SELECT id, payment_date, currency, amount_minor, payment_method, notes FROM "
                     "supplier_payments WHERE workshop_id = ? AND purchase_id = ? AND status = 'active' "
                     "ORDER BY payment_date, id"),
      {scope.branchId(), purchaseId}, [&](const QSqlQuery& q) {
        w.beginObject();
        w.key("amount").text(moneyOf(q.value(2).toString(), q.value(3).toLongLong()).toText());
        w.key("id").integer(q.value(0).toLongLong());
        w.key("notes");
        writeNullableText(w, q.value(5));
        w.key("payment_date").text(q.value(1).toString());
        w.key("payment_method");
        writeNullableText(w, q.value(4));
        w.endObject();
      });
  w.endArray();
  return out;
}

ApiError itemsRefused(const QString& message) {
  return ApiError::invalidField(QStringLiteral("items"), message);
}

}  // namespace

// Anything not positive remaining counts as paid, which includes a zero total. For example, a
// total of 100 with nothing paid and 30 returned is partly paid; a total of 100 with nothing paid
// or returned is unpaid.
QString paymentStatus(const Money& paid, const Money& returned, const Money& remaining) {
  if (!remaining.isPositive()) return QStringLiteral("مدفوعة");
  if (paid.isPositive() || returned.isPositive()) return QStringLiteral("مدفوعة جزئياً");
  return QStringLiteral("غير مدفوعة");
}

// New purchases use the group's currency, as read from portal_settings::workshopCurrency.
Currency newPurchaseCurrency(db::Db& db, const TenantScope& scope) {
  return portal_settings::workshopCurrency(db, scope);
}

// Only active purchases are found. moneyOf with zero minor units is used just to check the code
// and turn it into a Currency.
Currency currencyOf(db::Db& db, const TenantScope& scope, qint64 purchaseId) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT currency FROM purchases WHERE workshop_id = ? AND id = ? "
                                  "AND status = 'active'"),
                   {scope.branchId(), purchaseId});
  if (!row) throw purchaseMissing();
  return moneyOf(row->text(QStringLiteral("currency")), 0).currency();
}

// The count only sizes the buffer, at about 300 bytes per purchase plus 64. The JSON array is
// written after json::kHeadRoom.
std::string listJson(db::Db& db, const TenantScope& scope) {
  const auto count = db.selectOne(
      QStringLiteral("SELECT COUNT(*) AS n FROM purchases WHERE workshop_id = ? AND status = 'active'"),
      {scope.branchId()});
  std::string out;
  out.reserve(static_cast<size_t>(count ? count->integer(QStringLiteral("n")) : 0) * 300 + 64);
  out = json::kHeadRoom;
  json::Writer w(out);
  w.beginArray();
  // Supplier names are read once here, so each list row is a plain lookup instead of a join.
  const SupplierNames names = supplierNames(db, scope);
  db.scan(kListSelect, {scope.branchId()},
          [&](const db::Cells& row) { writePurchase(w, row, &names, nullptr, nullptr); });
  w.endArray();
  return out;
}

// Items and payments are built first, then the purchase row is written around them. A purchase
// that is missing or not active writes nothing, and the empty output becomes a 404.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 purchaseId) {
  const std::string items = itemsJson(db, scope, purchaseId);
  const std::string payments = paymentsJson(db, scope, purchaseId);
  std::string out;
  json::Writer w(out);
  db.scan(kSelect + QStringLiteral("AND p.id = ?"), {scope.branchId(), purchaseId},
          [&](const db::Cells& row) { writePurchase(w, row, nullptr, &items, &payments); });
  if (out.empty()) throw purchaseMissing();
  return out;
}

// Checks that need no database run before the transaction. The currency is taken from the paid
// amount. Each line total is unitPrice.times(quantity) and the purchase total is their sum, so the
// stored total equals the sum of the stored line totals. For example, 2 × 4.00 plus 1 × 3.00 gives
// 11.00.
qint64 create(db::Db& db, const TenantScope& scope, const PurchaseInput& input, const RequestKey& request) {
  if (input.lines.empty()) throw itemsRefused(QStringLiteral("أضف بنداً واحداً على الأقل إلى عملية الشراء."));
  const Currency currency = input.paid.currency();
  Money total = Money::zero(currency);
  std::vector<Money> lineTotals;
  for (const LineInput& line : input.lines) {
    lineTotals.push_back(line.unitPrice.times(line.quantity));
    total = total + lineTotals.back();
  }
  // clientTotal is optional: undefined or null skips the check. When given, a mismatch is a 422
  // whose details carry the computed total.
  if (!input.clientTotal.isUndefined() && !input.clientTotal.isNull() &&
      !closeToTotal(input.clientTotal, total)) {
    throw ApiError(422,
                   QStringLiteral("«الإجمالي» المرسل لا يطابق مجموع البنود (%1). حدّث الصفحة ثم أعد المحاولة.")
                       .arg(total.toText()),
                   QJsonObject{{QStringLiteral("field"), QStringLiteral("total_amount")},
                               {QStringLiteral("total_amount"), total.toText()}});
  }
  // A payment equal to the total is allowed; only a larger one is refused.
  if (total.lessThan(input.paid)) {
    throw ApiError::invalidField(
        QStringLiteral("paid_amount"),
        QStringLiteral("«المبلغ المدفوع» أكبر من إجمالي عملية الشراء (%1).").arg(total.toText()));
  }
  // The std::set removes duplicate product ids, so each product is checked and locked once, in
  // ascending id order.
  std::set<qint64> products;
  for (const LineInput& line : input.lines) products.insert(line.productId);

  return ledger::transact(
             db, scope,
             [&](ledger::Tx& tx) {
               // The work runs through tx.once under the kind "purchase", the request's key and
               // its body.
               return tx.once(QStringLiteral("purchase"), request.key, request.body, [&]() -> qint64 {
                 QVariant supplier = nullId();
                 // The supplier is locked before it is checked. A refused lock or a supplier
                 // without an active name both answer 422 on supplier_id.
                 if (input.supplierId) {
                   if (!tx.lock(ledger::LockKind::Supplier, *input.supplierId) ||
                       !suppliers::activeName(db, scope, *input.supplierId)) {
                     throw ApiError::invalidField(QStringLiteral("supplier_id"),
                                                  QStringLiteral("المورد المختار غير موجود."));
                   }
                   supplier = *input.supplierId;
                 }
                 // Every product must exist in the branch and must not be deleted; the first
                 // failure is a 422 on items.
                 for (const qint64 productId : products) {
                   if (!db.selectOne(
                           QStringLiteral("SELECT id FROM products WHERE workshop_id = ? AND id = ? AND "
                                          "deleted_at IS NULL"),
                           {scope.branchId(), productId})) {
                     throw itemsRefused(QStringLiteral("المنتج المختار غير موجود."));
                   }
                 }
                 // An invalid or missing purchase date means today in the workshops' calendar; the
                 // same date is used for the initial payment.
                 const QDate date =
                     input.purchaseDate.isValid() ? input.purchaseDate : clock::workshopToday();
                 const QString now = clock::nowMoment();
                 // A new purchase starts with nothing returned, status 'active' and version 1.
                 // paid_minor already includes the initial payment, so no later UPDATE is needed
                 // for it.
                 const qint64 id = db.insert(
                     QStringLiteral(
                         "INSERT INTO purchases (workshop_id, supplier_id, purchase_date, currency, "
                         "total_minor, paid_minor, returned_minor, status, version, created_by, "
                         "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 0, 'active', 1, ?, ?, ?)"),
                     {scope.branchId(), supplier, clock::dateText(date), currencyCode(currency),
                      qint64{total.minor()}, qint64{input.paid.minor()}, createdBy(scope), now, now});
                 // The new purchase is locked first, then its products, before any stock moves,
                 // keeping the supplier, purchase, product order.
                 tx.lock(ledger::LockKind::Purchase, id);
                 for (const qint64 productId : products) tx.lock(ledger::LockKind::Product, productId);
                 for (size_t i = 0; i < input.lines.size(); ++i) {
                   const LineInput& line = input.lines[i];
                   db.insert(
                       QStringLiteral("INSERT INTO purchase_lines (workshop_id, purchase_id, product_id, "
                                      "quantity_milli, currency, unit_price_minor, line_total_minor) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {scope.branchId(), id, line.productId, qint64{line.quantity.thousandths()},
                        currencyCode(currency), qint64{line.unitPrice.minor()},
                        qint64{lineTotals[i].minor()}});
                   // One stock move per line; two lines for the same product make two moves.
                   ledger::stock::move(tx, line.productId, line.quantity, ledger::stock::Source::Purchase,
                                       id);
                 }
                 // A positive initial payment is recorded as cash, with no notes.
                 if (input.paid.isPositive())
                   writePayment(tx, id, supplier, date, input.paid, kCashMethod, QString());
                 return id;
               });
             })
      .resultId;
}

// A zero or negative amount is refused with a 422 before any transaction starts.
qint64 addPayment(db::Db& db, const TenantScope& scope, qint64 purchaseId, const PaymentInput& input,
                  const RequestKey& request) {
  if (!input.amount.isPositive()) {
    throw ApiError::invalidField(QStringLiteral("amount"),
                                 QStringLiteral("«المبلغ» يجب أن يكون أكبر من صفر."));
  }
  // The key belongs to this purchase: the same key and body on another purchase is another request.
  QJsonObject keyed = request.body;
  // Adding the purchase id to the body given to tx.once keeps one key from matching payments on
  // different purchases.
  keyed.insert(QStringLiteral("purchase_id"), purchaseId);
  return ledger::transact(
             db, scope,
             [&](ledger::Tx& tx) {
               return tx.once(QStringLiteral("supplier_payment"), request.key, keyed, [&]() -> qint64 {
                 const Figures f = lockPurchase(tx, purchaseId);
                 // A cancelled purchase cannot take payments (409).
                 if (f.status != u"active") {
                   throw ApiError(409, QStringLiteral("لا يمكن إضافة دفعة لعملية شراء ملغاة."));
                 }
                 const Money remaining = f.remaining();
                 // A payment equal to the remaining amount is allowed. For example, with 25.00
                 // remaining, a payment of 30.00 is a 409 whose details carry the remaining
                 // amount.
                 if (remaining.lessThan(input.amount)) {
                   throw ApiError(
                       409,
                       QStringLiteral("المبلغ أكبر من المتبقي على عملية الشراء: المتبقي %1.")
                           .arg(remaining.toText()),
                       QJsonObject{{QStringLiteral("code"), QStringLiteral("AMOUNT_EXCEEDS_REMAINING")},
                                   {QStringLiteral("field"), QStringLiteral("amount")},
                                   {QStringLiteral("remaining"), remaining.toText()}});
                 }
                 const QDate date = input.paymentDate.isValid() ? input.paymentDate : clock::workshopToday();
                 // The payment uses the purchase's own supplier, and an empty method becomes cash.
                 const qint64 paymentId =
                     writePayment(tx, purchaseId, f.supplierId, date, input.amount,
                                  input.method.isEmpty() ? kCashMethod : input.method, input.notes);
                 // The version read under the lock must still match. Anything but one changed row
                 // throws std::logic_error from inside the transaction.
                 const qint64 changed =
                     db.exec(QStringLiteral(
                                 "UPDATE purchases SET paid_minor = paid_minor + ?, version = version + 1, "
                                 "updated_at = ? WHERE workshop_id = ? AND id = ? AND version = ?"),
                             {qint64{input.amount.minor()}, clock::nowMoment(), scope.branchId(), purchaseId,
                              f.version});
                 if (changed != 1) throw std::logic_error("purchase changed under its lock");
                 return paymentId;
               });
             })
      .resultId;
}

// Order of work: lock, check that the purchase is active and has no active return settlement,
// reverse stock, reverse and cancel each active payment, then mark the purchase cancelled.
void cancel(db::Db& db, const TenantScope& scope, qint64 purchaseId) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const Figures f = lockPurchase(tx, purchaseId);
    // An already cancelled purchase is answered as 404, the same as a missing one.
    if (f.status != u"active") throw purchaseMissing();
    // Any active supplier-return settlement against this purchase blocks cancellation with a 409,
    // before anything is reversed.
    const auto settled = db.selectOne(
        QStringLiteral("SELECT COUNT(*) AS n FROM supplier_return_settlements WHERE workshop_id = ? AND "
                       "purchase_id = ? AND status = 'active'"),
        {scope.branchId(), purchaseId});
    if (settled && settled->integer(QStringLiteral("n")) > 0) {
      throw ApiError(409, QStringLiteral("لا يمكن حذف عملية الشراء لأن مرتجعاً للمورد سُوّي من دينها."));
    }
    // Every stock move recorded under this purchase as its source is reversed.
    ledger::stock::reverseSource(tx, ledger::stock::Source::Purchase, purchaseId);
    const QString now = clock::nowMoment();
    for (const auto& payment :
         db.select(QStringLiteral("SELECT id FROM supplier_payments WHERE workshop_id = ? "
                                  "AND purchase_id = ? AND status = 'active' ORDER BY id"),
                   {scope.branchId(), purchaseId})) {
      const qint64 paymentId = payment.integer(QStringLiteral("id"));
      // Each payment's cashbox entry is reversed through the payment id it was posted under; the
      // payment row then becomes 'cancelled'.
      ledger::cashbox::reverseSource(tx, ledger::cashbox::Source::SupplierPayment, paymentId);
      db.exec(QStringLiteral("UPDATE supplier_payments SET status = 'cancelled', cancelled_at = ? WHERE "
                             "workshop_id = ? AND id = ?"),
              {now, scope.branchId(), paymentId});
    }
    // paid_minor is reset to 0, returned_minor is left unchanged, and the version checked is the
    // one read under the lock.
    const qint64 changed = db.exec(
        QStringLiteral(
            "UPDATE purchases SET status = 'cancelled', paid_minor = 0, cancelled_at = ?, "
            "cancelled_by = ?, version = version + 1, updated_at = ? WHERE workshop_id = ? AND id = ? "
            "AND version = ?"),
        {now, createdBy(scope), now, scope.branchId(), purchaseId, f.version});
    if (changed != 1) throw std::logic_error("purchase changed under its lock");
  });
}

}  // namespace kivo::service::purchases
