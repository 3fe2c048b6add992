// Long lists are written straight from the database's rows into the reply; here their bytes are held
// against the same rows read through Qt Sql and rendered by QJsonDocument, on each database engine,
// with the texts and figures most likely to come out differently: Arabic, characters outside the
// basic plane, quotes, backslashes and control characters, NULLs, zero amounts and both currencies.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "core/clock.h"
#include "core/json_writer.h"
#include "core/money.h"
#include "domain/purchases.h"
#include "service_fixture.h"

namespace {

using kivo::service::Currency;
using kivo::service::Money;
using kivo::test::ApiReply;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
namespace json = kivo::service::json;

// The envelope of a successful list as QJsonDocument writes it.
std::string expectedBody(const QJsonArray& data) {
  // QJsonObject keeps its keys sorted, so the envelope comes out as data, message, success
  // whatever order they are listed in here, and the server's writer has to use that same order to
  // match byte for byte.
  const QJsonObject envelope{{QStringLiteral("success"), true},
                             {QStringLiteral("message"), QString()},
                             {QStringLiteral("data"), data}};
  // Compact output has no spaces or line breaks, and toStdString turns the UTF-8 result into bytes
  // that are compared directly with the reply body.
  return QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString();
}

// Texts that JSON escapes, or that span several UTF-8 bytes.
const QString kAwkwardNames[] = {
    QStringLiteral("مورد \"الشام\" للقطع"),
    QStringLiteral("back\\slash / and ' quote"),
    QString::fromUtf8("tab\tnew\nline\rfeed\x01\x1f\x7f end"),
    QString::fromUtf8("\xF0\x9F\x94\xA7 مفتاح \xE2\x80\x8F"),  // outside the basic plane; a direction mark
    QString(),                                                 // an empty name
};

// Each test gets a fresh fixture, a workshop named cedar that keeps usd, and a signed-in token for
// it, so list requests see only rows the test inserts.
class ListReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    // An ASSERT in SetUp ends the test before the body runs, so no test ever talks to a service
    // that failed to start.
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    w = f.createWorkshop(QStringLiteral("cedar"), QStringLiteral("usd"));
    token = f.signIn(w, QStringLiteral("مدير"));
    // Every list request below depends on this token, so an empty one stops the test here.
    ASSERT_FALSE(token.isEmpty());
  }

  // Inserts a supplier for the branch and returns its new id; when retired is true, deleted_at
  // gets the current moment, and otherwise it gets a NULL typed as a string.
  qint64 addSupplier(qint64 branch, const QString& name, bool retired = false) {
    const QString now = kivo::service::clock::nowMoment();
    // COALESCE: an empty name is bound as NULL.
    return f.db().insert(
        QStringLiteral("INSERT INTO suppliers (workshop_id, name, deleted_at, created_at, "
                       "updated_at) VALUES (?, COALESCE(?, ''), ?, ?, ?)"),
        {branch, name, retired ? QVariant(now) : QVariant(QMetaType(QMetaType::QString)), now, now});
  }

  // supplier 0: a purchase without a supplier.
  void addPurchase(qint64 branch, qint64 supplier, const QString& date, const char* currency, qint64 total,
                   qint64 paid, qint64 returned, const char* status = "active") {
    // created_at takes its day from the last digit of total, so rows differ in that column; for
    // example, 123456 gives 2026-03-06T10:00:00Z. updated_at is the same for every row, and a
    // supplier of 0 is bound as a NULL typed as a whole number.
    f.db().insert(
        QStringLiteral(
            "INSERT INTO purchases (workshop_id, supplier_id, purchase_date, currency, total_minor, "
            "paid_minor, returned_minor, status, version, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"),
        {branch, supplier ? QVariant(supplier) : QVariant(QMetaType(QMetaType::LongLong)), date,
         QString::fromLatin1(currency), total, paid, returned, QString::fromLatin1(status),
         QStringLiteral("2026-03-0%1T10:00:00Z").arg(total % 10), QStringLiteral("2026-03-01T10:00:00Z")});
  }

  // The branch's purchases as the list shows them, read value by value through Qt Sql.
  QJsonArray purchasesThroughQt(qint64 branch) {
    QJsonArray list;
    // LEFT JOIN keeps purchases that have no supplier, and there is no filter on deleted_at, so a
    // retired supplier's name still appears. Only active rows of this branch are read, newest
    // purchase_date first, with id breaking ties.
    const auto rows = f.db().select(
        QStringLiteral("SELECT p.id, p.supplier_id, s.name, p.purchase_date, p.currency, p.total_minor, "
                       "p.paid_minor, p.returned_minor, p.created_at FROM purchases p LEFT JOIN suppliers s "
                       "ON s.id = p.supplier_id WHERE p.workshop_id = ? AND p.status = 'active' "
                       "ORDER BY p.purchase_date DESC, p.id DESC"),
        {branch});
    // Each row becomes one object whose values come from Qt Sql and the service's own money and
    // status helpers, so any difference in the reply comes from how the list is written, not from
    // how it is computed.
    for (const auto& row : rows) {
      const QString code = row.text(QStringLiteral("currency"));
      // Every currency stored by these tests is usd or syp, so the dereference assumes the code is
      // always recognised.
      const Currency currency = *kivo::service::currencyFromCode(code);
      const Money total(currency, row.integer(QStringLiteral("total_minor")));
      const Money paid(currency, row.integer(QStringLiteral("paid_minor")));
      const Money returned(currency, row.integer(QStringLiteral("returned_minor")));
      // The amount left is total minus paid minus returned; for example, 5 − 2 − 3 gives zero,
      // shown as 0.00 for usd.
      const Money remaining = total - paid - returned;
      // A NULL supplier_id marks a purchase made without a supplier: its id is written as JSON
      // null and its name as the fixed Arabic label instead of the joined name.
      const bool special = row.isNull(QStringLiteral("supplier_id"));
      list.append(QJsonObject{
          {QStringLiteral("created_at"), row.text(QStringLiteral("created_at"))},
          {QStringLiteral("currency"), code},
          {QStringLiteral("id"), row.integer(QStringLiteral("id"))},
          {QStringLiteral("paid_amount"), paid.toText()},
          {QStringLiteral("payment_status"),
           kivo::service::purchases::paymentStatus(paid, returned, remaining)},
          {QStringLiteral("purchase_date"), row.text(QStringLiteral("purchase_date"))},
          {QStringLiteral("remaining_amount"), remaining.toText()},
          {QStringLiteral("returned_amount"), returned.toText()},
          {QStringLiteral("supplier_id"),
           special ? QJsonValue(QJsonValue::Null) : QJsonValue(row.integer(QStringLiteral("supplier_id")))},
          {QStringLiteral("supplier_name"),
           special ? QStringLiteral("شراء خاص") : row.text(QStringLiteral("name"))},
          {QStringLiteral("total_amount"), total.toText()},
      });
    }
    return list;
  }

  // f owns the database and the client, w is the seeded workshop every row is attached to, and
  // token signs list requests in as that workshop's user.
  ServiceFixture f;
  SeededWorkshop w;
  QString token;
};

