/*
 * Maintains invoices of maintenance orders and the allocations of payments and customer credit to
 * them. issue creates an invoice from the order's standing lines and pays it first from the
 * customer's credit, then from any payment sent with it. changeDiscount rewrites the discount and
 * releases whatever was paid beyond the new total. Every change to an invoice's amounts ends in
 * settleWith, which recomputes the totals from order lines and allocation rows and bumps the
 * version; it refuses to run unless the invoice is locked. Locks are taken customer first, then
 * order, then invoices. Records come from json::Writer, with customer, car and code names read
 * once per call.
 */
#include "domain/invoices.h"

#include <QSqlQuery>
#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "db/dialect.h"
#include "domain/customer_payments.h"
#include "domain/ledger/movement_sql.h"
#include "domain/ledger/stale.h"

namespace kivo::service::invoices {
namespace {

// Joins an order's maintenance codes into the single maintenance_codes text of a record.
const QString kCodesSeparator = QStringLiteral("، ");
// The payment method written when issue receives none.
const QString kCashMethod = QStringLiteral("نقداً");

ApiError invoiceMissing() {
  return ApiError(404, QStringLiteral("الفاتورة غير موجودة."));
}

// A missing order is a 422 on order_id rather than a 404, because the order is a field of the
// issue request.
ApiError orderMissing() {
  return ApiError::invalidField(QStringLiteral("order_id"), QStringLiteral("طلب الصيانة غير موجود."));
}

ApiError discountOutOfBounds() {
  return ApiError::invalidField(QStringLiteral("discount_amount"),
                                QStringLiteral("الحسم يجب أن يكون ضمن الحد المسموح"));
}

// A null of integer type, bound as NULL for absent ids and for created_by.
QVariant nullId() {
  return QVariant(QMetaType(QMetaType::LongLong));
}

QVariant createdBy(const TenantScope& scope) {
  return scope.userId() > 0 ? QVariant(scope.userId()) : nullId();
}

// Two overloads: one for QString and one for the string_view that db::Cells text gives. Both treat
// an unknown stored currency code as a logic_error.
Money moneyOf(const QString& code, qint64 minor) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return Money(*c, minor);
}

Money storedMoney(std::string_view code, qint64 minor) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return Money(*c, minor);
}

struct Order {
  qint64 customerId = 0;
  qint64 carId = 0;
  QString code;
  Currency currency = Currency::Syp;
  bool deleted = false;
};

// Reads without a lock. issue calls it once before locking, to check its inputs, and again after
// the order lock to see whether the order was deleted meanwhile. moneyOf is used here only to
// parse the currency code with the same check.
std::optional<Order> readOrder(db::Db& db, const TenantScope& scope, qint64 orderId) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT customer_id, car_id, maintenance_code, currency, deleted_at FROM "
                                  "maintenance_orders WHERE workshop_id = ? AND id = ?"),
                   {scope.branchId(), orderId});
  if (!row) return std::nullopt;
  return Order{row->integer(QStringLiteral("customer_id")), row->integer(QStringLiteral("car_id")),
               row->text(QStringLiteral("maintenance_code")),
               moneyOf(row->text(QStringLiteral("currency")), 0).currency(),
               !row->isNull(QStringLiteral("deleted_at"))};
}

// The sums of the order's standing lines: services, then products (product lines removed before the
// invoice keep their rows with removed_at).
std::pair<Money, Money> orderLines(db::Db& db, const TenantScope& scope, qint64 orderId, Currency currency) {
  // Two scalar subqueries return both sums in one row, so the parameters are passed twice, once
  // per subquery. Every service line counts, but only product lines with removed_at NULL do. A
  // missing row reads as zero.
  const auto row = db.selectOne(
      QStringLiteral("SELECT (SELECT %1 FROM order_services s WHERE s.workshop_id = ? AND s.order_id = ?) AS "
                     "services, (SELECT %2 FROM order_products p WHERE p.workshop_id = ? AND p.order_id = ? "
                     "AND p.removed_at IS NULL) AS products")
          .arg(db::dialect::sumMoney(QStringLiteral("s.price_minor")),
               db::dialect::sumMoney(QStringLiteral("p.total_price_minor"))),
      {scope.branchId(), orderId, scope.branchId(), orderId});
  return {Money(currency, row ? row->integer(QStringLiteral("services")) : 0),
          Money(currency, row ? row->integer(QStringLiteral("products")) : 0)};
}

