/*
 * Seeds every branch that has a manager with seven demo employees and a history of payroll
 * payments, writing everything through employees::create and payroll::create, correct and cancel.
 * seedPayroll picks, per workshop, the lowest user id of its group with the manager job role,
 * skips workshops without one, and runs seedBranch under that manager's tenant scope. seedBranch
 * creates the employees first, in kStaff order, so staff[i] is the employee made from kStaff[i];
 * every later payment names its employee by that index. Amounts are written in dollar cents and
 * multiplied by 130 for a branch whose currency is not the dollar.
 */
#include "domain/demo_payroll.h"

#include <QJsonValue>
#include <QList>

#include "core/clock.h"
#include "core/money.h"
#include "domain/employees.h"
#include "domain/job_access.h"
#include "domain/payroll.h"
#include "domain/portal_settings.h"

namespace kivo::service::demo {
namespace {

struct DemoEmployee {
  const char* name;
  const char* phone;
  const char* specialty;
  const char* status;
  const char* frequency;
  qint64 salaryCents;  // dollar cents; a pound branch gets 130 pounds a cent
  // The start date is the first day of the month this many months before today.
  int startMonthsAgo;
};

// Order matters: seedBranch pays salaries to indexes 0 to 2 (all monthly), an advance to 3, a
// bonus to 0 and a last payment to 6, the inactive one.
const DemoEmployee kStaff[] = {
    {"أحمد الخطيب", "0944210001", "ميكانيك", "active", "month", 30000, 40},
    {"محمود السقا", "0944210002", "كهرباء سيارات", "active", "month", 26000, 28},
    {"خالد العلي", "0944210003", "إلكترونيات وبرمجة", "active", "month", 28000, 16},
    {"يوسف حداد", "0944210004", "صيانة ناقل الحركة", "active", "fortnight", 12000, 12},
    {"رامي النجار", "0944210005", "سمكرة ودهان", "active", "week", 6000, 9},
    {"عمر الشامي", "0944210006", "صيانة محركات", "probation", "month", 18000, 1},
    {"سليم الحمصي", "0944210007", "تكييف سيارات", "inactive", "month", 20000, 30},
};

QString textOf(const char* s) {
  return QString::fromUtf8(s);
}

// For a non-dollar branch, 30000 cents becomes 30000 × 130 = 3,900,000 minor units.
Money salaryOf(Currency currency, qint64 cents) {
  return currency == Currency::Usd ? Money(currency, cents) : Money(currency, cents * 130);
}

// Without a valid periodStart the period type is "none" and no period dates are set; with one, the
// period is a month from periodStart to periodEnd.
payroll::PaymentInput input(const Money& amount, const char* type, const QDate& date,
                            const QDate& periodStart = {}, const QDate& periodEnd = {}) {
  payroll::PaymentInput in;
  in.amount = amount.toText();
  in.currency = currencyCode(amount.currency());
  in.paymentType = textOf(type);
  in.periodType = periodStart.isValid() ? QStringLiteral("month") : QStringLiteral("none");
  if (periodStart.isValid()) {
    in.periodStart = clock::dateText(periodStart);
    in.periodEnd = clock::dateText(periodEnd);
  }
  in.paymentDate = clock::dateText(date);
  in.paymentMethod = QStringLiteral("نقداً");
  return in;
}

void seedBranch(db::Db& db, const TenantScope& scope) {
  const Currency currency = portal_settings::workshopCurrency(db, scope);
  const QDate today = clock::workshopToday();
  QList<qint64> staff;
  for (const DemoEmployee& e : kStaff) {
    employees::EmployeeInput in;
    in.name = textOf(e.name);
    in.phone = textOf(e.phone);
    in.specialty = textOf(e.specialty);
    in.status = textOf(e.status);
    in.salaryCurrency = currencyCode(currency);
    in.baseSalary = salaryOf(currency, e.salaryCents).toText();
    in.salaryFrequency = textOf(e.frequency);
    const QDate start = today.addMonths(-e.startMonthsAgo);
    // Snapped to the first of that month: with today 15 March and 9 months ago, the start is 1
    // June.
    in.startDate = clock::dateText(QDate(start.year(), start.month(), 1));
    staff << employees::create(db, scope, in);
  }

  // The last three whole months: the monthly staff paid on the first day after each month.
  QList<qint64> salaries;
  // Oldest month first, so salaries.front() is staff[0]'s salary for three months ago. With today
  // 15 March: December, January and February, paid on 1 January, 1 February and 1 March.
  for (int monthsAgo = 3; monthsAgo >= 1; --monthsAgo) {
    const QDate month = today.addMonths(-monthsAgo);
    const QDate first(month.year(), month.month(), 1);
    const QDate last = first.addMonths(1).addDays(-1);
    for (int i = 0; i < 3; ++i) {
      const Money amount = salaryOf(currency, kStaff[i].salaryCents);
      salaries << payroll::create(db, scope, staff[i], input(amount, "salary", last.addDays(1), first, last),
                                  {})
                      .paymentId;
    }
  }
  // An advance this month, a bonus in the currency that is not the branch's, and a payment to the
  // stopped employee for the days before the stop.
  const QDate thisMonth(today.year(), today.month(), 1);
  payroll::create(db, scope, staff[3], input(salaryOf(currency, 5000), "advance", thisMonth), {});
  // The bonus is in the other currency: 650000 minor pound units in a dollar branch, 5000 cents in
  // a pound branch, the same value at 130 a cent.
  const Money bonus = currency == Currency::Usd ? Money(Currency::Syp, 650000) : Money(Currency::Usd, 5000);
  payroll::create(db, scope, staff[0], input(bonus, "bonus", thisMonth.addDays(-10)), {});
  // Dated 40 days before the first of this month, so it falls before the current month.
  payroll::create(db, scope, staff[6], input(salaryOf(currency, 9000), "other", thisMonth.addDays(-40)), {});

  // The first salary was recorded short and corrected; one was entered twice and the copy cancelled.
  const Money corrected = salaryOf(currency, kStaff[0].salaryCents + 2500);
  // Rebuilds the period of the first loop pass (three months ago) so the correction and the
  // duplicate carry the same period and date as the salaries recorded there.
  const QDate firstMonth = today.addMonths(-3);
  const QDate first(firstMonth.year(), firstMonth.month(), 1);
  const QDate last = first.addMonths(1).addDays(-1);
  payroll::correct(db, scope, salaries.front(), input(corrected, "salary", last.addDays(1), first, last), 1,
                   QStringLiteral("أُضيفت ساعات العمل الإضافية"));
  const Money twice = salaryOf(currency, kStaff[1].salaryCents);
  // A second salary for staff[1] in that same period, then cancelled, leaving one standing
  // payment.
  const qint64 copy =
      payroll::create(db, scope, staff[1], input(twice, "salary", last.addDays(1), first, last), {})
          .paymentId;
  payroll::cancel(db, scope, copy, 1, QStringLiteral("سُجّلت الدفعة مرتين"));
}

}  // namespace

// The manager is the smallest user id with the manager role in the workshop's group; workshops
// with no such user are skipped.
void seedPayroll(db::Db& db) {
  const auto branches = db.select(QStringLiteral("SELECT w.id, w.group_id, (SELECT MIN(u.id) FROM users u "
                                                 "WHERE u.group_id = w.group_id AND u.job_role = "
                                                 "?) AS manager_id FROM workshops w ORDER BY w.id"),
                                  {jobs::kManager});
  for (const auto& b : branches) {
    if (b.isNull(QStringLiteral("manager_id"))) continue;
    seedBranch(db,
               SystemAccess::tenant(b.integer(QStringLiteral("group_id")), b.integer(QStringLiteral("id")),
                                    b.integer(QStringLiteral("manager_id")), jobs::kManager));
  }
}

}  // namespace kivo::service::demo
