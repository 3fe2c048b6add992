// Purchases of stock: GET/POST /purchases, GET/DELETE /purchases/{id} (delete cancels and reverses),
// POST /purchases/{id}/payments.
#include <QJsonArray>

#include "api/body_reader.h"
#include "core/messages.h"
#include "core/text.h"
#include "domain/purchases.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// A calendar date "YYYY-MM-DD" (Arabic-Indic digits allowed); invalid when not sent.
QDate readDate(const BodyReader& body, const QString& key, const QString& label) {
  // Absent key gives an invalid QDate, which callers store as "not sent"; the text is capped at 20
  // characters before parsing.
  const auto given = body.optionalText(key, label, 20);
  if (!given) return QDate();
  // Digits are normalised to ASCII first, so the format check sees one digit set whatever the
  // client typed.
  const QString t = text::asciiDigits(*given);
  const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
  // Both the ten-character length and QDate's validity must hold, so trailing text or an
  // impossible day is refused under the field's own key.
  if (t.size() != 10 || !d.isValid()) {
    throw ApiError::invalidField(key,
                                 QStringLiteral("«%1» يجب أن يكون تاريخاً بالشكل YYYY-MM-DD.").arg(label));
  }
  return d;
}

// Pairs the optional request_key text (empty when absent, at most 200 characters) with the whole
// request body; create and pay hand this pair to the domain with their writes.
purchases::RequestKey requestKey(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  return {body.optionalText(QStringLiteral("request_key"), QStringLiteral("مفتاح الطلب"), 200)
              .value_or(QString()),
          ctx.body};
}

// One line of `items`; its refusals name `items` and the line.
purchases::LineInput readLine(const QJsonValue& value, qsizetype index, Currency currency) {
  // Lines are numbered from one for the client, so index 0 is reported as «البند 1».
  const QString line = QStringLiteral("البند %1").arg(index + 1);
  if (!value.isObject()) {
    throw ApiError::invalidField(QStringLiteral("items"), messages::invalid(line));
  }
  const QJsonObject item = value.toObject();
  const BodyReader body(item);
  // Any field refusal inside a line is caught and rethrown under `items`, prefixed with the line
  // label, so the client sees which line failed.
  try {
    return {body.id(QStringLiteral("product_id"), QStringLiteral("المنتج")),
            body.quantity(QStringLiteral("quantity"), QStringLiteral("الكمية")),
            body.money(QStringLiteral("unit_price"), QStringLiteral("سعر الوحدة"), currency)};
  } catch (const ApiError& e) {
    throw ApiError::invalidField(QStringLiteral("items"), line + QStringLiteral(": ") + e.message());
  }
}

Reply list(RequestContext& ctx) {
  return Reply::okJson(purchases::listJson(ctx.db, ctx.tenant()));
}

Reply details(RequestContext& ctx) {
  return Reply::okJson(purchases::recordJson(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // The currency is fixed before any money is read, because paid_amount and every unit_price are
  // parsed in it.
  const Currency currency = purchases::newPurchaseCurrency(ctx.db, ctx.tenant());
  purchases::PurchaseInput in;
  // supplierId is set only when the key is present; otherwise it keeps its default.
  if (body.has(QStringLiteral("supplier_id")))
    in.supplierId = body.id(QStringLiteral("supplier_id"), QStringLiteral("المورد"));
  in.purchaseDate = readDate(body, QStringLiteral("purchase_date"), QStringLiteral("تاريخ الشراء"));
  // A missing paid_amount counts as zero in the purchase currency.
  in.paid = body.optionalMoney(QStringLiteral("paid_amount"), QStringLiteral("المبلغ المدفوع"), currency)
                .value_or(Money::zero(currency));
  // The client's total is passed through as raw JSON, unchecked here, for the domain to compare or
  // ignore.
  in.clientTotal = ctx.body.value(QStringLiteral("total_amount"));
  const QJsonValue items = ctx.body.value(QStringLiteral("items"));
  // A missing, non-array or empty `items` is refused before any line is read.
  if (!items.isArray() || items.toArray().isEmpty()) {
    throw ApiError::invalidField(QStringLiteral("items"), messages::required(QStringLiteral("بنود الشراء")));
  }
  const QJsonArray lines = items.toArray();
  // Lines are read in order; the first bad one throws and nothing is created.
  for (qsizetype i = 0; i < lines.size(); ++i) in.lines.push_back(readLine(lines[i], i, currency));
  // The reply re-reads the stored record, so it shows what the domain saved rather than the
  // request.
  const qint64 id = purchases::create(ctx.db, ctx.tenant(), in, requestKey(ctx));
  return Reply::okJson(purchases::recordJson(ctx.db, ctx.tenant(), id),
                       QStringLiteral("تم حفظ عملية الشراء"));
}

Reply pay(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  const BodyReader body(ctx.body);
  // The amount is parsed in the existing purchase's own currency, looked up by id before the body
  // is read.
  const Currency currency = purchases::currencyOf(ctx.db, ctx.tenant(), id);
  purchases::PaymentInput in;
  in.paymentDate = readDate(body, QStringLiteral("payment_date"), QStringLiteral("تاريخ الدفعة"));
  in.amount = body.money(QStringLiteral("amount"), QStringLiteral("المبلغ"), currency);
  in.method = body.optionalText(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع"), 60)
                  .value_or(QString());
  in.notes = body.optionalText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), 1000).value_or(QString());
  // Method and notes arrive as empty strings when not sent.
  purchases::addPayment(ctx.db, ctx.tenant(), id, in, requestKey(ctx));
  return Reply::okJson(purchases::recordJson(ctx.db, ctx.tenant(), id), QStringLiteral("تم تسجيل الدفعة"));
}

Reply remove(RequestContext& ctx) {
  purchases::cancel(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id")));
  // Cancelling returns no data, only the message.
  return Reply::ok(QJsonValue(QJsonValue::Null), QStringLiteral("تم حذف عملية الشراء وإرجاع أثرها."));
}

}  // namespace

void registerPurchaseRoutes(Router& router) {
  // All five purchase routes share one job-based access rule keyed on "/purchases".
  const Access access = Access::job(QStringLiteral("/purchases"));
  router.add({Method::Get, QStringLiteral("/purchases"), access, list});
  router.add({Method::Post, QStringLiteral("/purchases"), access, create});
  router.add({Method::Get, QStringLiteral("/purchases/{id}"), access, details});
  router.add({Method::Delete, QStringLiteral("/purchases/{id}"), access, remove});
  router.add({Method::Post, QStringLiteral("/purchases/{id}/payments"), access, pay});
}

}  // namespace kivo::service
