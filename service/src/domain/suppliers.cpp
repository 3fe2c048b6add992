/*
 * Manages a branch's suppliers and their money figures. accounts() runs four grouped sums keyed by
 * supplier and currency: purchase totals, what remains on purchases, payments, and unallocated
 * return credit. It merges them into one Account per supplier and currency. listJson() and
 * recordJson() pair each supplier row from kSelect with those accounts through writeSupplier().
 * create() and update() both go through validate(); update() first fills absent fields from the
 * stored row under a row lock. remove() only sets deleted_at, which every query on the suppliers
 * table here filters on.
 */
#include "domain/suppliers.h"

#include <QSqlQuery>
#include <map>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/json_writer.h"
#include "core/messages.h"
#include "core/text.h"
#include "db/dialect.h"
#include "domain/portal_settings.h"
#include "domain/rules.h"

namespace kivo::service::suppliers {
namespace {

// Name and address limits count code points. The phone bounds apply to the length of the
// normalised key, not to the phone as typed.
constexpr int kNameMin = 3;
constexpr int kPhoneKeyMin = 6;
constexpr int kPhoneKeyMax = 15;
constexpr int kAddressMax = 300;

// The same 404 answers a missing supplier, one of another branch and a retired one.
ApiError supplierMissing() {
  return ApiError(404, QStringLiteral("المورد غير موجود."));
}

// Validated values ready for binding. address stays a null QVariant when blank, so it is stored as
// NULL.
struct Values {
  QString name;
  QString phone;
  QVariant address;  // null when not given
};

// An absent name or phone is validated as an empty string, so it fails its rule. The address is
// trimmed; blank means none, otherwise it may hold at most 300 code points and no control
// characters.
Values validate(const SupplierInput& in) {
  Values v;
  const QString nameLabel = QStringLiteral("اسم المورد");
  v.name = rules::name(QStringLiteral("name"), nameLabel, in.name.value_or(QString()));
  if (text::codePointCount(v.name) < kNameMin)
    throw ApiError::invalidField(QStringLiteral("name"), messages::tooShort(nameLabel, kNameMin));
  const QString phoneLabel = QStringLiteral("الهاتف");
  const auto phone = rules::phone(QStringLiteral("phone"), phoneLabel, in.phone.value_or(QString()));
  if (!phone) throw ApiError::invalidField(QStringLiteral("phone"), messages::required(phoneLabel));
  // Bounds are checked on phoneKey's normalised form, e.g. a key of 10 characters passes, while
  // one of 5 or 16 is refused as invalid.
  const QString key = text::phoneKey(*phone);
  if (key.size() < kPhoneKeyMin || key.size() > kPhoneKeyMax)
    throw ApiError::invalidField(QStringLiteral("phone"), messages::invalid(phoneLabel));
  v.phone = *phone;
  const QString address = in.address.value_or(QString()).trimmed();
  if (!address.isEmpty()) {
    const QString label = QStringLiteral("العنوان");
    if (text::codePointCount(address) > kAddressMax)
      throw ApiError::invalidField(QStringLiteral("address"), messages::tooLong(label, kAddressMax));
    if (text::hasControlCharacters(address))
      throw ApiError::invalidField(QStringLiteral("address"), messages::invalid(label));
    v.address = address;
  }
  return v;
}

// Adds one per-supplier, per-currency sum to the accounts; `field` picks the figure it fills.
void collect(db::Db& db, const QString& sql, const QVariantList& params,
             std::map<qint64, std::map<Currency, Account>>& into, Money Account::*field) {
  // Each result row is supplier_id, currency code, sum, and a row with an unknown code is skipped.
  // The first row for a supplier and currency creates a zero Account. Each query then assigns its
  // own field rather than adding to it, relying on its GROUP BY giving one row per supplier and
  // currency.
  db.forEach(sql, params, [&](const QSqlQuery& q) {
    const auto currency = currencyFromCode(q.value(1).toString());
    if (!currency) return;
    auto& byCurrency = into[q.value(0).toLongLong()];
    auto it = byCurrency.try_emplace(*currency, Account::zero(*currency)).first;
    it->second.*field = Money(*currency, q.value(2).toLongLong());
  });
}

// Identifies an account's currency by totalDebt's, which Account::zero sets even when no purchase
// row exists. Returns null when the supplier has no figures or none in that currency.
const Account* findAccount(const std::vector<Account>* accounts, Currency c) {
  if (!accounts) return nullptr;
  for (const auto& a : *accounts) {
    if (a.totalDebt.currency() == c) return &a;
  }
  return nullptr;
}

// The currency key is written only inside currency_accounts, because the top-level object already
// carries the home currency.
void writeFigures(json::Writer& w, const Account& a, bool withCurrency) {
  if (withCurrency) w.key("currency").text(currencyCode(a.totalDebt.currency()));
  w.key("remaining_balance").text(a.remaining.toText());
  w.key("total_debt").text(a.totalDebt.toText());
  w.key("total_paid").text(a.totalPaid.toText());
  w.key("unallocated_credit").text(a.unallocated.toText());
}

// Columns: id, name, phone, address, created_at.
const QString kSelect = QStringLiteral("SELECT id, name, phone, address, created_at FROM suppliers ");

// Top-level figures are always the workshop currency's, all zero when the supplier has none in it.
// currency_accounts appears only when there is money outside that currency: several accounts, or a
// single account that is not the home one. Example: a supplier whose only figures are in another
// currency gets zero top-level figures and a list holding the zero home entry and then that
// currency's entry.
void writeSupplier(json::Writer& w, const QSqlQuery& q,
                   const std::unordered_map<qint64, std::vector<Account>>& all, Currency home) {
  const qint64 id = q.value(0).toLongLong();
  const auto it = all.find(id);
  const std::vector<Account>* own = it == all.end() ? nullptr : &it->second;
  const Account* homeAccount = findAccount(own, home);
  const Account zero = Account::zero(home);
  const Account& main = homeAccount ? *homeAccount : zero;
  w.beginObject();
  w.key("address");
  if (q.value(3).isNull()) {
    w.null();
  } else {
    w.text(q.value(3).toString());
  }
  w.key("created_at").text(q.value(4).toString());
  w.key("currency").text(currencyCode(home));
  if (own && (own->size() > 1 || !homeAccount)) {
    w.key("currency_accounts").beginArray();
    w.beginObject();
    writeFigures(w, main, true);
    w.endObject();
    for (const auto& a : *own) {
      // The home account was already written first; it is skipped here by address, so it is not
      // listed twice.
      if (&a == homeAccount) continue;
      w.beginObject();
      writeFigures(w, a, true);
      w.endObject();
    }
    w.endArray();
  }
  w.key("id").integer(id);
  w.key("name").text(q.value(1).toString());
  w.key("phone");
  if (q.value(2).isNull()) {
    w.null();
  } else {
    w.text(q.value(2).toString());
  }
  writeFigures(w, main, false);
  w.endObject();
}

}  // namespace

// A given supplierId narrows every query by appending the same clause and parameter; without it
// the whole branch is summed. Purchases and payments with no supplier are left out. Because found
// is a std::map, each supplier's vector lists its currencies in Currency order.
std::unordered_map<qint64, std::vector<Account>> accounts(db::Db& db, const TenantScope& scope,
                                                          std::optional<qint64> supplierId) {
  QVariantList params{scope.branchId()};
  QString only;
  if (supplierId) {
    only = QStringLiteral(" AND supplier_id = ?");
    params << *supplierId;
  }
  const QString group = QStringLiteral(" GROUP BY supplier_id, currency");
  const auto sum = [](const char* column) { return db::dialect::sumMoney(QLatin1String(column)); };
  std::map<qint64, std::map<Currency, Account>> found;
  const QString activePurchases =
      QStringLiteral(
          " FROM purchases WHERE workshop_id = ? AND status = 'active' AND supplier_id IS NOT NULL") +
      only + group;
  collect(db, QStringLiteral("SELECT supplier_id, currency, ") + sum("total_minor") + activePurchases, params,
          found, &Account::totalDebt);
  collect(db,
          QStringLiteral("SELECT supplier_id, currency, ") +
              sum("total_minor - paid_minor - returned_minor") + activePurchases,
          params, found, &Account::remaining);
  collect(db,
          QStringLiteral("SELECT supplier_id, currency, ") + sum("amount_minor") +
              QStringLiteral(" FROM supplier_payments WHERE workshop_id = ? AND status = 'active' AND "
                             "supplier_id IS NOT NULL") +
              only + group,
          params, found, &Account::totalPaid);
  collect(db,
          QStringLiteral("SELECT supplier_id, currency, ") + sum("unallocated_minor") +
              QStringLiteral(" FROM supplier_returns WHERE workshop_id = ? AND status = 'active'") + only +
              group,
          params, found, &Account::unallocated);
  // Flattens the per-currency map into the vector shape the writers and findAccount() scan.
  std::unordered_map<qint64, std::vector<Account>> out;
  for (const auto& [id, byCurrency] : found) {
    auto& list = out[id];
    for (const auto& [currency, account] : byCurrency) list.push_back(account);
  }
  return out;
}

// Sums the whole branch once rather than per supplier; a supplier with no rows in the result gets
// zero home figures.
std::string listJson(db::Db& db, const TenantScope& scope) {
  const Currency home = portal_settings::workshopCurrency(db, scope);
  const auto all = accounts(db, scope, std::nullopt);
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(kSelect + QStringLiteral("WHERE workshop_id = ? AND deleted_at IS NULL ORDER BY id DESC"),
             {scope.branchId()}, [&](const QSqlQuery& q) { writeSupplier(w, q, all, home); });
  w.endArray();
  return out;
}

// Sums only this supplier. The 404 comes from an empty output, which covers unknown, other-branch
// and retired ids alike.
std::string recordJson(db::Db& db, const TenantScope& scope, qint64 supplierId) {
  const Currency home = portal_settings::workshopCurrency(db, scope);
  const auto own = accounts(db, scope, supplierId);
  std::string out;
  json::Writer w(out);
  db.forEach(kSelect + QStringLiteral("WHERE workshop_id = ? AND id = ? AND deleted_at IS NULL"),
             {scope.branchId(), supplierId}, [&](const QSqlQuery& q) { writeSupplier(w, q, own, home); });
  if (out.empty()) throw supplierMissing();
  return out;
}

// Validation runs before anything is written, so a refused input leaves no row; nothing here
// checks for duplicate names or phones.
qint64 create(db::Db& db, const TenantScope& scope, const SupplierInput& input) {
  const Values v = validate(input);
  const QString now = clock::nowMoment();
  return db.insert(QStringLiteral("INSERT INTO suppliers (workshop_id, name, phone, address, created_at, "
                                  "updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {scope.branchId(), v.name, v.phone, v.address, now, now});
}

// The row is read with a lock inside the transaction, so two partial updates cannot both merge
// over the same stored values. Fields that are not given keep their stored values but are
// validated again together with the new ones.
void update(db::Db& db, const TenantScope& scope, qint64 supplierId, const SupplierInput& input) {
  db.transact([&] {
    const auto row =
        db.selectOne(QStringLiteral("SELECT name, phone, address FROM suppliers WHERE workshop_id "
                                    "= ? AND id = ? AND deleted_at IS NULL") +
                         db::dialect::forUpdate(db.engine()),
                     {scope.branchId(), supplierId});
    if (!row) throw supplierMissing();
    const auto pick = [&](const std::optional<QString>& given, const char* column) {
      return given ? given : std::optional<QString>(row->text(QString::fromLatin1(column)));
    };
    const Values v =
        validate({pick(input.name, "name"), pick(input.phone, "phone"), pick(input.address, "address")});
    db.exec(QStringLiteral("UPDATE suppliers SET name = ?, phone = ?, address = ?, updated_at = ? "
                           "WHERE workshop_id = ? AND id = ?"),
            {v.name, v.phone, v.address, clock::nowMoment(), scope.branchId(), supplierId});
  });
}

// A single guarded UPDATE. Zero changed rows (unknown, another branch's or already retired) gives
// 404, so removing the same supplier twice fails the second time.
void remove(db::Db& db, const TenantScope& scope, qint64 supplierId) {
  const QString now = clock::nowMoment();
  const qint64 changed =
      db.exec(QStringLiteral("UPDATE suppliers SET deleted_at = ?, updated_at = ? WHERE workshop_id = ? AND "
                             "id = ? AND deleted_at IS NULL"),
              {now, now, scope.branchId(), supplierId});
  if (changed != 1) throw supplierMissing();
}

// Takes no lock itself; supplier_returns::create() takes the supplier lock before calling it.
std::optional<QString> activeName(db::Db& db, const TenantScope& scope, qint64 supplierId) {
  const auto row = db.selectOne(
      QStringLiteral("SELECT name FROM suppliers WHERE workshop_id = ? AND id = ? AND deleted_at IS NULL"),
      {scope.branchId(), supplierId});
  if (!row) return std::nullopt;
  return row->text(QStringLiteral("name"));
}

}  // namespace kivo::service::suppliers
