// Services and products over HTTP, on each database engine: records in the row's own currency,
// retirement, refused bodies that write nothing, job rules, other branches' rows and suppliers, stock
// counts written as movements, stale counts refused, a retired supplier kept on edit, and parallel
// counts on one product of which exactly one wins per figure seen.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <latch>
#include <thread>
#include <vector>

#include "domain/job_access.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace jobs = kivo::service::jobs;

// Joins a route prefix and an id; for example, path("/products/", 12) gives "/products/12".
std::string path(const char* prefix, qint64 id) {
  return std::string(prefix) + std::to_string(id);
}

// The price passes through untouched, so tests can send it as text, as a number or in Arabic-Indic
// digits. The description is always the same.
QJsonObject service(const QString& name, const QJsonValue& price) {
  return {{QStringLiteral("name"), name},
          {QStringLiteral("description"), QStringLiteral("مع فحص السوائل")},
          {QStringLiteral("price"), price}};
}

// supplier_id is sent as a string of digits and both prices as text. The quantity is whatever the
// test passes.
QJsonObject product(qint64 supplierId, const QJsonValue& quantity) {
  return {{QStringLiteral("supplier_id"), QString::number(supplierId)},
          {QStringLiteral("name"), QStringLiteral("فلتر زيت")},
          {QStringLiteral("category"), QStringLiteral("فلاتر")},
          {QStringLiteral("quantity"), quantity},
          {QStringLiteral("purchase_price"), QStringLiteral("4000")},
          {QStringLiteral("selling_price"), QStringLiteral("6500")}};
}

QString codeOf(const ApiReply& r) {
  return r.data().value(QStringLiteral("code")).toString();
}

// A workshop (pounds) with its manager signed in and one supplier.
class Catalog : public ::testing::Test {
 protected:
  // The order matters. The engine check comes first, the client is taken from the started fixture,
  // and the manager's token is checked before any route is called. The supplier goes straight into
  // the table.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    c = f.client();
    w = f.createWorkshop(QStringLiteral("cedar"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
    supplier = addSupplier(w.id, QStringLiteral("مؤسسة النجم"));
  }

  // Suppliers have their own resource; here they are plain rows of the branch.
  qint64 addSupplier(qint64 branchId, const QString& name) {
    // Writes the row directly with fixed timestamps, bypassing the API, and returns the new id.
    const QString now = QStringLiteral("2026-12-01T08:00:00Z");
    return f.db().insert(
        QStringLiteral("INSERT INTO suppliers (workshop_id, name, phone, address, created_at, "
                       "updated_at) VALUES (?, ?, '0944000000', 'دمشق', ?, ?)"),
        {branchId, name, now, now});
  }

  // Retirement is only a deleted_at stamp. The row stays, so products that name the supplier can
  // still show it.
  void retireSupplier(qint64 id) {
    f.db().exec(QStringLiteral("UPDATE suppliers SET deleted_at = '2026-12-02T08:00:00Z' WHERE id = ?"),
                {id});
  }

  // Uses EXPECT, so a failed creation is reported while the test goes on with whatever data the
  // reply held.
  QJsonObject addProduct(const QJsonValue& quantity) {
    const ApiReply r = c.post("/products", product(supplier, quantity), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // The table name is pasted into the SQL, so callers pass only literals.
  qint64 count(const char* table) {
    return f.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table)))
        ->integer(QStringLiteral("n"));
  }

  // The product's stock movements, oldest first, as quantity texts.
  std::vector<qint64> movements(qint64 productId) {
    // Each movement must be a stock count sourced from the product itself. Values are
    // quantity_milli in thousandths, ordered by id: a first count of 5 shows as 5000, and a later
    // count of 3.5 shows as -1500.
    std::vector<qint64> out;
    for (const auto& row : f.db().select(
             QStringLiteral("SELECT quantity_milli, source_type, source_id FROM stock_movements WHERE "
                            "product_id = ? ORDER BY id"),
             {productId})) {
      EXPECT_EQ(row.text(QStringLiteral("source_type")), QStringLiteral("stock_count"));
      EXPECT_EQ(row.integer(QStringLiteral("source_id")), productId);
      out.push_back(row.integer(QStringLiteral("quantity_milli")));
    }
    return out;
  }

