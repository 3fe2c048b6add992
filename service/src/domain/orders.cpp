/*
 * Maintenance orders of a branch: creation, status changes, technician assignments, service,
 * product and code lines, soft deletion, and their JSON records. Changes run in ledger::transact
 * and take locks in one order: the order's customer, employees by ascending id, the order, its
 * invoice, then products. lockOrder and lockForLines encode the start of that order. Changes to an
 * existing order re-read it under its lock and update it guarded by its version, so touch() and
 * the status and delete updates expect exactly one row. Product lines move stock through
 * ledger::stock, and added lines are passed to order_invoice::linesChanged so a standing invoice
 * follows them.
 */
#include "domain/orders.h"

#include <QJsonObject>
#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/job_access.h"
#include "domain/ledger/stale.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/order_invoice.h"
#include "domain/portal_settings.h"

namespace kivo::service::orders {
namespace {

// Minimum length in code points, after trimming. It applies both to a new order's problem
// description and to the reason for delivering with money still owed.
constexpr int kMinReasonLength = 5;

ApiError orderMissing() {
  return ApiError(404, QStringLiteral("طلب الصيانة غير موجود."));
}

ApiError lineMissing() {
  return ApiError(404, QStringLiteral("البند غير موجود في هذا الطلب."));
}

// The ORDER_LOCKED code in the error body lets a client tell a locked order apart from other 409
// answers.
ApiError orderLocked(const QString& message) {
  return ApiError(409, message, QJsonObject{{QStringLiteral("code"), QStringLiteral("ORDER_LOCKED")}});
}

ApiError deliveredLocked() {
  return orderLocked(QStringLiteral("أُغلق الطلب بعد التسليم ولا يمكن تعديله"));
}

ApiError invoicedLocked() {
  return orderLocked(
      QStringLiteral("صدرت فاتورة لهذا الطلب؛ يمكن إضافة البنود فقط، ولا يمكن حذفها أو تعديل الفنيين."));
}

ApiError currencyMismatch(const QString& field, const QString& message) {
  return ApiError(422, message,
                  QJsonObject{{QStringLiteral("code"), QStringLiteral("CURRENCY_MISMATCH")},
                              {QStringLiteral("field"), field}});
}

// With no user in the scope, created_by is stored as a NULL typed as a 64-bit integer rather than
// an untyped null.
QVariant createdBy(const TenantScope& scope) {
  return scope.userId() > 0 ? QVariant(scope.userId()) : QVariant(QMetaType(QMetaType::LongLong));
}

// Currency codes here come from stored rows, so an unknown one is treated as a program error
// (std::logic_error) rather than a request error.
Currency currencyOf(std::string_view code) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return *c;
}

Currency currencyOf(const QString& code) {
  const auto c = currencyFromCode(code);
  if (!c) throw std::logic_error("stored amount without a known currency");
  return *c;
}

// A snapshot of the order row. Changes pass its version to the guarded UPDATE statements, which
// succeed only if nothing else changed the row since the snapshot.
struct OrderState {
  qint64 id = 0;
  qint64 customerId = 0;
  QString status;
  Currency currency = Currency::Syp;
  // Starts at 1 on insert. Each change raises it by one.
  qint64 version = 0;
  bool deleted = false;
  bool delivered() const { return status == kDelivered; }
};

// Scoped to the branch, so another branch's order id reads as absent. Soft-deleted rows are still
// returned, with deleted set, and each caller decides how to answer them.
std::optional<OrderState> readOrder(db::Db& db, const TenantScope& scope, qint64 orderId) {
  const auto r = db.selectOne(
      QStringLiteral("SELECT id, customer_id, status, currency, version, deleted_at FROM maintenance_orders "
                     "WHERE workshop_id = ? AND id = ?"),
      {scope.branchId(), orderId});
  if (!r) return std::nullopt;
  // Reading the currency throws std::logic_error for an unknown stored code.
  return OrderState{r->integer(QStringLiteral("id")),      r->integer(QStringLiteral("customer_id")),
                    r->text(QStringLiteral("status")),     currencyOf(r->text(QStringLiteral("currency"))),
                    r->integer(QStringLiteral("version")), !r->isNull(QStringLiteral("deleted_at"))};
}

// Locks the order's customer, the given employees (ascending; a missing one is a 422 on employee_ids),
// then the order, and reads the order under those locks. `missing` is what a deleted or unknown order
// answers (the order itself, or the line that named it).
OrderState lockOrder(ledger::Tx& tx, qint64 orderId, const std::vector<qint64>& employeeIds = {},
                     ApiError (*missing)() = orderMissing) {
  // An order's customer never changes, so it can be read before its lock is taken.
  const auto before = readOrder(tx.db(), tx.scope(), orderId);
  // The first read only finds the customer to lock. The state callers use comes from the second
  // read, taken under the order lock.
  if (!before || before->deleted) throw missing();
  // The customer lock comes before the employees and the order, matching the order that create()
  // uses.
  tx.lock(ledger::LockKind::Customer, before->customerId);
  // Callers pass employee ids already sorted and unique (setEmployees uses sortedUnique), which
  // keeps employee locks ascending.
  for (const qint64 employeeId : employeeIds) {
    if (!tx.lock(ledger::LockKind::Employee, employeeId)) {
      throw ApiError::invalidField(QStringLiteral("employee_ids"),
                                   QStringLiteral("الموظف المختار غير موجود."));
    }
  }
  // A false from tx.lock on the order is answered with the caller's missing error, just like a
  // deleted order.
  if (!tx.lock(ledger::LockKind::Order, orderId)) throw missing();
  // A delete that committed while this request waited for the lock shows up here as deleted.
  auto now = readOrder(tx.db(), tx.scope(), orderId);
  if (!now || now->deleted) throw missing();
  return *now;
}

// Marks a change of the order (its lines, technicians or status).
void touch(ledger::Tx& tx, const OrderState& order) {
  // The version guard in the WHERE clause catches any change that slipped past the order lock.
  // Zero rows changed means such a change happened.
  const qint64 changed = tx.db().exec(
      QStringLiteral(
          "UPDATE maintenance_orders SET version = version + 1, updated_at = ? WHERE workshop_id = "
          "? AND id = ? AND version = ?"),
      {clock::nowMoment(), tx.scope().branchId(), order.id, order.version});
  // Reaching this line means the lock did not protect the row, so it is raised as a program error,
  // not as a request error.
  if (changed != 1) throw std::logic_error("order changed under its lock");
}

// Sorts and removes duplicates: {5, 3, 5} becomes {3, 5}. set_difference and the ascending lock
// order both rely on this.
std::vector<qint64> sortedUnique(std::vector<qint64> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// New assignments must be of employees who work (an inactive one may only stay).
void refuseInactive(db::Db& db, const TenantScope& scope, const std::vector<qint64>& added) {
  // Only newly added ids are checked, so an employee marked inactive after assignment can stay on
  // an order but cannot be added again.
  for (const qint64 id : added) {
    const auto r =
        db.selectOne(QStringLiteral("SELECT status FROM employees WHERE workshop_id = ? AND id = ?"),
                     {scope.branchId(), id});
    if (!r) {
      throw ApiError::invalidField(QStringLiteral("employee_ids"),
                                   QStringLiteral("الموظف المختار غير موجود."));
    }
    // The status is compared with the literal "inactive". Any other value counts as working.
    if (r->text(QStringLiteral("status")) == u"inactive") {
      throw ApiError::invalidField(QStringLiteral("employee_ids"),
                                   QStringLiteral("لا يمكن إسناد موظف متوقف"));
    }
  }
}

// All rows of one call share a single created_at moment. The ids are expected to be new to the
// order, as computed by the callers.
void assign(db::Db& db, const TenantScope& scope, qint64 orderId, const std::vector<qint64>& added) {
  const QString now = clock::nowMoment();
  for (const qint64 id : added) {
    db.exec(QStringLiteral("INSERT INTO order_employees (workshop_id, order_id, employee_id, created_at) "
                           "VALUES (?, ?, ?, ?)"),
            {scope.branchId(), orderId, id, now});
  }
}

// The rows come out sorted by employee_id, which std::set_difference in setEmployees needs.
std::vector<qint64> assigned(db::Db& db, const TenantScope& scope, qint64 orderId) {
  std::vector<qint64> out;
  db.scan(
      QStringLiteral("SELECT employee_id FROM order_employees WHERE workshop_id = ? AND order_id = ? ORDER "
                     "BY employee_id"),
      {scope.branchId(), orderId}, [&](const db::Cells& row) { out.push_back(row.integer(0)); });
  return out;
}

// The next order code of the branch for this year: "M2026-0007".
QString nextCode(db::Db& db, const TenantScope& scope) {
  // The year comes from the workshop's local date, so numbering restarts at 1 on the first order
  // of each new year.
  const int year = clock::workshopToday().year();
  // An upsert in one statement: the first order of a branch-year inserts 1, and each later one
  // increments and returns the counter. Two creates in the same branch therefore never get the
  // same number.
  const auto r = db.selectOne(
      QStringLiteral(
          "INSERT INTO maintenance_order_counters (workshop_id, year, last_number) VALUES (?, ?, 1) "
          "ON CONFLICT (workshop_id, year) DO UPDATE SET last_number = "
          "maintenance_order_counters.last_number + 1 RETURNING last_number"),
      {scope.branchId(), year});
  if (!r) throw std::logic_error("order counter not moved");
  // The number is padded to at least four digits. 1 gives "M2026-0001", while 12345 is written in
  // full as "M2026-12345".
  return QStringLiteral("M%1-%2").arg(year).arg(r->integer(QStringLiteral("last_number")), 4, 10,
                                                QChar(u'0'));
}

// ---- Records ----

void nullableText(json::Writer& w, const db::Cells& row, int column) {
  // A NULL and an empty text are both written as JSON null.
  if (row.isNull(column) || row.text(column).empty()) {
    w.null();
  } else {
    w.utf8Text(row.text(column));
  }
}

// Columns of an order record, in this order.
const QString kColumns = QStringLiteral(
    "SELECT o.id, o.maintenance_code, o.car_id, o.customer_id, cu.full_name, cu.phone, ca.plate_number, "
    "ca.brand, ca.model, o.status, o.receive_date, o.delivery_date, o.problem_description, o.notes, "
    "o.currency, o.exception_amount_minor, o.exception_approved_by_name, o.exception_reason, o.exception_at, "
    "o.created_at FROM maintenance_orders o JOIN cars ca ON ca.workshop_id = o.workshop_id AND ca.id = "
    "o.car_id JOIN customers cu ON cu.workshop_id = o.workshop_id AND cu.id = o.customer_id WHERE "
    "o.workshop_id = ? AND o.deleted_at IS NULL ");

// The lines of one order, already written as JSON, with their totals.
struct Lines {
  // Each string holds a complete JSON array written by readLines. writeOrder inserts it unchanged
  // with raw().
  std::string services;
  std::string products;
  std::string codes;
  std::string employees;
  // These start in Syp only as a default. readLines resets both to zero in the order's currency
  // before summing.
  Money servicesTotal{Currency::Syp, 0};
  Money productsTotal{Currency::Syp, 0};
};

// Column numbers follow kColumns: 14 is currency, 15 to 18 are the exception amount, approver
// name, reason and moment, and 19 is created_at. Keys are written in alphabetical order. Without
// lines (the list view), the four line arrays and their totals are left out entirely.
void writeOrder(json::Writer& w, const db::Cells& row, const order_invoice::Figures* invoice,
                const Lines* lines) {
  // Every money value in the record, including the exception amount, is tagged with the order's
  // own currency.
  const std::string_view currency = row.text(14);
  const Currency c = currencyOf(currency);
  w.beginObject();
  w.key("brand");
  nullableText(w, row, 7);
  w.key("car_id").integer(row.integer(2));
  w.key("created_at").utf8Text(row.text(19));
  w.key("currency").utf8Text(currency);
  w.key("customer_id").integer(row.integer(3));
  w.key("customer_name").utf8Text(row.text(4));
  w.key("customer_phone");
  nullableText(w, row, 5);
  w.key("delivery_date");
  nullableText(w, row, 11);
  w.key("delivery_exception");
  // exception_at alone decides whether delivery_exception is an object. setStatus sets all the
  // exception columns together or clears them all.
  if (row.isNull(18)) {
    w.null();
  } else {
    w.beginObject();
    w.key("approved_at").utf8Text(row.text(18));
    w.key("approved_by_name").utf8Text(row.text(16));
    w.key("currency").utf8Text(currency);
    w.key("reason").utf8Text(row.text(17));
    w.key("remaining_amount").money(Money(c, row.integer(15)));
    w.endObject();
  }
  if (lines) w.key("employees").raw(lines->employees);
  w.key("id").integer(row.integer(0));
  // True only when an active invoice exists and its remaining amount is above zero.
  w.key("invoice_has_balance").boolean(invoice && invoice->remaining.isPositive());
  w.key("invoice_id");
  if (invoice) {
    w.integer(invoice->invoiceId);
  } else {
    w.null();
  }
  w.key("invoice_remaining");
  if (invoice) {
    w.money(invoice->remaining);
  } else {
    w.null();
  }
  w.key("maintenance_code").utf8Text(row.text(1));
  if (lines) w.key("maintenance_codes").raw(lines->codes);
  w.key("model");
  nullableText(w, row, 8);
  w.key("notes");
  nullableText(w, row, 13);
  w.key("plate_number").utf8Text(row.text(6));
  w.key("problem_description").utf8Text(row.text(12));
  if (lines) {
    w.key("products").raw(lines->products);
    w.key("products_total").money(lines->productsTotal);
  }
  w.key("receive_date").utf8Text(row.text(10));
  if (lines) {
    w.key("services").raw(lines->services);
    w.key("services_total").money(lines->servicesTotal);
  }
  w.key("status").utf8Text(row.text(9));
  w.endObject();
}

// Four separate scans, each writing its own array, run in a read-only path without locks.
Lines readLines(db::Db& db, const TenantScope& scope, qint64 orderId, Currency currency) {
  Lines out;
  // Totals start at zero in the order's currency, so an order with no lines reports zero rather
  // than the Syp default.
  out.servicesTotal = Money::zero(currency);
  out.productsTotal = Money::zero(currency);
  const QVariantList key{scope.branchId(), orderId};
  {
    json::Writer w(out.services);
    w.beginArray();
    db.scan(
        QStringLiteral("SELECT id, service_id, service_name, currency, price_minor FROM order_services WHERE "
                       "workshop_id = ? AND order_id = ? ORDER BY id"),
        key, [&](const db::Cells& row) {
          // Each line is priced in its own stored currency.
          const Money price(currencyOf(row.text(3)), row.integer(4));
          out.servicesTotal = out.servicesTotal + price;
          w.beginObject();
          w.key("id").integer(row.integer(0));
          w.key("service_id");
          if (row.isNull(1)) {
            w.null();
          } else {
            w.integer(row.integer(1));
          }
          w.key("service_name").utf8Text(row.text(2));
          w.key("service_price").money(price);
          w.endObject();
        });
    w.endArray();
  }
  {
    json::Writer w(out.products);
    w.beginArray();
    // Product lines removed from the order keep their row (removed_at set) but are left out of the
    // array and of the total.
    db.scan(QStringLiteral("SELECT id, product_id, product_name, currency, quantity_milli, unit_price_minor, "
                           "total_price_minor FROM order_products WHERE workshop_id = ? AND order_id = ? AND "
                           "removed_at IS NULL ORDER BY id"),
            key, [&](const db::Cells& row) {
              const Currency c = currencyOf(row.text(3));
              const Money total(c, row.integer(6));
              out.productsTotal = out.productsTotal + total;
              w.beginObject();
              w.key("id").integer(row.integer(0));
              w.key("product_id").integer(row.integer(1));
              w.key("product_name").utf8Text(row.text(2));
              // quantity_milli holds thousandths; Quantity formats it as text for the record.
              w.key("quantity_used").text(Quantity(row.integer(4)).toText());
              w.key("total_price").money(total);
              w.key("unit_price").money(Money(c, row.integer(5)));
              w.endObject();
            });
    w.endArray();
  }
  {
    json::Writer w(out.codes);
    w.beginArray();
    db.scan(
        QStringLiteral("SELECT id, code FROM order_maintenance_codes WHERE workshop_id = ? AND order_id = ? "
                       "ORDER BY id"),
        key, [&](const db::Cells& row) {
          w.beginObject();
          w.key("code").utf8Text(row.text(1));
          w.key("id").integer(row.integer(0));
          w.endObject();
        });
    w.endArray();
  }
  {
    json::Writer w(out.employees);
    w.beginArray();
    // Technicians are listed by name, then id, with their current employee status.
    db.scan(
        QStringLiteral("SELECT e.id, e.name, e.specialty, e.status FROM order_employees oe JOIN employees e "
                       "ON e.workshop_id = oe.workshop_id AND e.id = oe.employee_id WHERE oe.workshop_id = ? "
                       "AND oe.order_id = ? ORDER BY e.name, e.id"),
        key, [&](const db::Cells& row) {
          w.beginObject();
          w.key("id").integer(row.integer(0));
          w.key("name").utf8Text(row.text(1));
          w.key("specialty");
          nullableText(w, row, 2);
          w.key("status").utf8Text(row.text(3));
          w.endObject();
        });
    w.endArray();
  }
  return out;
}

// The order, locked for a change of its lines: not delivered, and its invoice (when it has one) locked
// now, before any product, as the lock order wants.
struct LineChange {
  // Read under the order lock by lockOrder.
  OrderState order;
  // Set only when the order has an active invoice, and then that invoice is also locked.
  std::optional<order_invoice::Figures> invoice;
};

// The invoice lock is taken after the order lock and before any product lock. Taking it later
// would break the shared lock order.
LineChange lockForLines(ledger::Tx& tx, qint64 orderId, ApiError (*missing)() = orderMissing) {
  LineChange out{lockOrder(tx, orderId, {}, missing), std::nullopt};
  if (out.order.delivered()) throw deliveredLocked();
  // removeLine refuses when this is set, while the add functions proceed and let linesChanged
  // update the invoice.
  out.invoice = order_invoice::invoiceOf(tx, orderId);
  return out;
}

// The caller must already hold the order and invoice locks. The product lock comes last.
void insertProductLine(ledger::Tx& tx, const OrderState& order, const ProductLineInput& input) {
  db::Db& db = tx.db();
  const TenantScope& scope = tx.scope();
  const auto refusedProduct = [] {
    return ApiError::invalidField(QStringLiteral("product_id"), QStringLiteral("المنتج المختار غير موجود."));
  };
  // The product is locked before its row is read, so its name, price and stock stay fixed for this
  // line.
  if (!tx.lock(ledger::LockKind::Product, input.productId)) throw refusedProduct();
  const auto p = db.selectOne(QStringLiteral("SELECT name, currency, selling_price_minor FROM products WHERE "
                                             "workshop_id = ? AND id = ? AND deleted_at IS NULL"),
                              {scope.branchId(), input.productId});
  if (!p) throw refusedProduct();
  // A product priced in another currency is refused with CURRENCY_MISMATCH rather than converted.
  if (currencyOf(p->text(QStringLiteral("currency"))) != order.currency) {
    throw currencyMismatch(QStringLiteral("product_id"),
                           QStringLiteral("سعر هذا المنتج بعملة غير عملة الطلب؛ لا يمكن إضافته إليه."));
  }
  // The selling price is copied onto the line, so later price changes do not alter this order.
  const Money unit(order.currency, p->integer(QStringLiteral("selling_price_minor")));
  // The quantity is in thousandths, so with a unit price of 2000 minor units a quantity of 1.5
  // gives a total of 3000, computed by Money::times.
  const Money total = unit.times(input.quantity);
  const qint64 lineId = db.insert(
      QStringLiteral(
          "INSERT INTO order_products (workshop_id, order_id, product_id, product_name, currency, "
          "quantity_milli, unit_price_minor, total_price_minor, created_by, created_at) VALUES (?, ?, "
          "?, ?, ?, ?, ?, ?, ?, ?)"),
      {scope.branchId(), order.id, input.productId, p->text(QStringLiteral("name")),
       currencyCode(order.currency), qint64{input.quantity.thousandths()}, qint64{unit.minor()},
       qint64{total.minor()}, createdBy(scope), clock::nowMoment()});
  // Stock moves by the negative quantity, and the line id is the source, so remove() and
  // removeLine can reverse exactly this movement later.
  ledger::stock::move(tx, input.productId, -input.quantity, ledger::stock::Source::OrderProduct, lineId);
}

// Every name returned here is a constant. removeLine joins it into SQL, so it must never come from
// input.
const char* lineTable(LineKind kind) {
  switch (kind) {
    case LineKind::Service:
      return "order_services";
    case LineKind::Product:
      return "order_products";
    case LineKind::Code:
      return "order_maintenance_codes";
  }
  return "";
}

}  // namespace

// Built once on the first call. setStatus accepts only these exact texts, after trimming.
const std::vector<QString>& statuses() {
  static const std::vector<QString> list{kWaiting,
                                         QStringLiteral("قيد الفحص"),
                                         QStringLiteral("قيد الصيانة"),
                                         QStringLiteral("بانتظار قطعة"),
                                         kReady,
                                         kDelivered,
                                         kCancelled};
  return list;
}

// The ids are read first so all invoice figures come from one figuresOfOrders call, not one query
// per order.
std::string listJson(db::Db& db, const TenantScope& scope) {
  std::vector<qint64> ids;
  db.scan(QStringLiteral("SELECT id FROM maintenance_orders WHERE workshop_id = ? AND deleted_at IS NULL"),
          {scope.branchId()}, [&](const db::Cells& row) { ids.push_back(row.integer(0)); });
  // With more than 100 orders, figuresOfOrders reads all active invoices of the branch in one
  // query instead of listing ids.
  const auto invoices = order_invoice::figuresOfOrders(db, scope, ids);
  std::string out;
  out.reserve(ids.size() * 700 + 64);  // about 550 bytes a row: never regrown
  out = json::kHeadRoom;
  json::Writer w(out);
  w.beginArray();
  // Orders are listed newest first, without their lines.
  db.scan(kColumns + QStringLiteral("ORDER BY o.id DESC"), {scope.branchId()}, [&](const db::Cells& row) {
    const auto it = invoices.find(row.integer(0));
    // An order without an active invoice gets nulls for invoice_id and invoice_remaining.
    writeOrder(w, row, it != invoices.end() ? &it->second : nullptr, nullptr);
  });
  w.endArray();
  return out;
}

// Reads run without a transaction or locks, so the lines, invoice and order row are separate
// snapshots.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 orderId) {
  const auto order = readOrder(db, scope, orderId);
  if (!order || order->deleted) throw orderMissing();
  // Lines are read before the order row because writeOrder needs them when it writes the record.
  const Lines lines = readLines(db, scope, orderId, order->currency);
  const auto invoices = order_invoice::figuresOfOrders(db, scope, {orderId});
  const auto it = invoices.find(orderId);
  std::string out;
  json::Writer w(out);
  db.scan(kColumns + QStringLiteral("AND o.id = ?"), {scope.branchId(), orderId}, [&](const db::Cells& row) {
    writeOrder(w, row, it != invoices.end() ? &it->second : nullptr, &lines);
  });
  // Empty output means the scan found no row, for example when the order was deleted after
  // readOrder.
  if (out.empty()) throw orderMissing();
  return out;
}