// Only an active invoice counts, so an order whose invoice was cancelled can be invoiced again.
std::optional<qint64> standingInvoiceOf(db::Db& db, const TenantScope& scope, qint64 orderId) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT id FROM invoices WHERE workshop_id = ? AND order_id = ? "
                                  "AND status = 'active'"),
                   {scope.branchId(), orderId});
  if (!row) return std::nullopt;
  return row->integer(QStringLiteral("id"));
}

// A discount as sent; missing reads as 0. Any sign reads, so a negative one gets the bounds' message.
Money readDiscount(const QJsonValue& value, Currency currency) {
  if (!ledger::isSent(value)) return Money::zero(currency);
  // Sign::Any lets a negative discount through to checkBounds, where it gets the bounds message
  // instead of a sign message.
  return Money::readField(value, currency, QStringLiteral("discount_amount"), QStringLiteral("الحسم"),
                          Sign::Any);
}

// The discount must lie between zero and the services total, not the gross. For example, services
// 100 and products 50 refuse a discount of 120 even though the gross of 150 would cover it.
void checkBounds(const Money& discount, const Money& servicesTotal) {
  if (discount.isNegative() || servicesTotal.lessThan(discount)) throw discountOutOfBounds();
}

// --- Records ---

struct Names {
  std::unordered_map<qint64, std::pair<std::string, std::string>> customers;  // name, phone
  struct Car {
    std::string plate, brand, model;
  };
  std::unordered_map<qint64, Car> cars;
  std::unordered_map<qint64, std::string> codes;  // order id -> its code lines joined
};

// The branch's customers, cars and order codes, read once for a whole list instead of joined per row.
Names namesOf(db::Db& db, const TenantScope& scope, std::optional<qint64> orderId) {
  Names n;
  db.scan(QStringLiteral("SELECT id, full_name, phone FROM customers WHERE workshop_id = ?"),
          {scope.branchId()}, [&](const db::Cells& row) {
            n.customers.emplace(row.integer(0),
                                std::make_pair(std::string(row.text(1)), std::string(row.text(2))));
          });
  db.scan(QStringLiteral("SELECT id, plate_number, brand, model FROM cars WHERE workshop_id = ?"),
          {scope.branchId()}, [&](const db::Cells& row) {
            n.cars.emplace(row.integer(0), Names::Car{std::string(row.text(1)), std::string(row.text(2)),
                                                      std::string(row.text(3))});
          });
  const std::string separator = kCodesSeparator.toStdString();
  QString sql = QStringLiteral("SELECT order_id, code FROM order_maintenance_codes WHERE workshop_id = ?");
  QVariantList params{scope.branchId()};
  if (orderId) {
    sql += QStringLiteral(" AND order_id = ?");
    params << *orderId;
  }
  // Ordering by order_id, then id, keeps each order's codes in the order they were recorded, so
  // codes A then B join as "A، B". Only the codes are narrowed to one order; customers and cars
  // always cover the whole branch.
  db.scan(sql + QStringLiteral(" ORDER BY order_id, id"), params, [&](const db::Cells& row) {
    // operator[] creates an empty string for an order's first code, so the separator is added only
    // from the second code on.
    std::string& joined = n.codes[row.integer(0)];
    if (!joined.empty()) joined += separator;
    joined += row.text(1);
  });
  return n;
}

// Columns of kSelect, by position.
enum Col {
  // Must follow kSelect's column order. Moving a column there means moving it here as well.
  kId,
  kOrder,
  kCustomer,
  kCar,
  kCode,
  kDate,
  kCurrency,
  kServices,
  kProducts,
  kDiscount,
  kPaid,
  kMethod,
  kCreated
};

// Only active invoices are read. The trailing space lets callers append ORDER BY or AND directly.
const QString kSelect = QStringLiteral(
    "SELECT id, order_id, customer_id, car_id, maintenance_code, invoice_date, currency, "
    "services_total_minor, "
    "products_total_minor, discount_minor, paid_minor, payment_method, created_at FROM invoices WHERE "
    "workshop_id = ? AND status = 'active' ");

// Filled only for a single record: the services and products arrays as ready JSON, and the
// workshop's contact details.
struct Extras {
  std::string services, products;
  QString workshopName, workshopPhone, workshopEmail;
};

