// Stock movements and cashbox entries on each database engine, through the ledger's own functions:
// the product's stored quantity follows its movements and never goes below zero, reversals cancel
// exactly once, cashbox entries carry their source and day, and many connections moving one
// product's stock at once lose no movement.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/money.h"
#include "db/database.h"
#include "domain/job_access.h"
#include "domain/ledger/cashbox.h"
#include "domain/ledger/invariants.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace {

using kivo::service::ApiError;
using kivo::service::Currency;
using kivo::service::Money;
using kivo::service::Quantity;
using kivo::service::SystemAccess;
using kivo::service::TenantScope;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
namespace db = kivo::service::db;
namespace jobs = kivo::service::jobs;
namespace ledger = kivo::service::ledger;
namespace stock = kivo::service::ledger::stock;
namespace cashbox = kivo::service::ledger::cashbox;
namespace clock = kivo::service::clock;

// Exercises the ledger's stock and cashbox functions against a live database. Each test starts a
// fixture with two workshops, one product in each, and a manager scope for the first workshop. The
// helpers run every movement through ledger::transact, so each call gets its own transaction under
// that scope, and they read the stored quantity straight from the products table. refusalOf turns
// an ApiError thrown by a call into a value whose status and data the tests can inspect; any other
// exception still propagates, and a call that returns normally yields nullopt.
std::optional<ApiError> refusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ApiError& e) {
    return e;
  }
  return std::nullopt;
}

class StockCashboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    started = true;
    w = f.createWorkshop(QStringLiteral("cedar"), QStringLiteral("usd"));
    other = f.createWorkshop(QStringLiteral("olive"), QStringLiteral("usd"));
    // The scope can only be built once the workshop and its manager exist, which is why it is held
    // in an optional and emplaced here.
    scope.emplace(SystemAccess::tenant(w.id, w.id, w.manager().id, jobs::kManager));
    product = addProduct(w.id, QStringLiteral("فلتر زيت"));
    // This product belongs to the other workshop and is used to check that the first workshop's
    // scope cannot reach it.
    foreignProduct = addProduct(other.id, QStringLiteral("بطارية"));
  }

  void TearDown() override {
    // started is set only after the fixture starts, so a skipped engine or a failed start does not
    // run the consistency check on a database that was never set up.
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // Inserts the row directly with quantity 0 and version 1, bypassing the ledger, so the product
  // starts with no movement rows and nothing stored.
  qint64 addProduct(qint64 branch, const QString& name) {
    const QString now = clock::nowMoment();
    return f.db().insert(
        QStringLiteral(
            "INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, "
            "selling_price_minor, version, created_at, updated_at) VALUES (?, ?, 0, 'usd', 0, 0, 1, "
            "?, ?)"),
        {branch, name, now, now});
  }

  // thousandths is the quantity in milli-units (1500 is 1.5). The helper returns whatever
  // stock::move returns from inside the transaction.
  qint64 move(qint64 productId, qint64 thousandths, stock::Source source, qint64 sourceId) {
    return ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
      return stock::move(tx, productId, Quantity(thousandths), source, sourceId);
    });
  }

  // The result of selectOne is dereferenced without a check, so the product row must exist.
  qint64 quantityOf(qint64 productId) {
    return f.db()
        .selectOne(QStringLiteral("SELECT quantity_milli FROM products WHERE id = ?"), {productId})
        ->integer(QStringLiteral("quantity_milli"));
  }

  ServiceFixture f;
  bool started = false;
  SeededWorkshop w;
  SeededWorkshop other;
  std::optional<TenantScope> scope;
  qint64 product = 0;
  qint64 foreignProduct = 0;
};