// The problem description, employee ids and currency are handled before the transaction. The
// currency is the workshop's setting at creation time and stays fixed for the order.
qint64 create(db::Db& db, const TenantScope& scope, const CreateInput& input) {
  const QString description = input.problemDescription.trimmed();
  // For example, a four-character description is refused even if the text around it had many
  // spaces.
  if (text::codePointCount(description) < kMinReasonLength) {
    throw ApiError::invalidField(QStringLiteral("problem_description"),
                                 messages::tooShort(QStringLiteral("وصف المشكلة"), kMinReasonLength));
  }
  // Duplicates in the request are dropped, and the ids are sorted so the employee locks come in
  // ascending order.
  const std::vector<qint64> employees = sortedUnique(input.employeeIds);
  const Currency currency = portal_settings::workshopCurrency(db, scope);
  return ledger::transact(db, scope, [&](ledger::Tx& tx) -> qint64 {
    const auto ownerOf = [&]() -> std::optional<qint64> {
      const auto car =
          db.selectOne(QStringLiteral("SELECT customer_id FROM cars WHERE workshop_id = ? AND id = ?"),
                       {scope.branchId(), input.carId});
      if (!car) return std::nullopt;
      return car->integer(QStringLiteral("customer_id"));
    };
    const auto refusedCar = [] {
      return ApiError::invalidField(QStringLiteral("car_id"), QStringLiteral("السيارة المختارة غير موجودة."));
    };
    // The car's owner is read to find which customer to lock. The order stores this owner, not
    // whatever the request said.
    const auto owner = ownerOf();
    if (!owner) throw refusedCar();
    // Customer before employees and order: the same lock order that lockOrder follows.
    tx.lock(ledger::LockKind::Customer, *owner);
    // The car may have changed hands before the owner's lock was taken.
    const auto ownerNow = ownerOf();
    // A car deleted while this request waited is refused as unknown. A car moved to another owner
    // gets a 409 so the request can be retried.
    if (!ownerNow) throw refusedCar();
    if (*ownerNow != *owner) throw ApiError(409, messages::concurrentChange());
    // Employee locks are taken in ascending order, each one refused with 422 when tx.lock returns
    // false.
    for (const qint64 id : employees) {
      if (!tx.lock(ledger::LockKind::Employee, id)) {
        throw ApiError::invalidField(QStringLiteral("employee_ids"),
                                     QStringLiteral("الموظف المختار غير موجود."));
      }
    }
    // All employees are new on a new order, so every inactive one is refused.
    refuseInactive(db, scope, employees);
    // Without a valid receive date, the order uses the workshop's local today.
    const QDate received = input.receiveDate.isValid() ? input.receiveDate : clock::workshopToday();
    const QString now = clock::nowMoment();
    // nextCode runs inside the same transaction, so a failed insert does not keep the counter
    // bump. Empty notes after trimming are stored as NULL.
    const qint64 id = db.insert(
        QStringLiteral("INSERT INTO maintenance_orders (workshop_id, maintenance_code, car_id, customer_id, "
                       "status, receive_date, problem_description, notes, currency, version, created_by, "
                       "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)"),
        {scope.branchId(), nextCode(db, scope), input.carId, *owner, kWaiting, clock::dateText(received),
         description, input.notes.trimmed().isEmpty() ? QVariant() : QVariant(input.notes.trimmed()),
         currencyCode(currency), createdBy(scope), now, now});
    // The new order is locked at once, before its employee rows are written.
    tx.lock(ledger::LockKind::Order, id);
    assign(db, scope, id, employees);
    return id;
  });
}