  ServiceFixture f;
  // A placeholder client on port 0. SetUp replaces it with one bound to the started service.
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  QString token;
  qint64 supplier = 0;
};

TEST_F(Catalog, ServicesAreKeptInTheirOwnCurrencyAndRetired) {
  // Surrounding spaces in the name are trimmed, and the price written in Arabic-Indic digits is
  // read as 1500. The service takes the workshop's currency at creation.
  ApiReply r = c.post("/services", service(QStringLiteral("  تغيير زيت "), QStringLiteral("١٥٠٠")), token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject created = r.data();
  const qint64 id = created.value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(created.value(QStringLiteral("name")).toString(), QStringLiteral("تغيير زيت"));
  EXPECT_EQ(created.value(QStringLiteral("price")).toString(), QStringLiteral("1500"));
  EXPECT_EQ(created.value(QStringLiteral("currency")).toString(), QStringLiteral("syp"));
  EXPECT_EQ(created.value(QStringLiteral("description")).toString(), QStringLiteral("مع فحص السوائل"));
  // A UTC timestamp to the second with a trailing Z is 20 characters long.
  EXPECT_EQ(created.value(QStringLiteral("created_at")).toString().size(), 20);
  // Reading by id and reading the list both return exactly the object that creation returned.
  EXPECT_EQ(c.get(path("/services/", id), token).data(), created);
  ASSERT_EQ(c.get("/services", token).list().size(), 1);
  EXPECT_EQ(c.get("/services", token).list()[0].toObject(), created);

  // The workshop moves to dollars: the service keeps its pounds, and a change is read in pounds.
  f.db().exec(QStringLiteral("UPDATE workshops SET currency = 'usd' WHERE id = ?"), {w.id});
  // Only the workshop's currency changed. A fractional price is still refused because this service
  // stays in pounds. In the PUT that follows, an empty description clears the field to null and
  // the name is left untouched.
  expectRefused(c.put(path("/services/", id), {{QStringLiteral("price"), QStringLiteral("12.5")}}, token),
                422, "price");
  r = c.put(path("/services/", id),
            {{QStringLiteral("price"), QStringLiteral("2000")}, {QStringLiteral("description"), QString()}},
            token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("price")).toString(), QStringLiteral("2000"));
  EXPECT_EQ(r.data().value(QStringLiteral("currency")).toString(), QStringLiteral("syp"));
  EXPECT_EQ(r.data().value(QStringLiteral("name")).toString(), QStringLiteral("تغيير زيت"));
  EXPECT_TRUE(r.data().value(QStringLiteral("description")).isNull());
  // A new one is priced in dollars.
  r = c.post("/services", service(QStringLiteral("فحص كمبيوتر"), QStringLiteral("12.50")), token);
  // A service created after the switch is in dollars and accepts cents.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("price")).toString(), QStringLiteral("12.50"));
  EXPECT_EQ(r.data().value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));

  // Retired: gone from the list and by id, the row kept.
  ASSERT_EQ(c.del(path("/services/", id), token).status, 200);
  // After retirement every route by id answers 404, including a second delete. The table still
  // holds both rows, so the retired service is kept, not removed.
  expectRefused(c.get(path("/services/", id), token), 404);
  expectRefused(c.put(path("/services/", id), service(QStringLiteral("اسم آخر"), 5), token), 404);
  expectRefused(c.del(path("/services/", id), token), 404);
  ASSERT_EQ(c.get("/services", token).list().size(), 1);
  EXPECT_EQ(count("services"), 2);
}

