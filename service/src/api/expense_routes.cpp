// The branch's expenses: GET /expenses, POST /expenses (each paid out of the cashbox).
#include "api/body_reader.h"
#include "domain/expenses.h"
#include "domain/ledger/stale.h"
#include "domain/portal_settings.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply list(RequestContext& ctx) {
  return Reply::okJson(expenses::listJson(ctx.db, ctx.tenant()));
}

// Expense date is capped at 40 characters and becomes empty when absent. Category and payment
// method use the reader's default limit, and description allows 2000.
Reply create(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  expenses::ExpenseInput in;
  in.expenseDate = body.optionalText(QStringLiteral("expense_date"), QStringLiteral("تاريخ المصروف"), 40)
                       .value_or(QString());
  in.category = body.optionalText(QStringLiteral("category"), QStringLiteral("التصنيف"));
  // Above zero, read strictly in the workshop's currency.
  const QString amountLabel = QStringLiteral("المبلغ");
  const QJsonValue amount = ctx.body.value(QStringLiteral("amount"));
  // The amount is read only when ledger::isSent reports it was sent. Otherwise in.amount is left
  // as it is, and expenses::create receives it that way.
  if (ledger::isSent(amount)) {
    // Money::readField parses it in the workshop's currency with Sign::Positive, and errors name
    // the amount field.
    in.amount = Money::readField(amount, portal_settings::workshopCurrency(ctx.db, ctx.tenant()),
                                 QStringLiteral("amount"), amountLabel, Sign::Positive);
  }
  in.paymentMethod = body.optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"));
  in.description = body.optionalText(QStringLiteral("description"), QStringLiteral("الوصف"), 2000);
  const qint64 id = expenses::create(ctx.db, ctx.tenant(), in);
  // The reply reads the new expense back by the id returned from create.
  return Reply::okJson(expenses::recordJson(ctx.db, ctx.tenant(), id), QStringLiteral("تم تسجيل المصروف."));
}

}  // namespace

void registerExpenseRoutes(Router& router) {
  const Access access = Access::job(QStringLiteral("/expenses"));
  router.add({Method::Get, QStringLiteral("/expenses"), access, list});
  router.add({Method::Post, QStringLiteral("/expenses"), access, create});
}

}  // namespace kivo::service