// Deletion is soft: the row stays with deleted_at set, and reads filter it out.
void remove(db::Db& db, const TenantScope& scope, qint64 orderId) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const OrderState order = lockOrder(tx, orderId);
    if (order.delivered()) {
      throw orderLocked(QStringLiteral("لا يمكن حذف طلب تم تسليمه."));
    }
    // An order with an active invoice is refused. Checking also locks the invoice, which keeps the
    // lock order.
    if (order_invoice::invoiceOf(tx, orderId)) {
      throw orderLocked(QStringLiteral("لا يمكن حذف طلب صدرت له فاتورة."));
    }
    // Every part the order took goes back to stock; the products are locked in ascending order first.
    std::vector<qint64> lineIds;
    // A std::set both removes duplicates and iterates in ascending order, which gives the product
    // lock order.
    std::set<qint64> products;
    db.scan(
        QStringLiteral("SELECT id, product_id FROM order_products WHERE workshop_id = ? AND order_id = ? AND "
                       "removed_at IS NULL ORDER BY id"),
        {scope.branchId(), orderId}, [&](const db::Cells& row) {
          lineIds.push_back(row.integer(0));
          products.insert(row.integer(1));
        });
    // All products are locked before any stock is reversed.
    for (const qint64 product : products) tx.lock(ledger::LockKind::Product, product);
    // Each standing product line gives its parts back through the stock movement it created. Lines
    // are not marked removed here; the whole order is.
    for (const qint64 lineId : lineIds) {
      ledger::stock::reverseSource(tx, ledger::stock::Source::OrderProduct, lineId);
    }
    const QString now = clock::nowMoment();
    // The same version guard as touch(), combined with setting deleted_at in one statement.
    const qint64 changed = db.exec(
        QStringLiteral("UPDATE maintenance_orders SET deleted_at = ?, version = version + 1, updated_at = ? "
                       "WHERE workshop_id = ? AND id = ? AND version = ?"),
        {now, now, scope.branchId(), orderId, order.version});
    if (changed != 1) throw std::logic_error("order changed under its lock");
  });
}