TEST_F(Catalog, RefusedBodiesNameTheFieldAndWriteNothing) {
  // A supplier belonging to another workshop, used to check that products cannot reach across
  // workshops.
  const qint64 foreignSupplier =
      addSupplier(f.createWorkshop(QStringLiteral("other")).id, QStringLiteral("مورد"));
  const qint64 retired = addSupplier(w.id, QStringLiteral("مورد قديم"));
  retireSupplier(retired);
  const QJsonObject goodService = service(QStringLiteral("تغيير زيت"), QStringLiteral("1500"));
  const QJsonObject goodProduct = product(supplier, QStringLiteral("3"));
  // Each case changes one field of a valid body through with(), and the reply must be 422 naming
  // that field. Quantities are stored in thousandths, so four decimals as in "1.2345" are refused,
  // and 10.5 pounds is refused as a selling price. A missing, a retired and a foreign supplier are
  // all refused alike.
  const struct {
    const char* route;
    QJsonObject body;
    const char* field;
  } cases[] = {
      {"/services", with(goodService, QStringLiteral("name"), QJsonValue()), "name"},
      {"/services", with(goodService, QStringLiteral("name"), QStringLiteral(" زي ")), "name"},
      {"/services", with(goodService, QStringLiteral("price"), QJsonValue()), "price"},
      {"/services", with(goodService, QStringLiteral("price"), QStringLiteral("-1")), "price"},
      {"/services", with(goodService, QStringLiteral("price"), QStringLiteral("12.5")), "price"},
      {"/services", with(goodService, QStringLiteral("price"), QStringLiteral("ألف")), "price"},
      {"/services", with(goodService, QStringLiteral("description"), QString(2001, u'x')), "description"},
      {"/products", with(goodProduct, QStringLiteral("supplier_id"), QJsonValue()), "supplier_id"},
      {"/products", with(goodProduct, QStringLiteral("supplier_id"), QStringLiteral("abc")), "supplier_id"},
      {"/products", with(goodProduct, QStringLiteral("supplier_id"), foreignSupplier), "supplier_id"},
      {"/products", with(goodProduct, QStringLiteral("supplier_id"), retired), "supplier_id"},
      {"/products", with(goodProduct, QStringLiteral("supplier_id"), 987654), "supplier_id"},
      {"/products", with(goodProduct, QStringLiteral("name"), QStringLiteral("  ")), "name"},
      {"/products", with(goodProduct, QStringLiteral("quantity"), QStringLiteral("-1")), "quantity"},
      {"/products", with(goodProduct, QStringLiteral("quantity"), QStringLiteral("1.2345")), "quantity"},
      {"/products", with(goodProduct, QStringLiteral("purchase_price"), QJsonValue()), "purchase_price"},
      {"/products", with(goodProduct, QStringLiteral("selling_price"), QStringLiteral("-5")),
       "selling_price"},
      {"/products", with(goodProduct, QStringLiteral("selling_price"), QStringLiteral("10.5")),
       "selling_price"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.route) + " " + tc.field);
    expectRefused(c.post(tc.route, tc.body, token), 422, tc.field);
  }
  // None of the refused posts wrote a service, a product or a stock movement.
  EXPECT_EQ(count("services"), 0);
  EXPECT_EQ(count("products"), 0);
  EXPECT_EQ(count("stock_movements"), 0);

  // The same rules hold for changes, which write nothing either.
  const QJsonObject p = addProduct(QStringLiteral("2"));
  // Changes are checked by the same rules. The unchanged read at the end shows that none of the
  // refused PUTs wrote anything.
  const std::string route = path("/products/", p.value(QStringLiteral("id")).toInteger());
  expectRefused(c.put(route, {{QStringLiteral("name"), QString()}}, token), 422, "name");
  expectRefused(c.put(route, {{QStringLiteral("supplier_id"), retired}}, token), 422, "supplier_id");
  expectRefused(c.put(route, {{QStringLiteral("quantity"), QStringLiteral("-2")}}, token), 422, "quantity");
  expectRefused(c.put(route, {{QStringLiteral("expected_quantity"), QStringLiteral("اثنان")}}, token), 422,
                "expected_quantity");
  expectRefused(c.put(route, {{QStringLiteral("version"), -1}}, token), 422, "version");
  EXPECT_EQ(c.get(route, token).data(), p);
}

