/*
 * Reads the branch's cashbox entries for one calendar day. dayJson streams each entry of that day
 * as a JSON object in id order. figures uses one grouped query to total, per currency, that day's
 * money in and out and the running balance of all entries dated up to the day. Both functions
 * treat an unknown stored currency code as a data error.
 */
#include "domain/cashbox_figures.h"

#include <QSqlQuery>
#include <map>

#include "core/clock.h"
#include "core/json_writer.h"
#include "db/dialect.h"

namespace kivo::service::cashbox_figures {
namespace {

Currency rowCurrency(const QVariant& code) {
  const auto c = currencyFromCode(code.toString());
  // Throws logic_error rather than ApiError, so a bad stored code surfaces as an internal failure
  // instead of the row being skipped.
  if (!c) throw std::logic_error("a cashbox entry without a known currency");
  return *c;
}

}  // namespace

std::string dayJson(db::Db& db, const TenantScope& scope, const QDate& day) {
  std::string out;
  json::Writer w(out);
  w.beginArray();
  db.forEach(
      QStringLiteral("SELECT id, entry_date, direction, category, currency, amount_minor, source_type, "
                     "source_id, reverses_id FROM cashbox_entries WHERE workshop_id = ? AND entry_date = ? "
                     "ORDER BY id"),
      {scope.branchId(), clock::dateText(day)}, [&](const QSqlQuery& q) {
        const Currency currency = rowCurrency(q.value(4));
        // Keys are written in alphabetical order, and the amount is rendered from minor units by
        // Money::toText.
        w.beginObject();
        w.key("amount").text(Money(currency, q.value(5).toLongLong()).toText());
        w.key("category").text(q.value(3).toString());
        w.key("currency").text(currencyCode(currency));
        w.key("direction").text(q.value(2).toString());
        w.key("entry_date").text(q.value(1).toString());
        w.key("id").integer(q.value(0).toLongLong());
        w.key("reverses_id");
        // reverses_id is null for an ordinary entry and holds the reversed entry's id for a
        // reversal.
        if (q.value(8).isNull()) {
          w.null();
        } else {
          w.integer(q.value(8).toLongLong());
        }
        w.key("source_id").integer(q.value(7).toLongLong());
        w.key("source_type").text(q.value(6).toString());
        w.endObject();
      });
  w.endArray();
  return out;
}

std::vector<CurrencyFigures> figures(db::Db& db, const TenantScope& scope, const QDate& day) {
  // One pass: per currency and direction, the day's sum and the sum up to the day.
  const QString sum = db::dialect::sumMoney(QStringLiteral("amount_minor"));
  const QString dayOnly =
      db::dialect::sumMoney(QStringLiteral("CASE WHEN entry_date = ? THEN amount_minor ELSE 0 END"));
  std::map<QString, CurrencyFigures> byCode;
  db.forEach(
      QStringLiteral("SELECT currency, direction, %1, %2 FROM cashbox_entries WHERE workshop_id = ? AND "
                     "entry_date <= ? GROUP BY currency, direction")
          .arg(dayOnly, sum),
      {clock::dateText(day), scope.branchId(), clock::dateText(day)}, [&](const QSqlQuery& q) {
        const Currency c = rowCurrency(q.value(0));
        auto [it, added] = byCode.try_emplace(currencyCode(c));
        CurrencyFigures& f = it->second;
        if (added) {
          f.currency = c;
          f.in = f.out = f.balance = f.runningBalance = Money::zero(c);
        }
        const Money onDay(c, q.value(2).toLongLong());
        const Money upToDay(c, q.value(3).toLongLong());
        // Any direction other than "in" counts as money out.
        if (q.value(1).toString() == u"in") {
          f.in = f.in + onDay;
          f.runningBalance = f.runningBalance + upToDay;
        } else {
          f.out = f.out + onDay;
          f.runningBalance = f.runningBalance - upToDay;
        }
        // Recomputed after every row, so it is right once both directions are seen. Example: an
        // earlier in of 1000, plus an in of 500 and an out of 200 on the day, give in 500, out
        // 200, balance 300 and running balance 1300.
        f.balance = f.in - f.out;
      });
  std::vector<CurrencyFigures> out;
  // byCode is keyed by code, so the result is in ascending currency code order.
  for (auto& [code, f] : byCode) out.push_back(f);
  return out;
}

}  // namespace kivo::service::cashbox_figures
