/*
 * Validates, stores, lists and deletes a branch's customers and their cars. Each write runs in
 * db.transact: update and delete lock the row with forUpdate, merge omitted keys from the stored
 * values, validate the result, and check phone or plate uniqueness against normalized keys. The
 * write itself is wrapped in guardUnique so that a unique-index violation from a concurrent
 * request gives the same 409. Deletes let foreign keys refuse through deleteReferenced. Reads join
 * figures from balances::customerAccounts or balances::carRemaining, keyed by id, and write JSON
 * keys alphabetically with figures in the workshop's currency.
 */
#include "domain/customers.h"

#include <QJsonObject>
#include <QSqlQuery>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/balances.h"
#include "domain/portal_settings.h"
#include "domain/rules.h"

namespace kivo::service::customers {
namespace {

// Length limits passed to rules::name and rules::optionalText for the car and address fields.
constexpr int kAddressMax = 300;
constexpr int kPlateMax = 40;
constexpr int kCarTextMax = 60;
constexpr int kChassisMax = 64;
// The minimum full name length, counted in code points by text::codePointCount; for example, a
// two-character name is refused.
constexpr int kFullNameMin = 3;

ApiError customerMissing() {
  return ApiError(404, QStringLiteral("العميل غير موجود."));
}

ApiError carMissing() {
  return ApiError(404, QStringLiteral("السيارة غير موجودة."));
}

// 409 naming the field whose value another record of the branch already holds.
ApiError duplicate(const QString& key, const QString& message) {
  return ApiError(409, message, QJsonObject{{QStringLiteral("field"), key}});
}

// The holder's name is included when known; guardUnique passes an empty holder because the holder
// cannot be read at that point.
QString phoneTaken(const QString& holder) {
  return holder.isEmpty() ? QStringLiteral("رقم الهاتف مسجل لعميل آخر في هذا الفرع.")
                          : QStringLiteral("رقم الهاتف مسجل لعميل آخر في هذا الفرع: «%1».").arg(holder);
}

QString plateTaken(const QString& holder) {
  return holder.isEmpty()
             ? QStringLiteral("رقم اللوحة مسجل لسيارة أخرى في هذا الفرع.")
             : QStringLiteral("رقم اللوحة مسجل لسيارة أخرى في هذا الفرع (العميل «%1»).").arg(holder);
}

// An absent value binds as a null QVariant.
QVariant orNull(const std::optional<QString>& v) {
  return v ? QVariant(*v) : QVariant();
}

struct CustomerValues {
  QString fullName;
  QString phone;
  // The normalized form of phone, used for the uniqueness check and stored beside it.
  QString phoneKey;
  std::optional<QString> address;
  std::optional<QString> email;
};

// Absent name, phone and email are validated as empty strings; address goes to optionalText as the
// optional it is.
CustomerValues validate(const CustomerInput& in) {
  CustomerValues v;
  const QString nameLabel = QStringLiteral("الاسم الكامل");
  v.fullName = rules::name(QStringLiteral("full_name"), nameLabel, in.fullName.value_or(QString()));
  if (text::codePointCount(v.fullName) < kFullNameMin)
    throw ApiError::invalidField(QStringLiteral("full_name"), messages::tooShort(nameLabel, kFullNameMin));
  v.phone = rules::requiredPhone(QStringLiteral("phone"), QStringLiteral("رقم الهاتف"),
                                 in.phone.value_or(QString()));
  // ensurePhoneFree compares this key, not the raw text, so the same number written differently
  // counts as the same phone.
  v.phoneKey = text::phoneKey(v.phone);
  v.address =
      rules::optionalText(QStringLiteral("address"), QStringLiteral("العنوان"), in.address, kAddressMax);
  v.email = rules::email(QStringLiteral("email"), QStringLiteral("البريد الإلكتروني"),
                         in.email.value_or(QString()));
  return v;
}

struct CarValues {
  qint64 customerId = 0;
  QString plate;
  QString plateKey;
  QString brand;
  QString model;
  QString year;
  std::optional<QString> color;
  std::optional<QString> chassis;
  bool isForSale = false;
};

CarValues validate(const CarInput& in) {
  // customer_id is required on create; updateCar fills it from the stored owner.
  CarValues v;
  if (!in.customerId)
    throw ApiError::invalidField(QStringLiteral("customer_id"), messages::required(QStringLiteral("العميل")));
  v.customerId = *in.customerId;
  const QString plateLabel = QStringLiteral("رقم اللوحة");
  v.plate =
      rules::name(QStringLiteral("plate_number"), plateLabel, in.plateNumber.value_or(QString()), kPlateMax);
  // A plate whose key normalizes to nothing is refused as invalid, even when the plate text itself
  // is not empty.
  v.plateKey = text::plateKey(v.plate);
  if (v.plateKey.isEmpty())
    throw ApiError::invalidField(QStringLiteral("plate_number"), messages::invalid(plateLabel));
  v.brand = rules::name(QStringLiteral("brand"), QStringLiteral("الشركة"), in.brand.value_or(QString()),
                        kCarTextMax);
  v.model = rules::name(QStringLiteral("model"), QStringLiteral("الموديل"), in.model.value_or(QString()),
                        kCarTextMax);
  const QString yearLabel = QStringLiteral("سنة الصنع");
  // The year is trimmed and its digits normalized with text::asciiDigits before parsing.
  const QString year = text::asciiDigits(in.manufactureYear.value_or(QString()).trimmed());
  if (year.isEmpty())
    throw ApiError::invalidField(QStringLiteral("manufacture_year"), messages::required(yearLabel));
  bool ok = false;
  const int y = year.toInt(&ok);
  // The latest accepted year is next year in the workshop's calendar; if the current year is Y,
  // Y+1 passes and Y+2 is refused.
  const int latest = clock::workshopToday().year() + 1;
  // Exactly four digits are required, so a padded value such as "02010" is refused even though it
  // parses.
  if (!ok || year.size() != 4 || y < 1900 || y > latest) {
    throw ApiError::invalidField(
        QStringLiteral("manufacture_year"),
        QStringLiteral("«%1» يجب أن تكون سنة بين 1900 و%2.").arg(yearLabel).arg(latest));
  }
  // The stored year is re-formatted from the parsed integer.
  v.year = QString::number(y);
  v.color = rules::optionalText(QStringLiteral("color"), QStringLiteral("اللون"), in.color, kCarTextMax);
  v.chassis = rules::optionalText(QStringLiteral("chassis_number"), QStringLiteral("رقم الشاسيه"),
                                  in.chassisNumber, kChassisMax);
  // When absent on create, the car is not for sale.
  v.isForSale = in.isForSale.value_or(false);
  return v;
}

// exceptId is 0 on create, and the customer's own id on update so the row does not collide with
// itself.
void ensurePhoneFree(db::Db& db, const TenantScope& scope, const QString& phoneKey, qint64 exceptId) {
  const auto other = db.selectOne(
      QStringLiteral("SELECT full_name FROM customers WHERE workshop_id = ? AND phone_key = ? AND id <> ?"),
      {scope.branchId(), phoneKey, exceptId});
  if (other) throw duplicate(QStringLiteral("phone"), phoneTaken(other->text(QStringLiteral("full_name"))));
}

void ensurePlateFree(db::Db& db, const TenantScope& scope, const QString& plateKey, qint64 exceptId) {
  // The holder's name comes from the owning customer of the car that already has the plate.
  const auto other = db.selectOne(
      QStringLiteral("SELECT cu.full_name FROM cars c JOIN customers cu ON cu.id = c.customer_id "
                     "WHERE c.workshop_id = ? AND c.plate_key = ? AND c.id <> ?"),
      {scope.branchId(), plateKey, exceptId});
  if (other)
    throw duplicate(QStringLiteral("plate_number"), plateTaken(other->text(QStringLiteral("full_name"))));
}

// 422 on customer_id, not 404, because the customer is an input field of the car.
void ensureCustomerInScope(db::Db& db, const TenantScope& scope, qint64 customerId) {
  if (!db.selectOne(QStringLiteral("SELECT id FROM customers WHERE id = ? AND workshop_id = ?"),
                    {customerId, scope.branchId()})) {
    throw ApiError::invalidField(QStringLiteral("customer_id"), QStringLiteral("العميل المختار غير موجود."));
  }
}

// A write that a unique index may still refuse when two requests race past the check above.
template <typename Work>
auto guardUnique(const QString& key, const QString& message, Work&& work) {
  // Returns what work() returns. Only unique-index errors are mapped to the 409; any other
  // database error propagates unchanged.
  try {
    return work();
  } catch (const db::DbError& e) {
    if (e.kind() == db::ErrorKind::Unique) throw duplicate(key, message);
    throw;
  }
}

// Deletes one row; rows that still point at it (through their foreign keys: invoices, payments,
// maintenance orders) refuse the delete with `message`.
void deleteReferenced(db::Db& db, const QString& sql, const QVariantList& params, const QString& message) {
  try {
    db.exec(sql, params);
  } catch (const db::DbError& e) {
    // A foreign-key refusal becomes a 409 with the caller's message; other errors propagate
    // unchanged.
    if (e.kind() == db::ErrorKind::ForeignKey) throw ApiError(409, message);
    throw;
  }
}

// Writes a QVariant cell (the QSqlQuery path used for cars) as null or text.
void writeNullable(json::Writer& w, const QVariant& v) {
  if (v.isNull()) {
    w.null();
  } else {
    w.text(v.toString());
  }
}

// Writes a db::Cells column (the customer path) as null or UTF-8 text.
void writeNullable(json::Writer& w, const db::Cells& row, int column) {
  if (row.isNull(column)) {
    w.null();
  } else {
    w.utf8Text(row.text(column));
  }
}

// Returns the first account whose totalDebt is in currency c; null when the customer has no
// accounts or none in c.
const balances::CustomerAccount* findAccount(const std::vector<balances::CustomerAccount>* accounts,
                                             Currency c) {
  if (!accounts) return nullptr;
  for (const auto& a : *accounts) {
    if (a.totalDebt.currency() == c) return &a;
  }
  return nullptr;
}

void writeAccountFigures(json::Writer& w, const balances::CustomerAccount& a, bool withCurrency) {
  w.key("credit_balance").money(a.credit);
  // currency is written only for entries of currency_accounts; the customer record writes its own
  // currency key.
  if (withCurrency) w.key("currency").text(currencyCode(a.credit.currency()));
  w.key("remaining_balance").money(a.remaining);
  w.key("total_debt").money(a.totalDebt);
  w.key("total_paid").money(a.totalPaid);
}

// Columns: id, full_name, phone, address, email, created_at, updated_at.
const QString kCustomerSelect =
    QStringLiteral("SELECT id, full_name, phone, address, email, created_at, updated_at FROM customers ");

// The top-level figures are the workshop-currency account, or zeros in that currency when the
// customer has none.
void writeCustomer(json::Writer& w, const db::Cells& row,
                   const std::unordered_map<qint64, std::vector<balances::CustomerAccount>>& accounts,
                   Currency home) {
  const qint64 id = row.integer(0);
  const auto it = accounts.find(id);
  const std::vector<balances::CustomerAccount>* own = it == accounts.end() ? nullptr : &it->second;
  const balances::CustomerAccount* homeAccount = findAccount(own, home);
  const balances::CustomerAccount zero = balances::CustomerAccount::zero(home);
  const balances::CustomerAccount& main = homeAccount ? *homeAccount : zero;

  w.beginObject();
  w.key("address");
  writeNullable(w, row, 3);
  w.key("created_at").utf8Text(row.text(5));
  w.key("credit_balance").money(main.credit);
  w.key("currency").text(currencyCode(home));
  // The list of accounts only when there is more than the workshop's currency: the record itself is
  // that account (and 10,000 customers stay a third lighter).
  if (own && (own->size() > 1 || !homeAccount)) {
    w.key("currency_accounts").beginArray();
    w.beginObject();
    writeAccountFigures(w, main, true);
    w.endObject();
    for (const auto& a : *own) {
      // The home account is skipped here because it was already written first.
      if (&a == homeAccount) continue;
      w.beginObject();
      writeAccountFigures(w, a, true);
      w.endObject();
    }
    w.endArray();
  }
  w.key("email");
  writeNullable(w, row, 4);
  w.key("full_name").utf8Text(row.text(1));
  w.key("id").integer(id);
  w.key("phone");
  writeNullable(w, row, 2);
  w.key("remaining_balance").money(main.remaining);
  w.key("total_debt").money(main.totalDebt);
  w.key("total_paid").money(main.totalPaid);
  w.key("updated_at").utf8Text(row.text(6));
  w.endObject();
}

// Columns: id, customer_id, customer name, customer phone, plate_number, brand, model, year, color, vin,
// is_for_sale, created_at, updated_at.
const QString kCarSelect = QStringLiteral(
    "SELECT c.id, c.customer_id, cu.full_name, cu.phone, c.plate_number, c.brand, c.model, c.year, c.color, "
    "c.vin, c.is_for_sale, c.created_at, c.updated_at FROM cars c JOIN customers cu ON cu.id = "
    "c.customer_id ");

// Only the car's remaining balance in the workshop's currency is written (the last match if
// several); other currencies are ignored.
void writeCar(json::Writer& w, const QSqlQuery& q,
              const std::unordered_map<qint64, std::vector<Money>>& remaining, Currency home) {
  const qint64 id = q.value(0).toLongLong();
  Money owed = Money::zero(home);
  if (const auto it = remaining.find(id); it != remaining.end()) {
    for (const Money& m : it->second) {
      if (m.currency() == home) owed = m;
    }
  }
  w.beginObject();
  w.key("brand");
  writeNullable(w, q.value(5));
  w.key("chassis_number");
  writeNullable(w, q.value(9));
  w.key("color");
  writeNullable(w, q.value(8));
  w.key("created_at").text(q.value(11).toString());
  w.key("currency").text(currencyCode(home));
  w.key("customer_id").integer(q.value(1).toLongLong());
  w.key("customer_name").text(q.value(2).toString());
  w.key("customer_phone");
  writeNullable(w, q.value(3));
  w.key("id").integer(id);
  // The stored flag is normalized to 0 or 1.
  w.key("is_for_sale").integer(q.value(10).toLongLong() != 0 ? 1 : 0);
  w.key("manufacture_year");
  bool yearOk = false;
  // year is stored as text; a value that does not parse writes null.
  const qint64 year = q.value(7).toString().toLongLong(&yearOk);
  if (yearOk) {
    w.integer(year);
  } else {
    w.null();
  }
  w.key("model");
  writeNullable(w, q.value(6));
  w.key("plate_number").text(q.value(4).toString());
  // remaining_balance is written as text through Money::toText, unlike the money() figures on
  // customers.
  w.key("remaining_balance").text(owed.toText());
  w.key("updated_at").text(q.value(12).toString());
  w.endObject();
}

}  // namespace

std::string listJson(db::Db& db, const TenantScope& scope) {
  const Currency home = portal_settings::workshopCurrency(db, scope);
  const auto accounts = balances::customerAccounts(db, scope, std::nullopt);
  std::string out;
  // The row count sizes the buffer at about 320 bytes per customer plus 64.
  const auto count = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM customers WHERE workshop_id = ?"),
                                  {scope.branchId()});
  out.reserve(static_cast<size_t>(count ? count->integer(QStringLiteral("n")) : 0) * 320 + 64);
  out = json::kHeadRoom;
  json::Writer w(out);
  w.beginArray();
  // Newest customers first; accounts were computed for the whole branch before the scan.
  db.scan(kCustomerSelect + QStringLiteral("WHERE workshop_id = ? ORDER BY id DESC"), {scope.branchId()},
          [&](const db::Cells& row) { writeCustomer(w, row, accounts, home); });
  w.endArray();
  return out;
}

