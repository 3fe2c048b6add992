// The customer and car files over HTTP, on each database engine: records and their money figures,
// changes, uniqueness of phones and plates as people type them, refused deletions that change
// nothing, clean-up of portal sessions, validation and job rules.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "domain/job_access.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace jobs = kivo::service::jobs;

// Drives the customer and car routes of a running service through an HTTP client, with a new
// workshop for each test, and checks the replies against what the service stores. The fixture
// starts the service, creates a workshop and signs its manager in. Helpers post customers and cars
// with that token. Tests that need other jobs, branches or workshops sign in again through the
// same fixture. Request bodies come from two builders that cases vary one key at a time with
// `with`, so each case differs from a valid body in a single field. Some tests reach past HTTP
// into the fixture's database to add a referencing table or to read rows directly.
std::string path(const char* prefix, qint64 id) {
  return std::string(prefix) + std::to_string(id);
}

// Builds a valid customer body. The email key is present but blank, and addCustomer expects 200
// for it, so a blank optional key is accepted on create.
QJsonObject customer(const QString& name, const QString& phone) {
  return {{QStringLiteral("full_name"), name},
          {QStringLiteral("phone"), phone},
          {QStringLiteral("address"), QStringLiteral("دمشق")},
          {QStringLiteral("email"), QString()}};
}

// Builds a valid car body with every value as a string, the owner id and the year included, so the
// service is shown to read numbers and the for-sale flag from text. Colour and chassis are blank,
// and is_for_sale is "0".
QJsonObject car(qint64 customerId, const QString& plate) {
  return {{QStringLiteral("customer_id"), QString::number(customerId)},
          {QStringLiteral("plate_number"), plate},
          {QStringLiteral("brand"), QStringLiteral("كيا")},
          {QStringLiteral("model"), QStringLiteral("ريو")},
          {QStringLiteral("manufacture_year"), QStringLiteral("2019")},
          {QStringLiteral("color"), QString()},
          {QStringLiteral("chassis_number"), QString()},
          {QStringLiteral("is_for_sale"), QStringLiteral("0")}};
}

