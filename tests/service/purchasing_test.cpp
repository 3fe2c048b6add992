// Suppliers, purchases, supplier payments and supplier returns over HTTP, on each database engine: the
// records and their figures, stock and cashbox rows each operation writes or reverses, the refusals
// (fields, jobs, other branches), returns settled oldest purchase first, and parallel payments,
// purchases and returns. Every scenario ends with the ledger's invariants holding.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <atomic>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/money.h"
#include "domain/job_access.h"
#include "domain/ledger/stock.h"
#include "domain/ledger/tx.h"
#include "domain/scope.h"
#include "ledger_checks.h"
#include "service_fixture.h"

namespace {

using kivo::service::Quantity;
using kivo::service::SystemAccess;
using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace jobs = kivo::service::jobs;
namespace ledger = kivo::service::ledger;

// Texts as JSON values (numbers sent as text, as the client sends typed amounts).
QJsonValue operator""_j(const char* s, size_t n) {
  // The text becomes a JSON string, so "2.5"_j sends "2.5" where a plain 2.5 would send a JSON
  // number. The case tables mix both forms, and accepted cases show that the service takes either.
  return QString::fromUtf8(s, static_cast<qsizetype>(n));
}

// path("/purchases/", 7, "/payments") gives "/purchases/7/payments". The suffix defaults to empty
// for record routes.
std::string path(const char* prefix, qint64 id, const char* suffix = "") {
  return std::string(prefix) + std::to_string(id) + suffix;
}

// Unlike the payroll helper, this uses QJsonValue::toString(), which returns an empty text for a
// JSON number. Every comparison through it therefore also requires the service to send amounts and
// dates as JSON strings.
QString text(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString();
}

// The product id goes out as text. Quantity and price go out exactly as the caller gives them,
// number or text.
QJsonObject line(qint64 productId, const QJsonValue& quantity, const QJsonValue& unitPrice) {
  return {{QStringLiteral("product_id"), QString::number(productId)},
          {QStringLiteral("quantity"), quantity},
          {QStringLiteral("unit_price"), unitPrice}};
}

// A purchase body as the form sends it; supplierId 0 makes it a special purchase.
QJsonObject purchase(qint64 supplierId, const QJsonArray& items, const QJsonValue& paid,
                     const QJsonValue& total, const QString& date = QStringLiteral("2026-03-01")) {
  // supplier_id is added only for a positive id, and as text. purchase(0, ...) leaves the key out,
  // and the service answers with a purchase that has no supplier.
  QJsonObject o{{QStringLiteral("purchase_date"), date},
                {QStringLiteral("paid_amount"), paid},
                {QStringLiteral("total_amount"), total},
                {QStringLiteral("items"), items}};
  if (supplierId > 0) o.insert(QStringLiteral("supplier_id"), QString::number(supplierId));
  return o;
}

// A supplier payment with a fixed date and method. Tests vary the amount, or add a request key
// through with().
QJsonObject payment(const QJsonValue& amount) {
  return {{QStringLiteral("payment_date"), QStringLiteral("2026-03-05")},
          {QStringLiteral("amount"), amount},
          {QStringLiteral("payment_method"), QStringLiteral("تحويل")},
          {QStringLiteral("notes"), QStringLiteral("دفعة ثانية")}};
}

// refund_received is a JSON boolean. In the settlement test, true turns the excess over the debt
// into refunded cash, and false keeps it as unallocated supplier credit.
QJsonObject supplierReturn(qint64 supplierId, qint64 productId, const QJsonValue& quantity,
                           const QJsonValue& unitPrice, bool refundReceived) {
  return {{QStringLiteral("supplier_id"), QString::number(supplierId)},
          {QStringLiteral("product_id"), QString::number(productId)},
          {QStringLiteral("quantity"), quantity},
          {QStringLiteral("unit_price"), unitPrice},
          {QStringLiteral("reason"), QStringLiteral("تالف")},
          {QStringLiteral("refund_received"), refundReceived}};
}

// One dollar workshop with its manager signed in. Products are written straight into the database,
// while suppliers, purchases, payments and returns go through HTTP; TearDown checks the ledger
// after each test.
class Purchasing : public ::testing::Test {
 protected:
  // `started` is set only once the service runs, so TearDown skips the ledger check when startup
  // failed. `c` is reassigned to the running service's client before any request is sent.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    started = true;
    c = f.client();
    w = f.createWorkshop(QStringLiteral("cedar"), QStringLiteral("usd"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
  }

  void TearDown() override {
    if (started) EXPECT_LEDGER_CONSISTENT(f.db());
  }

  // Products come from the catalog's own routes; here they are rows with stock given by a count.
  qint64 addProduct(const SeededWorkshop& shop, qint64 branch, const QString& name, qint64 stockUnits = 0) {
    // The INSERT writes zero stock, zero prices, dollars and version 1, even for a workshop priced
    // in pounds. Stock then arrives only through a stock-count move inside a ledger transaction
    // under a manager scope of `shop`, with the product's own id as the move's reference, so every
    // unit has a recorded move behind it. `branch` fills workshop_id; the tests pass the
    // workshop's own id there.
    const QString now = kivo::service::clock::nowMoment();
    const qint64 id = f.db().insert(
        QStringLiteral(
            "INSERT INTO products (workshop_id, name, quantity_milli, currency, purchase_price_minor, "
            "selling_price_minor, version, created_at, updated_at) VALUES (?, ?, 0, 'usd', 0, 0, 1, ?, ?)"),
        {branch, name, now, now});
    if (stockUnits > 0) {
      const auto scope = SystemAccess::tenant(shop.id, branch, shop.manager().id, jobs::kManager);
      ledger::transact(f.db(), scope, [&](ledger::Tx& tx) {
        ledger::stock::move(tx, id, Quantity::units(stockUnits), ledger::stock::Source::StockCount, id);
      });
    }
    return id;
  }

  // An empty `t` uses the fixture manager's token. A refused creation fails the test but still
  // returns, and the id is then read as 0 from the missing key.
  qint64 addSupplier(const QString& name = QStringLiteral("مورد الشام"), const QString& t = {}) {
    const ApiReply r = c.post("/suppliers",
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("phone"), QStringLiteral("0944111222")},
                               {QStringLiteral("address"), QStringLiteral("دمشق")}},
                              t.isEmpty() ? token : t);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(QStringLiteral("id")).toInteger();
  }