// The status is trimmed before being compared with the fixed list.
void setStatus(db::Db& db, const TenantScope& scope, qint64 orderId, const StatusInput& input) {
  const QString status = input.status.trimmed();
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const OrderState order = lockOrder(tx, orderId);
    // Validation happens after the lock, so the order is also checked for existence and deletion.
    const auto& known = statuses();
    if (std::find(known.begin(), known.end(), status) == known.end()) {
      throw ApiError::invalidField(QStringLiteral("status"), messages::invalid(QStringLiteral("الحالة")));
    }
    // A delivered order is final: no status, not even delivered again, can be set on it.
    if (order.delivered()) throw deliveredLocked();
    // Six typed nulls, one for each exception column, clear any earlier exception. Integer columns
    // get LongLong-typed nulls.
    QVariantList exception{QVariant(QMetaType(QMetaType::LongLong)),
                           QVariant(),
                           QVariant(QMetaType(QMetaType::LongLong)),
                           QVariant(),
                           QVariant(),
                           QVariant()};
    QVariant deliveryDate;
    // Delivery requires an active invoice. Any other status leaves deliveryDate null, which clears
    // the delivery date.
    if (status == kDelivered) {
      const auto invoice = order_invoice::invoiceOf(tx, orderId);
      if (!invoice) {
        throw ApiError(409, QStringLiteral("يجب إصدار فاتورة قبل التسليم."),
                       QJsonObject{{QStringLiteral("code"), QStringLiteral("INVOICE_REQUIRED")}});
      }
      // With a balance still owed, only a manager may deliver, and must give a reason of at least
      // five code points. A fully paid invoice records no exception.
      if (invoice->remaining.isPositive()) {
        if (!jobs::isManager(scope.job())) {
          throw ApiError(403, QStringLiteral("يحتاج التسليم مع مبلغ متبقٍ إلى موافقة مدير الورشة"));
        }
        const QString reason = input.exceptionReason.trimmed();
        if (text::codePointCount(reason) < kMinReasonLength) {
          throw ApiError::invalidField(QStringLiteral("delivery_exception_reason"),
                                       QStringLiteral("اكتب سبباً من 5 أحرف على الأقل"));
        }
        // The approver's name is copied at approval time. If the user row is missing, the name is
        // stored empty.
        const auto approver =
            db.selectOne(QStringLiteral("SELECT name FROM users WHERE id = ?"), {scope.userId()});
        // The values must match the column order in the UPDATE: approver id, name, amount in minor
        // units, currency code, reason, moment.
        exception = {createdBy(scope),
                     approver ? approver->text(QStringLiteral("name")) : QString(),
                     qint64{invoice->remaining.minor()},
                     currencyCode(invoice->remaining.currency()),
                     reason,
                     clock::nowMoment()};
      }
      // The delivery date is the workshop's local today, not the time of the request.
      deliveryDate = clock::dateText(clock::workshopToday());
    }
    // The parameters are built in the order of the placeholders: status, delivery date, the six
    // exception values, updated_at, then the WHERE values.
    QVariantList params{status, deliveryDate};
    params.append(exception);
    params.append({clock::nowMoment(), scope.branchId(), orderId, order.version});
    const qint64 changed =
        db.exec(QStringLiteral(
                    "UPDATE maintenance_orders SET status = ?, delivery_date = ?, exception_approved_by = ?, "
                    "exception_approved_by_name = ?, exception_amount_minor = ?, exception_currency = ?, "
                    "exception_reason = ?, exception_at = ?, version = version + 1, updated_at = ? WHERE "
                    "workshop_id = ? AND id = ? AND version = ?"),
                params);
    if (changed != 1) throw std::logic_error("order changed under its lock");
  });
}