void writeNullableText(json::Writer& w, const QString& value) {
  if (value.isEmpty()) {
    w.null();
  } else {
    w.text(value);
  }
}

// Gross, total and remaining are recomputed from the stored parts rather than read. For example,
// services 100, products 40, discount 10 and paid 50 give gross 140, total 130, remaining 80, and
// a partial status. A customer or car missing from names writes empty strings. Keys go out in
// alphabetical order, and the extras keys appear only when extras is given.
void writeInvoice(json::Writer& w, const db::Cells& row, const Names& names, const Extras* extras) {
  const std::string_view currency = row.text(kCurrency);
  const Money services = storedMoney(currency, row.integer(kServices));
  const Money products = storedMoney(currency, row.integer(kProducts));
  const Money discount = storedMoney(currency, row.integer(kDiscount));
  const Money paid = storedMoney(currency, row.integer(kPaid));
  const Money gross = services + products;
  const Money total = gross - discount;
  const Money remaining = total - paid;
  const auto customer = names.customers.find(row.integer(kCustomer));
  const auto car = names.cars.find(row.integer(kCar));
  const auto codes = names.codes.find(row.integer(kOrder));
  // Static empties give the ternaries below something long-lived to bind a reference to.
  static const std::string empty;
  static const Names::Car noCar;
  const Names::Car& c = car != names.cars.end() ? car->second : noCar;

  w.beginObject();
  w.key("brand").utf8Text(c.brand);
  w.key("car_id").integer(row.integer(kCar));
  w.key("created_at").utf8Text(row.text(kCreated));
  w.key("currency").utf8Text(currency);
  w.key("customer_id").integer(row.integer(kCustomer));
  w.key("customer_name").utf8Text(customer != names.customers.end() ? customer->second.first : empty);
  w.key("customer_phone").utf8Text(customer != names.customers.end() ? customer->second.second : empty);
  w.key("discount_amount").money(discount);
  w.key("gross_amount").money(gross);
  w.key("id").integer(row.integer(kId));
  w.key("invoice_date").utf8Text(row.text(kDate));
  w.key("maintenance_code").utf8Text(row.text(kCode));
  w.key("maintenance_codes").utf8Text(codes != names.codes.end() ? codes->second : empty);
  w.key("model").utf8Text(c.model);
  w.key("order_id").integer(row.integer(kOrder));
  w.key("paid_amount").money(paid);
  w.key("payment_method");
  if (row.isNull(kMethod)) {
    w.null();
  } else {
    w.utf8Text(row.text(kMethod));
  }
  w.key("payment_status").text(paymentStatus(paid, remaining));
  w.key("plate_number").utf8Text(c.plate);
  // raw copies the already serialized array into the object as it is.
  if (extras) w.key("products").raw(extras->products);
  w.key("products_total").money(products);
  w.key("remaining_amount").money(remaining);
  if (extras) w.key("services").raw(extras->services);
  w.key("services_total").money(services);
  w.key("total_amount").money(total);
  if (extras) {
    w.key("workshop_email");
    writeNullableText(w, extras->workshopEmail);
    w.key("workshop_name");
    writeNullableText(w, extras->workshopName);
    w.key("workshop_phone");
    writeNullableText(w, extras->workshopPhone);
  }
  w.endObject();
}

// Every service line of the order, by id. service_id may be null, and each price is in the line's
// own stored currency.
std::string servicesJson(db::Db& db, const TenantScope& scope, qint64 orderId) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(QStringLiteral("SELECT id, service_id, service_name, currency, price_minor FROM order_services "
                            "WHERE workshop_id = ? AND order_id = ? ORDER BY id"),
             {scope.branchId(), orderId}, [&](const QSqlQuery& q) {
               w.beginObject();
               w.key("id").integer(q.value(0).toLongLong());
               w.key("service_id");
               if (q.value(1).isNull()) {
                 w.null();
               } else {
                 w.integer(q.value(1).toLongLong());
               }
               w.key("service_name").text(q.value(2).toString());
               w.key("service_price").money(moneyOf(q.value(3).toString(), q.value(4).toLongLong()));
               w.endObject();
             });
  w.endArray();
  return out;
}