  // A purchase of `units` at `price` each, paid `paid`; its record.
  QJsonObject buy(qint64 supplierId, qint64 productId, int units, const QString& price, const QString& paid,
                  const QString& date = QStringLiteral("2026-03-01")) {
    // The total is computed here as price × units in dollars; for example, 4 units at "25" give
    // 100. The price is parsed as dollars whatever the workshop's currency, and it must parse,
    // since the result is dereferenced.
    const kivo::service::Money each = *kivo::service::Money::parseText(price, kivo::service::Currency::Usd);
    const QString total = each.times(Quantity::units(units)).toText();
    const ApiReply r =
        c.post("/purchases", purchase(supplierId, {line(productId, units, price)}, paid, total, date), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // A non-200 reply fails the test but still returns its data, so callers keep running on whatever
  // came back.
  QJsonObject read(const std::string& route) {
    const ApiReply r = c.get(route, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // Reads quantity_milli straight from the row and formats it as Quantity text, so 3000
  // thousandths reads "3" in the tests' comparisons.
  QString stockOf(qint64 productId) {
    return Quantity(
               f.db()
                   .selectOne(QStringLiteral("SELECT quantity_milli FROM products WHERE id = ?"), {productId})
                   ->integer(QStringLiteral("quantity_milli")))
        .toText();
  }

  // `sql` is the text after FROM. Without a WHERE clause it counts the rows of every workshop.
  qint64 count(const QString& sql, const QVariantList& params = {}) {
    return f.db()
        .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM ") + sql, params)
        ->integer(QStringLiteral("n"));
  }

  // The cashbox's net movement in minor units (in − out) for one category.
  qint64 cashNet(const QString& category) {
    qint64 net = 0;
    for (const auto& row : f.db().select(QStringLiteral("SELECT direction, amount_minor FROM cashbox_entries "
                                                        "WHERE workshop_id = ? AND category = ?"),
                                         {w.id, category})) {
      const qint64 a = row.integer(QStringLiteral("amount_minor"));
      net += row.text(QStringLiteral("direction")) == u"in" ? a : -a;
    }
    return net;
  }

  ServiceFixture f;
  bool started = false;
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  QString token;
};

TEST_F(Purchasing, SupplierRecordFollowsItsPurchasesPaymentsAndReturns) {
  // The name is sent with surrounding spaces and comes back trimmed. No address was sent, so
  // address comes back null rather than as an empty text.
  ApiReply r = c.post("/suppliers",
                      {{QStringLiteral("name"), QStringLiteral("  مورد الشام ")},
                       {QStringLiteral("phone"), QStringLiteral("0944 111 222")}},
                      token);
  ASSERT_EQ(r.status, 200) << r.body;
  const qint64 supplier = r.data().value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(text(r.data(), "name"), QStringLiteral("مورد الشام"));
  EXPECT_TRUE(r.data().value(QStringLiteral("address")).isNull());
  EXPECT_EQ(text(r.data(), "currency"), QStringLiteral("usd"));
  for (const char* key : {"total_debt", "total_paid", "remaining_balance", "unallocated_credit"})
    EXPECT_EQ(text(r.data(), key), QStringLiteral("0.00")) << key;
  // currency_accounts is absent while the supplier's documents are all in one currency; the
  // currency test below shows it appearing once there are two.
  EXPECT_FALSE(r.data().contains(QStringLiteral("currency_accounts")));

  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر زيت"));
  // First purchase: 4 × 25 = 100, paid 30. Second: 2 × 10 = 20, unpaid. The payment of 20 below
  // brings the first to 50 paid and 50 owed.
  const qint64 first = buy(supplier, product, 4, QStringLiteral("25"), QStringLiteral("30"))
                           .value(QStringLiteral("id"))
                           .toInteger();
  buy(supplier, product, 2, QStringLiteral("10"), QStringLiteral("0"));
  ASSERT_EQ(c.post(path("/purchases/", first, "/payments"), payment(QStringLiteral("20")), token).status,
            200);
  // A return of 15 settles against the oldest purchase; one of 200 more than clears the debt.
  ASSERT_EQ(
      c.post("/supplier-returns", supplierReturn(supplier, product, 1, QStringLiteral("15"), false), token)
          .status,
      200);
  // The first return took the first purchase from 50 owed to 35. This return is 2 × 30 = 60: 35
  // clears the first purchase, 20 clears the second, and the 5 left over becomes credit because
  // refund_received is false.
  ASSERT_EQ(
      c.post("/supplier-returns", supplierReturn(supplier, product, 2, QStringLiteral("30"), false), token)
          .status,
      200);
  // Debt 120, paid 50, returned 15 + 55 settled; 5 of the second return is kept as credit.
  const QJsonObject s = read(path("/suppliers/", supplier));
  EXPECT_EQ(text(s, "total_debt"), QStringLiteral("120.00"));
  EXPECT_EQ(text(s, "total_paid"), QStringLiteral("50.00"));
  EXPECT_EQ(text(s, "remaining_balance"), QStringLiteral("0.00"));
  EXPECT_EQ(text(s, "unallocated_credit"), QStringLiteral("5.00"));
  // The list's single entry must equal the detail record key for key, so both routes build the
  // same supplier object.
  EXPECT_EQ(c.get("/suppliers", token).list().first().toObject(), s);

  // A change applies the keys sent.
  r = c.put(path("/suppliers/", supplier), {{QStringLiteral("address"), QStringLiteral("حلب")}}, token);
  // Only address was sent. The name keeps its trimmed value, so keys left out of a change stay as
  // they were.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "address"), QStringLiteral("حلب"));
  EXPECT_EQ(text(r.data(), "name"), QStringLiteral("مورد الشام"));

  // Retired: gone from the list and by id, refused for new purchases, still named on its purchases.
  ASSERT_EQ(c.del(path("/suppliers/", supplier), token).status, 200);
  EXPECT_TRUE(c.get("/suppliers", token).list().isEmpty());
  expectRefused(c.get(path("/suppliers/", supplier), token), 404);
  expectRefused(c.del(path("/suppliers/", supplier), token), 404);
  // A purchase naming the retired supplier is refused on supplier_id. Purchases made before
  // retirement still read the supplier's name.
  expectRefused(c.post("/purchases", purchase(supplier, {line(product, 1, 1)}, 0, 1), token), 422,
                "supplier_id");
  EXPECT_EQ(text(read(path("/purchases/", first)), "supplier_name"), QStringLiteral("مورد الشام"));
}

TEST_F(Purchasing, AWorkshopThatChangesCurrencyNeverMixesTheTwo) {
  const qint64 supplier = addSupplier();
  // Five units in stock, so the pound return below has stock to take.
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"), 5);
  const qint64 dollars = buy(supplier, product, 2, QStringLiteral("10"), QStringLiteral("5"))
                             .value(QStringLiteral("id"))
                             .toInteger();
  // The currency is switched in SQL with no route involved, so the service sees the change only
  // through the workshop row. The dollar purchase made just before it owes 20 − 5 = 15.
  f.db().exec(QStringLiteral("UPDATE workshops SET currency = 'syp' WHERE id = ?"), {w.id});

  // New documents are in pounds; the dollar purchase stays in dollars and is paid in dollars.
  ApiReply r = c.post("/purchases", purchase(supplier, {line(product, 1, 3000)}, 1000, 3000), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "currency"), QStringLiteral("syp"));
  // 0.001 is finer than a cent and is refused on amount, so payments on the dollar purchase keep
  // dollar precision after the switch. 2.50 then brings that purchase's paid to 5 + 2.50 = 7.50.
  expectRefused(c.post(path("/purchases/", dollars, "/payments"), payment("0.001"_j), token), 422, "amount");
  r = c.post(path("/purchases/", dollars, "/payments"), payment("2.50"_j), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "paid_amount"), QStringLiteral("7.50"));
  // A return in pounds settles only the pound debt; the dollar purchase keeps what it owes.
  r = c.post("/supplier-returns", supplierReturn(supplier, product, 1, 2500, false), token);
  ASSERT_EQ(r.status, 200) << r.body;
  // The return is 1 × 2500 pounds. The pound purchase owes 3000 − 1000 = 2000, so 2000 is settled
  // and 500 stays as credit, while the dollar purchase still owes 20 − 7.50 = 12.50. Pound amounts
  // come back without decimals.
  EXPECT_EQ(text(r.data(), "settled_amount"), QStringLiteral("2000"));
  EXPECT_EQ(text(r.data(), "unallocated_amount"), QStringLiteral("500"));
  EXPECT_EQ(text(read(path("/purchases/", dollars)), "remaining_amount"), QStringLiteral("12.50"));

  // The supplier shows the workshop's currency and lists both accounts, pounds first.
  const QJsonObject s = read(path("/suppliers/", supplier));
  EXPECT_EQ(text(s, "currency"), QStringLiteral("syp"));
  EXPECT_EQ(text(s, "total_debt"), QStringLiteral("3000"));
  EXPECT_EQ(text(s, "remaining_balance"), QStringLiteral("0"));
  EXPECT_EQ(text(s, "unallocated_credit"), QStringLiteral("500"));
  // The dollar account carries only the dollar purchase's figures; the pound figures are the ones
  // at the top level.
  const QJsonArray accounts = s.value(QStringLiteral("currency_accounts")).toArray();
  ASSERT_EQ(accounts.size(), 2);
  EXPECT_EQ(text(accounts[0].toObject(), "currency"), QStringLiteral("syp"));
  EXPECT_EQ(text(accounts[1].toObject(), "currency"), QStringLiteral("usd"));
  EXPECT_EQ(text(accounts[1].toObject(), "total_debt"), QStringLiteral("20.00"));
  EXPECT_EQ(text(accounts[1].toObject(), "total_paid"), QStringLiteral("7.50"));
  EXPECT_EQ(text(accounts[1].toObject(), "remaining_balance"), QStringLiteral("12.50"));
}

TEST_F(Purchasing, SupplierFieldsAreChecked) {
  const QJsonObject good{{QStringLiteral("name"), QStringLiteral("مورد")},
                         {QStringLiteral("phone"), QStringLiteral("0944111222")}};
  const struct {
    const char* what;
    QString key;
    QJsonValue value;
    const char* field;
  } cases[] = {
      {"name missing", QStringLiteral("name"), QJsonValue(QJsonValue::Undefined), "name"},
      {"name of two letters", QStringLiteral("name"), QStringLiteral("مو"), "name"},
      {"phone missing", QStringLiteral("phone"), QString(), "phone"},
      {"phone too short", QStringLiteral("phone"), QStringLiteral("12345"), "phone"},
      {"phone with letters only", QStringLiteral("phone"), QStringLiteral("هاتف"), "phone"},
  };
  // Each case changes one key of a valid body and expects a 422 naming that field.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectRefused(c.post("/suppliers", with(good, k.key, k.value), token), 422, k.field);
  }
  // Zero rows after the loop shows that none of the refused bodies wrote a supplier.
  EXPECT_EQ(count(QStringLiteral("suppliers")), 0);
  const qint64 id = addSupplier();
  // A change that empties the phone is refused by the same rule as creation.
  expectRefused(c.put(path("/suppliers/", id), {{QStringLiteral("phone"), QString()}}, token), 422, "phone");
}

TEST_F(Purchasing, PurchaseWritesStockPaymentAndCashbox) {
  const qint64 supplier = addSupplier();
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر زيت"));
  // The form's own example: 3 × 2.5 = 7.5, paid 5.
  ApiReply r = c.post("/purchases", purchase(supplier, {line(product, "3"_j, "2.5"_j)}, "5"_j, 7.5), token);
  // The total is sent as the number 7.5 and paid as the text "5". The reply gives both with two
  // decimals and owes 7.50 − 5.00 = 2.50.
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject p = r.data();
  const qint64 id = p.value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(p.value(QStringLiteral("supplier_id")).toInteger(), supplier);
  EXPECT_EQ(text(p, "supplier_name"), QStringLiteral("مورد الشام"));
  EXPECT_EQ(text(p, "purchase_date"), QStringLiteral("2026-03-01"));
  EXPECT_EQ(text(p, "total_amount"), QStringLiteral("7.50"));
  EXPECT_EQ(text(p, "paid_amount"), QStringLiteral("5.00"));
  EXPECT_EQ(text(p, "returned_amount"), QStringLiteral("0.00"));
  EXPECT_EQ(text(p, "remaining_amount"), QStringLiteral("2.50"));
  EXPECT_EQ(text(p, "payment_status"), QStringLiteral("مدفوعة جزئياً"));
  EXPECT_EQ(text(p, "currency"), QStringLiteral("usd"));
  const QJsonArray items = p.value(QStringLiteral("items")).toArray();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(text(items[0].toObject(), "quantity"), QStringLiteral("3"));
  EXPECT_EQ(text(items[0].toObject(), "unit_price"), QStringLiteral("2.50"));
  EXPECT_EQ(text(items[0].toObject(), "product_name"), QStringLiteral("فلتر زيت"));
  // The amount paid at purchase becomes the purchase's first payment. It gets a method the body
  // never sent and the purchase's own date.
  const QJsonArray payments = p.value(QStringLiteral("payments")).toArray();
  ASSERT_EQ(payments.size(), 1);
  EXPECT_EQ(text(payments[0].toObject(), "amount"), QStringLiteral("5.00"));
  EXPECT_EQ(text(payments[0].toObject(), "payment_method"), QStringLiteral("نقداً"));
  EXPECT_EQ(text(payments[0].toObject(), "payment_date"), QStringLiteral("2026-03-01"));
  EXPECT_EQ(stockOf(product), QStringLiteral("3"));
  // 5.00 out is -500 minor units. The one cashbox row on the purchase date comes from that first
  // payment; the later payment below carries payment()'s own date.
  EXPECT_EQ(cashNet(QStringLiteral("دفعة مورد")), -500);
  EXPECT_EQ(count(QStringLiteral("cashbox_entries WHERE entry_date = '2026-03-01'")), 1);

  // The list carries the same keys without lines and payments.
  QJsonObject listed = c.get("/purchases", token).list().first().toObject();
  // The list entry must equal the detail record without its two arrays.
  QJsonObject expected = p;
  expected.remove(QStringLiteral("items"));
  expected.remove(QStringLiteral("payments"));
  EXPECT_EQ(listed, expected);

  // Paying the rest makes it paid; a special purchase has no supplier and its own cashbox category.
  r = c.post(path("/purchases/", id, "/payments"), payment("2.5"_j), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "payment_status"), QStringLiteral("مدفوعة"));
  EXPECT_EQ(r.data().value(QStringLiteral("payments")).toArray().size(), 2);
  // A special purchase with two lines of the same product: 2 × 4 + 1 × 1 = 9, unpaid. Both lines
  // add stock, taking it from 3 to 6.
  r = c.post("/purchases", purchase(0, {line(product, 2, 4), line(product, 1, 1)}, 0, 9), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.data().value(QStringLiteral("supplier_id")).isNull());
  EXPECT_EQ(text(r.data(), "supplier_name"), QStringLiteral("شراء خاص"));
  EXPECT_EQ(text(r.data(), "payment_status"), QStringLiteral("غير مدفوعة"));
  EXPECT_EQ(r.data().value(QStringLiteral("items")).toArray().size(), 2);
  EXPECT_EQ(stockOf(product), QStringLiteral("6"));
  const qint64 special = r.data().value(QStringLiteral("id")).toInteger();
  // Paying its 9 writes -900 under the special purchase's own category, separate from the
  // supplier-payment category checked above.
  ASSERT_EQ(c.post(path("/purchases/", special, "/payments"), payment(9), token).status, 200);
  EXPECT_EQ(cashNet(QStringLiteral("شراء خاص")), -900);
  // Newest purchase date first; a purchase dated later is listed above.
  buy(supplier, product, 1, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2026-02-01"));
  // The purchase just made is dated before the other two, so with newest date first it comes back
  // last at index 2.
  const QJsonArray list = c.get("/purchases", token).list();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(text(list[2].toObject(), "purchase_date"), QStringLiteral("2026-02-01"));
}

TEST_F(Purchasing, PurchaseRefusalsNameTheFieldAndWriteNothing) {
  const qint64 supplier = addSupplier();
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"));
  // A second workshop provides a product, and a supplier created with that workshop's own manager
  // token. Both are used to check that another workshop's ids are refused as fields.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"), QStringLiteral("usd"));
  const qint64 foreignProduct = addProduct(other, other.id, QStringLiteral("منتج غريب"));
  const qint64 foreignSupplier = addSupplier(QStringLiteral("مورد غريب"), f.signIn(other, jobs::kManager));
  // The valid body: 2 × 3.25 = 6.50 total, 1 paid. Each case changes one key of it.
  const QJsonObject good = purchase(supplier, {line(product, 2, "3.25"_j)}, "1"_j, "6.5"_j);
  const struct {
    const char* what;
    QString key;
    QJsonValue value;
    const char* field;
  } cases[] = {
      {"no items", QStringLiteral("items"), QJsonValue(QJsonValue::Undefined), "items"},
      {"empty items", QStringLiteral("items"), QJsonArray{}, "items"},
      {"a line that is not an object", QStringLiteral("items"), QJsonArray{1}, "items"},
      {"zero quantity", QStringLiteral("items"), QJsonArray{line(product, 0, 1)}, "items"},
      {"negative price", QStringLiteral("items"), QJsonArray{line(product, 1, -1)}, "items"},
      {"price with three decimals", QStringLiteral("items"), QJsonArray{line(product, 1, "1.005"_j)},
       "items"},
      {"quantity as words", QStringLiteral("items"), QJsonArray{line(product, QStringLiteral("كثير"), 1)},
       "items"},
      {"product of another workshop", QStringLiteral("items"), QJsonArray{line(foreignProduct, 2, "3.25"_j)},
       "items"},
      {"a second line with a missing product", QStringLiteral("items"),
       QJsonArray{line(product, 1, "3.25"_j), line(987654, 1, "3.25"_j)}, "items"},
      {"supplier of another workshop", QStringLiteral("supplier_id"), QString::number(foreignSupplier),
       "supplier_id"},
      {"supplier id as words", QStringLiteral("supplier_id"), QStringLiteral("abc"), "supplier_id"},
      {"date in another form", QStringLiteral("purchase_date"), QStringLiteral("01/03/2026"),
       "purchase_date"},
      {"date that does not exist", QStringLiteral("purchase_date"), QStringLiteral("2026-02-30"),
       "purchase_date"},
      {"paid above the total", QStringLiteral("paid_amount"), "6.51"_j, "paid_amount"},
      {"negative paid", QStringLiteral("paid_amount"), "-1"_j, "paid_amount"},
      {"total far from the lines", QStringLiteral("total_amount"), 65, "total_amount"},
      {"total as words", QStringLiteral("total_amount"), QStringLiteral("ستة"), "total_amount"},
  };
  // Cases such as paid 6.51 against a total of 6.50, or a total of 65 against lines summing to
  // 6.50, must each get a 422 naming the field. A bad second line refuses the whole body even
  // though its first line is valid.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectRefused(c.post("/purchases", with(good, k.key, k.value), token), 422, k.field);
  }
  // Checked once after all cases, so any refused body that wrote a purchase, line, payment,
  // cashbox row or stock fails here. The counts span workshops, and the other workshop has no
  // purchases.
  for (const char* table : {"purchases", "purchase_lines", "supplier_payments", "cashbox_entries"})
    EXPECT_EQ(count(QLatin1String(table)), 0) << table;
  EXPECT_EQ(stockOf(product), QStringLiteral("0"));
  // The body as sent is fine; a missing date is today in the workshop's calendar.
  ApiReply r =
      c.post("/purchases", with(good, QStringLiteral("purchase_date"), QJsonValue::Undefined), token);
  // Sent after the counts, because this body is accepted and writes rows.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(r.data(), "purchase_date"),
            kivo::service::clock::dateText(kivo::service::clock::workshopToday()));
}

