// The branch's cashbox of one day: GET /cashbox (today in the workshop's calendar, or ?date=YYYY-MM-DD).
#include "core/api_error.h"
#include "core/clock.h"
#include "domain/cashbox_figures.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply day(RequestContext& ctx) {
  const QString asked = ctx.query("date");
  QDate date = clock::workshopToday();
  if (!asked.isEmpty()) {
    date = clock::parseDate(asked);
    if (!date.isValid())
      throw ApiError::invalidField(QStringLiteral("date"),
                                   QStringLiteral("«التاريخ» يجب أن يكون بالشكل YYYY-MM-DD."));
  }
  return Reply::okJson(cashbox_figures::dayJson(ctx.db, ctx.tenant(), date));
}

}  // namespace

void registerCashboxRoutes(Router& router) {
  // The cashbox is read by those who keep the expenses.
  router.add({Method::Get, QStringLiteral("/cashbox"), Access::job(QStringLiteral("/expenses")), day});
}

}  // namespace kivo::service