// The request gives the full wanted set, not a change. The expected set guards against replacing
// technicians the user did not see.
void setEmployees(db::Db& db, const TenantScope& scope, qint64 orderId, const EmployeesInput& input) {
  // Sorted and without duplicates, both for the ascending lock order and for set_difference.
  const std::vector<qint64> wanted = sortedUnique(input.employeeIds);
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const OrderState order = lockOrder(tx, orderId, wanted);
    if (order.delivered()) throw deliveredLocked();
    if (order_invoice::invoiceOf(tx, orderId)) throw invoicedLocked();
    // The current assignment is read under the order lock, so the comparison below cannot race.
    const std::vector<qint64> current = assigned(db, scope, orderId);
    // The caller's expected list is compared with the stored assignment before anything is
    // changed.
    ledger::checkIdSet(
        {QStringLiteral("expected_employee_ids"), QStringLiteral("الفنيون المعروضون"), input.expected},
        current);
    // For current {2, 4} and wanted {4, 7}, added is {7} and dropped is {2}. Employee 4 is left
    // untouched.
    std::vector<qint64> added;
    std::set_difference(wanted.begin(), wanted.end(), current.begin(), current.end(),
                        std::back_inserter(added));
    std::vector<qint64> dropped;
    std::set_difference(current.begin(), current.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(dropped));
    // Only employees being added must be active. Dropping an inactive one is allowed.
    refuseInactive(db, scope, added);
    for (const qint64 id : dropped) {
      db.exec(QStringLiteral(
                  "DELETE FROM order_employees WHERE workshop_id = ? AND order_id = ? AND employee_id = ?"),
              {scope.branchId(), orderId, id});
    }
    assign(db, scope, orderId, added);
    // The version is raised even when added and dropped are both empty.
    touch(tx, order);
  });
}