TEST_F(ListReplies, PurchasesListIsByteForByteWhatQtWouldWrite) {
  std::vector<qint64> suppliers;
  // Supplier indexes 0 to 4 follow kAwkwardNames in order, including the empty name; index 5 is
  // the retired supplier.
  for (const QString& name : kAwkwardNames) suppliers.push_back(addSupplier(w.id, name));
  suppliers.push_back(addSupplier(w.id, QStringLiteral("مورد سابق"), true));  // retired: still named
  struct Purchase {
    qint64 supplier;
    const char* date;
    const char* currency;
    qint64 total, paid, returned;
  };
  // Each row tries one text or figure case. The 9000000000000 total goes beyond the 32-bit range,
  // and the last date puts a quote and a backslash into a text column.
  const Purchase purchases[] = {
      {suppliers[0], "2026-03-01", "usd", 123456, 0, 0},         // unpaid, cents
      {suppliers[1], "2026-03-01", "syp", 1500, 1500, 0},        // paid, no decimals
      {suppliers[2], "2025-12-31", "usd", 5, 2, 3},              // nothing remains: 0.00
      {suppliers[3], "2026-01-15", "syp", 0, 0, 0},              // all zero
      {suppliers[4], "2026-02-01", "usd", 99, 0, 1},             // returned only
      {suppliers[5], "2024-06-30", "syp", 9000000000000, 1, 0},  // large
      {0, "2026-03-01", "usd", 700, 300, 0},                     // without a supplier
      {0, "2026-02-28\"\\", "syp", 42, 0, 0},                    // a date text that needs escaping
  };
  for (const Purchase& p : purchases) {
    addPurchase(w.id, p.supplier, QString::fromUtf8(p.date), p.currency, p.total, p.paid, p.returned);
  }
  // This cancelled purchase for the first supplier has the newest date, yet the list must leave it
  // out.
  addPurchase(w.id, suppliers[0], QStringLiteral("2026-03-02"), "usd", 10, 0, 0, "cancelled");
  // Another branch's purchases and suppliers must stay out of the list.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"), QStringLiteral("syp"));
  // A second workshop's supplier and purchase must not leak into the first workshop's list.
  addPurchase(other.id, addSupplier(other.id, QStringLiteral("مورد غريب")), QStringLiteral("2026-03-03"),
              "syp", 5, 0, 0);

  const QJsonArray expected = purchasesThroughQt(w.id);
  // Checking the count first shows that the reference query itself left out the cancelled and
  // foreign rows, so the byte comparison covers exactly the eight seeded purchases.
  ASSERT_EQ(expected.size(), static_cast<qsizetype>(std::size(purchases)));
  const ApiReply r = f.client().get("/purchases", token);
  ASSERT_EQ(r.status, 200);
  // The whole body is compared as bytes, so key order, escaping, number format and null handling
  // must all match QJsonDocument.
  EXPECT_EQ(r.body, expectedBody(expected));

  // An empty list too.
  const QString otherToken = f.signIn(f.createWorkshop(QStringLiteral("pine")), QStringLiteral("مدير"));
  // A workshop with no purchases must answer with an empty data array inside the same envelope.
  EXPECT_EQ(f.client().get("/purchases", otherToken).body, expectedBody(QJsonArray()));
}