// The same standing product lines that orderLines sums. quantity_milli is written through Quantity
// as text.
std::string productsJson(db::Db& db, const TenantScope& scope, qint64 orderId) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(
      QStringLiteral("SELECT id, product_id, product_name, currency, quantity_milli, unit_price_minor, "
                     "total_price_minor FROM order_products WHERE workshop_id = ? AND order_id = ? AND "
                     "removed_at IS NULL ORDER BY id"),
      {scope.branchId(), orderId}, [&](const QSqlQuery& q) {
        const QString currency = q.value(3).toString();
        w.beginObject();
        w.key("id").integer(q.value(0).toLongLong());
        w.key("product_id").integer(q.value(1).toLongLong());
        w.key("product_name").text(q.value(2).toString());
        w.key("quantity_used").text(Quantity(q.value(4).toLongLong()).toText());
        w.key("total_price").money(moneyOf(currency, q.value(6).toLongLong()));
        w.key("unit_price").money(moneyOf(currency, q.value(5).toLongLong()));
        w.endObject();
      });
  w.endArray();
  return out;
}

// Takes the totals exactly as settleWith last wrote them, each read in the row's currency.
Figures figuresOf(const db::Row& row) {
  const QString currency = row.text(QStringLiteral("currency"));
  Figures f;
  f.id = row.integer(QStringLiteral("id"));
  f.orderId = row.integer(QStringLiteral("order_id"));
  f.customerId = row.integer(QStringLiteral("customer_id"));
  f.invoiceDate = row.text(QStringLiteral("invoice_date"));
  f.servicesTotal = moneyOf(currency, row.integer(QStringLiteral("services_total_minor")));
  f.productsTotal = moneyOf(currency, row.integer(QStringLiteral("products_total_minor")));
  f.gross = moneyOf(currency, row.integer(QStringLiteral("gross_minor")));
  f.discount = moneyOf(currency, row.integer(QStringLiteral("discount_minor")));
  f.total = moneyOf(currency, row.integer(QStringLiteral("total_minor")));
  f.paid = moneyOf(currency, row.integer(QStringLiteral("paid_minor")));
  f.remaining = moneyOf(currency, row.integer(QStringLiteral("remaining_minor")));
  return f;
}

// Has no WHERE and no status filter: each caller adds its own.
const QString kFiguresSelect = QStringLiteral(
    "SELECT id, order_id, customer_id, invoice_date, currency, services_total_minor, products_total_minor, "
    "gross_minor, discount_minor, total_minor, paid_minor, remaining_minor FROM invoices ");

// Releases `excess` of what the invoice holds, newest allocation first: a payment's part becomes credit
// held by that payment, a part that came from credit goes back to the customer's credit. A partly
// released allocation is reversed whole and its kept part allocated again (amounts are never edited).
void release(ledger::Tx& tx, const Figures& invoice, Money excess) {
  db::Db& db = tx.db();
  // Standing allocations only, newest first by id.
  const auto rows =
      db.select(QStringLiteral(
                    "SELECT a.id, a.payment_id, a.credit_entry_id, a.amount_minor FROM payment_allocations a "
                    "WHERE a.workshop_id = ? AND a.invoice_id = ? AND ") +
                    ledger::standingRow("payment_allocations", "a") + QStringLiteral(" ORDER BY a.id DESC"),
                {tx.scope().branchId(), invoice.id});
  // Example: the newest allocation is credit 30 (id 7), then payment 50 (id 5), with excess 40. Id
  // 7 is taken whole and its credit entry is reversed, leaving excess 10. Id 5 is reversed, 40 is
  // allocated again from payment 5, and 10 becomes credit held by that payment.
  for (const auto& row : rows) {
    if (!excess.isPositive()) break;
    const Money amount(invoice.currency(), row.integer(QStringLiteral("amount_minor")));
    const Money taken = amount.lessThan(excess) ? amount : excess;
    const Money kept = amount - taken;
    // Reversal comes before the kept part is allocated again. Each call settles with the stored
    // discount, so paid only falls during release and those intermediate settles pass their
    // checks.
    reverseAllocation(tx, row.integer(QStringLiteral("id")));
    if (!row.isNull(QStringLiteral("payment_id"))) {
      const qint64 payment = row.integer(QStringLiteral("payment_id"));
      if (kept.isPositive()) allocate(tx, invoice.id, {payment, 0}, kept);
      ledger::credit::post(
          tx, {invoice.customerId, taken, ledger::credit::Source::PaymentRelease, payment, {}, {}});
    } else {
      // Reversing the credit entry returns its whole amount to the customer. The kept part is then
      // taken again as a fresh credit entry and allocated.
      ledger::credit::reverse(tx, row.integer(QStringLiteral("credit_entry_id")));
      if (kept.isPositive()) {
        const qint64 entry = ledger::credit::post(
            tx, {invoice.customerId, -kept, ledger::credit::Source::Invoice, invoice.id, {}, {}});
        allocate(tx, invoice.id, {0, entry}, kept);
      }
    }
    excess = excess - taken;
  }
  // Allocations running out before the excess does means the invoice's paid figure and its
  // allocation rows disagree.
  if (excess.isPositive()) throw std::logic_error("invoice paid more than its allocations hold");
}