// A line is either a catalogue service (serviceId set) or a custom one with its own name and
// price.
void addService(db::Db& db, const TenantScope& scope, qint64 orderId, const ServiceLineInput& input) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const LineChange change = lockForLines(tx, orderId);
    const OrderState& order = change.order;
    // Stored as a LongLong-typed NULL for a custom service.
    QVariant serviceId{QMetaType(QMetaType::LongLong)};
    QString name;
    Money price = Money::zero(order.currency);
    // The catalogue service must be in this branch, not deleted, and priced in the order's
    // currency. Its current name and price are copied onto the line.
    if (input.serviceId) {
      const auto s =
          db.selectOne(QStringLiteral("SELECT name, currency, price_minor FROM services WHERE workshop_id "
                                      "= ? AND id = ? AND deleted_at IS NULL"),
                       {scope.branchId(), *input.serviceId});
      if (!s) {
        throw ApiError::invalidField(QStringLiteral("service_id"),
                                     QStringLiteral("الخدمة المختارة غير موجودة."));
      }
      if (currencyOf(s->text(QStringLiteral("currency"))) != order.currency) {
        throw currencyMismatch(QStringLiteral("service_id"),
                               QStringLiteral("سعر هذه الخدمة بعملة غير عملة الطلب؛ لا يمكن إضافتها إليه."));
      }
      serviceId = *input.serviceId;
      name = s->text(QStringLiteral("name"));
      price = Money(order.currency, s->integer(QStringLiteral("price_minor")));
    } else {
      // A custom line needs a non-empty name and a sent price. Money::readField parses the price
      // in the order's currency and refuses a negative value, so zero is accepted.
      name = input.customName.trimmed();
      if (name.isEmpty()) {
        throw ApiError::invalidField(QStringLiteral("custom_name"),
                                     messages::required(QStringLiteral("اسم الخدمة الخاصة")));
      }
      if (!ledger::isSent(input.customPrice)) {
        throw ApiError::invalidField(QStringLiteral("service_price"),
                                     messages::required(QStringLiteral("سعر الخدمة")));
      }
      price = Money::readField(input.customPrice, order.currency, QStringLiteral("service_price"),
                               QStringLiteral("سعر الخدمة"), Sign::NotNegative);
    }
    db.insert(QStringLiteral(
                  "INSERT INTO order_services (workshop_id, order_id, service_id, service_name, currency, "
                  "price_minor, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {scope.branchId(), orderId, serviceId, name, currencyCode(order.currency),
               qint64{price.minor()}, createdBy(scope), clock::nowMoment()});
    // The version is raised before linesChanged runs, so the invoice is updated after the order
    // row.
    touch(tx, order);
    // Only does anything when the order has an active invoice. That invoice was already locked by
    // lockForLines.
    order_invoice::linesChanged(tx, orderId);
  });
}