TEST_F(Catalog, JobsReadAndChangeAsTheJobTableSays) {
  const qint64 id = addProduct(QStringLiteral("1")).value(QStringLiteral("id")).toInteger();
  const std::string one = path("/products/", id);
  // Technicians may read but not write, employees see neither services nor products, and
  // accountants may edit products and create services. Refused calls must answer 403.
  const struct {
    QString job;
    const char* method;
    std::string route;
    bool allowed;
  } cases[] = {
      {jobs::kTechnician, "GET", "/services", true},   {jobs::kTechnician, "GET", one, true},
      {jobs::kTechnician, "POST", "/services", false}, {jobs::kTechnician, "PUT", one, false},
      {jobs::kTechnician, "DELETE", one, false},       {jobs::kEmployee, "GET", "/services", false},
      {jobs::kEmployee, "GET", "/products", false},    {jobs::kAccountant, "PUT", one, true},
      {jobs::kAccountant, "POST", "/services", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.job.toStdString() + " " + tc.method + " " + tc.route);
    const QString t = f.signIn(w, tc.job);
    const std::string method = tc.method;
    // Picks the call by method: PUT sends a rename, POST sends a new service, and anything else
    // becomes a DELETE.
    const ApiReply r = method == "GET" ? c.get(tc.route, t)
                       : method == "PUT"
                           ? c.put(tc.route, {{QStringLiteral("name"), QStringLiteral("فلتر")}}, t)
                       : method == "POST" ? c.post(tc.route, service(QStringLiteral("خدمة"), 100), t)
                                          : c.del(tc.route, t);
    if (tc.allowed) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      expectRefused(r, 403);
    }
  }
  // The refused change and deletion left the product as it was.
  EXPECT_EQ(c.get(one, token).status, 200);
}

TEST_F(Catalog, AnotherBranchsRowsAreMissingAndItsSuppliersRefused) {
  const QJsonObject p = addProduct(QStringLiteral("4"));
  const qint64 serviceId = c.post("/services", service(QStringLiteral("تغيير زيت"), 1500), token)
                               .data()
                               .value(QStringLiteral("id"))
                               .toInteger();
  // Another workshop's manager finds this branch's product and service missing, getting 404 rather
  // than 403, whether reading, changing or deleting.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("pine"));
  const QString t = f.signIn(other, jobs::kManager);
  const std::string productRoute = path("/products/", p.value(QStringLiteral("id")).toInteger());
  const std::string serviceRoute = path("/services/", serviceId);
  for (const std::string& route : {productRoute, serviceRoute}) {
    SCOPED_TRACE(route);
    expectRefused(c.get(route, t), 404);
    expectRefused(c.put(route, {{QStringLiteral("name"), QStringLiteral("ليس لك")}}, t), 404);
    expectRefused(c.del(route, t), 404);
  }
  // Its own product may not name this branch's supplier.
  expectRefused(c.post("/products", product(supplier, 1), t), 422, "supplier_id");
  // That workshop's own supplier works for creation, but later pointing the product at this
  // branch's supplier is refused with the field named.
  const qint64 ownSupplier = addSupplier(other.id, QStringLiteral("مورد حلب"));
  const ApiReply own = c.post("/products", product(ownSupplier, 1), t);
  ASSERT_EQ(own.status, 200) << own.body;
  expectRefused(c.put(path("/products/", own.data().value(QStringLiteral("id")).toInteger()),
                      {{QStringLiteral("supplier_id"), supplier}}, t),
                422, "supplier_id");
  EXPECT_TRUE(c.get("/services", t).list().isEmpty());
  EXPECT_EQ(c.get("/products", t).list().size(), 1);
  // This branch's product is still exactly as it was after the other workshop's attempts.
  EXPECT_EQ(c.get(productRoute, token).data(), p);
}

