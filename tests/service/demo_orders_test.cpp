// The demonstration data of `--demo` for maintenance work, on each database engine: every branch shows
// weeks of orders in all seven statuses with technicians and lines, invoices in each payment state, a
// delivery with a balance let out by the manager and a customer holding credit, and the ledger's
// invariants hold over all of it.
#include <gtest/gtest.h>

#include <QDate>

#include "core/clock.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace {

using kivo::test::ServiceFixture;

TEST(DemoOrders, EveryBranchShowsWeeksOfWorkInEveryStateInStepWithTheLedger) {
  KIVO_REQUIRE_ENGINE();
  kivo::test::ServiceProcess::Options options;
  options.extraArgs = {QStringLiteral("--demo")};
  ServiceFixture f(options);
  ASSERT_TRUE(f.start()) << f.error().toStdString();
  const auto countOf = [&](const char* sql, qint64 branch) {
    return f.db().selectOne(QLatin1String(sql), {branch})->integer(QStringLiteral("n"));
  };
  const QString threeWeeksAgo =
      kivo::service::clock::dateText(kivo::service::clock::workshopToday().addDays(-21));
  const auto branches = f.db().select(QStringLiteral("SELECT id FROM workshops ORDER BY id"));
  ASSERT_GE(branches.size(), 3u);
  for (const auto& b : branches) {
    const qint64 id = b.integer(QStringLiteral("id"));
    SCOPED_TRACE(id);
    struct Expect {
      const char* what;
      const char* sql;
      qint64 atLeast;
    };
    const Expect expects[] = {
        {"the seven statuses",
         "SELECT COUNT(DISTINCT status) AS n FROM maintenance_orders WHERE workshop_id = ? AND deleted_at IS "
         "NULL",
         7},
        {"orders with technicians",
         "SELECT COUNT(DISTINCT order_id) AS n FROM order_employees WHERE workshop_id = ?", 4},
        {"service lines", "SELECT COUNT(*) AS n FROM order_services WHERE workshop_id = ?", 6},
        {"service lines made for one order",
         "SELECT COUNT(*) AS n FROM order_services WHERE workshop_id = ? AND service_id IS NULL", 1},
        {"parts taken from stock", "SELECT COUNT(*) AS n FROM order_products WHERE workshop_id = ?", 3},
        {"maintenance codes", "SELECT COUNT(*) AS n FROM order_maintenance_codes WHERE workshop_id = ?", 2},
        {"invoices paid, partly paid and unpaid",
         "SELECT COUNT(DISTINCT payment_status) AS n FROM invoices WHERE workshop_id = ? AND status = "
         "'active'",
         3},
        {"a customer payment after its invoice",
         "SELECT COUNT(*) AS n FROM customer_payments WHERE workshop_id = ? AND invoice_id IS NULL", 1},
        {"a delivery with a balance let out by the manager",
         "SELECT COUNT(*) AS n FROM maintenance_orders o JOIN invoices i ON i.workshop_id = o.workshop_id "
         "AND "
         "i.order_id = o.id WHERE o.workshop_id = ? AND o.exception_at IS NOT NULL AND i.remaining_minor > 0 "
         "AND "
         "i.status = 'active'",
         1},
        {"a customer with credit",
         "SELECT COUNT(*) AS n FROM customer_credit_balances WHERE workshop_id = ? AND balance_minor > 0", 1},
    };
    for (const Expect& e : expects) {
      SCOPED_TRACE(e.what);
      EXPECT_GE(countOf(e.sql, id), e.atLeast);
    }
    // Weeks of work: the oldest order came in three weeks ago or earlier.
    EXPECT_GE(f.db()
                  .selectOne(
                      QStringLiteral("SELECT COUNT(*) AS n FROM maintenance_orders WHERE workshop_id = ? AND "
                                     "receive_date <= ?"),
                      {id, threeWeeksAgo})
                  ->integer(QStringLiteral("n")),
              1);
  }
  EXPECT_LEDGER_CONSISTENT(f.db());
}

}  // namespace
