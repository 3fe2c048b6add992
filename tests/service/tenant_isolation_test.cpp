// Tenants stay apart on every route the service has. The routes are read from the router itself, so a
// route added later is walked too: sessions of workshop B call each one with workshop A's ids in the
// path, the query and the body, and must get a refusal or their own data, never A's; afterwards every
// row of A in the database is exactly as before. The access rules of the router are checked the same
// way: operator routes refuse staff, staff routes refuse the operator and portal sessions, portal
// routes refuse staff.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "api/registry.h"
#include "domain/job_access.h"
#include "http/router.h"
#include "service_fixture.h"

namespace {

using kivo::service::Access;
using kivo::service::Method;
using kivo::service::methodName;
using kivo::service::Router;
using kivo::test::ApiReply;
using kivo::test::SeededCustomer;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
namespace jobs = kivo::service::jobs;

// Checks tenant isolation end to end over HTTP. SetUp builds workshop A with a second branch,
// customers, purchasing, staff, an order, an invoice and payments, collecting the ids of A's rows
// into aIds, and a bare workshop B with one customer. The first test expands every registered
// route pattern with those ids and sends each path with B's manager, technician and portal
// sessions, carrying A's ids in the query and body as well. It then compares snapshotOfA before
// and after the walk; Walker signs a session in again whenever a probe ended it. The second test
// sends one request per route with each kind of session its access rule refuses, and with no token
// or a made-up one.
std::vector<Router::RouteInfo> allRoutes() {
  Router router;
  kivo::service::registerAllRoutes(router);
  return router.routes();
}

// A pattern has parameters exactly when it contains a brace, as in "/customers/{id}".
bool hasParams(const QString& pattern) {
  return pattern.contains(u'{');
}

// The pattern with every {param} replaced by the next value of `values`, for each combination.
std::vector<std::string> expand(const QString& pattern, const std::vector<qint64>& values) {
  // Starts from one empty prefix, and each parameter segment multiplies the paths by the number of
  // values. For example, "/a/{id}/b/{x}" with values {1,2} gives /a/1/b/1, /a/1/b/2, /a/2/b/1 and
  // /a/2/b/2. With n values and k parameters the result has n^k paths; a pattern without segments
  // yields one empty string.
  std::vector<std::string> out{""};
  for (const QString& segment : pattern.split(u'/', Qt::SkipEmptyParts)) {
    std::vector<std::string> next;
    for (const std::string& prefix : out) {
      if (segment.startsWith(u'{')) {
        for (const qint64 v : values) next.push_back(prefix + "/" + std::to_string(v));
      } else {
        next.push_back(prefix + "/" + segment.toStdString());
      }
    }
    out = std::move(next);
  }
  return out;
}

// Compact JSON text, used as the raw body of probe requests.
std::string toBytes(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// Two independent workshops; A has a second branch, customers and cars in both branches.
class TenantIsolation : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    operatorPassword = f.setupOperator();
    a = f.createWorkshop(QStringLiteral("alpha"));
    b = f.createWorkshop(QStringLiteral("bravo"));
    aManager = f.signIn(a, jobs::kManager);
    ASSERT_FALSE(aManager.isEmpty());
    // Creates A's second branch through A's manager session; its id becomes a2.
    const ApiReply branch = f.client().post("/branches",
                                            {{QStringLiteral("name"), QStringLiteral("فرع alpha")},
                                             {QStringLiteral("slug"), QStringLiteral("alpha-two")},
                                             {QStringLiteral("phone"), QStringLiteral("0933717003")}},
                                            aManager);
    ASSERT_EQ(branch.status, 200) << branch.body;
    a2 = branch.data().value(QStringLiteral("id")).toInteger();
    // The plate and phone texts of A's customers carry the markers that mentionsA looks for in
    // replies.
    aCustomer = f.createCustomer(a, a.id, QStringLiteral("717001"), QStringLiteral("0933717001"));
    a2Customer = f.createCustomer(a, a2, QStringLiteral("717002"), QStringLiteral("0933717002"));
    bCustomer = f.createCustomer(b, b.id, QStringLiteral("828001"), QStringLiteral("0933828001"));
    // A's own portal session, which must outlive everything B does.
    aPortal = portalSignIn(a.slug, aCustomer);
    ASSERT_FALSE(aPortal.isEmpty());

    // aIds gathers every id known to belong to A, across all tables, to be substituted into path
    // parameters later.
    aIds = {a.id, a2, aCustomer.customerId, aCustomer.carId, a2Customer.customerId, a2Customer.carId};
    for (const auto& [job, account] : a.staff) aIds.push_back(account.id);
    for (const auto& r :
         f.db().select(QStringLiteral("SELECT id FROM subscriptions WHERE workshop_id = ?"), {a.id})) {
      aIds.push_back(r.integer(QStringLiteral("id")));
    }
    for (const auto& r :
         f.db().select(QStringLiteral("SELECT id FROM sessions WHERE workshop_id IN (?, ?)"), {a.id, a2})) {
      aIds.push_back(r.integer(QStringLiteral("id")));
    }
    // A notice of the operator to A, read in A's main branch.
    const QString op = f.signIn(QStringLiteral("operator"), operatorPassword);
    const ApiReply notice = f.client().post("/platform/notifications",
                                            {{QStringLiteral("title"), QStringLiteral("إشعار alpha")},
                                             {QStringLiteral("message"), QStringLiteral("لورشة alpha فقط")},
                                             {QStringLiteral("workshop_ids"), QJsonArray{a.id}}},
                                            op);
    ASSERT_EQ(notice.status, 200) << notice.body;
    aIds.push_back(notice.data().value(QStringLiteral("id")).toInteger());
    ASSERT_EQ(
        f.client().post("/notifications/" + std::to_string(aIds.back()) + "/dismiss", {}, aManager).status,
        200);

    // Purchasing rows of A: a supplier, a product (the catalog's routes are not needed for it), a
    // purchase paid in part, a second payment and a return settled against the purchase.
    {
      const QString now = QStringLiteral("2026-01-01T00:00:00Z");
      // The product row is inserted directly, in syp with quantity 0, and is then stocked by the
      // purchase below.
      aProduct = f.db().insert(
          QStringLiteral(
              "INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, "
              "selling_price_minor, version, created_at, updated_at) VALUES (?, ?, 0, 'syp', 0, 0, 1, ?, "
              "?)"),
          {a.id, QStringLiteral("منتج alpha"), now, now});
      const ApiReply supplier = f.client().post("/suppliers",
                                                {{QStringLiteral("name"), QStringLiteral("مورد alpha")},
                                                 {QStringLiteral("phone"), QStringLiteral("0933717004")}},
                                                aManager);
      ASSERT_EQ(supplier.status, 200) << supplier.body;
      aSupplier = supplier.data().value(QStringLiteral("id")).toInteger();
      // One line of 5 units at 100 makes the total of 500. The purchase is paid 100 up front and
      // 50 more afterwards, and then 1 unit is returned at 100.
      const QJsonObject line{{QStringLiteral("product_id"), aProduct},
                             {QStringLiteral("quantity"), 5},
                             {QStringLiteral("unit_price"), 100}};
      const ApiReply bought = f.client().post("/purchases",
                                              {{QStringLiteral("supplier_id"), aSupplier},
                                               {QStringLiteral("paid_amount"), 100},
                                               {QStringLiteral("total_amount"), 500},
                                               {QStringLiteral("items"), QJsonArray{line}}},
                                              aManager);
      ASSERT_EQ(bought.status, 200) << bought.body;
      aPurchase = bought.data().value(QStringLiteral("id")).toInteger();
      ASSERT_EQ(f.client()
                    .post("/purchases/" + std::to_string(aPurchase) + "/payments",
                          {{QStringLiteral("amount"), 50}}, aManager)
                    .status,
                200);
      const ApiReply returned = f.client().post("/supplier-returns",
                                                {{QStringLiteral("supplier_id"), aSupplier},
                                                 {QStringLiteral("product_id"), aProduct},
                                                 {QStringLiteral("quantity"), 1},
                                                 {QStringLiteral("unit_price"), 100}},
                                                aManager);
      ASSERT_EQ(returned.status, 200) << returned.body;
      aIds.insert(aIds.end(),
                  {aProduct, aSupplier, aPurchase, returned.data().value(QStringLiteral("id")).toInteger()});
      // These rows are created as side effects of the purchase, payment and return, so their ids
      // are read back by workshop_id.
      for (const char* table : {"supplier_payments", "supplier_return_settlements", "purchase_lines"}) {
        // Table names are fixed texts here.
        for (const auto& r : f.db().select(QStringLiteral("SELECT id FROM ") + QLatin1String(table) +
                                               QStringLiteral(" WHERE workshop_id = ?"),
                                           {a.id})) {
          aIds.push_back(r.integer(QStringLiteral("id")));
        }
      }
    }
    // A's catalog, stock, expense and cashbox, each named for A.
    const QString now = QStringLiteral("2026-12-01T08:00:00Z");
    // aSupplier is overwritten with this directly inserted supplier, so the /products body below
    // and the later probes use it rather than the supplier from the purchase.
    aSupplier = f.db().insert(
        QStringLiteral(
            "INSERT INTO suppliers (workshop_id, name, created_at, updated_at) VALUES (?, ?, ?, ?)"),
        {a.id, QStringLiteral("مورد alpha"), now, now});
    aIds.push_back(aSupplier);
    // Each create route returns the new row's id, which joins aIds.
    for (const auto& [route, body] : std::vector<std::pair<std::string, QJsonObject>>{
             {"/services",
              {{QStringLiteral("name"), QStringLiteral("خدمة alpha")}, {QStringLiteral("price"), 100}}},
             {"/products",
              {{QStringLiteral("name"), QStringLiteral("منتج alpha")},
               {QStringLiteral("supplier_id"), aSupplier},
               {QStringLiteral("quantity"), 2},
               {QStringLiteral("purchase_price"), 10},
               {QStringLiteral("selling_price"), 20}}},
             {"/expenses",
              {{QStringLiteral("category"), QStringLiteral("مصروف alpha")}, {QStringLiteral("amount"), 5}}},
         }) {
      const ApiReply created = f.client().post(route, body, aManager);
      ASSERT_EQ(created.status, 200) << route << " " << created.body;
      aIds.push_back(created.data().value(QStringLiteral("id")).toInteger());
    }
    // A's staff: an employee with a payment that was corrected (its expense, entries and audit rows).
    {
      const ApiReply employee = f.client().post("/employees",
                                                {{QStringLiteral("name"), QStringLiteral("موظف alpha")},
                                                 {QStringLiteral("phone"), QStringLiteral("0933717003")}},
                                                aManager);
      ASSERT_EQ(employee.status, 200) << employee.body;
      aEmployee = employee.data().value(QStringLiteral("id")).toInteger();
      // The payment is first posted with a request key. The correction then drops the key and adds
      // version 1 and a reason, as a PUT needs.
      QJsonObject pay{{QStringLiteral("amount"), 7},
                      {QStringLiteral("payment_date"), QStringLiteral("2026-12-01")},
                      {QStringLiteral("notes"), QStringLiteral("دفعة alpha")},
                      {QStringLiteral("request_key"), QStringLiteral("alpha-key")}};
      const ApiReply paid =
          f.client().post("/employees/" + std::to_string(aEmployee) + "/payments", pay, aManager);
      ASSERT_EQ(paid.status, 200) << paid.body;
      const qint64 payment = paid.data().value(QStringLiteral("id")).toInteger();
      pay.remove(QStringLiteral("request_key"));
      pay.insert(QStringLiteral("version"), 1);
      pay.insert(QStringLiteral("reason"), QStringLiteral("تصحيح alpha"));
      ASSERT_EQ(f.client().put("/employee-payments/" + std::to_string(payment), pay, aManager).status, 200);
      aIds.insert(aIds.end(), {aEmployee, payment});
      for (const char* table : {"employee_payment_audit", "expenses"}) {
        // These tables are read with no workshop filter, so every row in them at this point is
        // counted as A's.
        for (const auto& r : f.db().select(QStringLiteral("SELECT id FROM %1").arg(QLatin1String(table)))) {
          aIds.push_back(r.integer(QStringLiteral("id")));
        }
      }
    }
    // A's maintenance order: its technician, a service, a part from stock and a code, each named for A.
    {
      const ApiReply order =
          f.client().post("/maintenance-orders",
                          {{QStringLiteral("car_id"), aCustomer.carId},
                           {QStringLiteral("problem_description"), QStringLiteral("عطل alpha")},
                           {QStringLiteral("employee_ids"), QJsonArray{aEmployee}}},
                          aManager);
      ASSERT_EQ(order.status, 200) << order.body;
      const std::string lines =
          "/maintenance-orders/" + std::to_string(order.data().value(QStringLiteral("id")).toInteger());
      for (const auto& [route, body] : std::vector<std::pair<std::string, QJsonObject>>{
               {"/services",
                {{QStringLiteral("custom_name"), QStringLiteral("خدمة alpha")},
                 {QStringLiteral("service_price"), 9}}},
               {"/products",
                {{QStringLiteral("product_id"), aProduct}, {QStringLiteral("quantity_used"), 1}}},
               {"/codes", {{QStringLiteral("code"), QStringLiteral("alpha-code")}}},
           }) {
        const ApiReply added = f.client().post(lines + route, body, aManager);
        ASSERT_EQ(added.status, 200) << route << " " << added.body;
      }
      for (const char* table :
           {"maintenance_orders", "order_services", "order_products", "order_maintenance_codes"}) {
        for (const auto& r : f.db().select(QStringLiteral("SELECT id FROM %1").arg(QLatin1String(table)))) {
          aIds.push_back(r.integer(QStringLiteral("id")));
        }
      }
      // aService is A's lowest services id, which the probe body sends as service_id.
      aService =
          f.db()
              .selectOne(QStringLiteral("SELECT MIN(id) AS id FROM services WHERE workshop_id = ?"), {a.id})
              ->integer(QStringLiteral("id"));
    }
    // A's invoice of that order, paid in part, and a payment whose surplus became A's credit.
    {
      aOrder =
          f.db()
              .selectOne(QStringLiteral("SELECT MIN(id) AS id FROM maintenance_orders WHERE workshop_id = ?"),
                         {a.id})
              ->integer(QStringLiteral("id"));
      const ApiReply invoice = f.client().post(
          "/invoices", {{QStringLiteral("order_id"), aOrder}, {QStringLiteral("paid_amount"), 5}}, aManager);
      ASSERT_EQ(invoice.status, 200) << invoice.body;
      QJsonObject pay{{QStringLiteral("customer_id"), aCustomer.customerId},
                      {QStringLiteral("amount"), 500},
                      {QStringLiteral("notes"), QStringLiteral("دفعة alpha")}};
      // A payment of 500 is expected to be refused with 409. The credit_balance from that reply is
      // sent back as expected_credit_balance together with confirm_credit, and the payment is then
      // accepted.
      const ApiReply asked = f.client().post("/customer-payments", pay, aManager);
      ASSERT_EQ(asked.status, 409) << asked.body;
      pay.insert(QStringLiteral("confirm_credit"), true);
      pay.insert(QStringLiteral("expected_credit_balance"),
                 asked.data().value(QStringLiteral("credit_balance")));
      ASSERT_EQ(f.client().post("/customer-payments", pay, aManager).status, 200);
      for (const char* table :
           {"invoices", "customer_payments", "payment_allocations", "customer_credit_entries"}) {
        for (const auto& r : f.db().select(QStringLiteral("SELECT id FROM %1").arg(QLatin1String(table)))) {
          aIds.push_back(r.integer(QStringLiteral("id")));
        }
      }
    }
    // All movement and cashbox rows so far come from A's activity, so every one of them is taken
    // as A's.
    for (const char* table : {"stock_movements", "cashbox_entries"}) {
      for (const auto& r : f.db().select(QStringLiteral("SELECT id FROM %1").arg(QLatin1String(table)))) {
        aIds.push_back(r.integer(QStringLiteral("id")));
      }
    }

    // Sorting and dropping duplicates means each id is probed once, even when it was collected
    // twice.
    std::sort(aIds.begin(), aIds.end());
    aIds.erase(std::unique(aIds.begin(), aIds.end()), aIds.end());
    // Ids are numbered per table, so a number of A's may also be one of B's own rows; such a number
    // says nothing about A and would let B change its own data, so it is not probed.
    std::set<qint64> bIds{b.id, bCustomer.customerId, bCustomer.carId};
    for (const auto& [job, account] : b.staff) bIds.insert(account.id);
    aIds.erase(std::remove_if(aIds.begin(), aIds.end(), [&](qint64 id) { return bIds.count(id) > 0; }),
               aIds.end());
  }