TEST_F(Catalog, QuantityChangesAreStockCountsAndStaleCountsAreRefused) {
  const QJsonObject p = addProduct(QStringLiteral("5"));
  const qint64 id = p.value(QStringLiteral("id")).toInteger();
  const std::string route = path("/products/", id);
  EXPECT_EQ(p.value(QStringLiteral("quantity")).toString(), QStringLiteral("5"));
  EXPECT_EQ(p.value(QStringLiteral("supplier_name")).toString(), QStringLiteral("مؤسسة النجم"));
  EXPECT_EQ(p.value(QStringLiteral("purchase_price")).toString(), QStringLiteral("4000"));
  // Creating with quantity 5 writes one opening movement of 5000 thousandths.
  EXPECT_EQ(movements(id), (std::vector<qint64>{5000}));
  // A product without stock has no movement at all.
  EXPECT_EQ(movements(addProduct(QStringLiteral("0")).value(QStringLiteral("id")).toInteger()),
            std::vector<qint64>{});

  // Counted 3.5 with the figure the editor showed: one movement of the difference.
  ApiReply r = c.put(route,
                     {{QStringLiteral("quantity"), QStringLiteral("3٫5")},
                      {QStringLiteral("expected_quantity"), QStringLiteral("5.000")}},
                     token);
  // The count "3٫5" uses the Arabic decimal separator, and expected_quantity "5.000" matches the
  // stored 5. The change is accepted and writes one movement of 3500 − 5000 = −1500.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("quantity")).toString(), QStringLiteral("3.5"));
  EXPECT_EQ(movements(id), (std::vector<qint64>{5000, -1500}));
  const qint64 version = r.data().value(QStringLiteral("version")).toInteger();

  // Stale figures: the count and the version seen before that change are refused, nothing written.
  const struct {
    const char* key;
    QJsonValue seen;
  } stale[] = {{"expected_quantity", QStringLiteral("5")}, {"version", p.value(QStringLiteral("version"))}};
  for (const auto& s : stale) {
    SCOPED_TRACE(s.key);
    // Each stale figure goes with a new quantity of 9. The expected 5 no longer matches 3.5, and
    // the version is the one from creation. Both answer 409 STALE_DATA naming the stale field, and
    // the version stays put.
    r = c.put(route, {{QStringLiteral("quantity"), 9}, {QLatin1String(s.key), s.seen}}, token);
    expectRefused(r, 409);
    EXPECT_EQ(codeOf(r), QStringLiteral("STALE_DATA"));
    EXPECT_EQ(r.data().value(QStringLiteral("field")).toString(), QLatin1String(s.key));
  }
  EXPECT_EQ(c.get(route, token).data().value(QStringLiteral("version")).toInteger(), version);

  // The same quantity again is no count; other fields change without touching the stock.
  r = c.put(route,
            {{QStringLiteral("quantity"), QStringLiteral("3.5")},
             {QStringLiteral("version"), version},
             {QStringLiteral("selling_price"), QStringLiteral("7000")},
             {QStringLiteral("category"), QString()}},
            token);
  // Sending the current 3.5 writes no movement, but the other fields still change and the version
  // rises by one. An empty category clears it to null.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("selling_price")).toString(), QStringLiteral("7000"));
  EXPECT_TRUE(r.data().value(QStringLiteral("category")).isNull());
  EXPECT_EQ(r.data().value(QStringLiteral("version")).toInteger(), version + 1);
  EXPECT_EQ(movements(id), (std::vector<qint64>{5000, -1500}));

  // Without a figure seen, the sent quantity is simply the count.
  r = c.put(route, {{QStringLiteral("quantity"), 0}}, token);
  // Without expected_quantity or version, the sent 0 is taken as counted, giving a movement of 0 −
  // 3500 = −3500.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("quantity")).toString(), QStringLiteral("0"));
  EXPECT_EQ(movements(id), (std::vector<qint64>{5000, -1500, -3500}));

  // Retired with its movements kept: gone from the list and by id.
  ASSERT_EQ(c.del(route, token).status, 200);
  // The product is retired the way a service is: 404 by id and gone from the list. Its three
  // movements stay, and the ledger still balances.
  expectRefused(c.get(route, token), 404);
  expectRefused(c.put(route, {{QStringLiteral("quantity"), 1}}, token), 404);
  EXPECT_EQ(c.get("/products", token).list().size(), 1);
  EXPECT_EQ(movements(id).size(), 3u);
  EXPECT_LEDGER_CONSISTENT(f.db());
}