TEST_F(Purchasing, ClientTotalMustMatchTheLinesWithinOneMinorUnit) {
  const qint64 usdProduct = addProduct(w, w.id, QStringLiteral("زيت"));
  const SeededWorkshop pounds = f.createWorkshop(QStringLiteral("pine"), QStringLiteral("syp"));
  const QString sypToken = f.signIn(pounds, jobs::kManager);
  const qint64 sypProduct = addProduct(pounds, pounds.id, QStringLiteral("زيت"));
  const struct {
    const char* what;
    bool syp;
    QJsonValue quantity, price, total;
    bool accepted;
  } cases[] = {
      {"7.5 for 3 × 2.5", false, 3, "2.5"_j, 7.5, true},
      {"7.50 as text", false, 3, "2.5"_j, "7.50"_j, true},
      {"7.51 is a cent off", false, 3, "2.5"_j, 7.51, false},
      {"7.49 is a cent off", false, 3, "2.5"_j, 7.49, false},
      {"a float product below the rounded line (1.15 × 1.5)", false, "1.5"_j, "1.15"_j, 1.15 * 1.5, true},
      {"the rounded line itself", false, "1.5"_j, "1.15"_j, "1.73"_j, true},
      {"Arabic-Indic digits", false, 3, "2.5"_j, QStringLiteral("٧٫٥"), true},
      {"negative", false, 3, "2.5"_j, -7.5, false},
      {"pounds: whole total", true, 3, 500, 1500, true},
      {"pounds: with zero decimals", true, 3, 500, "1500.00"_j, true},
      {"pounds: one pound off", true, 3, 500, 1501, false},
      {"pounds: a fraction of a pound off", true, "1.5"_j, 333, 499.5, true},
  };
  // Each case is a special purchase with nothing paid, so only the total is judged. The cases show
  // a total passing when it differs from the lines by less than one minor unit: 1.15 × 1.5 as a
  // double (just under 1.725) and 1.73 both pass, while 7.51 and 7.49 against 7.50 are a full cent
  // off and fail. In pounds the minor unit is one pound, so 1501 against 1500 fails while 499.5
  // for 1.5 × 333 passes. Accepted cases leave their purchases in place.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ApiReply r = c.post(
        "/purchases", purchase(0, {line(k.syp ? sypProduct : usdProduct, k.quantity, k.price)}, 0, k.total),
        k.syp ? sypToken : token);
    if (k.accepted) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      expectRefused(r, 422, "total_amount");
    }
  }
}

