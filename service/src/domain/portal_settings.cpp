/*
 * Reads and writes the portal options of one branch, kept as one portal_settings row per
 * workshop_id. readBranch joins the branch to its group and, through a LEFT JOIN, to its settings
 * row. write upserts the complete set. toJson renders a set with its fees as amount texts.
 * workshopCurrency reads the group's currency, which callers use as the currency for newly entered
 * fees.
 */
#include "domain/portal_settings.h"

#include <stdexcept>

#include "core/clock.h"

namespace kivo::service::portal_settings {
namespace {

Settings readBranch(db::Db& db, qint64 branchId) {
  Settings s;
  const auto row = db.selectOne(
      QStringLiteral(
          "SELECT p.customer_show_prices, p.show_mechanic_phone, p.roadside_is_free, p.roadside_fee_minor, "
          "p.roadside_travel_fee_minor, p.roadside_per_km_minor, p.roadside_extra_fee_minor, "
          "p.roadside_currency, g.currency AS group_currency FROM workshops b "
          "JOIN workshops g ON g.id = b.group_id "
          "LEFT JOIN portal_settings p ON p.workshop_id = b.id WHERE b.id = ?"),
      {branchId});
  // An unknown branch id yields the struct's defaults: flags off, roadside free, zero fees in Syp.
  if (!row) return s;
  // The fee currency is the stored roadside_currency when there is one; otherwise the group's
  // currency. A code that currencyFromCode does not know falls back to Syp.
  const QString code = row->isNull(QStringLiteral("roadside_currency"))
                           ? row->text(QStringLiteral("group_currency"))
                           : row->text(QStringLiteral("roadside_currency"));
  const Currency currency = currencyFromCode(code).value_or(Currency::Syp);
  // The fees are built before the settings-row check below, so even a branch with no stored set
  // gets fees in the chosen currency instead of the struct's Syp default.
  const auto money = [&](const QString& column) { return Money(currency, row->integer(column)); };
  s.roadsideFee = money(QStringLiteral("roadside_fee_minor"));
  s.roadsideTravelFee = money(QStringLiteral("roadside_travel_fee_minor"));
  s.roadsidePerKm = money(QStringLiteral("roadside_per_km_minor"));
  s.roadsideExtraFee = money(QStringLiteral("roadside_extra_fee_minor"));
  // roadside_is_free is NULL when the LEFT JOIN found no settings row, and then the default flags
  // stay as they are.
  if (row->isNull(QStringLiteral("roadside_is_free"))) return s;  // no stored set: the defaults
  s.customerShowPrices = row->flag(QStringLiteral("customer_show_prices"));
  s.showMechanicPhone = row->flag(QStringLiteral("show_mechanic_phone"));
  s.roadsideIsFree = row->flag(QStringLiteral("roadside_is_free"));
  return s;
}

}  // namespace

Settings read(db::Db& db, const TenantScope& scope) {
  return readBranch(db, scope.branchId());
}

Settings read(db::Db& db, const PortalScope& scope) {
  return readBranch(db, scope.branchId());
}

// Reads by the scope's groupId, not its branch. A missing row or an unknown code gives Syp.
Currency workshopCurrency(db::Db& db, const TenantScope& scope) {
  const auto row =
      db.selectOne(QStringLiteral("SELECT currency FROM workshops WHERE id = ?"), {scope.groupId()});
  return row ? currencyFromCode(row->text(QStringLiteral("currency"))).value_or(Currency::Syp)
             : Currency::Syp;
}

void write(db::Db& db, const TenantScope& scope, const Settings& s) {
  // Every fee must share roadsideFee's currency. A mismatch throws std::logic_error rather than an
  // ApiError, so it does not become a field error naming a key.
  const Currency currency = s.roadsideFee.currency();
  for (const Money& m : {s.roadsideTravelFee, s.roadsidePerKm, s.roadsideExtraFee}) {
    if (m.currency() != currency) throw std::logic_error("portal settings: fees in two currencies");
  }
  // ON CONFLICT (workshop_id) overwrites every column, so each write replaces the whole set. The
  // stored currency is roadsideFee's, and the amounts are bound as 64-bit integers of minor units.
  db.exec(
      QStringLiteral(
          "INSERT INTO portal_settings (workshop_id, customer_show_prices, show_mechanic_phone, "
          "roadside_is_free, roadside_fee_minor, roadside_travel_fee_minor, roadside_per_km_minor, "
          "roadside_extra_fee_minor, roadside_currency, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (workshop_id) DO UPDATE SET customer_show_prices = excluded.customer_show_prices, "
          "show_mechanic_phone = excluded.show_mechanic_phone, roadside_is_free = excluded.roadside_is_free, "
          "roadside_fee_minor = excluded.roadside_fee_minor, "
          "roadside_travel_fee_minor = excluded.roadside_travel_fee_minor, "
          "roadside_per_km_minor = excluded.roadside_per_km_minor, "
          "roadside_extra_fee_minor = excluded.roadside_extra_fee_minor, "
          "roadside_currency = excluded.roadside_currency, updated_at = excluded.updated_at"),
      {scope.branchId(), s.customerShowPrices ? 1 : 0, s.showMechanicPhone ? 1 : 0, s.roadsideIsFree ? 1 : 0,
       QVariant::fromValue<qlonglong>(s.roadsideFee.minor()),
       QVariant::fromValue<qlonglong>(s.roadsideTravelFee.minor()),
       QVariant::fromValue<qlonglong>(s.roadsidePerKm.minor()),
       QVariant::fromValue<qlonglong>(s.roadsideExtraFee.minor()), currencyCode(currency),
       clock::nowMoment()});
}

// The record's currency is roadsideFee's; write() keeps the other three fees in the same currency.
QJsonObject toJson(const Settings& s) {
  return QJsonObject{
      {QStringLiteral("customer_show_prices"), s.customerShowPrices},
      {QStringLiteral("show_mechanic_phone"), s.showMechanicPhone},
      {QStringLiteral("roadside_is_free"), s.roadsideIsFree},
      {QStringLiteral("roadside_fee"), s.roadsideFee.toText()},
      {QStringLiteral("roadside_travel_fee"), s.roadsideTravelFee.toText()},
      {QStringLiteral("roadside_per_km"), s.roadsidePerKm.toText()},
      {QStringLiteral("roadside_extra_fee"), s.roadsideExtraFee.toText()},
      {QStringLiteral("currency"), currencyCode(s.roadsideFee.currency())},
  };
}

}  // namespace kivo::service::portal_settings