// Each step runs in its own transaction. quantityAfter is checked whether or not the step was
// refused, so a refused step must leave the stored quantity exactly as it was.
TEST_F(StockCashboxTest, StockFollowsItsMovementsAndNeverGoesBelowZero) {
  enum Kind { Move, Reverse };
  struct Step {
    const char* what;
    Kind kind;
    qint64 thousandths;
    stock::Source source;
    qint64 sourceId;
    bool refused;
    qint64 quantityAfter;
  };
  const Step steps[] = {
      {"bought 5", Move, 5000, stock::Source::Purchase, 1, false, 5000},
      {"used 1.5 on an order", Move, -1500, stock::Source::OrderProduct, 9, false, 3500},
      {"returning more than held", Move, -4000, stock::Source::SupplierReturn, 3, true, 3500},
      {"bought 0.25 more", Move, 250, stock::Source::Purchase, 2, false, 3750},
      {"first purchase cancelled: 5 would leave -1.25", Reverse, 0, stock::Source::Purchase, 1, true, 3750},
      {"order line removed", Reverse, 0, stock::Source::OrderProduct, 9, false, 5250},
      {"first purchase cancelled now", Reverse, 0, stock::Source::Purchase, 1, false, 250},
      {"cancelled twice: nothing left to cancel", Reverse, 0, stock::Source::Purchase, 1, false, 250},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const auto refusal = refusalOf([&] {
      ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
        if (s.kind == Move) {
          stock::move(tx, product, Quantity(s.thousandths), s.source, s.sourceId);
        } else {
          stock::reverseSource(tx, s.source, s.sourceId);
        }
      });
    });
    // A refusal must be a 409 whose data names the INSUFFICIENT_STOCK code and this product's id,
    // and whose message contains the product's name.
    if (s.refused) {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->status(), 409);
      const QJsonObject data = refusal->data().toObject();
      EXPECT_EQ(data.value(QStringLiteral("code")).toString(), QStringLiteral("INSUFFICIENT_STOCK"));
      EXPECT_EQ(data.value(QStringLiteral("product_id")).toInteger(), product);
      EXPECT_TRUE(refusal->message().contains(QStringLiteral("فلتر زيت")))
          << refusal->message().toStdString();
    } else {
      ASSERT_FALSE(refusal) << refusal->message().toStdString();
    }
    EXPECT_EQ(quantityOf(product), s.quantityAfter);
    // The invariants are checked after every step as well as at teardown, so an inconsistency is
    // pinned to the step that caused it.
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

// A product of another workshop answers 404, the same as a missing one, and its quantity stays
// untouched at 0.
TEST_F(StockCashboxTest, AnotherBranchsProductIsMissing) {
  const auto refusal = refusalOf([&] { move(foreignProduct, 1000, stock::Source::Purchase, 1); });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status(), 404);
  EXPECT_EQ(quantityOf(foreignProduct), 0);
}

// The direct UPDATE bypasses the ledger, so the stored quantity no longer matches its movement
// rows.
TEST_F(StockCashboxTest, TheCheckerSeesATamperedQuantity) {
  move(product, 2000, stock::Source::Purchase, 1);
  f.db().exec(QStringLiteral("UPDATE products SET quantity_milli = 2500 WHERE id = ?"), {product});
  const auto found = ledger::checkInvariants(f.db());
  // Exactly one finding is expected, on products. Its detail shows both quantities as decimals, so
  // 2500 milli-units appear as 2.5 and 2000 as 2.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().table, QStringLiteral("products"));
  EXPECT_TRUE(found.front().detail.contains(QStringLiteral("stored 2.5, rows give 2")))
      << found.front().detail.toStdString();
  // Restores the true quantity so the check in TearDown finds nothing.
  f.db().exec(QStringLiteral("UPDATE products SET quantity_milli = 2000 WHERE id = ?"), {product});
}

