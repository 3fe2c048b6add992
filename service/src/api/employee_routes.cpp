// The branch's staff files: GET/POST /employees, GET/PUT /employees/{id}, GET /employees/{id}/orders,
// and GET /maintenance-orders/employee-options (the order screens' choice of employees).
#include "api/body_reader.h"
#include "domain/employee_work.h"
#include "domain/employees.h"
#include "http/router.h"

namespace kivo::service {
namespace {

// The body reader only takes the texts out; their limits are the domain's rules.
constexpr int kAnyLength = 100000;

// Only the keys sent: the status switch sends status and version alone.
employees::EmployeeInput read(const RequestContext& ctx) {
  const BodyReader body(ctx.body);
  employees::EmployeeInput in;
  in.name = body.givenText(QStringLiteral("name"), QStringLiteral("اسم الموظف"), kAnyLength);
  in.phone = body.givenText(QStringLiteral("phone"), QStringLiteral("الهاتف"), kAnyLength);
  in.specialty = body.givenText(QStringLiteral("specialty"), QStringLiteral("الاختصاص"), kAnyLength);
  in.status = body.givenText(QStringLiteral("status"), QStringLiteral("الحالة"), kAnyLength);
  if (ctx.body.contains(QStringLiteral("base_salary")))
    in.baseSalary = ctx.body.value(QStringLiteral("base_salary"));
  in.salaryCurrency =
      body.givenText(QStringLiteral("salary_currency"), QStringLiteral("عملة الراتب"), kAnyLength);
  in.salaryFrequency =
      body.givenText(QStringLiteral("salary_frequency"), QStringLiteral("دورية الراتب"), kAnyLength);
  in.startDate = body.givenText(QStringLiteral("start_date"), QStringLiteral("تاريخ بدء العمل"), kAnyLength);
  in.notes = body.givenText(QStringLiteral("notes"), QStringLiteral("ملاحظات"), kAnyLength);
  in.version = ctx.body.value(QStringLiteral("version"));
  return in;
}

Reply list(RequestContext& ctx) {
  return Reply::ok(
      employees::list(ctx.db, ctx.tenant(),
                      {ctx.query("search"), ctx.query("status"), ctx.query("specialty"), ctx.query("page")}));
}

Reply details(RequestContext& ctx) {
  return Reply::ok(employees::details(ctx.db, ctx.tenant(), ctx.idParam(QStringLiteral("id"))));
}

Reply orders(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  if (!employees::find(ctx.db, ctx.tenant(), id)) throw employees::missing();
  return Reply::ok(employee_work::orders(
      ctx.db, ctx.tenant(), id,
      {ctx.query("search"), ctx.query("status"), employees::pageNumber(ctx.query("page"))}));
}

Reply create(RequestContext& ctx) {
  const qint64 id = employees::create(ctx.db, ctx.tenant(), read(ctx));
  return Reply::ok(employees::record(ctx.db, ctx.tenant(), id), QStringLiteral("تمت إضافة الموظف."));
}

Reply update(RequestContext& ctx) {
  const qint64 id = ctx.idParam(QStringLiteral("id"));
  employees::update(ctx.db, ctx.tenant(), id, read(ctx));
  return Reply::ok(employees::record(ctx.db, ctx.tenant(), id), QStringLiteral("تم حفظ بيانات الموظف."));
}

Reply options(RequestContext& ctx) {
  return Reply::ok(employees::options(ctx.db, ctx.tenant()));
}

}  // namespace

void registerEmployeeRoutes(Router& router) {
  // Read by the manager and the accountant, changed by the manager (the job table of /employees).
  const Access access = Access::job(QStringLiteral("/employees"));
  // Routes by id come before creation: the tenant isolation walk calls routes in this order, and an
  // employee its probe creates would otherwise answer for an id it then probes as another branch's.
  router.add({Method::Get, QStringLiteral("/employees"), access, list});
  router.add({Method::Get, QStringLiteral("/employees/{id}"), access, details});
  router.add({Method::Get, QStringLiteral("/employees/{id}/orders"), access, orders});
  router.add({Method::Put, QStringLiteral("/employees/{id}"), access, update});
  router.add({Method::Post, QStringLiteral("/employees"), access, create});
  // Every job that works on orders chooses among the branch's employees.
  router.add({Method::Get, QStringLiteral("/maintenance-orders/employee-options"),
              Access::job(QStringLiteral("/maintenance-orders")), options});
}

}  // namespace kivo::service