  // Returns an empty string when the reply has no token, because a missing JSON value converts to
  // empty text.
  QString portalSignIn(const QString& code, const SeededCustomer& c) {
    return f.client()
        .post("/portal/login", {{QStringLiteral("workshop_code"), code},
                                {QStringLiteral("plate_number"), c.plate},
                                {QStringLiteral("phone"), c.phone}})
        .data()
        .value(QStringLiteral("token"))
        .toString();
  }

  // Texts only A's rows hold: its code (in every name of A), its plates and phones.
  static bool mentionsA(const std::string& body) {
    // A reply containing any of these texts has leaked something of A's.
    for (const char* marker : {"alpha", "717001", "717002", "717003"}) {
      if (body.find(marker) != std::string::npos) return true;
    }
    return false;
  }

  // Every row of A in every table, as text: rows whose own id or whose workshop, group, user,
  // customer or car column points at A. Tables added later follow the same columns.
  std::multiset<std::string> snapshotOfA() {
    // owners maps an owner column to the set of A's ids for it, and ownIds maps a table to the set
    // its own id must fall in. A row is A's if either matches.
    std::set<qint64> branches{a.id, a2};
    std::set<qint64> users, customers{aCustomer.customerId, a2Customer.customerId},
        cars{aCustomer.carId, a2Customer.carId};
    for (const auto& [job, account] : a.staff) users.insert(account.id);
    const std::map<QString, const std::set<qint64>*> owners{{QStringLiteral("workshop_id"), &branches},
                                                            {QStringLiteral("group_id"), &branches},
                                                            {QStringLiteral("user_id"), &users},
                                                            {QStringLiteral("customer_id"), &customers},
                                                            {QStringLiteral("car_id"), &cars}};
    const std::map<QString, const std::set<qint64>*> ownIds{{QStringLiteral("workshops"), &branches},
                                                            {QStringLiteral("users"), &users},
                                                            {QStringLiteral("customers"), &customers},
                                                            {QStringLiteral("cars"), &cars}};
    const bool sqlite = f.db().engine() == kivo::service::db::Engine::Sqlite;
    const auto tables = f.db().select(
        sqlite ? QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
               : QStringLiteral("SELECT table_name AS name FROM information_schema.tables WHERE table_schema "
                                "= current_schema()"));
    std::multiset<std::string> out;
    for (const auto& t : tables) {
      const QString table = t.text(QStringLiteral("name"));
      QStringList columns;
      for (const auto& c :
           f.db().select(sqlite ? QStringLiteral("SELECT name FROM pragma_table_info(?)")
                                : QStringLiteral("SELECT column_name AS name FROM information_schema.columns "
                                                 "WHERE table_schema = current_schema() AND table_name = ?"),
                         {table})) {
        columns << c.text(QStringLiteral("name"));
      }
      // Sorting the columns makes each row's text independent of the order the catalogue returns
      // them in.
      columns.sort();
      // Table names come from the catalogue, never from input.
      for (const auto& row : f.db().select(QStringLiteral("SELECT * FROM ") + table)) {
        // row.integer on "id" is consulted only for the tables listed in ownIds.
        bool ofA = ownIds.count(table) && ownIds.at(table)->count(row.integer(QStringLiteral("id")));
        for (const auto& [column, ids] : owners) {
          // A column is tested only if the table has it and the value is not NULL, so tables
          // without owner columns contribute nothing.
          if (columns.contains(column) && !row.isNull(column) && ids->count(row.integer(column))) ofA = true;
        }
        if (!ofA) continue;
        std::string text = table.toStdString();
        // Each row becomes "table col=value …" with NULLs spelled out. The multiset keeps
        // identical rows apart, so a duplicated row also changes the snapshot.
        for (const QString& column : columns) {
          text += " " + column.toStdString() + "=" +
                  (row.isNull(column) ? "NULL" : row.text(column).toStdString());
        }
        out.insert(text);
      }
    }
    return out;
  }