TEST_F(Purchasing, PaymentsNeverExceedWhatRemainsAndKeysPayOnce) {
  const qint64 supplier = addSupplier();
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"));
  // 10 × 10 = 100 with 40 paid leaves 60 owed.
  const qint64 id = buy(supplier, product, 10, QStringLiteral("10"), QStringLiteral("40"))
                        .value(QStringLiteral("id"))
                        .toInteger();
  const std::string route = path("/purchases/", id, "/payments");

  // 60.01 is one cent over what remains. The reply is a 409 whose message and `remaining` field
  // both carry 60.00.
  ApiReply r = c.post(route, payment("60.01"_j), token);
  expectRefused(r, 409);
  EXPECT_TRUE(r.message().contains(QStringLiteral("60.00"))) << r.body;
  EXPECT_EQ(text(r.data(), "remaining"), QStringLiteral("60.00"));
  const struct {
    const char* what;
    QJsonValue amount;
  } bad[] = {
      {"zero", 0}, {"negative", -5}, {"missing", QJsonValue::Undefined}, {"three decimals", "1.001"_j}};
  // Malformed amounts get a 422 on the field, which is distinct from the 409 for an amount over
  // what remains.
  for (const auto& k : bad) {
    SCOPED_TRACE(k.what);
    expectRefused(c.post(route, with(payment(1), QStringLiteral("amount"), k.amount), token), 422, "amount");
  }
  expectRefused(c.post(route, with(payment(1), QStringLiteral("payment_date"), QStringLiteral("أمس")), token),
                422, "payment_date");

  // A retried payment with its key pays once and answers the same purchase; another body is refused.
  const QJsonObject keyed = with(payment(25), QStringLiteral("request_key"), QStringLiteral("pay-1"));
  // The keyed 25 takes paid from 40 to 65. The repeat must return the identical purchase without
  // paying again, and the same key with 26 is refused as REQUEST_KEY_REUSED.
  r = c.post(route, keyed, token);
  ASSERT_EQ(r.status, 200) << r.body;
  const ApiReply again = c.post(route, keyed, token);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.data(), r.data());
  EXPECT_EQ(text(again.data(), "paid_amount"), QStringLiteral("65.00"));
  r = c.post(route, with(keyed, QStringLiteral("amount"), 26), token);
  expectRefused(r, 409);
  EXPECT_EQ(text(r.data(), "code"), QStringLiteral("REQUEST_KEY_REUSED"));
  // The key is the purchase's own: another purchase with the same key and body is refused, not replayed.
  const qint64 second = buy(supplier, product, 1, QStringLiteral("50"), QStringLiteral("0"))
                            .value(QStringLiteral("id"))
                            .toInteger();
  // The second purchase is 1 × 50 and unpaid, so 25 would fit in what it owes; the refusal comes
  // from the key alone.
  expectRefused(c.post(path("/purchases/", second, "/payments"), keyed, token), 409);

  // 35 pays the rest, 65 + 35 = 100, so even 0.01 is then over. The purchase ends with three
  // payments: 40 at purchase, the keyed 25 and the 35.
  ASSERT_EQ(c.post(route, payment(35), token).status, 200);
  expectRefused(c.post(route, payment("0.01"_j), token), 409);
  EXPECT_EQ(count(QStringLiteral("supplier_payments WHERE purchase_id = ?"), {id}), 3);
}

