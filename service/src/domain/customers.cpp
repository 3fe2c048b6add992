#include "domain/customers.h"

#include "core/api_error.h"
#include "core/clock.h"
#include "core/text.h"
#include "domain/rules.h"

namespace kivo::service::customers {

qint64 create(db::Db& db, const TenantScope& scope, const QString& fullName, const QString& phone) {
  const QString name = rules::name(QStringLiteral("full_name"), QStringLiteral("الاسم"), fullName);
  const auto cleanPhone = rules::phone(QStringLiteral("phone"), QStringLiteral("الهاتف"), phone);
  qint64 id = 0;
  db.transact([&] {
    const QString now = clock::nowMoment();
    id = db.insert(
        QStringLiteral(
            "INSERT INTO customers (workshop_id, full_name, phone, phone_key, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?)"),
        {scope.branchId(), name, cleanPhone ? QVariant(*cleanPhone) : QVariant(),
         cleanPhone ? QVariant(text::phoneKey(*cleanPhone)) : QVariant(), now, now});
  });
  return id;
}

qint64 createCar(db::Db& db, const TenantScope& scope, qint64 customerId, const NewCar& car) {
  const QString plate =
      rules::name(QStringLiteral("plate_number"), QStringLiteral("رقم اللوحة"), car.plateNumber, 40);
  qint64 id = 0;
  db.transact([&] {
    if (!db.selectOne(QStringLiteral("SELECT id FROM customers WHERE id = ? AND workshop_id = ?"),
                      {customerId, scope.branchId()})) {
      throw ApiError(404, QStringLiteral("العميل غير موجود."));
    }
    const QString now = clock::nowMoment();
    auto opt = [](const QString& v) { return v.trimmed().isEmpty() ? QVariant() : QVariant(v.trimmed()); };
    id = db.insert(
        QStringLiteral(
            "INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, brand, model, year, "
            "color, vin, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {scope.branchId(), customerId, plate, text::plateKey(plate), opt(car.brand), opt(car.model),
         opt(car.year), opt(car.color), opt(car.vin), now, now});
  });
  return id;
}

}  // namespace kivo::service::customers