  ServiceFixture f;
  SeededWorkshop a, b;
  qint64 a2 = 0;
  qint64 aSupplier = 0;
  SeededCustomer aCustomer, a2Customer, bCustomer;
  QString operatorPassword, aManager, aPortal;
  std::vector<qint64> aIds;
  qint64 aProduct = 0, aPurchase = 0, aEmployee = 0, aService = 0, aOrder = 0;
};

// One kind of B's sessions, renewed whenever a route ended it (sign-out, a new password, a switch).
struct Walker {
  const char* label;
  std::function<QString()> signIn;
  std::string checkRoute;  // answers 200 while the session lives
  QString token;

  // Before each probe, the current token is tried on checkRoute. Any answer other than 200, or an
  // empty token, triggers a fresh sign-in.
  void ensure(const kivo::test::ApiClient& c) {
    if (!token.isEmpty() && c.get(checkRoute, token).status == 200) return;
    token = signIn();
  }
};

TEST_F(TenantIsolation, AnotherWorkshopsSessionNeverReachesItsRowsOnAnyRoute) {
  const auto c = f.client();
  const auto routes = allRoutes();
  // These checks make sure well-known routes are registered, so an empty or shrunken route list
  // fails here instead of letting the walk pass without probing anything.
  const auto has = [&routes](Method m, const char* pattern) {
    return std::any_of(routes.begin(), routes.end(),
                       [&](const auto& r) { return r.method == m && r.pattern == QLatin1String(pattern); });
  };
  ASSERT_TRUE(has(Method::Get, "/me"));
  ASSERT_TRUE(has(Method::Put, "/workshops/{id}"));
  ASSERT_TRUE(has(Method::Put, "/portal-settings"));
  ASSERT_TRUE(has(Method::Delete, "/customers/{id}"));
  ASSERT_TRUE(has(Method::Put, "/cars/{id}"));
  ASSERT_TRUE(has(Method::Post, "/notifications/{id}/dismiss"));
  ASSERT_TRUE(has(Method::Put, "/products/{id}"));
  ASSERT_TRUE(has(Method::Get, "/cashbox"));
  ASSERT_TRUE(has(Method::Post, "/purchases/{id}/payments"));
  ASSERT_TRUE(has(Method::Post, "/supplier-returns"));
  ASSERT_TRUE(has(Method::Post, "/employees/{id}/payments"));
  ASSERT_TRUE(has(Method::Post, "/employee-payments/{id}/cancel"));
  ASSERT_TRUE(has(Method::Post, "/maintenance-orders"));
  ASSERT_TRUE(has(Method::Put, "/maintenance-orders/{id}/employees"));
  ASSERT_TRUE(has(Method::Post, "/maintenance-orders/{id}/products"));
  ASSERT_TRUE(has(Method::Delete, "/order-products/{id}"));
  ASSERT_TRUE(has(Method::Post, "/invoices/{id}/discount"));
  ASSERT_TRUE(has(Method::Put, "/customer-payments/{id}"));

  // A must own rows before the walk, otherwise comparing the snapshots would prove nothing.
  const auto before = snapshotOfA();
  ASSERT_FALSE(before.empty());
  const auto bManager = b.manager();
  // Each walker starts without a token; ensure signs it in on first use.
  Walker walkers[] = {
      {"B manager", [&] { return f.signIn(b, jobs::kManager); }, "/me", {}},
      {"B technician", [&] { return f.signIn(b, jobs::kTechnician); }, "/me", {}},
      {"B portal", [&] { return portalSignIn(b.slug, bCustomer); }, "/portal/session", {}},
  };

  // A's ids wherever a request can carry an id; B's own secrets where a form needs them, so that
  // B's sign-in forms aim at A's workshop code.
  const QString query =
      QStringLiteral("?workshop_id=%1&branch_id=%2&customer_id=%3&car_id=%4&user_id=%5&id=%1")
          .arg(a.id)
          .arg(a2)
          .arg(aCustomer.customerId)
          .arg(aCustomer.carId)
          .arg(a.manager().id);
  const QJsonObject probeBody{
      {QStringLiteral("id"), a.id},
      {QStringLiteral("workshop_id"), a2},
      {QStringLiteral("branch_id"), a2},
      {QStringLiteral("group_id"), a.id},
      {QStringLiteral("user_id"), a.manager().id},
      {QStringLiteral("customer_id"), aCustomer.customerId},
      {QStringLiteral("supplier_id"), aSupplier},
      {QStringLiteral("car_id"), aCustomer.carId},
      {QStringLiteral("workshop_slug"), a.slug},
      {QStringLiteral("workshop_code"), a.slug},
      {QStringLiteral("username"), bManager.username},
      {QStringLiteral("password"), bManager.password},
      {QStringLiteral("plate_number"), bCustomer.plate},
      {QStringLiteral("phone"), bCustomer.phone},
      {QStringLiteral("name"), QStringLiteral("تجربة")},
      {QStringLiteral("slug"), QStringLiteral("bravo-probe")},
      {QStringLiteral("code"), QStringLiteral("123456")},
      {QStringLiteral("customer_show_prices"), true},
      {QStringLiteral("full_name"), QStringLiteral("عميل من bravo")},
      {QStringLiteral("brand"), QStringLiteral("كيا")},
      {QStringLiteral("model"), QStringLiteral("ريو")},
      {QStringLiteral("manufacture_year"), QStringLiteral("2019")},
      {QStringLiteral("is_for_sale"), QStringLiteral("1")},
      {QStringLiteral("title"), QStringLiteral("تجربة")},
      {QStringLiteral("message"), QStringLiteral("تجربة")},
      {QStringLiteral("workshop_ids"), QJsonArray{a.id}},
      {QStringLiteral("supplier_id"), aSupplier},
      {QStringLiteral("product_id"), aProduct},
      {QStringLiteral("purchase_id"), aPurchase},
      {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("product_id"), aProduct},
                                                       {QStringLiteral("quantity"), 1},
                                                       {QStringLiteral("unit_price"), 1}}}},
      {QStringLiteral("quantity"), 1},
      {QStringLiteral("unit_price"), 1},
      {QStringLiteral("amount"), 1},
      {QStringLiteral("total_amount"), 1},
      {QStringLiteral("refund_received"), true},
      // A whole payment, its correction and cancellation: only the scope may stop them.
      {QStringLiteral("employee_id"), aEmployee},
      {QStringLiteral("currency"), QStringLiteral("syp")},
      {QStringLiteral("payment_type"), QStringLiteral("bonus")},
      {QStringLiteral("period_type"), QStringLiteral("none")},
      {QStringLiteral("payment_date"), QStringLiteral("2026-12-02")},
      {QStringLiteral("request_key"), QStringLiteral("alpha-key")},
      {QStringLiteral("version"), 1},
      {QStringLiteral("reason"), QStringLiteral("تجربة من bravo")},
      {QStringLiteral("status"), QStringLiteral("inactive")},
      // An order on A's car with A's technician and lines of A's catalog.
      {QStringLiteral("problem_description"), QStringLiteral("عطل من bravo")},
      {QStringLiteral("employee_ids"), QJsonArray{aEmployee}},
      {QStringLiteral("expected_employee_ids"), QJsonArray{aEmployee}},
      {QStringLiteral("service_id"), aService},
      {QStringLiteral("quantity_used"), 1},
      // An invoice of A's order, a discount on A's invoice, a payment for A's customer, all confirmed.
      {QStringLiteral("order_id"), aOrder},
      {QStringLiteral("discount_amount"), 0},
      {QStringLiteral("expected_discount_amount"), 0},
      {QStringLiteral("paid_amount"), 1},
      {QStringLiteral("confirm_credit"), true},
      {QStringLiteral("expected_credit_balance"), 1},
      {QStringLiteral("subscription"),
       QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("https://push.invalid/bravo-probe")}}},
  };

  // probes counts every request sent, so the final check can show the walk actually ran.
  int probes = 0;
  for (const auto& route : routes) {
    // A pattern without parameters is sent once as written; one with parameters is sent once for
    // each combination of A's ids.
    const std::vector<std::string> paths = hasParams(route.pattern)
                                               ? expand(route.pattern, aIds)
                                               : std::vector<std::string>{route.pattern.toStdString()};
    const bool get = route.method == Method::Get;
    // GET requests carry no body. Every other method carries the whole probe body, whatever fields
    // the route reads.
    const std::string body = get ? std::string() : toBytes(probeBody);
    for (auto& walker : walkers) {
      for (const std::string& p : paths) {
        // ensure runs before every path because the previous probe may have signed the session out
        // or changed its password.
        walker.ensure(c);
        ASSERT_FALSE(walker.token.isEmpty()) << walker.label << " could not sign in again";
        // Requests go through the /api/index.php prefix, and only GETs also carry the query of A's
        // ids.
        const std::string target = "/api/index.php" + p + (get ? query.toStdString() : std::string());
        const ApiReply r = c.raw(methodName(route.method), target, body,
                                 {{"Authorization", "Bearer " + walker.token.toStdString()}});
        ++probes;
        SCOPED_TRACE(std::string(walker.label) + " " + methodName(route.method) + " " + p);
        // A status of 0 is treated here as no reply at all, which stops the test.
        ASSERT_NE(r.status, 0) << "no reply";
        EXPECT_LT(r.status, 500) << r.body;
        EXPECT_FALSE(mentionsA(r.body)) << r.body;
        // An id of A in the path is refused like a missing record, unless the route is open to all.
        if (hasParams(route.pattern) && route.access.kind != Access::Kind::Open) {
          EXPECT_TRUE(r.status == 401 || r.status == 403 || r.status == 404) << r.status << " " << r.body;
        }
      }
    }
  }
  // With three walkers per route, a working walk sends more probes than there are routes.
  EXPECT_GT(probes, static_cast<int>(routes.size()));

  // Nothing of A changed, and A's sessions still work.
  EXPECT_EQ(snapshotOfA(), before);
  EXPECT_EQ(c.get("/me", aManager).data().value(QStringLiteral("workshop_id")).toInteger(), a.id);
  EXPECT_EQ(c.get("/portal/session", aPortal).status, 200);
}