TEST_F(ListReplies, ProductsAndCustomersListsAreByteForByteWhatQtWouldWrite) {
  const QString now = kivo::service::clock::nowMoment();
  const qint64 supplier = addSupplier(w.id, kAwkwardNames[0]);
  struct Product {
    // The category uses the name at the mirrored index 4 − name, so product 0 gets the empty text
    // as its category and product 4 gets the Arabic name.
    int name;  // into kAwkwardNames
    bool withCategory, withSupplier;
    const char* currency;
    qint64 quantityMilli, purchase, selling;
  };
  const Product products[] = {
      {0, true, true, "usd", 1500, 0, 1},       // 1.5 pieces, zero price
      {1, false, false, "syp", 0, 1200, 1500},  // no category, no supplier
      {2, true, false, "usd", 1, 99, 100},      // a thousandth of a piece
      {3, false, true, "syp", 7000000, 5, 0},  {4, true, true, "usd", 250, 123456789, 7},
  };
  for (const Product& p : products) {
    // Every product has version 3 and the same timestamps. Only the name goes through COALESCE, so
    // the category is bound as given, NULL included.
    f.db().insert(
        QStringLiteral("INSERT INTO products (workshop_id, supplier_id, name, category, quantity_milli, "
                       "currency, purchase_price_minor, selling_price_minor, version, created_at, "
                       "updated_at) VALUES (?, ?, COALESCE(?, ''), ?, ?, ?, ?, ?, 3, ?, ?)"),
        {w.id, p.withSupplier ? QVariant(supplier) : QVariant(QMetaType(QMetaType::LongLong)),
         kAwkwardNames[p.name],
         p.withCategory ? QVariant(kAwkwardNames[4 - p.name]) : QVariant(QMetaType(QMetaType::QString)),
         p.quantityMilli, QString::fromLatin1(p.currency), p.purchase, p.selling, now, now});
  }
  QJsonArray expectedProducts;
  // Products are listed newest id first. supplier_name comes from the join, so it is null when
  // there is no supplier.
  for (const auto& row : f.db().select(
           QStringLiteral(
               "SELECT p.id, p.name, p.category, p.supplier_id, s.name AS supplier, p.quantity_milli, "
               "p.currency, p.purchase_price_minor, p.selling_price_minor, p.version, p.created_at "
               "FROM products p LEFT JOIN suppliers s ON s.id = p.supplier_id WHERE p.workshop_id = ? "
               "ORDER BY p.id DESC"),
           {w.id})) {
    const Currency currency = *kivo::service::currencyFromCode(row.text(QStringLiteral("currency")));
    // Maps a NULL column to JSON null and anything else to its text, so the expected value follows
    // whatever each engine actually stored.
    const auto nullable = [&](const char* column) {
      const QString c = QString::fromLatin1(column);
      return row.isNull(c) ? QJsonValue(QJsonValue::Null) : QJsonValue(row.text(c));
    };
    expectedProducts.append(QJsonObject{
        {QStringLiteral("category"), nullable("category")},
        {QStringLiteral("created_at"), row.text(QStringLiteral("created_at"))},
        {QStringLiteral("currency"), row.text(QStringLiteral("currency"))},
        {QStringLiteral("id"), row.integer(QStringLiteral("id"))},
        {QStringLiteral("name"), row.text(QStringLiteral("name"))},
        {QStringLiteral("purchase_price"),
         Money(currency, row.integer(QStringLiteral("purchase_price_minor"))).toText()},
        {QStringLiteral("quantity"),
         kivo::service::Quantity(row.integer(QStringLiteral("quantity_milli"))).toText()},
        {QStringLiteral("selling_price"),
         Money(currency, row.integer(QStringLiteral("selling_price_minor"))).toText()},
        {QStringLiteral("supplier_id"), row.isNull(QStringLiteral("supplier_id"))
                                            ? QJsonValue(QJsonValue::Null)
                                            : QJsonValue(row.integer(QStringLiteral("supplier_id")))},
        {QStringLiteral("supplier_name"), nullable("supplier")},
        {QStringLiteral("version"), row.integer(QStringLiteral("version"))},
    });
  }
  ASSERT_EQ(expectedProducts.size(), static_cast<qsizetype>(std::size(products)));
  // The product list is compared byte for byte, like the purchases, after the count check above
  // confirms all five rows were read back.
  EXPECT_EQ(f.client().get("/products", token).body, expectedBody(expectedProducts));

  // Customers without any account: their figures are the workshop's currency's zeros.
  for (int i = 0; i < 5; ++i) {
    // Odd i gets a phone and phone_key, for example "094400001" and "94400001" for i = 1. Even i
    // gets an email with a backslash instead. Addresses are NULL when i is divisible by 3, and
    // updated_at carries the day i + 1.
    f.db().insert(
        QStringLiteral("INSERT INTO customers (workshop_id, full_name, phone, phone_key, address, email, "
                       "created_at, updated_at) VALUES (?, COALESCE(?, ''), ?, ?, ?, ?, ?, ?)"),
        {w.id, kAwkwardNames[i],
         i % 2 ? QVariant(QStringLiteral("09440000%1").arg(i)) : QVariant(QMetaType(QMetaType::QString)),
         i % 2 ? QVariant(QStringLiteral("9440000%1").arg(i)) : QVariant(QMetaType(QMetaType::QString)),
         i % 3 ? QVariant(kAwkwardNames[4 - i]) : QVariant(QMetaType(QMetaType::QString)),
         i % 2 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("a\\b@x.sy")), now,
         QStringLiteral("2026-03-0%1T00:00:00Z").arg(i + 1)});
  }
  QJsonArray expectedCustomers;
  for (const auto& row :
       f.db().select(QStringLiteral("SELECT id, full_name, phone, address, email, created_at, "
                                    "updated_at FROM customers WHERE workshop_id = ? "
                                    "ORDER BY id DESC"),
                     {w.id})) {
    const auto nullable = [&](const char* column) {
      const QString c = QString::fromLatin1(column);
      return row.isNull(c) ? QJsonValue(QJsonValue::Null) : QJsonValue(row.text(c));
    };
    const QString zero = QStringLiteral("0.00");  // the workshop keeps dollars
    // No account rows are inserted for any customer, so all four balance fields are the zero text
    // and the currency is the workshop's.
    expectedCustomers.append(QJsonObject{
        {QStringLiteral("address"), nullable("address")},
        {QStringLiteral("created_at"), row.text(QStringLiteral("created_at"))},
        {QStringLiteral("credit_balance"), zero},
        {QStringLiteral("currency"), QStringLiteral("usd")},
        {QStringLiteral("email"), nullable("email")},
        {QStringLiteral("full_name"), row.text(QStringLiteral("full_name"))},
        {QStringLiteral("id"), row.integer(QStringLiteral("id"))},
        {QStringLiteral("phone"), nullable("phone")},
        {QStringLiteral("remaining_balance"), zero},
        {QStringLiteral("total_debt"), zero},
        {QStringLiteral("total_paid"), zero},
        {QStringLiteral("updated_at"), row.text(QStringLiteral("updated_at"))},
    });
  }
  ASSERT_EQ(expectedCustomers.size(), 5);
  // The customers' body must match exactly, including the NULL phones, emails and addresses
  // written as JSON null.
  EXPECT_EQ(f.client().get("/customers", token).body, expectedBody(expectedCustomers));
}