void settleWith(ledger::Tx& tx, qint64 invoiceId, std::optional<Money> newDiscount) {
  db::Db& db = tx.db();
  const TenantScope& scope = tx.scope();
  if (!tx.isLocked(ledger::LockKind::Invoice, invoiceId))
    throw std::logic_error("invoice settled without its lock");
  const auto stored = read(db, scope, invoiceId);
  if (!stored) throw invoiceMissing();
  const Currency currency = stored->currency();
  const auto [services, products] = orderLines(db, scope, stored->orderId, currency);
  // Sums every allocation row with no standing filter. Reversal rows carry the negated amount, so
  // a reversed allocation and its reversal add up to zero.
  const auto paidRow = db.selectOne(
      QStringLiteral("SELECT %1 AS paid FROM payment_allocations WHERE workshop_id = ? AND invoice_id = ?")
          .arg(db::dialect::sumMoney(QStringLiteral("amount_minor"))),
      {scope.branchId(), invoiceId});
  const Money paid(currency, paidRow ? paidRow->integer(QStringLiteral("paid")) : 0);
  // Without a new discount, the stored one is kept, which is what settle uses.
  const Money discount = newDiscount.value_or(stored->discount);
  const Money gross = services + products;
  const Money total = gross - discount;
  if (services.lessThan(discount) || total.lessThan(paid)) {
    // Order lines are only added once an invoice exists, so its total never falls on its own; a total
    // below what was paid would need the credit confirmation, which only a discount asks for.
    throw ApiError(409, QStringLiteral("لا يمكن أن يقل إجمالي الفاتورة عن المدفوع منها أو عن حسمها."),
                   QJsonObject{{QStringLiteral("code"), QStringLiteral("INVOICE_BELOW_PAID")}});
  }
  const Money remaining = total - paid;
  // Every figure is rewritten from the sums just computed, and the version moves up by one on each
  // settle.
  db.exec(QStringLiteral(
              "UPDATE invoices SET services_total_minor = ?, products_total_minor = ?, gross_minor = ?, "
              "discount_minor = ?, total_minor = ?, paid_minor = ?, remaining_minor = ?, "
              "payment_status = ?, version = version + 1, updated_at = ? WHERE workshop_id = ? AND "
              "id = ?"),
          {qint64{services.minor()}, qint64{products.minor()}, qint64{gross.minor()},
           qint64{discount.minor()}, qint64{total.minor()}, qint64{paid.minor()}, qint64{remaining.minor()},
           paymentStatus(paid, remaining), clock::nowMoment(), scope.branchId(), invoiceId});
}

}  // namespace

// Remaining of zero or less reads as paid, even for a total of zero. Otherwise it is partly paid
// when anything was paid, and unpaid when nothing was.
QString paymentStatus(const Money& paid, const Money& remaining) {
  if (!remaining.isPositive()) return QStringLiteral("مدفوعة");
  if (paid.isPositive()) return QStringLiteral("مدفوعة جزئياً");
  return QStringLiteral("غير مدفوعة");
}

// Only an active invoice is found; a cancelled one reads as missing.
std::optional<Figures> read(db::Db& db, const TenantScope& scope, qint64 invoiceId) {
  const auto row =
      db.selectOne(kFiguresSelect + QStringLiteral("WHERE workshop_id = ? AND id = ? AND status = 'active'"),
                   {scope.branchId(), invoiceId});
  if (!row) return std::nullopt;
  return figuresOf(*row);
}