TEST_F(TenantIsolation, EachRouteAcceptsOnlyItsKindOfSession) {
  const auto c = f.client();
  const QString op = f.signIn(QStringLiteral("operator"), operatorPassword);
  const QString staff = f.signIn(b, jobs::kManager);
  const QString portal = portalSignIn(b.slug, bCustomer);
  ASSERT_FALSE(op.isEmpty());
  ASSERT_FALSE(staff.isEmpty());
  ASSERT_FALSE(portal.isEmpty());

  using Kind = Access::Kind;
  // Which sessions each access rule refuses with 403.
  const std::map<Kind, std::vector<std::pair<const char*, QString>>> refused{
      {Kind::Open, {}},
      {Kind::Account, {{"portal", portal}}},
      {Kind::Operator, {{"staff", staff}, {"portal", portal}}},
      {Kind::Job, {{"operator", op}, {"portal", portal}}},
      {Kind::Manager, {{"operator", op}, {"portal", portal}}},
      {Kind::Portal, {{"staff", staff}, {"operator", op}}},
      {Kind::Jobs, {{"operator", op}, {"portal", portal}}},
  };
  for (const auto& route : allRoutes()) {
    // With the single value 1, expand yields exactly one path per pattern.
    const std::string p = expand(route.pattern, {1}).front();
    const std::string target = "/api/index.php" + p;
    // Non-GET requests carry an empty JSON object, so an access check that comes before body
    // parsing is what answers.
    const std::string body = route.method == Method::Get ? std::string() : std::string("{}");
    SCOPED_TRACE(std::string(methodName(route.method)) + " " + route.pattern.toStdString());
    ASSERT_TRUE(refused.count(route.access.kind));
    // Every route that is not open must answer 401 both without a token and with a made-up one.
    if (route.access.kind != Kind::Open) {
      EXPECT_EQ(c.raw(methodName(route.method), target, body).status, 401);
      EXPECT_EQ(c.raw(methodName(route.method), target, body, {{"Authorization", "Bearer 0123abcd"}}).status,
                401);
    }
    for (const auto& [who, token] : refused.at(route.access.kind)) {
      // These requests send the token in X-Auth-Token rather than Authorization, so both headers
      // are exercised across the two tests.
      const ApiReply r =
          c.raw(methodName(route.method), target, body, {{"X-Auth-Token", token.toStdString()}});
      EXPECT_EQ(r.status, 403) << who << " " << r.body;
      // The refusal's message must contain Arabic text.
      EXPECT_TRUE(kivo::test::hasArabic(r.message())) << who << " " << r.body;
    }
  }
}

}  // namespace