TEST_F(Purchasing, ReturnsSettleOldestPurchasesFirstAndTheExcessAsCashOrCredit) {
  struct Debt {
    const char* date;
    int units;  // at 10 each, nothing paid
  };
  // Each row is one scenario: purchases at 10 each with nothing paid, then a return of
  // returnedUnits at 10, and the expected split. In the several-debts row the purchases owe 30, 50
  // and 40, with the 50 dated earliest, so a return of 70 clears the 50 and puts 20 on the 30. In
  // the last row the debts of 10 and 20 share one date, so the order they were made in decides,
  // and 50 − 30 = 20 comes back as cash.
  const struct {
    const char* what;
    std::vector<Debt> debts;
    int returnedUnits;  // at 10 each
    bool refundReceived;
    const char* settled;
    const char* refunded;
    const char* unallocated;
    std::vector<const char*> returnedPerPurchase;  // in the order the purchases were made
  } cases[] = {
      {"no debt, cash received", {}, 3, true, "0.00", "30.00", "0.00", {}},
      {"no debt, kept as credit", {}, 3, false, "0.00", "0.00", "30.00", {}},
      {"part of one debt", {{"2026-01-10", 5}}, 2, false, "20.00", "0.00", "0.00", {"20.00"}},
      {"exactly one debt", {{"2026-01-10", 2}}, 2, true, "20.00", "0.00", "0.00", {"20.00"}},
      // Made later but dated earlier: the second purchase is the older one and is settled first.
      {"over several, oldest date first",
       {{"2026-01-10", 3}, {"2026-01-02", 5}, {"2026-01-20", 4}},
       7,
       false,
       "70.00",
       "0.00",
       "0.00",
       {"20.00", "50.00", "0.00"}},
      {"more than every debt",
       {{"2026-01-10", 1}, {"2026-01-10", 2}},
       5,
       true,
       "30.00",
       "20.00",
       "0.00",
       {"10.00", "20.00"}},
  };
  // The counter names a new supplier and a new product with 10 units for each case, so debts and
  // stock never carry over between scenarios.
  int round = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const qint64 supplier = addSupplier(QStringLiteral("مورد رقم %1").arg(++round));
    const qint64 product = addProduct(w, w.id, QStringLiteral("قطعة %1").arg(round), 10);
    std::vector<qint64> bought;
    // Purchases are made in table order, so bought[i] lines up with returnedPerPurchase[i].
    for (const Debt& d : k.debts) {
      bought.push_back(buy(supplier, product, d.units, QStringLiteral("10"), QStringLiteral("0"),
                           QString::fromLatin1(d.date))
                           .value(QStringLiteral("id"))
                           .toInteger());
    }
    const QString stockBefore = stockOf(product);
    const qint64 cashBefore = cashNet(QStringLiteral("مرتجع مورد"));
    const ApiReply r =
        c.post("/supplier-returns",
               supplierReturn(supplier, product, k.returnedUnits, "10"_j, k.refundReceived), token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(text(r.data(), "total_amount"), QStringLiteral("%1.00").arg(k.returnedUnits * 10));
    EXPECT_EQ(text(r.data(), "settled_amount"), QLatin1String(k.settled));
    EXPECT_EQ(text(r.data(), "refunded_amount"), QLatin1String(k.refunded));
    EXPECT_EQ(text(r.data(), "unallocated_amount"), QLatin1String(k.unallocated));
    EXPECT_EQ(r.data().value(QStringLiteral("refund_received")).toBool(), k.refundReceived);
    for (size_t i = 0; i < bought.size(); ++i) {
      const QJsonObject p = read(path("/purchases/", bought[i]));
      EXPECT_EQ(text(p, "returned_amount"), QLatin1String(k.returnedPerPurchase[i])) << "purchase " << i;
    }
    // Stock must fall by exactly the returned units: thousandths after plus units × 1000 equals
    // thousandths before. For example, 22 units before a return of 7 leaves 15.
    EXPECT_EQ(Quantity::parseText(stockOf(product))->thousandths() + k.returnedUnits * 1000,
              Quantity::parseText(stockBefore)->thousandths());
    const auto refunded =
        kivo::service::Money::parseText(QString::fromLatin1(k.refunded), kivo::service::Currency::Usd);
    // Cash in the return category must rise by the refund in cents, 2000 for 20.00, and by 0 when
    // nothing was refunded.
    EXPECT_EQ(cashNet(QStringLiteral("مرتجع مورد")) - cashBefore, refunded->minor());
    EXPECT_EQ(text(read(path("/suppliers/", supplier)), "unallocated_credit"), QLatin1String(k.unallocated));
    // Checked inside the loop as well as in TearDown, so a broken ledger is pinned to its
    // scenario.
    EXPECT_LEDGER_CONSISTENT(f.db());
  }
}