TEST_F(Catalog, AProductKeepsItsRetiredSupplier) {
  const QJsonObject p = addProduct(QStringLiteral("2"));
  const std::string route = path("/products/", p.value(QStringLiteral("id")).toInteger());
  retireSupplier(supplier);
  // Still shown with its supplier, in the list and alone, and saved with it unchanged.
  const ApiReply list = c.get("/products", token);
  ASSERT_EQ(list.list().size(), 1);
  EXPECT_EQ(list.list()[0].toObject().value(QStringLiteral("supplier_name")).toString(),
            QStringLiteral("مؤسسة النجم"));
  // A full body that repeats the retired supplier is accepted because the supplier is not
  // changing. Only choosing a retired supplier anew is refused.
  ApiReply r =
      c.put(route,
            with(product(supplier, QStringLiteral("2")), QStringLiteral("name"), QStringLiteral("فلتر هواء")),
            token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("supplier_id")).toInteger(), supplier);
  EXPECT_EQ(r.data().value(QStringLiteral("supplier_name")).toString(), QStringLiteral("مؤسسة النجم"));
  EXPECT_EQ(r.data().value(QStringLiteral("name")).toString(), QStringLiteral("فلتر هواء"));
  // Moving it to an active supplier works; moving back to the retired one no longer does.
  const qint64 active = addSupplier(w.id, QStringLiteral("شركة الفرات"));
  r = c.put(route, {{QStringLiteral("supplier_id"), active}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("supplier_name")).toString(), QStringLiteral("شركة الفرات"));
  expectRefused(c.put(route, {{QStringLiteral("supplier_id"), supplier}}, token), 422, "supplier_id");
  expectRefused(c.post("/products", product(supplier, 1), token), 422, "supplier_id");
}

// In each round every thread sends a different quantity against the same seen figure, and the
// latch releases them together. Round 0 sends 10 to 17 against 5, and round 1 sends 20 to 27
// against round 0's winner. No sent figure ever equals the seen one, so each winner writes a
// movement.
TEST_F(Catalog, ParallelCountsOnOneProductLetOneWinPerFigureSeen) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  const qint64 id = addProduct(QStringLiteral("5")).value(QStringLiteral("id")).toInteger();
  const std::string route = path("/products/", id);
  for (int round = 0; round < kRounds; ++round) {
    const QString seen = c.get(route, token).data().value(QStringLiteral("quantity")).toString();
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<ApiReply> replies(kThreads);
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        const QJsonObject body{{QStringLiteral("quantity"), QString::number(10 * (round + 1) + i)},
                               {QStringLiteral("expected_quantity"), seen}};
        ready.arrive_and_wait();
        replies[i] = c.put(route, body, token);
      });
    }
    for (auto& t : threads) t.join();
    int won = 0;
    QString winner;
    for (const ApiReply& r : replies) {
      if (r.status == 200) {
        ++won;
        winner = r.data().value(QStringLiteral("quantity")).toString();
      } else {
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(codeOf(r), QStringLiteral("STALE_DATA")) << r.body;
      }
    }
    // Exactly one thread wins per round, the rest must get 409 STALE_DATA, and the stored quantity
    // is the winner's.
    EXPECT_EQ(won, 1) << "round " << round;
    EXPECT_EQ(c.get(route, token).data().value(QStringLiteral("quantity")).toString(), winner);
  }
  // The first count and one per round.
  EXPECT_EQ(movements(id).size(), static_cast<size_t>(kRounds + 1));
  EXPECT_LEDGER_CONSISTENT(f.db());
}