// Locks follow the shared order: order, invoice, then the product inside insertProductLine.
void addProduct(db::Db& db, const TenantScope& scope, qint64 orderId, const ProductLineInput& input) {
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const LineChange change = lockForLines(tx, orderId);
    insertProductLine(tx, change.order, input);
    touch(tx, change.order);
    order_invoice::linesChanged(tx, orderId);
  });
}

void addCode(db::Db& db, const TenantScope& scope, qint64 orderId, const QString& code) {
  // Checked before the transaction, so a blank code never takes locks.
  const QString trimmed = code.trimmed();
  if (trimmed.isEmpty()) {
    throw ApiError::invalidField(QStringLiteral("code"), messages::required(QStringLiteral("كود الصيانة")));
  }
  ledger::transact(db, scope, [&](ledger::Tx& tx) {
    const LineChange change = lockForLines(tx, orderId);
    // Codes carry no price, yet linesChanged is still called, as for every added line.
    db.insert(QStringLiteral("INSERT INTO order_maintenance_codes (workshop_id, order_id, code, created_by, "
                             "created_at) VALUES (?, ?, ?, ?, ?)"),
              {scope.branchId(), orderId, trimmed, createdBy(scope), clock::nowMoment()});
    touch(tx, change.order);
    order_invoice::linesChanged(tx, orderId);
  });
}