// Needs the customer's lock. Gathers the customer's open invoices in this currency plus alsoIds,
// then locks them in ascending id order (std::set sorts them). Each is re-read after its lock and
// kept only if it still belongs to this customer. remaining is not checked again, so an invoice
// settled after the scan is still returned. The result is sorted by invoice date, then id, oldest
// first.
std::vector<Figures> lockOpen(ledger::Tx& tx, qint64 customerId, Currency currency,
                              const std::vector<qint64>& alsoIds) {
  db::Db& db = tx.db();
  if (!tx.isLocked(ledger::LockKind::Customer, customerId))
    throw std::logic_error("open invoices read unlocked");
  std::set<qint64> ids(alsoIds.begin(), alsoIds.end());
  db.scan(
      QStringLiteral("SELECT id FROM invoices WHERE workshop_id = ? AND customer_id = ? AND currency = ? AND "
                     "status = 'active' AND remaining_minor > 0"),
      {tx.scope().branchId(), customerId, currencyCode(currency)},
      [&](const db::Cells& row) { ids.insert(row.integer(0)); });
  std::vector<Figures> out;
  for (const qint64 id : ids) {
    // An invoice that tx.lock refuses is left out of the result.
    if (!tx.lock(ledger::LockKind::Invoice, id)) continue;
    if (auto f = read(db, tx.scope(), id); f && f->customerId == customerId) out.push_back(*f);
  }
  std::sort(out.begin(), out.end(), [](const Figures& a, const Figures& b) {
    return a.invoiceDate != b.invoiceDate ? a.invoiceDate < b.invoiceDate : a.id < b.id;
  });
  return out;
}

// Zero or negative amounts are refused. A paymentId or creditEntryId of zero or less is written as
// NULL, so each allocation names the source its caller gave. settle then recomputes the invoice,
// which needs the invoice's lock.
qint64 allocate(ledger::Tx& tx, qint64 invoiceId, const AllocationSource& source, const Money& amount) {
  if (!amount.isPositive()) throw std::logic_error("allocation of a zero or negative amount");
  const qint64 id = tx.db().insert(
      QStringLiteral(
          "INSERT INTO payment_allocations (workshop_id, payment_id, credit_entry_id, invoice_id, "
          "currency, amount_minor, reverses_id, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, NULL, "
          "?, ?)"),
      {tx.scope().branchId(), source.paymentId > 0 ? QVariant(source.paymentId) : nullId(),
       source.creditEntryId > 0 ? QVariant(source.creditEntryId) : nullId(), invoiceId,
       currencyCode(amount.currency()), qint64{amount.minor()}, createdBy(tx.scope()), clock::nowMoment()});
  settle(tx, invoiceId);
  return id;
}

// The original row stays untouched. A new row with the negated amount and reverses_id set to the
// original cancels it in settleWith's sum. An allocation that no longer stands is a logic_error.
void reverseAllocation(ledger::Tx& tx, qint64 allocationId) {
  db::Db& db = tx.db();
  const auto row = db.selectOne(
      QStringLiteral("SELECT a.payment_id, a.credit_entry_id, a.invoice_id, a.currency, a.amount_minor FROM "
                     "payment_allocations a WHERE a.workshop_id = ? AND a.id = ? AND ") +
          ledger::standingRow("payment_allocations", "a"),
      {tx.scope().branchId(), allocationId});
  if (!row) throw std::logic_error("reversing an allocation that does not stand");
  const qint64 invoiceId = row->integer(QStringLiteral("invoice_id"));
  db.insert(
      QStringLiteral("INSERT INTO payment_allocations (workshop_id, payment_id, credit_entry_id, invoice_id, "
                     "currency, amount_minor, reverses_id, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, "
                     "?, ?, ?)"),
      {tx.scope().branchId(), row->value(QStringLiteral("payment_id")),
       row->value(QStringLiteral("credit_entry_id")), invoiceId, row->text(QStringLiteral("currency")),
       -row->integer(QStringLiteral("amount_minor")), allocationId, createdBy(tx.scope()),
       clock::nowMoment()});
  settle(tx, invoiceId);
}

void settle(ledger::Tx& tx, qint64 invoiceId) {
  settleWith(tx, invoiceId, std::nullopt);
}