TEST(DemoCatalog, EveryBranchGetsACatalogPurchasesAndAWeekOfExpensesInStepWithTheLedger) {
  KIVO_REQUIRE_ENGINE();
  kivo::test::ServiceProcess::Options options;
  // The --demo argument makes the service seed demonstration data, which the test then counts
  // branch by branch.
  options.extraArgs = {QStringLiteral("--demo")};
  ServiceFixture f(options);
  ASSERT_TRUE(f.start()) << f.error().toStdString();
  const auto branches = f.db().select(QStringLiteral("SELECT id FROM workshops ORDER BY id"));
  ASSERT_EQ(branches.size(), 3u);  // two workshops, the first with a second branch
  // Runs a count whose only placeholder is the branch id and whose result column is n.
  const auto countOf = [&](const char* sql, qint64 branch) {
    return f.db().selectOne(QLatin1String(sql), {branch})->integer(QStringLiteral("n"));
  };
  for (const auto& b : branches) {
    const qint64 id = b.integer(QStringLiteral("id"));
    SCOPED_TRACE(id);
    EXPECT_GE(countOf("SELECT COUNT(*) AS n FROM services WHERE workshop_id = ?", id), 10);
    EXPECT_EQ(countOf("SELECT COUNT(*) AS n FROM suppliers WHERE workshop_id = ? AND phone IS NOT NULL AND "
                      "address IS NOT NULL",
                      id),
              4);
    EXPECT_GE(
        countOf("SELECT COUNT(*) AS n FROM products WHERE workshop_id = ? AND supplier_id IS NOT NULL", id),
        20);
    EXPECT_GE(
        countOf("SELECT COUNT(*) AS n FROM products WHERE workshop_id = ? AND quantity_milli <= 2000", id),
        3);
    // The week of expenses (payroll's demonstration adds expenses of its own, by employee payment).
    EXPECT_EQ(countOf("SELECT COUNT(DISTINCT expense_date) AS n FROM expenses WHERE workshop_id = ? AND "
                      "employee_payment_id IS NULL",
                      id),
              7);
    // Every expense outside payroll has a cashbox entry of type 'expense' in the same branch,
    // checked by comparing the two counts.
    EXPECT_EQ(
        countOf("SELECT COUNT(*) AS n FROM expenses WHERE workshop_id = ? AND employee_payment_id IS NULL",
                id),
        countOf("SELECT COUNT(*) AS n FROM cashbox_entries c JOIN expenses e ON e.workshop_id = "
                "c.workshop_id AND e.id = c.source_id WHERE c.workshop_id = ? AND c.source_type = "
                "'expense' AND e.employee_payment_id IS NULL",
                id));
    // Purchases that leave debts to follow, one bought on the market, and a return settled against one.
    EXPECT_GE(countOf("SELECT COUNT(*) AS n FROM purchases WHERE workshop_id = ? AND supplier_id IS NOT NULL "
                      "AND paid_minor + returned_minor < total_minor",
                      id),
              2);
    // Exactly one purchase per branch has no supplier, and exactly one return settlement exists.
    EXPECT_EQ(
        countOf("SELECT COUNT(*) AS n FROM purchases WHERE workshop_id = ? AND supplier_id IS NULL", id), 1);
    EXPECT_EQ(countOf("SELECT COUNT(*) AS n FROM supplier_return_settlements WHERE workshop_id = ?", id), 1);
  }
  EXPECT_LEDGER_CONSISTENT(f.db());
}

}  // namespace