TEST_F(StockCashboxTest, CashboxEntriesCarryTheirSourceAndAreReversedOnce) {
  // The entries name sources this test does not create, so the whole test runs in a transaction that
  // is rolled back: the rows it reads are its own, and the checker afterwards sees none of them.
  f.db().beginWrite();
  // The destructor runs on every way out of the test body, including a failed ASSERT that returns
  // early, so the rollback is never skipped.
  struct RollBack {
    db::Db& db;
    ~RollBack() { db.rollback(); }
  } rollBack{f.db()};
  // The first entry carries this explicit day; the second carries an empty QDate to exercise the
  // fallback.
  const QDate day(2026, 3, 1);
  ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
    // Amounts are in minor units: 1250 here, 5000 in the second entry.
    cashbox::post(tx, {cashbox::Direction::Out, QStringLiteral("كهرباء"), Money(Currency::Usd, 1250),
                       cashbox::Source::Expense, 7, day});
    cashbox::post(tx, {cashbox::Direction::In, QStringLiteral("مرتجع مورد"), Money(Currency::Syp, 5000),
                       cashbox::Source::SupplierReturn, 3, QDate()});
  });
  // At this point only the expense entry has source id 7, so selectOne picks it.
  const auto first = f.db().selectOne(
      QStringLiteral("SELECT entry_date, direction, currency, amount_minor, source_type FROM cashbox_entries "
                     "WHERE source_id = 7"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(QStringLiteral("entry_date")), QStringLiteral("2026-03-01"));
  EXPECT_EQ(first->text(QStringLiteral("direction")), QStringLiteral("out"));
  EXPECT_EQ(first->integer(QStringLiteral("amount_minor")), 1250);
  EXPECT_EQ(first->text(QStringLiteral("source_type")), QStringLiteral("expense"));
  const auto undated =
      f.db().selectOne(QStringLiteral("SELECT entry_date FROM cashbox_entries WHERE source_id = 3"));
  // An entry posted with an empty date is stored under the workshop's current day, in the same
  // text form clock::dateText produces.
  EXPECT_EQ(undated->text(QStringLiteral("entry_date")), clock::dateText(clock::workshopToday()));

  // The first round reverses the expense entry and returns one new id. The second finds it already
  // reversed and returns none.
  for (int round = 0; round < 2; ++round) {
    const auto ids = ledger::transact(f.db(), *scope, [&](ledger::Tx& tx) {
      return cashbox::reverseSource(tx, cashbox::Source::Expense, 7);
    });
    EXPECT_EQ(ids.size(), round == 0 ? 1u : 0u);
  }
  // Only a reversal row has reverses_id set. It turns the direction from out to in and keeps the
  // amount and category.
  const auto reversal = f.db().selectOne(QStringLiteral(
      "SELECT direction, amount_minor, category FROM cashbox_entries WHERE reverses_id IS NOT NULL"));
  ASSERT_TRUE(reversal);
  EXPECT_EQ(reversal->text(QStringLiteral("direction")), QStringLiteral("in"));
  EXPECT_EQ(reversal->integer(QStringLiteral("amount_minor")), 1250);
  EXPECT_EQ(reversal->text(QStringLiteral("category")), QStringLiteral("كهرباء"));
  // Another branch's source ids are not this branch's.
  const TenantScope otherScope = SystemAccess::tenant(other.id, other.id, other.manager().id, jobs::kManager);
  // The supplier-return source 3 exists only in the first workshop, so under the other workshop's
  // scope nothing is found to reverse.
  const auto none = ledger::transact(f.db(), otherScope, [&](ledger::Tx& tx) {
    return cashbox::reverseSource(tx, cashbox::Source::SupplierReturn, 3);
  });
  EXPECT_TRUE(none.empty());
}

// Eight connections take and give stock of one product at once; every movement counts and the
// quantity never dips below zero, even when takers race for the last units.
TEST_F(StockCashboxTest, ParallelMovementsOnOneProductLoseNothing) {
  QString why;
  // A second Database on the same URL lets each thread take its own connection through local()
  // instead of sharing the fixture's connection.
  const auto database = db::Database::open(f.process().databaseUrl().toStdString(), &why);
  ASSERT_TRUE(database) << why.toStdString();
  // 10 units (10000 milli) to start with. The source id reuses the product id only to give the
  // count a source.
  move(product, 10000, stock::Source::StockCount, product);
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  std::atomic<int> taken{0};
  std::atomic<int> refused{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Even-numbered threads take 1 unit a round and odd ones add 0.5. The source id 100*i+r+1 is
    // distinct for every thread and round; for example, thread 3 in round 4 uses 305.
    threads.emplace_back([&, i] {
      try {
        for (int r = 0; r < kRounds; ++r) {
          const bool taker = i % 2 == 0;
          const qint64 delta = taker ? -1000 : 500;
          try {
            ledger::transact(database->local(), *scope, [&](ledger::Tx& tx) {
              stock::move(tx, product, Quantity(delta),
                          taker ? stock::Source::OrderProduct : stock::Source::Purchase, 100 * i + r + 1);
            });
            if (taker) ++taken;
          } catch (const ApiError& e) {
            // Only a 409 counts as a refusal for lack of stock. Because refusals are counted for
            // givers too, the total checked below holds only if givers are never refused.
            if (e.status() == 409) {
              ++refused;
            } else {
              ++failed;
            }
          }
        }
      } catch (const std::exception&) {
        ++failed;
      }
      // Reached after both a normal finish and the outer catch, so each thread gives back its own
      // connection before ending.
      database->releaseLocal();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  // 10 in store, 4 givers add 0.5 ten times (20), 4 takers ask 1 forty times: at most 30 can be taken.
  EXPECT_EQ(taken.load() + refused.load(), kThreads / 2 * kRounds);
  // Expected final quantity: 10000 + 4 givers × 10 rounds × 500 − 1000 per successful take. For
  // example, 30 takes leave exactly 0.
  EXPECT_EQ(quantityOf(product), 10000 + 20000 - 1000 * taken.load());
  EXPECT_GE(quantityOf(product), 0);
}

}  // namespace
