/*
 * Table-driven checks of JobAccess: whether each of the four jobs may open and may change a list
 * of route paths, how a raw job string is normalised, and the three job predicates. The rule tests
 * also show that normalisation happens before the path rules, so padded or unknown jobs get the
 * answers of their normalised job. Expected answers are packed as four-character strings. Each
 * character is read by the job's index in the fixed order manager, accountant, technician,
 * employee.
 */
#include "core/auth/job_access.h"

#include <gtest/gtest.h>

namespace {

using namespace kivo;

// The order of these four constants is the index order used by every 'y'/'-' string in kPathCases
// and by the jobs array in the first test.
const QString kManager = QStringLiteral(u"مدير");
const QString kAccountant = QStringLiteral(u"محاسب");
const QString kTechnician = QStringLiteral(u"فني");
const QString kEmployee = QStringLiteral(u"موظف");

// Expected answers per path for the jobs in the order manager, accountant, technician, employee:
// 'y' allowed, '-' refused.
struct PathCase {
  // Read with fromLatin1, so the path must stay ASCII.
  const char* path;
  // One character per job for canOpen; for example "yy--" lets only the manager and the accountant
  // open the path.
  const char* open;
  // Same layout, for canMutate.
  const char* mutate;
};

// Subpaths such as /cars/7 follow their parent's row. Unlisted paths, the root and the empty
// string fall through to manager-only for both questions.
const PathCase kPathCases[] = {
    {"/customers", "yyyy", "yy-y"},
    {"/customers/add", "yyyy", "yy-y"},
    {"/customers/edit/12", "yyyy", "yy-y"},
    {"/cars", "yyyy", "yy-y"},
    {"/cars/7", "yyyy", "yy-y"},
    {"/cars/edit/7", "yyyy", "yy-y"},
    {"/maintenance-orders", "yyyy", "y-yy"},
    {"/maintenance-orders/add", "yyyy", "y-yy"},
    {"/maintenance-orders/31", "yyyy", "y-yy"},
    {"/employees", "yy--", "y---"},
    {"/employees/4", "yy--", "y---"},
    {"/invoices", "yy--", "yy--"},
    {"/expenses", "yy--", "yy--"},
    {"/purchases", "yy--", "yy--"},
    {"/purchases/add", "yy--", "yy--"},
    {"/supplier-debts", "yy--", "y---"},
    {"/reports", "yy--", "y---"},
    {"/suppliers", "yy--", "yy--"},
    {"/suppliers/edit/3", "yy--", "yy--"},
    {"/services", "yyy-", "yy--"},
    {"/services/add", "yyy-", "yy--"},
    {"/products", "yyy-", "yy--"},
    {"/products/edit/9", "yyy-", "yy--"},
    {"/roadside", "y-yy", "y-yy"},
    {"/settings", "yyyy", "y---"},
    {"/dashboard", "yyyy", "y---"},
    // Only the exact paths are open to everyone, not what lies below them.
    {"/settings/branches", "y---", "y---"},
    {"/dashboard/x", "y---", "y---"},
    // A prefix continued by more letters is another path.
    {"/carsx", "y---", "y---"},
    {"/customers-archive", "y---", "y---"},
    {"/servicesfoo", "y---", "y---"},
    {"/notifications", "y---", "y---"},
    {"/platform", "y---", "y---"},
    {"/platform/workshops", "y---", "y---"},
    {"/", "y---", "y---"},
    {"", "y---", "y---"},
};

// Walks every row and every job, and each failure message names the job and the path, so a broken
// cell can be found in the table.
TEST(JobAccess, OpenAndMutateByJobAndPath) {
  const QString jobs[] = {kManager, kAccountant, kTechnician, kEmployee};
  for (const auto& c : kPathCases) {
    const QString path = QString::fromLatin1(c.path);
    // i indexes both jobs and the expected strings, so every string in kPathCases must be exactly
    // four characters long.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(JobAccess::canOpen(jobs[i], path), c.open[i] == 'y')
          << "canOpen " << jobs[i].toStdString() << " " << c.path;
      EXPECT_EQ(JobAccess::canMutate(jobs[i], path), c.mutate[i] == 'y')
          << "canMutate " << jobs[i].toStdString() << " " << c.path;
    }
  }
}

TEST(JobAccess, NormalizeFallsBackToTechnician) {
  struct Case {
    QString in;
    QString out;
  };
  // Whitespace at the ends is trimmed, but a suffix or an extra inner word is not forgiven. Null,
  // empty, blank and English names all fall back to technician.
  const Case cases[] = {
      {kManager, kManager},
      {kAccountant, kAccountant},
      {kTechnician, kTechnician},
      {kEmployee, kEmployee},
      {QStringLiteral(u" مدير "), kManager},
      {QStringLiteral(u"\tمحاسب\n"), kAccountant},
      {QString(), kTechnician},
      {QStringLiteral(""), kTechnician},
      {QStringLiteral("   "), kTechnician},
      {QStringLiteral("manager"), kTechnician},
      {QStringLiteral(u"مديرة"), kTechnician},
      {QStringLiteral(u"مدير عام"), kTechnician},
  };
  for (const auto& c : cases) EXPECT_EQ(JobAccess::normalize(c.in), c.out) << c.in.toStdString();
}

TEST(JobAccess, UnknownOrPaddedJobsAreNormalisedBeforeTheRules) {
  // An unknown job is a technician: may open /products, may not change it, may change orders.
  for (const QString& job : {QString(), QStringLiteral(""), QStringLiteral("admin")}) {
    EXPECT_TRUE(JobAccess::canOpen(job, QStringLiteral("/products")));
    EXPECT_FALSE(JobAccess::canMutate(job, QStringLiteral("/products")));
    EXPECT_TRUE(JobAccess::canMutate(job, QStringLiteral("/maintenance-orders/5")));
    // /invoices is "yy--" for opening, so a job that falls back to technician cannot open this
    // financial page.
    EXPECT_FALSE(JobAccess::canOpen(job, QStringLiteral("/invoices")));
  }
  const QString paddedManager = QStringLiteral(u"  مدير ");
  // /platform is open only to the exact manager name, so passing here means the padding was
  // trimmed before the rule was looked up.
  EXPECT_TRUE(JobAccess::canOpen(paddedManager, QStringLiteral("/platform")));
  EXPECT_TRUE(JobAccess::canMutate(paddedManager, QStringLiteral("/reports")));
}

// hidesIncome is true for every job except the manager, including the accountant and an empty job.
TEST(JobAccess, JobPredicates) {
  struct Case {
    QString job;
    bool manager;
    bool accountant;
    bool hidesIncome;
  };
  const Case cases[] = {
      {kManager, true, false, false},   {QStringLiteral(u" مدير"), true, false, false},
      {kAccountant, false, true, true}, {kTechnician, false, false, true},
      {kEmployee, false, false, true},  {QString(), false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JobAccess::isManager(c.job), c.manager) << c.job.toStdString();
    EXPECT_EQ(JobAccess::isAccountant(c.job), c.accountant) << c.job.toStdString();
    EXPECT_EQ(JobAccess::hidesIncome(c.job), c.hidesIncome) << c.job.toStdString();
  }
}

}  // namespace
