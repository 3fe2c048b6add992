// The workshop group's branches: POST /branches (create), POST /branches/switch (change the active
// branch; the session token is replaced). Both are for the workshop manager.
#include "api/body_reader.h"
#include "core/api_error.h"
#include "domain/accounts.h"
#include "domain/workshops.h"
#include "http/router.h"

namespace kivo::service {
namespace {

Reply createBranch(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  workshops::NewBranch branch;
  branch.name = body.text(QStringLiteral("name"), QStringLiteral("اسم الفرع"));
  branch.slug = body.text(QStringLiteral("slug"), QStringLiteral("رمز الفرع"));
  branch.phone = body.optionalText(QStringLiteral("phone"), QStringLiteral("هاتف الفرع")).value_or(QString());
  return Reply::ok(workshops::createBranch(ctx.db, ctx.tenant(), branch), QStringLiteral("تم إنشاء الفرع."));
}

Reply switchBranch(RequestContext& ctx) {
  const BodyReader body(ctx.body);
  const qint64 target = body.id(QStringLiteral("workshop_id"), QStringLiteral("الفرع"));
  const Session& session = ctx.requireSession();
  // Another group's branch is answered exactly like a branch that does not exist.
  const auto branch = workshops::branchInGroup(ctx.db, ctx.tenant(), target);
  if (!branch || branch->archived) throw ApiError(404, QStringLiteral("الفرع غير موجود."));
  const IssuedSession issued = Sessions::issueStaff(ctx.db, ctx.service.policy, session.userId, branch->id);
  Sessions::revoke(ctx.db, session.id);
  const auto renewed = Sessions::resolve(ctx.db, issued.token);
  if (!renewed) throw ApiError(404, QStringLiteral("الفرع غير موجود."));
  return Reply::ok(QJsonObject{{QStringLiteral("token"), issued.token},
                               {QStringLiteral("user"), accounts::userRecord(ctx.db, *renewed)}},
                   QStringLiteral("تم التبديل إلى الفرع."));
}

}  // namespace

void registerBranchRoutes(Router& router) {
  router.add({Method::Post, QStringLiteral("/branches"), Access::manager(true), createBranch});
  router.add({Method::Post, QStringLiteral("/branches/switch"), Access::manager(false), switchBranch});
}

}  // namespace kivo::service