// A workshop with its manager signed in.
class Customers : public ::testing::Test {
 protected:
  // The client is taken from the fixture only after start(), because the member's own initialiser
  // holds port 0 until the service runs. The manager token must be non-empty, since every helper
  // and most requests rely on it.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    c = f.client();
    w = f.createWorkshop(QStringLiteral("cedar"));
    token = f.signIn(w, jobs::kManager);
    ASSERT_FALSE(token.isEmpty());
  }

  // Creates a customer with the manager's token and returns its id. A refused post records a
  // failure but carries on, and then returns the integer QJsonValue gives for the reply's id key
  // (0 when the key is absent).
  qint64 addCustomer(const QString& name, const QString& phone) {
    const ApiReply r = c.post("/customers", customer(name, phone), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(QStringLiteral("id")).toInteger();
  }

  // Same as addCustomer for cars; customerId must belong to the fixture's workshop, or the post is
  // refused.
  qint64 addCar(qint64 customerId, const QString& plate) {
    const ApiReply r = c.post("/cars", car(customerId, plate), token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data().value(QStringLiteral("id")).toInteger();
  }

  // Signs in to the customer portal with the workshop slug, a plate and a phone, and no staff
  // token. Returns the portal token, or an empty string when the reply has none, so callers assert
  // it is non-empty before use.
  QString portalSignIn(const QString& plate, const QString& phone) {
    return c
        .post("/portal/login", {{QStringLiteral("workshop_code"), w.slug},
                                {QStringLiteral("plate_number"), plate},
                                {QStringLiteral("phone"), phone}})
        .data()
        .value(QStringLiteral("token"))
        .toString();
  }

  ServiceFixture f;
  ApiClient c{"127.0.0.1", 0};  // set once the service runs
  // The fixture's workshop; its slug serves as the portal's workshop code, and every manager
  // sign-in in SetUp lands in it.
  SeededWorkshop w;
  // Manager token for w, used by the helpers and by most requests below.
  QString token;
};

TEST_F(Customers, CreateReadUpdateDeleteWithZeroMoneyFigures) {
  // The name is sent with spaces around it and read back trimmed, while the phone's inner spaces
  // are kept as typed.
  ApiReply r = c.post("/customers",
                      with(customer(QStringLiteral("  سامر الخطيب "), QStringLiteral("0944 555 666")),
                           QStringLiteral("email"), QStringLiteral("samer@example.com")),
                      token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(kivo::test::hasArabic(r.message()));
  const QJsonObject created = r.data();
  const qint64 id = created.value(QStringLiteral("id")).toInteger();
  EXPECT_GT(id, 0);
  EXPECT_EQ(created.value(QStringLiteral("full_name")).toString(), QStringLiteral("سامر الخطيب"));
  EXPECT_EQ(created.value(QStringLiteral("phone")).toString(), QStringLiteral("0944 555 666"));
  EXPECT_EQ(created.value(QStringLiteral("email")).toString(), QStringLiteral("samer@example.com"));
  // A new customer starts in the workshop's currency, here syp, with all four totals as the string
  // "0". A usd workshop writes "0.00" instead (see the next test), so the number of decimals
  // follows the currency.
  EXPECT_EQ(created.value(QStringLiteral("currency")).toString(), QStringLiteral("syp"));
  for (const char* key : {"total_debt", "total_paid", "remaining_balance", "credit_balance"}) {
    EXPECT_EQ(created.value(QLatin1String(key)).toString(), QStringLiteral("0")) << key;
  }
  // There is exactly one currency account at first, and it matches the record's currency and zero
  // balance.
  const QJsonArray accounts = created.value(QStringLiteral("currency_accounts")).toArray();
  ASSERT_EQ(accounts.size(), 1);
  EXPECT_EQ(accounts[0].toObject().value(QStringLiteral("currency")).toString(), QStringLiteral("syp"));
  EXPECT_EQ(accounts[0].toObject().value(QStringLiteral("remaining_balance")).toString(),
            QStringLiteral("0"));
  // Only the length of created_at is fixed, so the check does not depend on the clock.
  EXPECT_EQ(created.value(QStringLiteral("created_at")).toString().size(), 20);

  // The record read alone and in the list is the one created.
  EXPECT_EQ(c.get(path("/customers/", id), token).data(), created);
  // The list holds only this customer because each test runs in a workshop of its own.
  r = c.get("/customers", token);
  ASSERT_EQ(r.list().size(), 1);
  EXPECT_EQ(r.list()[0].toObject(), created);

  // A change applies the keys sent; a blank optional key clears it.
  r = c.put(path("/customers/", id),
            {{QStringLiteral("address"), QStringLiteral("حمص")}, {QStringLiteral("email"), QString()}},
            token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("address")).toString(), QStringLiteral("حمص"));
  // Only address and email were sent. The blank email comes back as JSON null rather than an empty
  // string, and name and phone keep their stored values.
  EXPECT_TRUE(r.data().value(QStringLiteral("email")).isNull());
  EXPECT_EQ(r.data().value(QStringLiteral("full_name")).toString(), QStringLiteral("سامر الخطيب"));
  EXPECT_EQ(r.data().value(QStringLiteral("phone")).toString(), QStringLiteral("0944 555 666"));

  r = c.del(path("/customers/", id), token);
  EXPECT_EQ(r.status, 200) << r.body;
  // After the deletion every route on the id answers 404, a second delete included.
  expectRefused(c.get(path("/customers/", id), token), 404);
  expectRefused(
      c.put(path("/customers/", id), customer(QStringLiteral("أي اسم"), QStringLiteral("0944000111")), token),
      404);
  expectRefused(c.del(path("/customers/", id), token), 404);
  EXPECT_TRUE(c.get("/customers", token).list().isEmpty());
}

TEST_F(Customers, MoneyFiguresFollowTheWorkshopCurrency) {
  // A second workshop in usd with its own manager token; records made with t belong to it, not to
  // w.
  const SeededWorkshop dollars = f.createWorkshop(QStringLiteral("dollar-shop"), QStringLiteral("usd"));
  const QString t = f.signIn(dollars, jobs::kManager);
  const ApiReply r =
      c.post("/customers", customer(QStringLiteral("رنا قباني"), QStringLiteral("0955444555")), t);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  // The zero carries two decimals for usd, where the syp workshop showed a bare "0".
  EXPECT_EQ(r.data().value(QStringLiteral("remaining_balance")).toString(), QStringLiteral("0.00"));
  const qint64 carId =
      c.post("/cars", car(r.data().value(QStringLiteral("id")).toInteger(), QStringLiteral("99-1")), t)
          .data()
          .value(QStringLiteral("id"))
          .toInteger();
  // A car's own remaining_balance uses the same currency format as its owner's.
  EXPECT_EQ(c.get(path("/cars/", carId), t).data().value(QStringLiteral("remaining_balance")).toString(),
            QStringLiteral("0.00"));
}

TEST_F(Customers, ListRepliesAreTheBytesQtWouldWrite) {
  // Texts that need escaping travel through the list writer exactly as QJsonDocument writes them.
  addCustomer(QStringLiteral("اسم \"مقتبس\" \\ مائل 😀"), QStringLiteral("0944 101 202"));
  // The second customer's address is written by a change, so text stored through an update also
  // reaches the list writer.
  c.put(path("/customers/", addCustomer(QStringLiteral("Zoë O'Neil"), QStringLiteral("0944 303 404"))),
        {{QStringLiteral("address"), QStringLiteral("line/one <b>&amp;</b> ١٢٣")}}, token);
  // Each list reply is compared byte for byte with QJsonDocument's compact output of its parsed
  // envelope. No cars exist here, so for /cars only the envelope around an empty list is compared.
  for (const char* route : {"/customers", "/cars"}) {
    const ApiReply r = c.get(route, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(QJsonDocument(r.envelope).toJson(QJsonDocument::Compact).toStdString(), r.body) << route;
  }
}

TEST_F(Customers, ValidationNamesTheFieldInArabic) {
  // Each case breaks one field of an otherwise valid body. field is the key the refusal must name,
  // and label is the Arabic caption the message must contain.
  struct Case {
    const char* what;
    QJsonObject body;
    const char* field;
    QString label;
  };
  const QJsonObject good = customer(QStringLiteral("ليلى حداد"), QStringLiteral("0933222333"));
  // The cases cover missing, blank, too short and wrongly typed names, phones without digits or
  // with too few of them, and an email without an at sign. "12 34" has only four digits, so spaces
  // do not count toward a phone's length.
  const Case cases[] = {
      {"no name", with(good, QStringLiteral("full_name"), QJsonValue::Undefined), "full_name",
       QStringLiteral("الاسم الكامل")},
      {"blank name", with(good, QStringLiteral("full_name"), QStringLiteral("   ")), "full_name",
       QStringLiteral("الاسم الكامل")},
      {"short name", with(good, QStringLiteral("full_name"), QStringLiteral("لي")), "full_name",
       QStringLiteral("الاسم الكامل")},
      {"name of the wrong kind", with(good, QStringLiteral("full_name"), QJsonArray{1}), "full_name",
       QStringLiteral("الاسم الكامل")},
      {"no phone", with(good, QStringLiteral("phone"), QJsonValue::Undefined), "phone",
       QStringLiteral("رقم الهاتف")},
      {"phone without digits", with(good, QStringLiteral("phone"), QStringLiteral("abc")), "phone",
       QStringLiteral("رقم الهاتف")},
      {"phone too short", with(good, QStringLiteral("phone"), QStringLiteral("12 34")), "phone",
       QStringLiteral("رقم الهاتف")},
      {"bad e-mail", with(good, QStringLiteral("email"), QStringLiteral("no-at-sign")), "email",
       QStringLiteral("البريد الإلكتروني")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ApiReply r = c.post("/customers", k.body, token);
    expectRefused(r, 422, k.field);
    EXPECT_TRUE(r.message().contains(k.label)) << r.body;
  }
  // None of the refused posts left a record behind.
  EXPECT_TRUE(c.get("/customers", token).list().isEmpty());

  // The same rules hold for a change, which leaves the record as it was.
  const qint64 id = addCustomer(QStringLiteral("ليلى حداد"), QStringLiteral("0933222333"));
  const QJsonObject before = c.get(path("/customers/", id), token).data();
  expectRefused(c.put(path("/customers/", id), {{QStringLiteral("full_name"), QString()}}, token), 422,
                "full_name");
  expectRefused(c.put(path("/customers/", id), {{QStringLiteral("phone"), QStringLiteral("x")}}, token), 422,
                "phone");
  EXPECT_EQ(c.get(path("/customers/", id), token).data(), before);
}

TEST_F(Customers, PhonesAreUniquePerBranchAsNormalised) {
  const qint64 first = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944 123 456"));
  const qint64 second = addCustomer(QStringLiteral("خالد نعسان"), QStringLiteral("0966333444"));
  // Each form must clash with the first customer's "0944 123 456". Spaces and dashes are ignored,
  // Arabic-Indic digits equal Latin ones, and a +963 or 00963 prefix stands for the leading 0.
  for (const QString& phone :
       {QStringLiteral("0944123456"), QStringLiteral("+963 944 123 456"), QStringLiteral("00963944123456"),
        QStringLiteral("٠٩٤٤١٢٣٤٥٦"), QStringLiteral("0944-123-456")}) {
    SCOPED_TRACE(phone.toStdString());
    ApiReply r = c.post("/customers", customer(QStringLiteral("عميل جديد"), phone), token);
    expectRefused(r, 409, "phone");
    EXPECT_TRUE(r.message().contains(QStringLiteral("رقم الهاتف"))) << r.body;
    // The conflict message names the customer who already holds the number.
    EXPECT_TRUE(r.message().contains(QStringLiteral("أحمد درويش"))) << r.body;
    // The same forms are refused when the second customer tries to take the number through a
    // change.
    r = c.put(path("/customers/", second), {{QStringLiteral("phone"), phone}}, token);
    expectRefused(r, 409, "phone");
  }
  // No refused request added a record: only the two customers made at the start remain.
  EXPECT_EQ(c.get("/customers", token).list().size(), 2);
  // A customer keeps its own number when saved again, in any form.
  EXPECT_EQ(
      c.put(path("/customers/", first), {{QStringLiteral("phone"), QStringLiteral("+963944123456")}}, token)
          .status,
      200);

  // Another branch and another workshop keep their own customers.
  const ApiReply branch = c.post("/branches",
                                 {{QStringLiteral("name"), QStringLiteral("فرع ثان")},
                                  {QStringLiteral("slug"), QStringLiteral("cedar-two")},
                                  {QStringLiteral("phone"), QStringLiteral("0933000001")}},
                                 token);
  // A second branch of the same workshop, created with the manager's token.
  ASSERT_EQ(branch.status, 200) << branch.body;
  // Switching branch returns a new token for that branch. Under it the same number is free, as it
  // is for the manager of a separate workshop.
  const QString switched =
      c.post("/branches/switch", {{QStringLiteral("workshop_id"), branch.data().value(QStringLiteral("id"))}},
             token)
          .data()
          .value(QStringLiteral("token"))
          .toString();
  ASSERT_FALSE(switched.isEmpty());
  EXPECT_EQ(c.post("/customers", customer(QStringLiteral("أحمد آخر"), QStringLiteral("0944123456")), switched)
                .status,
            200);
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"));
  EXPECT_EQ(c.post("/customers", customer(QStringLiteral("أحمد ثالث"), QStringLiteral("0944123456")),
                   f.signIn(other, jobs::kManager))
                .status,
            200);
}

TEST_F(Customers, CarsCarryTheirOwnerAndForSaleFlagAndFilter) {
  const qint64 ahmad = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944111222"));
  const qint64 laila = addCustomer(QStringLiteral("ليلى حداد"), QStringLiteral("0933222333"));
  // The plate is sent with spaces around it and stored trimmed. The reply joins in the owner's
  // name and phone next to customer_id.
  ApiReply r = c.post(
      "/cars",
      with(with(car(ahmad, QStringLiteral(" 12-345 ")), QStringLiteral("is_for_sale"), QStringLiteral("1")),
           QStringLiteral("chassis_number"), QStringLiteral("JTDBR32E720123456")),
      token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject sale = r.data();
  const qint64 saleId = sale.value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(sale.value(QStringLiteral("customer_id")).toInteger(), ahmad);
  EXPECT_EQ(sale.value(QStringLiteral("customer_name")).toString(), QStringLiteral("أحمد درويش"));
  EXPECT_EQ(sale.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("0944111222"));
  EXPECT_EQ(sale.value(QStringLiteral("plate_number")).toString(), QStringLiteral("12-345"));
  EXPECT_EQ(sale.value(QStringLiteral("is_for_sale")).toInt(), 1);
  EXPECT_EQ(sale.value(QStringLiteral("manufacture_year")).toInt(), 2019);
  EXPECT_EQ(sale.value(QStringLiteral("chassis_number")).toString(), QStringLiteral("JTDBR32E720123456"));
  // A blank colour is stored as null, and the car's remaining_balance is the syp zero "0".
  EXPECT_TRUE(sale.value(QStringLiteral("color")).isNull());
  EXPECT_EQ(sale.value(QStringLiteral("remaining_balance")).toString(), QStringLiteral("0"));
  // Reading the car alone gives the create reply exactly, joined fields included.
  EXPECT_EQ(c.get(path("/cars/", saleId), token).data(), sale);

  // Without is_for_sale a car is not offered; the year may come as a number.
  r = c.post(
      "/cars",
      with(with(car(laila, QStringLiteral("777")), QStringLiteral("is_for_sale"), QJsonValue::Undefined),
           QStringLiteral("manufacture_year"), 2021),
      token);
  ASSERT_EQ(r.status, 200) << r.body;
  // This car is created after the for-sale one, so its id is the larger of the two.
  const qint64 plain = r.data().value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(r.data().value(QStringLiteral("is_for_sale")).toInt(), 0);
  EXPECT_EQ(r.data().value(QStringLiteral("manufacture_year")).toInt(), 2021);

  // Expected ids are listed in reply order. The unfiltered case expects the newer car before the
  // older one, so the order of the list is checked too.
  struct Case {
    std::string query;
    std::vector<qint64> ids;
  };
  // A customer_id that is not a number gives an empty list rather than an error. Filters combine,
  // so laila's only car, which is not for sale, drops out when both filters are set.
  const Case cases[] = {
      {"", {plain, saleId}},
      {"?for_sale=1", {saleId}},
      {"?customer_id=" + std::to_string(laila), {plain}},
      {"?customer_id=" + std::to_string(laila) + "&for_sale=1", {}},
      {"?customer_id=abc", {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    std::vector<qint64> ids;
    for (const auto& v : c.get("/cars" + k.query, token).list())
      ids.push_back(v.toObject().value(QStringLiteral("id")).toInteger());
    EXPECT_EQ(ids, k.ids);
  }

  // A change of owner and of the flag; keys left out keep their values.
  r = c.put(path("/cars/", saleId),
            {{QStringLiteral("customer_id"), laila}, {QStringLiteral("is_for_sale"), QStringLiteral("0")}},
            token);
  // Here customer_id is sent as a JSON number, where create sent it as text.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("customer_name")).toString(), QStringLiteral("ليلى حداد"));
  EXPECT_EQ(r.data().value(QStringLiteral("is_for_sale")).toInt(), 0);
  // The chassis number was not sent, so it keeps its stored value.
  EXPECT_EQ(r.data().value(QStringLiteral("chassis_number")).toString(), QStringLiteral("JTDBR32E720123456"));
  // A customer's new name shows on its cars.
  c.put(path("/customers/", laila), {{QStringLiteral("full_name"), QStringLiteral("ليلى حداد الجديدة")}},
        token);
  // The car reply shows the owner's current name, so renaming the customer is visible through the
  // car without touching it.
  EXPECT_EQ(c.get(path("/cars/", saleId), token).data().value(QStringLiteral("customer_name")).toString(),
            QStringLiteral("ليلى حداد الجديدة"));
}

TEST_F(Customers, CarValidationNamesTheFieldInArabic) {
  const qint64 owner = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944111222"));
  // A customer of another workshop, created with the text "5050". The loop below requires that
  // text to be absent from every refusal, so no value from that workshop's record appears in an
  // answer here.
  const SeededWorkshop other = f.createWorkshop(QStringLiteral("oak"));
  const auto foreign =
      f.createCustomer(other, other.id, QStringLiteral("5050"), QStringLiteral("0944505050"));
  const QJsonObject good = car(owner, QStringLiteral("4567"));
  struct Case {
    const char* what;
    QJsonObject body;
    const char* field;
  };
  // Each case breaks one field. A year must be digits within a range that excludes both 1800 and
  // 2999, and the for-sale flag accepts only values the service can read as a flag.
  const Case cases[] = {
      {"no owner", with(good, QStringLiteral("customer_id"), QJsonValue::Undefined), "customer_id"},
      {"owner not a number", with(good, QStringLiteral("customer_id"), QStringLiteral("x")), "customer_id"},
      {"no such owner", with(good, QStringLiteral("customer_id"), 999999), "customer_id"},
      {"another workshop's customer", with(good, QStringLiteral("customer_id"), foreign.customerId),
       "customer_id"},
      {"no plate", with(good, QStringLiteral("plate_number"), QStringLiteral(" ")), "plate_number"},
      {"plate of dashes", with(good, QStringLiteral("plate_number"), QStringLiteral("--")), "plate_number"},
      {"no brand", with(good, QStringLiteral("brand"), QJsonValue::Undefined), "brand"},
      {"no model", with(good, QStringLiteral("model"), QString()), "model"},
      {"no year", with(good, QStringLiteral("manufacture_year"), QString()), "manufacture_year"},
      {"year of letters", with(good, QStringLiteral("manufacture_year"), QStringLiteral("abcd")),
       "manufacture_year"},
      {"year too old", with(good, QStringLiteral("manufacture_year"), QStringLiteral("1800")),
       "manufacture_year"},
      {"year in the future", with(good, QStringLiteral("manufacture_year"), QStringLiteral("2999")),
       "manufacture_year"},
      {"for-sale flag unreadable", with(good, QStringLiteral("is_for_sale"), QStringLiteral("maybe")),
       "is_for_sale"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ApiReply r = c.post("/cars", k.body, token);
    expectRefused(r, 422, k.field);
    EXPECT_FALSE(r.body.find("5050") != std::string::npos) << r.body;
  }
  // None of the refused cars was stored.
  EXPECT_TRUE(c.get("/cars", token).list().isEmpty());
  // A year written in Arabic-Indic digits is accepted.
  EXPECT_EQ(
      c.post("/cars", with(good, QStringLiteral("manufacture_year"), QStringLiteral("٢٠١٥")), token).status,
      200);
}

TEST_F(Customers, PlatesAreUniquePerBranchAsNormalised) {
  const qint64 owner = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944111222"));
  const qint64 first = addCar(owner, QStringLiteral("12-345 أ"));
  const qint64 second = addCar(owner, QStringLiteral("999"));
  // Spaces, dashes, dots and slashes do not count, and Arabic-Indic digits equal Latin ones, so
  // each form matches the stored "12-345 أ".
  for (const QString& plate :
       {QStringLiteral("12345أ"), QStringLiteral("١٢ ٣٤٥ أ"), QStringLiteral("12.345/أ")}) {
    SCOPED_TRACE(plate.toStdString());
    ApiReply r = c.post("/cars", car(owner, plate), token);
    expectRefused(r, 409, "plate_number");
    EXPECT_TRUE(r.message().contains(QStringLiteral("رقم اللوحة"))) << r.body;
    // The second car may not take the first car's plate through a change either.
    r = c.put(path("/cars/", second), {{QStringLiteral("plate_number"), plate}}, token);
    expectRefused(r, 409, "plate_number");
  }
  // Latin letters compare without case.
  addCar(owner, QStringLiteral("ab-77"));
  // "ab-77" and "AB 77" clash, so Latin case is folded as well as separators dropped.
  expectRefused(c.post("/cars", car(owner, QStringLiteral("AB 77")), token), 409, "plate_number");
  // Two cars from the start plus ab-77; no refused request added one.
  EXPECT_EQ(c.get("/cars", token).list().size(), 3);
  // Saving the first car under another spelling of its own plate is allowed.
  EXPECT_EQ(c.put(path("/cars/", first), {{QStringLiteral("plate_number"), QStringLiteral("12345 أ")}}, token)
                .status,
            200);
}

TEST_F(Customers, RefusedDeletionsChangeNothing) {
  const qint64 owner = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944111222"));
  const qint64 carId = addCar(owner, QStringLiteral("11-22"));
  // A portal session on the car, used below to show whether the car deletion's clean-up took
  // effect.
  const QString portal = portalSignIn(QStringLiteral("11-22"), QStringLiteral("0944111222"));
  ASSERT_FALSE(portal.isEmpty());

  // A customer with cars stays.
  ApiReply r = c.del(path("/customers/", owner), token);
  // 409 while the customer still owns a car; the message names the customer and the record stays
  // readable.
  expectRefused(r, 409);
  EXPECT_TRUE(r.message().contains(QStringLiteral("أحمد درويش"))) << r.body;
  EXPECT_EQ(c.get(path("/customers/", owner), token).status, 200);

  // A car that a maintenance order points at stays, and so does its portal session (the refused
  // deletion's clean-up is rolled back with it). Orders reach cars through a foreign key like this one.
  f.db().execRaw(
      QStringLiteral("CREATE TABLE order_probe (id BIGINT PRIMARY KEY, car_id BIGINT NOT NULL "
                     "REFERENCES cars(id))"));
  // Row 1 of the probe table points at the car, so deleting the car would break the foreign key.
  f.db().exec(QStringLiteral("INSERT INTO order_probe (id, car_id) VALUES (1, ?)"), {carId});
  const QJsonObject before = c.get(path("/cars/", carId), token).data();
  r = c.del(path("/cars/", carId), token);
  expectRefused(r, 409);
  EXPECT_TRUE(r.message().contains(QStringLiteral("11-22"))) << r.body;
  EXPECT_EQ(c.get(path("/cars/", carId), token).data(), before);
  // The portal session still answers, which shows the session removal attempted with the refused
  // deletion did not stay.
  EXPECT_EQ(c.get("/portal/session", portal).status, 200);
  // The refusal is a clean answer, and the service goes on answering on the same connection.
  EXPECT_EQ(c.get("/customers", token).status, 200);

  // With the referencing row gone, the same deletion succeeds, and this time the portal token is
  // refused with 401.
  f.db().exec(QStringLiteral("DELETE FROM order_probe"));
  EXPECT_EQ(c.del(path("/cars/", carId), token).status, 200);
  EXPECT_EQ(c.get("/portal/session", portal).status, 401);
  // The owner has no car left, so deleting the customer now succeeds.
  EXPECT_EQ(c.del(path("/customers/", owner), token).status, 200);
}

TEST_F(Customers, DeletingACustomerRemovesItsPortalSessionsAndPushRegistrations) {
  const qint64 owner = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944111222"));
  const qint64 carId = addCar(owner, QStringLiteral("3344"));
  const QString portal = portalSignIn(QStringLiteral("3344"), QStringLiteral("0944111222"));
  ASSERT_FALSE(portal.isEmpty());
  // Registers a push subscription under the portal session, so a row for the owner exists before
  // the deletion.
  ASSERT_EQ(c.post("/portal/push",
                   {{QStringLiteral("subscription"),
                     QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("https://push.example/abc")}}}},
                   portal)
                .status,
            200);

  // Moving the car to another owner ends the previous owner's portal session on it.
  const qint64 buyer = addCustomer(QStringLiteral("مشتري السيارة"), QStringLiteral("0955000111"));
  // customer_id is sent as a number. The move alone ends the old owner's portal session, before
  // any deletion.
  ASSERT_EQ(c.put(path("/cars/", carId), {{QStringLiteral("customer_id"), buyer}}, token).status, 200);
  EXPECT_EQ(c.get("/portal/session", portal).status, 401);

  // The customer has no car now; it goes with its push registration.
  ASSERT_EQ(c.del(path("/customers/", owner), token).status, 200);
  // Checked in the table directly: no push subscription row refers to the deleted customer.
  EXPECT_FALSE(
      f.db()
          .selectOne(QStringLiteral("SELECT id FROM push_subscriptions WHERE customer_id = ?"), {owner})
          .has_value());
  // The car is kept and now belongs to the buyer.
  EXPECT_EQ(c.get(path("/cars/", carId), token).data().value(QStringLiteral("customer_id")).toInteger(),
            buyer);
}

TEST_F(Customers, JobRulesDecideWhoReadsAndWhoChanges) {
  const qint64 owner = addCustomer(QStringLiteral("أحمد درويش"), QStringLiteral("0944111222"));
  const qint64 carId = addCar(owner, QStringLiteral("5566"));
  // mutate says whether the job may create, change and delete. Every job in the list may read both
  // lists and both single records.
  struct Case {
    QString job;
    bool mutate;
  };
  const Case cases[] = {
      {jobs::kManager, true}, {jobs::kAccountant, true}, {jobs::kEmployee, true}, {jobs::kTechnician, false}};
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.job.toStdString());
    const QString t = f.signIn(w, k.job);
    ASSERT_FALSE(t.isEmpty());
    EXPECT_EQ(c.get("/customers", t).status, 200);
    EXPECT_EQ(c.get(path("/customers/", owner), t).status, 200);
    EXPECT_EQ(c.get("/cars", t).status, 200);
    EXPECT_EQ(c.get(path("/cars/", carId), t).status, 200);
    // Gives each job a distinct phone. For the first job, ++n is 1 and pads to "01", giving
    // 0944700001, so the new customers never clash with each other or with the owner.
    const QString phone = QStringLiteral("09447000%1").arg(++n, 2, 10, QLatin1Char('0'));
    const ApiReply made = c.post("/customers", customer(QStringLiteral("عميل الوظيفة"), phone), t);
    const ApiReply changed =
        c.put(path("/cars/", carId), {{QStringLiteral("color"), QStringLiteral("أحمر")}}, t);
    if (k.mutate) {
      EXPECT_EQ(made.status, 200) << made.body;
      EXPECT_EQ(changed.status, 200) << changed.body;
      // Jobs that may change data delete the customer they made, so the next job starts from the
      // same state.
      EXPECT_EQ(c.del(path("/customers/", made.data().value(QStringLiteral("id")).toInteger()), t).status,
                200);
    } else {
      expectRefused(made, 403);
      expectRefused(changed, 403);
      // The technician is also refused deleting and adding cars.
      expectRefused(c.del(path("/cars/", carId), t), 403);
      expectRefused(c.post("/cars", car(owner, QStringLiteral("8888")), t), 403);
    }
  }
  // Only the owner made at the start is left: each allowed job deleted its own customer, and the
  // technician made none.
  EXPECT_EQ(c.get("/customers", token).list().size(), 1);
}

}  // namespace