// The count only sizes the buffer, about 640 bytes a row plus 64. Names are read once for the
// whole branch rather than joined row by row.
std::string listJson(db::Db& db, const TenantScope& scope) {
  const auto count = db.selectOne(
      QStringLiteral("SELECT COUNT(*) AS n FROM invoices WHERE workshop_id = ? AND status = 'active'"),
      {scope.branchId()});
  const Names names = namesOf(db, scope, std::nullopt);
  std::string out;
  out.reserve(static_cast<size_t>(count ? count->integer(QStringLiteral("n")) : 0) * 640 + 64);
  out = json::kHeadRoom;
  json::Writer w(out);
  w.beginArray();
  db.scan(kSelect + QStringLiteral("ORDER BY invoice_date DESC, id DESC"), {scope.branchId()},
          [&](const db::Cells& row) { writeInvoice(w, row, names, nullptr); });
  w.endArray();
  return out;
}

// read gives the 404 and the order id. Names are narrowed to that order's codes, and the row is
// then written from kSelect with the extras.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 invoiceId) {
  const auto figures = read(db, scope, invoiceId);
  if (!figures) throw invoiceMissing();
  Extras extras;
  extras.services = servicesJson(db, scope, figures->orderId);
  extras.products = productsJson(db, scope, figures->orderId);
  if (const auto w = db.selectOne(QStringLiteral("SELECT name, phone, email FROM workshops WHERE id = ?"),
                                  {scope.branchId()})) {
    extras.workshopName = w->text(QStringLiteral("name"));
    extras.workshopPhone = w->text(QStringLiteral("phone"));
    extras.workshopEmail = w->text(QStringLiteral("email"));
  }
  const Names names = namesOf(db, scope, figures->orderId);
  std::string out;
  json::Writer w(out);
  db.scan(kSelect + QStringLiteral("AND id = ?"), {scope.branchId(), invoiceId},
          [&](const db::Cells& row) { writeInvoice(w, row, names, &extras); });
  if (out.empty()) throw invoiceMissing();
  return out;
}