TEST_F(Purchasing, ReturnRefusals) {
  const qint64 supplier = addSupplier();
  // Two units in stock plus the one bought below makes 3, the figure that the stock refusal and
  // the final check rely on.
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"), 2);
  const qint64 debt = buy(supplier, product, 1, QStringLiteral("10"), QStringLiteral("0"))
                          .value(QStringLiteral("id"))
                          .toInteger();
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"), QStringLiteral("usd"));
  const qint64 foreignProduct = addProduct(other, other.id, QStringLiteral("منتج غريب"), 5);
  const QJsonObject good = supplierReturn(supplier, product, 1, 10, false);
  const struct {
    const char* what;
    QString key;
    QJsonValue value;
    const char* field;
  } cases[] = {
      {"no supplier", QStringLiteral("supplier_id"), QJsonValue::Undefined, "supplier_id"},
      {"unknown supplier", QStringLiteral("supplier_id"), 987654, "supplier_id"},
      {"product of another workshop", QStringLiteral("product_id"), foreignProduct, "product_id"},
      {"zero quantity", QStringLiteral("quantity"), 0, "quantity"},
      {"negative price", QStringLiteral("unit_price"), -1, "unit_price"},
      {"flag as words", QStringLiteral("refund_received"), QStringLiteral("ربما"), "refund_received"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectRefused(c.post("/supplier-returns", with(good, k.key, k.value), token), 422, k.field);
  }
  // More than the stock holds: refused whole, the debt untouched.
  const ApiReply r = c.post("/supplier-returns", with(good, QStringLiteral("quantity"), 4), token);
  // 4 units against 3 in stock. The return is refused whole with INSUFFICIENT_STOCK, and no
  // return, settlement or debt change is written.
  expectRefused(r, 409);
  EXPECT_EQ(text(r.data(), "code"), QStringLiteral("INSUFFICIENT_STOCK"));
  EXPECT_EQ(count(QStringLiteral("supplier_returns")), 0);
  EXPECT_EQ(count(QStringLiteral("supplier_return_settlements")), 0);
  EXPECT_EQ(text(read(path("/purchases/", debt)), "returned_amount"), QStringLiteral("0.00"));
  EXPECT_EQ(stockOf(product), QStringLiteral("3"));
}

TEST_F(Purchasing, DeletingAPurchaseReversesItsStockPaymentsAndCash) {
  const qint64 supplier = addSupplier();
  const qint64 a = addProduct(w, w.id, QStringLiteral("فلتر"), 1);
  const qint64 b = addProduct(w, w.id, QStringLiteral("زيت"));
  // The lines are 4 × 5 = 20 and 1.5 × 10 = 15, total 35, paid 20. The later 10 brings cash out to
  // 30.00, which is -3000.
  ApiReply r = c.post("/purchases", purchase(supplier, {line(a, 4, 5), line(b, "1.5"_j, 10)}, 20, 35), token);
  ASSERT_EQ(r.status, 200) << r.body;
  const qint64 id = r.data().value(QStringLiteral("id")).toInteger();
  ASSERT_EQ(c.post(path("/purchases/", id, "/payments"), payment(10), token).status, 200);
  EXPECT_EQ(cashNet(QStringLiteral("دفعة مورد")), -3000);

  r = c.del(path("/purchases/", id), token);
  ASSERT_EQ(r.status, 200) << r.body;
  // Stock returns to its level before the purchase, 1 and 0, and cash nets back to zero. The
  // purchase row stays, marked cancelled, with its payments no longer active, while every route
  // treats it as absent.
  EXPECT_EQ(stockOf(a), QStringLiteral("1"));
  EXPECT_EQ(stockOf(b), QStringLiteral("0"));
  EXPECT_EQ(cashNet(QStringLiteral("دفعة مورد")), 0);
  EXPECT_EQ(count(QStringLiteral("supplier_payments WHERE status = 'active'")), 0);
  EXPECT_EQ(count(QStringLiteral("purchases WHERE status = 'cancelled'")), 1);
  EXPECT_TRUE(c.get("/purchases", token).list().isEmpty());
  expectRefused(c.get(path("/purchases/", id), token), 404);
  expectRefused(c.del(path("/purchases/", id), token), 404);
  expectRefused(c.post(path("/purchases/", id, "/payments"), payment(1), token), 404);
  // The supplier's totals no longer include the cancelled purchase or its payments.
  EXPECT_EQ(text(read(path("/suppliers/", supplier)), "total_debt"), QStringLiteral("0.00"));
  EXPECT_EQ(text(read(path("/suppliers/", supplier)), "total_paid"), QStringLiteral("0.00"));
}

TEST_F(Purchasing, DeletingIsRefusedWhenItsStockWasUsedOrAReturnSettledAgainstIt) {
  const qint64 supplier = addSupplier();
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"));
  // Bought 3 at 10 with 10 paid, so cash shows -1000.
  const qint64 used = buy(supplier, product, 3, QStringLiteral("10"), QStringLiteral("10"))
                          .value(QStringLiteral("id"))
                          .toInteger();
  // Two of the three bought leave the store (sold on an order).
  const auto scope = SystemAccess::tenant(w.id, w.id, w.manager().id, jobs::kManager);
  // Two units leave through an order move made straight in the ledger, leaving 1 of the 3 the
  // purchase brought. Deleting the purchase would have to take all 3 back.
  ledger::transact(f.db(), scope, [&](ledger::Tx& tx) {
    ledger::stock::move(tx, product, -Quantity::units(2), ledger::stock::Source::OrderProduct, 1);
  });
  ApiReply r = c.del(path("/purchases/", used), token);
  expectRefused(r, 409);
  EXPECT_EQ(text(r.data(), "code"), QStringLiteral("INSUFFICIENT_STOCK"));
  EXPECT_EQ(count(QStringLiteral("purchases WHERE status = 'active'")), 1);
  EXPECT_EQ(count(QStringLiteral("supplier_payments WHERE status = 'active'")), 1);
  EXPECT_EQ(cashNet(QStringLiteral("دفعة مورد")), -1000);

  // A return of 1 at 5 settles against this purchase and takes the last unit, so stock is 0. The
  // delete is then refused with a code other than the stock one, even though the stock is still
  // short, so the settlement refusal is the one reported.
  ASSERT_EQ(c.post("/supplier-returns", supplierReturn(supplier, product, 1, 5, false), token).status, 200);
  r = c.del(path("/purchases/", used), token);
  expectRefused(r, 409);
  EXPECT_NE(text(r.data(), "code"), QStringLiteral("INSUFFICIENT_STOCK"));
  EXPECT_EQ(text(read(path("/purchases/", used)), "returned_amount"), QStringLiteral("5.00"));
}

TEST_F(Purchasing, JobsAndBranches) {
  const qint64 supplier = addSupplier();
  // Five units plus the two bought make 7, enough for the accountant's return below.
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"), 5);
  const qint64 id = buy(supplier, product, 2, QStringLiteral("10"), QStringLiteral("0"))
                        .value(QStringLiteral("id"))
                        .toInteger();
  const QJsonObject body = purchase(supplier, {line(product, 1, 1)}, 0, 1);

  // The accountant buys, pays and returns; the technician and the employee may not even read.
  const QString accountant = f.signIn(w, jobs::kAccountant);
  // The accountant's purchase adds 1 unit and the return below takes 1 back with a cash refund.
  EXPECT_EQ(c.post("/purchases", body, accountant).status, 200);
  EXPECT_EQ(c.post(path("/purchases/", id, "/payments"), payment(1), accountant).status, 200);
  EXPECT_EQ(c.post("/supplier-returns", supplierReturn(supplier, product, 1, 1, true), accountant).status,
            200);
  EXPECT_EQ(c.get("/suppliers", accountant).status, 200);
  // Technician and employee get 403 on reads as well as writes.
  for (const QString& job : {jobs::kTechnician, jobs::kEmployee}) {
    SCOPED_TRACE(job.toStdString());
    const QString t = f.signIn(w, job);
    expectRefused(c.get("/purchases", t), 403);
    expectRefused(c.get("/suppliers", t), 403);
    expectRefused(c.post("/purchases", body, t), 403);
    expectRefused(c.post(path("/purchases/", id, "/payments"), payment(1), t), 403);
    expectRefused(c.del(path("/purchases/", id), t), 403);
    expectRefused(c.post("/supplier-returns", supplierReturn(supplier, product, 1, 1, true), t), 403);
  }

  // Another branch of the same workshop sees none of it and cannot use its ids.
  const ApiReply branch = c.post("/branches",
                                 {{QStringLiteral("name"), QStringLiteral("فرع ثان")},
                                  {QStringLiteral("slug"), QStringLiteral("cedar-two")},
                                  {QStringLiteral("phone"), QStringLiteral("0933717003")}},
                                 token);
  ASSERT_EQ(branch.status, 200) << branch.body;
  const qint64 second = branch.data().value(QStringLiteral("id")).toInteger();
  // Switching answers with a new token for the second branch, and the checks below use that token.
  const ApiReply switched = c.post("/branches/switch", {{QStringLiteral("workshop_id"), second}}, token);
  ASSERT_EQ(switched.status, 200) << switched.body;
  const QString t = switched.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(t.isEmpty());
  EXPECT_TRUE(c.get("/purchases", t).list().isEmpty());
  EXPECT_TRUE(c.get("/suppliers", t).list().isEmpty());
  expectRefused(c.get(path("/purchases/", id), t), 404);
  expectRefused(c.get(path("/suppliers/", supplier), t), 404);
  expectRefused(c.post(path("/purchases/", id, "/payments"), payment(1), t), 404);
  expectRefused(c.del(path("/purchases/", id), t), 404);
  // Bodies naming the first branch's supplier or product get a 422 on that field, as ids of
  // another workshop do, while routes by id answer 404.
  expectRefused(c.post("/purchases", body, t), 422, "supplier_id");
  expectRefused(c.post("/purchases", purchase(0, {line(product, 1, 1)}, 0, 1), t), 422, "items");
  expectRefused(c.post("/supplier-returns", supplierReturn(supplier, product, 1, 1, true), t), 422,
                "supplier_id");
}

TEST_F(Purchasing, ParallelPaymentsNeverPayMoreThanTheTotal) {
  const qint64 supplier = addSupplier();
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"));
  const qint64 id = buy(supplier, product, 10, QStringLiteral("10"), QStringLiteral("0"))
                        .value(QStringLiteral("id"))
                        .toInteger();
  const std::string route = path("/purchases/", id, "/payments");
  // Eight payments of 30 on a debt of 100: three go through; a retried one with its key pays once.
  std::atomic<int> paid{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  // Threads 0 and 1 carry the key "same" and the rest send no key. 100 owed fits three payments of
  // 30 (90); a fourth would make 120.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const QJsonObject body =
          i < 2 ? with(payment(30), QStringLiteral("request_key"), QStringLiteral("same")) : payment(30);
      const ApiReply r = c.post(route, body, token);
      // A refusal counts only with AMOUNT_EXCEEDS_REMAINING. Any other status or code lands in
      // `other`, which must stay zero.
      if (r.status == 200) {
        ++paid;
      } else if (r.status == 409 && text(r.data(), "code") == u"AMOUNT_EXCEEDS_REMAINING") {
        ++refused;
      } else {
        ++other;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(other.load(), 0);
  const qint64 payments = count(QStringLiteral("supplier_payments WHERE purchase_id = ?"), {id});
  // Exactly three rows, summing to 90. When the keyed payment is one of them, both key holders
  // count as paid, for example 4 paid and 4 refused.
  EXPECT_EQ(payments, 3);
  // Both holders of the key got the one payment made with it, or one was refused before it existed.
  EXPECT_GE(paid.load(), 3);
  EXPECT_EQ(paid.load() + refused.load(), 8);
  EXPECT_EQ(text(read(path("/purchases/", id)), "paid_amount"), QStringLiteral("90.00"));
}

TEST_F(Purchasing, ParallelPurchasesAndReturnsKeepTheStockExact) {
  const qint64 product = addProduct(w, w.id, QStringLiteral("فلتر"), 3);
  std::vector<qint64> suppliers;
  for (int i = 0; i < 4; ++i) suppliers.push_back(addSupplier(QStringLiteral("مورد %1").arg(i)));
  std::atomic<int> bought{0}, returned{0}, short_{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Each thread alternates by (i + round) parity, so over four rounds it makes two purchases
      // of 1 unit at 10 (5 paid) and two returns of 2 units, refunded in cash in rounds 0 and 3.
      // Eight threads give 16 of each.
      const qint64 supplier = suppliers[i % 4];
      for (int round = 0; round < 4; ++round) {
        ApiReply r;
        if ((i + round) % 2 == 0) {
          r = c.post("/purchases", purchase(supplier, {line(product, 1, 10)}, 5, 10), token);
          if (r.status == 200) ++bought;
        } else {
          r = c.post("/supplier-returns", supplierReturn(supplier, product, 2, 10, round % 3 == 0), token);
          if (r.status == 200) ++returned;
          if (r.status == 409 && text(r.data(), "code") == u"INSUFFICIENT_STOCK") ++short_;
        }
        // Any reply that is neither 200 nor a stock shortfall counts as other, refused purchases
        // included; together with the check below, all 16 purchases must land.
        if (r.status != 200 && !(r.status == 409 && text(r.data(), "code") == u"INSUFFICIENT_STOCK")) ++other;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(bought.load(), 16);
  EXPECT_EQ(returned.load() + short_.load(), 16);
  // Final stock in thousandths is 3 + 16 − 2 × returned. For example, 9 landed returns leave (3 +
  // 16 − 18) × 1000 = 1000.
  EXPECT_EQ(Quantity::parseText(stockOf(product))->thousandths(),
            (3 + bought.load() - 2 * returned.load()) * 1000);
}

}  // namespace
