// The operator's workshops: GET/POST /workshops, GET/PUT /workshops/{id}, GET /workshops/overview.
#include "api/body_reader.h"
#include "domain/platform_workshops.h"
#include "domain/workshops.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply list(RequestContext& ctx) {
  platform::WorkshopQuery query;
  // archived is true only for "1" or "true" in any case; anything else, absence included, means
  // false.
  const QString archived = ctx.query("archived").toLower();
  query.archived = archived == QLatin1String("1") || archived == QLatin1String("true");
  // q and status are passed on as raw text.
  query.q = ctx.query("q");
  query.status = ctx.query("status");
  return Reply::ok(platform::listWorkshops(ctx.db, ctx.platform(), query));
}

Reply details(RequestContext& ctx) {
  return Reply::ok(platform::workshop(ctx.db, ctx.platform(), ctx.idParam(QStringLiteral("id"))));
}

Reply create(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // Every text field is optional here and becomes empty when absent; the domain decides which
  // blanks it refuses.
  const auto text = [&body](const char* key, const QString& label) {
    return body.optionalText(QString::fromLatin1(key), label).value_or(QString());
  };
  workshops::NewWorkshop w;
  w.name = text("name", QStringLiteral("اسم الورشة"));
  w.slug = text("slug", QStringLiteral("رمز الدخول"));
  w.ownerName = text("owner_name", QStringLiteral("المالك"));
  w.phone = text("phone", QStringLiteral("الهاتف"));
  w.email = text("email", QStringLiteral("البريد الإلكتروني"));
  // currency, access_status and plan_id are set only when sent, so otherwise the NewWorkshop
  // defaults stay.
  if (body.has(QStringLiteral("currency"))) w.currency = text("currency", QStringLiteral("العملة"));
  if (body.has(QStringLiteral("access_status")))
    w.accessStatus = text("access_status", QStringLiteral("حالة الوصول"));
  if (body.has(QStringLiteral("plan_id")))
    w.planId = body.id(QStringLiteral("plan_id"), QStringLiteral("خطة الاشتراك"));
  w.subscriptionStartsAt = text("subscription_starts_at", QStringLiteral("تاريخ بداية الاشتراك"));
  w.subscriptionEndsAt = text("subscription_ends_at", QStringLiteral("تاريخ نهاية الاشتراك"));
  w.adminName = text("admin_name", QStringLiteral("اسم مدير الورشة"));
  w.adminUsername = text("admin_username", QStringLiteral("اسم الدخول"));
  // The admin password goes through the secret reader and is blank when absent.
  w.adminPassword = body.optionalSecret(QStringLiteral("admin_password"), QStringLiteral("كلمة المرور"))
                        .value_or(QString());
  // The reply re-reads the workshop through the platform view, using the new id.
  const auto created = workshops::create(ctx.db, ctx.platform(), w);
  return Reply::ok(platform::workshop(ctx.db, ctx.platform(), created.workshopId),
                   QStringLiteral("تم إنشاء الورشة."));
}

Reply update(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  // A key that is present counts, even blank: a blank name is refused, a blank phone clears it.
  const auto given = [&ctx](const char* key) { return ctx.body.contains(QString::fromLatin1(key)); };
  // givenText sets a field only when its key was sent.
  const auto text = [&](const char* key, const QString& label) {
    return body.givenText(QString::fromLatin1(key), label);
  };
  // An absent or null flag gives nullopt, so the value stays as it is; for example {"is_blocked":
  // null} changes nothing, while {"is_blocked": true} blocks.
  const auto flag = [&](const char* key, const QString& label) -> std::optional<bool> {
    if (!given(key) || ctx.body.value(QString::fromLatin1(key)).isNull()) return std::nullopt;
    return body.boolean(QString::fromLatin1(key), label, false);
  };
  platform::WorkshopChange change;
  change.name = text("name", QStringLiteral("اسم الورشة"));
  change.ownerName = text("owner_name", QStringLiteral("المالك"));
  change.phone = text("phone", QStringLiteral("الهاتف"));
  change.email = text("email", QStringLiteral("البريد الإلكتروني"));
  change.accessStatus = text("access_status", QStringLiteral("حالة الوصول"));
  change.blocked = flag("is_blocked", QStringLiteral("الحظر"));
  change.archived = flag("is_archived", QStringLiteral("الأرشفة"));
  change.subscriptionStartsAt = text("subscription_starts_at", QStringLiteral("تاريخ بداية الاشتراك"));
  change.subscriptionEndsAt = text("subscription_ends_at", QStringLiteral("تاريخ نهاية الاشتراك"));
  change.extendUntil = text("extend_until", QStringLiteral("تاريخ التمديد"));
  // The reply is whatever the platform update returns for this id.
  return Reply::ok(platform::update(ctx.db, ctx.platform(), ctx.idParam(QStringLiteral("id")), change),
                   QStringLiteral("تم حفظ تعديلات الورشة."));
}

// A summary over the operator's workshops, taking no parameters.
Reply overview(RequestContext& ctx) {
  return Reply::ok(platform::overview(ctx.db, ctx.platform()));
}

}  // namespace

void registerWorkshopRoutes(Router& router) {
  // Every workshop route requires the platform operator.
  router.add({Method::Get, QStringLiteral("/workshops"), Access::platformOperator(), list});
  // Creating hashes the manager's password, so the domain opens its own transaction afterwards.
  router.add(
      {Method::Post, QStringLiteral("/workshops"), Access::platformOperator(), create, Transaction::Manual});
  router.add({Method::Get, QStringLiteral("/workshops/overview"), Access::platformOperator(), overview});
  router.add({Method::Get, QStringLiteral("/workshops/{id}"), Access::platformOperator(), details});
  router.add({Method::Put, QStringLiteral("/workshops/{id}"), Access::platformOperator(), update});
}

}  // namespace kivo::service
