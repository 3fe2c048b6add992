// The customer portal's options, one set per branch: whether customers see prices and payments, the
// mechanic's phone, and whether roadside help is free (with its fees when it is not).
//
// Contract:
// - Read and written for the scope's active branch only (the portal reads its own branch's set). A
//   branch without a stored set reads as the defaults: prices hidden, phone hidden, roadside free,
//   fees 0.
// - Fees are exact amounts in one currency: the workshop's currency when they were last saved
//   (`currency` in the record). The record: customer_show_prices, show_mechanic_phone,
//   roadside_is_free (booleans), roadside_fee, roadside_travel_fee, roadside_per_km,
//   roadside_extra_fee (amount texts), currency.
#pragma once

#include <QJsonObject>
#include <optional>

#include "core/money.h"
#include "db/database.h"
#include "domain/scope.h"

namespace kivo::service::portal_settings {

struct Settings {
  bool customerShowPrices = false;
  bool showMechanicPhone = false;
  bool roadsideIsFree = true;
  Money roadsideFee = Money::zero(Currency::Syp);
  Money roadsideTravelFee = Money::zero(Currency::Syp);
  Money roadsidePerKm = Money::zero(Currency::Syp);
  Money roadsideExtraFee = Money::zero(Currency::Syp);
};

Settings read(db::Db& db, const TenantScope& scope);
Settings read(db::Db& db, const PortalScope& scope);
// The currency new fees are given in: the workshop group's.
Currency workshopCurrency(db::Db& db, const TenantScope& scope);
// Stores the whole set for the scope's active branch (fees must all be in one currency).
void write(db::Db& db, const TenantScope& scope, const Settings& settings);

QJsonObject toJson(const Settings& settings);

}  // namespace kivo::service::portal_settings