// Texts from the database arrive as UTF-8 bytes; those that are not well-formed must come out as Qt
// decodes them (replacement characters), the others unchanged apart from JSON's escapes.
TEST(JsonWriterUtf8, WritesBytesAsQtWouldReadThem) {
  // Each case is a raw byte string; the embedded NUL is kept by passing the length of 12
  // explicitly, since a plain literal would stop at the NUL.
  const std::string cases[] = {
      "",
      "plain ascii",
      "عربي",
      "quote \" backslash \\ slash /",
      std::string("nul \0 inside", 12),
      "\x01\x08\x09\x0a\x0c\x0d\x1f\x7f",
      "\xF0\x9F\x94\xA7 four bytes",
      "\xEF\xBB\xBF starts with a byte order mark",
      "\xC0\xAF overlong",
      "\xED\xA0\x80 a surrogate",
      "\x80 lone continuation",
      "cut short \xD8",
      "\xF4\x90\x80\x80 beyond U+10FFFF",
      "\xE2\x82 cut inside",
  };
  for (const std::string& bytes : cases) {
    std::string fast;
    // utf8Text appends the quoted, escaped form of the bytes directly to fast, without going
    // through QString.
    json::Writer(fast).utf8Text(bytes);
    std::string reference;
    // A new decoder for each case keeps the state from one case out of the next. ConvertInitialBom
    // keeps a leading byte order mark as a character instead of dropping it, which the BOM case
    // relies on.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    json::appendQuoted(reference,
                       QString(decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))));
    // On failure, the message prints the input as hex so the failing byte sequence can be seen.
    EXPECT_EQ(fast, reference) << "for the bytes " << QByteArray::fromStdString(bytes).toHex().toStdString();
  }
}

}  // namespace