// Returns the id of the line's order, found from the line itself because the caller names only the
// line.
qint64 removeLine(db::Db& db, const TenantScope& scope, LineKind kind, qint64 lineId) {
  // Table names are fixed texts of this file.
  const QString table = QLatin1String(lineTable(kind));
  // A product line that was already removed counts as missing, so removing it twice gives 404.
  const QString standing = kind == LineKind::Product ? QStringLiteral(" AND removed_at IS NULL") : QString();
  return ledger::transact(db, scope, [&](ledger::Tx& tx) -> qint64 {
    // Read before any lock only to find the order. A line of another branch or a deleted order
    // answers lineMissing.
    const auto line = db.selectOne(QStringLiteral("SELECT order_id FROM ") + table +
                                       QStringLiteral(" WHERE workshop_id = ? AND id = ?") + standing,
                                   {scope.branchId(), lineId});
    if (!line) throw lineMissing();
    const qint64 orderId = line->integer(QStringLiteral("order_id"));
    // Passing lineMissing makes a deleted or unknown order answer as a missing line rather than a
    // missing order.
    const LineChange change = lockForLines(tx, orderId, lineMissing);
    // Once an invoice exists, lines can only be added. Removing one is refused, so the invoice
    // total never shrinks.
    if (change.invoice) throw invoicedLocked();
    // Product lines first give their parts back to stock, then are soft-removed so the stock
    // history keeps its source row. The other kinds are deleted outright.
    if (kind == LineKind::Product) {
      ledger::stock::reverseSource(tx, ledger::stock::Source::OrderProduct, lineId);
      db.exec(QStringLiteral("UPDATE order_products SET removed_at = ? WHERE workshop_id = ? AND id = ?"),
              {clock::nowMoment(), scope.branchId(), lineId});
    } else {
      db.exec(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE workshop_id = ? AND id = ?"),
              {scope.branchId(), lineId});
    }
    touch(tx, change.order);
    // The order's version was raised by touch() just above.
    return orderId;
  });
}

}  // namespace kivo::service::orders