// Discount and paid amount are checked before any transaction. Everything that writes runs inside
// tx.once, under the request's key and body.
qint64 issue(db::Db& db, const TenantScope& scope, const IssueInput& input, const RequestKey& request) {
  // An order's customer, car, code and currency never change: read before the locks.
  const auto order = readOrder(db, scope, input.orderId);
  if (!order || order->deleted) throw orderMissing();
  const Currency currency = order->currency;
  const Money discount = readDiscount(input.discount, currency);
  const Money paid = ledger::isSent(input.paid)
                         ? Money::readField(input.paid, currency, QStringLiteral("paid_amount"),
                                            QStringLiteral("المبلغ المدفوع"), Sign::NotNegative)
                         : Money::zero(currency);
  const QString method = input.paymentMethod.isEmpty() ? kCashMethod : input.paymentMethod;

  return ledger::transact(
             db, scope,
             [&](ledger::Tx& tx) {
               return tx.once(QStringLiteral("invoice"), request.key, request.body, [&]() -> qint64 {
                 // Locks go customer, then order, then (inside lockOpen) the open invoices, then
                 // the new invoice. The order is read again after its lock, because it may have
                 // been deleted since the first read.
                 tx.lock(ledger::LockKind::Customer, order->customerId);
                 if (!tx.lock(ledger::LockKind::Order, input.orderId)) throw orderMissing();
                 const auto now = readOrder(db, scope, input.orderId);
                 if (!now || now->deleted) throw orderMissing();
                 if (standingInvoiceOf(db, scope, input.orderId)) {
                   throw ApiError(409, QStringLiteral("صدرت فاتورة لهذا الطلب من قبل"),
                                  QJsonObject{{QStringLiteral("code"), QStringLiteral("INVOICE_EXISTS")}});
                 }
                 const auto [services, products] = orderLines(db, scope, input.orderId, currency);
                 checkBounds(discount, services);
                 // The other invoices the payment may reach, locked before the new one (ascending ids).
                 std::vector<Figures> others;
                 // Other open invoices are only needed, and locked, when money is being paid.
                 if (paid.isPositive()) others = lockOpen(tx, order->customerId, currency);

                 const Money gross = services + products;
                 const Money total = gross - discount;
                 const QString stamp = clock::nowMoment();
                 // Inserted as wholly unpaid: paid 0, remaining equal to total, version 1, dated
                 // the workshop's today. Allocations below raise paid through settle.
                 const qint64 id = db.insert(
                     QStringLiteral(
                         "INSERT INTO invoices (workshop_id, order_id, customer_id, car_id, "
                         "maintenance_code, "
                         "invoice_date, currency, services_total_minor, products_total_minor, gross_minor, "
                         "discount_minor, total_minor, paid_minor, remaining_minor, payment_method, "
                         "payment_status, status, version, created_by, created_at, updated_at) VALUES (?, ?, "
                         "?, "
                         "?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 'active', 1, ?, ?, ?)"),
                     {scope.branchId(), input.orderId, order->customerId, order->carId, order->code,
                      clock::dateText(clock::workshopToday()), currencyCode(currency),
                      qint64{services.minor()}, qint64{products.minor()}, qint64{gross.minor()},
                      qint64{discount.minor()}, qint64{total.minor()}, qint64{total.minor()}, method,
                      paymentStatus(Money::zero(currency), total), createdBy(scope), stamp, stamp});
                 // Locked before any allocation, because settleWith refuses an invoice it does not
                 // hold locked.
                 tx.lock(ledger::LockKind::Invoice, id);

                 // The customer's credit pays first, as far as it goes.
                 const Money credit = ledger::credit::balance(tx, order->customerId, currency).amount;
                 // used is the smaller of credit and total. Credit 30 on total 100 uses 30 and
                 // leaves 70 to pay. Credit 150 uses 100 and leaves 50 of credit. Credit of zero
                 // or below uses nothing.
                 const Money used = credit.lessThan(total) ? credit : total;
                 if (used.isPositive()) {
                   const qint64 entry = ledger::credit::post(
                       tx, {order->customerId, -used, ledger::credit::Source::Invoice, id, {}, {}});
                   allocate(tx, id, {0, entry}, used);
                 }
                 if (paid.isPositive()) {
                   // Read after the credit allocation so its figures show what is left. The new
                   // invoice goes first, followed by the others, oldest first.
                   std::vector<Figures> targets{*read(db, scope, id)};
                   targets.insert(targets.end(), others.begin(), others.end());
                   customer_payments::PaymentInput payment;
                   payment.customerId = order->customerId;
                   payment.amount = paid;
                   payment.method = method;
                   payment.notes = input.paymentNotes;
                   payment.confirmation = input.confirmation;
                   customer_payments::recordOn(tx, payment, targets, id);
                 }
                 return id;
               });
             })
      .resultId;
}

// A discount must be sent. The invoice is read before the locks for its currency and lock targets,
// then read again under the locks. The expected discount is checked against that fresh read.
void changeDiscount(db::Db& db, const TenantScope& scope, qint64 invoiceId, const DiscountInput& input) {
  const auto before = read(db, scope, invoiceId);
  if (!before) throw invoiceMissing();
  const Currency currency = before->currency();
  if (!ledger::isSent(input.discount)) {
    throw ApiError::invalidField(QStringLiteral("discount_amount"), QStringLiteral("«الحسم» مطلوب."));
  }
  const Money discount = readDiscount(input.discount, currency);
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    tx.lock(ledger::LockKind::Customer, before->customerId);
    tx.lock(ledger::LockKind::Order, before->orderId);
    if (!tx.lock(ledger::LockKind::Invoice, invoiceId)) throw invoiceMissing();
    const auto now = read(db, scope, invoiceId);
    if (!now) throw invoiceMissing();
    ledger::checkAmount(
        {QStringLiteral("expected_discount_amount"), QStringLiteral("الحسم"), input.expectedDiscount},
        now->discount);
    checkBounds(discount, now->servicesTotal);
    // Returning here writes nothing, so the version stays unchanged.
    if (discount == now->discount) return;
    // Example: gross 200, paid 190, new discount 30. The new total is 170 and the excess is 20,
    // which needs confirmation and is released before settleWith writes the discount.
    const Money excess = now->paid - (now->gross - discount);
    if (excess.isPositive()) {
      ledger::credit::confirm(tx, now->customerId, excess, input.confirmation, now->remaining);
      release(tx, *now, excess);
    }
    settleWith(tx, invoiceId, discount);
  });
}

}  // namespace kivo::service::invoices
