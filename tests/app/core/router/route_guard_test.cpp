/*
 * Tables the guard's answer for each kind of user at many locations: a redirect target, or none
 * when the user may stay. A GuardContext holds the auth status, the user's role and job; most here
 * are built directly, and the last test builds them from a user record through GuardContext::from.
 * Redirects checks the table itself, and RedirectTargetsAreFinal runs each target through the
 * guard again and through the route table, so no redirect leads on to another. A query in the
 * location does not change the outcome, as the /my-car?x=1 and /invoices?status=paid rows show.
 */
#include "core/router/route_guard.h"

#include <gtest/gtest.h>

#include "core/router/route_table.h"

namespace {

using namespace kivo;
using namespace Qt::StringLiterals;

// The operator and the car owner carry the technician's job, as GuardContext::from gives any
// record with no job, so their role alone separates them from kTechnician.
const GuardContext kStarting{AuthStatus::unknown, {}, {}};
const GuardContext kSignedOut{AuthStatus::unauthenticated, {}, {}};
const GuardContext kOperator{AuthStatus::authenticated, u"platform_admin"_s, u"فني"_s};
const GuardContext kCarOwner{AuthStatus::authenticated, u"customer"_s, u"فني"_s};
const GuardContext kManager{AuthStatus::authenticated, u"workshop_user"_s, u"مدير"_s};
const GuardContext kAccountant{AuthStatus::authenticated, u"workshop_user"_s, u"محاسب"_s};
const GuardContext kTechnician{AuthStatus::authenticated, u"workshop_user"_s, u"فني"_s};
const GuardContext kEmployee{AuthStatus::authenticated, u"workshop_user"_s, u"موظف"_s};

// The location is a QString so a row can include a query; a null expected means the guard must
// return std::nullopt.
struct Case {
  const char* who;
  GuardContext context;
  QString location;
  const char* expected;  // nullptr: stay
};

// Sub-pages are judged on their own: the operator may open /settings but is sent from /settings/x,
// and an employee may open /settings but is sent from /settings/branches.
const Case kCases[] = {
    // Start-up: only the splash and the operator's sign-in page until the session has been examined.
    {"starting", kStarting, u"/splash"_s, nullptr},
    {"starting", kStarting, u"/manage"_s, nullptr},
    {"starting", kStarting, u"/login"_s, "/splash"},
    {"starting", kStarting, u"/customers"_s, "/splash"},
    {"starting", kStarting, u"/cars/7"_s, "/splash"},
    {"starting", kStarting, u"/my-car"_s, "/splash"},
    // Signed out.
    {"signed out", kSignedOut, u"/customers"_s, "/login"},
    {"signed out", kSignedOut, u"/dashboard"_s, "/login"},
    {"signed out", kSignedOut, u"/platform"_s, "/login"},
    {"signed out", kSignedOut, u"/my-car"_s, "/track"},
    {"signed out", kSignedOut, u"/my-car?x=1"_s, "/track"},
    {"signed out", kSignedOut, u"/login"_s, nullptr},
    {"signed out", kSignedOut, u"/manage"_s, nullptr},
    {"signed out", kSignedOut, u"/splash"_s, nullptr},
    {"signed out", kSignedOut, u"/track"_s, nullptr},
    {"signed out", kSignedOut, u"/login?next=/cars"_s, nullptr},
    // A car owner lives on /my-car.
    {"car owner", kCarOwner, u"/track"_s, "/my-car"},
    {"car owner", kCarOwner, u"/dashboard"_s, "/my-car"},
    {"car owner", kCarOwner, u"/splash"_s, "/my-car"},
    {"car owner", kCarOwner, u"/platform"_s, "/my-car"},
    {"car owner", kCarOwner, u"/my-car"_s, nullptr},
    // The operator.
    {"operator", kOperator, u"/dashboard"_s, "/platform"},
    {"operator", kOperator, u"/manage"_s, "/platform"},
    {"operator", kOperator, u"/login"_s, "/platform"},
    {"operator", kOperator, u"/track"_s, "/platform"},
    {"operator", kOperator, u"/my-car"_s, "/platform"},
    {"operator", kOperator, u"/notifications"_s, "/platform"},
    {"operator", kOperator, u"/customers"_s, "/platform"},
    {"operator", kOperator, u"/settings/x"_s, "/platform"},
    {"operator", kOperator, u"/settings"_s, nullptr},
    {"operator", kOperator, u"/platform"_s, nullptr},
    {"operator", kOperator, u"/platform/workshops/3"_s, nullptr},
    // Workshop staff.
    {"manager", kManager, u"/login"_s, "/dashboard"},
    {"manager", kManager, u"/splash"_s, "/dashboard"},
    {"manager", kManager, u"/track"_s, "/dashboard"},
    {"manager", kManager, u"/my-car"_s, "/dashboard"},
    {"manager", kManager, u"/platform"_s, "/dashboard"},
    {"manager", kManager, u"/platform/workshops"_s, "/dashboard"},
    {"manager", kManager, u"/reports"_s, nullptr},
    {"manager", kManager, u"/employees/4"_s, nullptr},
    {"accountant", kAccountant, u"/reports"_s, nullptr},
    {"accountant", kAccountant, u"/roadside"_s, "/dashboard"},
    {"accountant", kAccountant, u"/invoices?status=paid"_s, nullptr},
    {"technician", kTechnician, u"/invoices"_s, "/dashboard"},
    {"technician", kTechnician, u"/employees/4"_s, "/dashboard"},
    {"technician", kTechnician, u"/products"_s, nullptr},
    {"technician", kTechnician, u"/maintenance-orders/31"_s, nullptr},
    {"technician", kTechnician, u"/notifications"_s, nullptr},
    {"technician", kTechnician, u"/settings"_s, nullptr},
    {"technician", kTechnician, u"/dashboard"_s, nullptr},
    {"employee", kEmployee, u"/settings"_s, nullptr},
    {"employee", kEmployee, u"/settings/branches"_s, "/dashboard"},
    {"employee", kEmployee, u"/services"_s, "/dashboard"},
    {"employee", kEmployee, u"/roadside"_s, nullptr},
    {"employee", kEmployee, u"/notifications"_s, nullptr},
    {"employee", kEmployee, u"/cars/add"_s, nullptr},
};

TEST(RouteGuard, Redirects) {
  for (const auto& c : kCases) {
    const std::optional<QString> target = guardRedirect(c.context, c.location);
    // On failure the stay branch also prints the target the guard chose.
    if (c.expected == nullptr) {
      EXPECT_FALSE(target.has_value())
          << c.who << " " << c.location.toStdString() << " -> " << target.value_or(QString()).toStdString();
    } else {
      EXPECT_EQ(target, QString::fromLatin1(c.expected)) << c.who << " " << c.location.toStdString();
    }
  }
}

TEST(RouteGuard, RedirectTargetsAreFinal) {
  // Wherever the guard sends someone, it lets them stay: no redirect loops.
  for (const auto& c : kCases) {
    const std::optional<QString> target = guardRedirect(c.context, c.location);
    if (!target) continue;
    EXPECT_FALSE(guardRedirect(c.context, *target).has_value()) << c.who << " " << target->toStdString();
    // matchRoute also has to find the target in the route table, so a redirect never points to a
    // path with no page.
    EXPECT_TRUE(matchRoute(*target).has_value()) << target->toStdString();
  }
}

TEST(RouteGuard, ContextFromTheUserRecord) {
  // The spaces around the job are trimmed, so " محاسب " gives the same context as kAccountant.
  const QJsonObject staff{{u"role"_s, u"workshop_user"_s}, {u"job_role"_s, u" محاسب "_s}};
  EXPECT_EQ(GuardContext::from(AuthStatus::authenticated, staff), kAccountant);
  // A missing job is the technician's.
  const QVariantMap noJob{{u"role"_s, u"workshop_user"_s}};
  EXPECT_EQ(GuardContext::from(AuthStatus::authenticated, noJob), kTechnician);
  // An empty record with no session still gets a context, and the guard sends it from /cars to
  // /login.
  const GuardContext nobody = GuardContext::from(AuthStatus::unauthenticated, QJsonObject());
  EXPECT_EQ(guardRedirect(nobody, u"/cars"_s), u"/login"_s);
  // The status is part of equality: the same record under unknown status is a different context.
  EXPECT_NE(GuardContext::from(AuthStatus::authenticated, staff),
            GuardContext::from(AuthStatus::unknown, staff));
}

}  // namespace