std::string recordJson(db::Db& db, const TenantScope& scope, qint64 customerId) {
  const Currency home = portal_settings::workshopCurrency(db, scope);
  const auto accounts = balances::customerAccounts(db, scope, customerId);
  std::string out;
  json::Writer w(out);
  db.scan(kCustomerSelect + QStringLiteral("WHERE workshop_id = ? AND id = ?"),
          {scope.branchId(), customerId},
          [&](const db::Cells& row) { writeCustomer(w, row, accounts, home); });
  // No row was written, so the customer is not in the branch.
  if (out.empty()) throw customerMissing();
  return out;
}

qint64 create(db::Db& db, const TenantScope& scope, const CustomerInput& input) {
  // Validation runs before the transaction; the uniqueness check and the insert share one
  // transaction.
  const CustomerValues v = validate(input);
  qint64 id = 0;
  db.transact([&] {
    ensurePhoneFree(db, scope, v.phoneKey, 0);
    const QString now = clock::nowMoment();
    id = guardUnique(QStringLiteral("phone"), phoneTaken(QString()), [&] {
      return db.insert(
          QStringLiteral("INSERT INTO customers (workshop_id, full_name, phone, phone_key, address, "
                         "email, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
          {scope.branchId(), v.fullName, v.phone, v.phoneKey, orNull(v.address), orNull(v.email), now, now});
    });
  });
  return id;
}

void update(db::Db& db, const TenantScope& scope, qint64 customerId, const CustomerInput& input) {
  db.transact([&] {
    // forUpdate holds the row for the transaction, so concurrent updates to the same customer run
    // one after another.
    const auto row = db.selectOne(QStringLiteral("SELECT full_name, phone, address, email FROM customers "
                                                 "WHERE id = ? AND workshop_id = ?") +
                                      db::dialect::forUpdate(db.engine()),
                                  {customerId, scope.branchId()});
    if (!row) throw customerMissing();
    // A given value wins, even an empty one; only an absent key keeps the stored column.
    const auto pick = [&](const std::optional<QString>& given, const char* column) {
      return given ? given : std::optional<QString>(row->text(QString::fromLatin1(column)));
    };
    // The merged values go through full validation again, so stored values must still meet the
    // current rules.
    const CustomerValues v =
        validate(CustomerInput{pick(input.fullName, "full_name"), pick(input.phone, "phone"),
                               pick(input.address, "address"), pick(input.email, "email")});
    ensurePhoneFree(db, scope, v.phoneKey, customerId);
    guardUnique(QStringLiteral("phone"), phoneTaken(QString()), [&] {
      return db.exec(
          QStringLiteral("UPDATE customers SET full_name = ?, phone = ?, phone_key = ?, address = ?, "
                         "email = ?, updated_at = ? WHERE id = ? AND workshop_id = ?"),
          {v.fullName, v.phone, v.phoneKey, orNull(v.address), orNull(v.email), clock::nowMoment(),
           customerId, scope.branchId()});
    });
  });
}

void remove(db::Db& db, const TenantScope& scope, qint64 customerId) {
  db.transact([&] {
    const auto row =
        db.selectOne(QStringLiteral("SELECT full_name FROM customers WHERE id = ? AND workshop_id = ?") +
                         db::dialect::forUpdate(db.engine()),
                     {customerId, scope.branchId()});
    if (!row) throw customerMissing();
    const QString name = row->text(QStringLiteral("full_name"));
    // Counted before deleting so the 409 can name how many cars block it.
    const auto cars =
        db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM cars WHERE customer_id = ?"), {customerId});
    if (cars && cars->integer(QStringLiteral("n")) > 0) {
      throw ApiError(
          409, QStringLiteral("لا يمكن حذف العميل «%1» لأن له سيارات مسجلة (%2). احذف سياراته أو انقلها "
                              "إلى عميل آخر أولاً.")
                   .arg(name)
                   .arg(cars->integer(QStringLiteral("n"))));
    }
    // Portal sessions and push registrations exist only for the customer; they go with it.
    db.exec(QStringLiteral("DELETE FROM sessions WHERE customer_id = ?"), {customerId});
    db.exec(QStringLiteral("DELETE FROM push_subscriptions WHERE customer_id = ?"), {customerId});
    // Invoices or payments that reference the customer make the delete fail with the named 409,
    // and the transaction undoes the session and push deletions above.
    deleteReferenced(db, QStringLiteral("DELETE FROM customers WHERE id = ? AND workshop_id = ?"),
                     {customerId, scope.branchId()},
                     QStringLiteral("لا يمكن حذف العميل «%1» لأن له فواتير أو دفعات مسجلة.").arg(name));
  });
}

std::string carsJson(db::Db& db, const TenantScope& scope, const CarFilter& filter) {
  const Currency home = portal_settings::workshopCurrency(db, scope);
  // Remaining balances are computed for every car of the branch, even when the filter narrows the
  // list.
  const auto remaining = balances::carRemaining(db, scope, std::nullopt);
  QString sql = kCarSelect + QStringLiteral("WHERE c.workshop_id = ?");
  QVariantList params{scope.branchId()};
  if (filter.customerId) {
    sql += QStringLiteral(" AND c.customer_id = ?");
    params << *filter.customerId;
  }
  if (filter.forSaleOnly) sql += QStringLiteral(" AND c.is_for_sale = 1");
  sql += QStringLiteral(" ORDER BY c.id DESC");
  std::string out;
  json::Writer w(out);
  w.beginArray();
  // Cars are read through QSqlQuery, so writeCar reads its columns by position.
  db.forEach(sql, params, [&](const QSqlQuery& q) { writeCar(w, q, remaining, home); });
  w.endArray();
  return out;
}

std::string carJson(db::Db& db, const TenantScope& scope, qint64 carId) {
  const Currency home = portal_settings::workshopCurrency(db, scope);
  const auto remaining = balances::carRemaining(db, scope, carId);
  std::string out;
  json::Writer w(out);
  db.forEach(kCarSelect + QStringLiteral("WHERE c.workshop_id = ? AND c.id = ?"), {scope.branchId(), carId},
             [&](const QSqlQuery& q) { writeCar(w, q, remaining, home); });
  // No row means the car is not in the branch.
  if (out.empty()) throw carMissing();
  return out;
}

qint64 createCar(db::Db& db, const TenantScope& scope, const CarInput& input) {
  const CarValues v = validate(input);
  qint64 id = 0;
  db.transact([&] {
    // The owner must be in the same branch before the plate check and the insert.
    ensureCustomerInScope(db, scope, v.customerId);
    ensurePlateFree(db, scope, v.plateKey, 0);
    const QString now = clock::nowMoment();
    id = guardUnique(QStringLiteral("plate_number"), plateTaken(QString()), [&] {
      return db.insert(
          QStringLiteral(
              "INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, brand, model, year, "
              "color, vin, is_for_sale, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          {scope.branchId(), v.customerId, v.plate, v.plateKey, v.brand, v.model, v.year, orNull(v.color),
           orNull(v.chassis), v.isForSale ? 1 : 0, now, now});
    });
  });
  return id;
}

void updateCar(db::Db& db, const TenantScope& scope, qint64 carId, const CarInput& input) {
  db.transact([&] {
    const auto row =
        db.selectOne(QStringLiteral("SELECT customer_id, plate_number, brand, model, year, color, vin, "
                                    "is_for_sale FROM cars WHERE id = ? AND workshop_id = ?") +
                         db::dialect::forUpdate(db.engine()),
                     {carId, scope.branchId()});
    if (!row) throw carMissing();
    const auto pick = [&](const std::optional<QString>& given, const char* column) {
      return given ? given : std::optional<QString>(row->text(QString::fromLatin1(column)));
    };
    const qint64 owner = row->integer(QStringLiteral("customer_id"));
    CarInput merged;
    // A given customer_id moves the car to that customer, after the check that the customer is in
    // the branch below.
    merged.customerId = input.customerId.value_or(owner);
    merged.plateNumber = pick(input.plateNumber, "plate_number");
    merged.brand = pick(input.brand, "brand");
    merged.model = pick(input.model, "model");
    merged.manufactureYear = pick(input.manufactureYear, "year");
    merged.color = pick(input.color, "color");
    merged.chassisNumber = pick(input.chassisNumber, "vin");
    // When the flag is absent, the stored is_for_sale is kept.
    merged.isForSale = input.isForSale.value_or(row->flag(QStringLiteral("is_for_sale")));
    const CarValues v = validate(merged);
    ensureCustomerInScope(db, scope, v.customerId);
    ensurePlateFree(db, scope, v.plateKey, carId);
    // A new owner: the previous owner's portal sessions on this car end here.
    if (v.customerId != owner) db.exec(QStringLiteral("DELETE FROM sessions WHERE car_id = ?"), {carId});
    guardUnique(QStringLiteral("plate_number"), plateTaken(QString()), [&] {
      return db.exec(
          QStringLiteral("UPDATE cars SET customer_id = ?, plate_number = ?, plate_key = ?, brand = ?, "
                         "model = ?, year = ?, color = ?, vin = ?, is_for_sale = ?, updated_at = ? "
                         "WHERE id = ? AND workshop_id = ?"),
          {v.customerId, v.plate, v.plateKey, v.brand, v.model, v.year, orNull(v.color), orNull(v.chassis),
           v.isForSale ? 1 : 0, clock::nowMoment(), carId, scope.branchId()});
    });
  });
}

void removeCar(db::Db& db, const TenantScope& scope, qint64 carId) {
  db.transact([&] {
    const auto row =
        db.selectOne(QStringLiteral("SELECT plate_number FROM cars WHERE id = ? AND workshop_id = ?") +
                         db::dialect::forUpdate(db.engine()),
                     {carId, scope.branchId()});
    // 404 before anything is deleted when the car is not in the branch.
    if (!row) throw carMissing();
    // Portal sessions opened for this car cannot outlive it.
    db.exec(QStringLiteral("DELETE FROM sessions WHERE car_id = ?"), {carId});
    // Maintenance orders that reference the car make the delete fail with the named 409, and the
    // transaction undoes the session deletion.
    deleteReferenced(db, QStringLiteral("DELETE FROM cars WHERE id = ? AND workshop_id = ?"),
                     {carId, scope.branchId()},
                     QStringLiteral("لا يمكن حذف السيارة «%1» لأن لها طلبات صيانة مسجلة.")
                         .arg(row->text(QStringLiteral("plate_number"))));
  });
}

}  // namespace kivo::service::customers
