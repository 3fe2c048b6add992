// Operator notices: POST/GET /platform/notifications (the operator); GET /notifications (?history=1
// for read ones too) and POST /notifications/{id}/dismiss (staff of the active branch).
#include <QJsonObject>

#include "api/body_reader.h"
#include "domain/notices.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// Title (at most 1000 characters) and message (at most 10000, read through optionalSecret) become
// empty when absent. all_workshops defaults to false.
Reply send(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  notices::NewNotice n;
  n.title =
      body.optionalText(QStringLiteral("title"), QStringLiteral("عنوان الرسالة"), 1000).value_or(QString());
  n.message =
      body.optionalSecret(QStringLiteral("message"), QStringLiteral("نص الرسالة"), 10000).value_or(QString());
  n.allWorkshops = body.boolean(QStringLiteral("all_workshops"), QStringLiteral("جميع الورش"), false);
  // Workshop ids are read only when the notice is not for all workshops, so a list sent with
  // all_workshops true is ignored.
  if (!n.allWorkshops) n.workshopIds = body.idList(QStringLiteral("workshop_ids"), QStringLiteral("الورش"));
  const notices::Sent sent = notices::send(ctx.db, ctx.platform(), n);
  // The count of workshops reached fills both the JSON field and the %1 in the message.
  return Reply::ok(QJsonObject{{QStringLiteral("id"), sent.id}, {QStringLiteral("sent"), sent.workshops}},
                   QStringLiteral("تم الإرسال إلى %1 ورشة").arg(sent.workshops));
}

Reply log(RequestContext& ctx) {
  return Reply::ok(notices::log(ctx.db, ctx.platform()));
}

Reply inbox(RequestContext& ctx) {
  // The value is lowercased, so "1", "true" and "TRUE" include read notices. Anything else,
  // including a missing parameter, shows unread ones only.
  const QString history = ctx.query("history").toLower();
  return Reply::ok(notices::inbox(ctx.db, ctx.tenant(),
                                  history == QLatin1String("1") || history == QLatin1String("true")));
}

Reply dismiss(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  notices::dismiss(ctx.db, ctx.tenant(), id);
  // The reply is built from the path id, without reading the notice again.
  return Reply::ok(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("is_read"), true}});
}

}  // namespace

void registerNotificationRoutes(Router& router) {
  // Sending and the sent log are the operator's, under platform operator access.
  router.add({Method::Post, QStringLiteral("/platform/notifications"), Access::platformOperator(), send});
  router.add({Method::Get, QStringLiteral("/platform/notifications"), Access::platformOperator(), log});
  // Any staff member of a workshop reads its inbox; the operator has none (refused by the scope).
  router.add({Method::Get, QStringLiteral("/notifications"), Access::account(), inbox});
  router.add({Method::Post, QStringLiteral("/notifications/{id}/dismiss"), Access::account(), dismiss});
}

}  // namespace kivo::service
