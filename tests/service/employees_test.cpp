// The staff files, on each database engine: an employee created, read and changed (the status switch
// alone or the whole editor), refused fields naming the field, two editors on one version, the list
// with its filters, counts and pages, and the employee choices of the order screens.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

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

// Joins the prefix, the id in decimal and the optional suffix into a route. For example,
// path("/employees/", 42, "/orders") gives "/employees/42/orders", and with no suffix the result
// is "/employees/42".
std::string path(const char* prefix, qint64 id, const char* suffix = "") {
  return prefix + std::to_string(id) + suffix;
}

// What the employee editor sends.
QJsonObject editorBody(const QString& name) {
  // Fills every key the editor fills, with the salary as text in syp and a two-line note. Tests
  // compare the values that come back against these, and change single keys through with().
  return {{QStringLiteral("name"), name},
          {QStringLiteral("phone"), QStringLiteral("0944 123 456")},
          {QStringLiteral("specialty"), QStringLiteral("ميكانيك")},
          {QStringLiteral("base_salary"), QStringLiteral("1500000")},
          {QStringLiteral("salary_currency"), QStringLiteral("syp")},
          {QStringLiteral("salary_frequency"), QStringLiteral("month")},
          {QStringLiteral("start_date"), QStringLiteral("2024-03-01")},
          {QStringLiteral("status"), QStringLiteral("active")},
          {QStringLiteral("notes"), QStringLiteral("سطر أول\nسطر ثانٍ")}};
}

// Each test gets a started service, one workshop named olive and a manager token. The ApiClient
// built with port 0 is replaced in SetUp by f.client() before any request is made.
class Employees : public ::testing::Test {
 protected:
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    // A fatal failure inside SetUp makes gtest skip the test body, so the tests can assume a
    // running service.
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    c = f.client();
    w = f.createWorkshop(QStringLiteral("olive"));
    token = f.signIn(w, jobs::kManager);
    // An empty token means the sign-in failed, and every later request in the test would then be
    // refused.
    ASSERT_FALSE(token.isEmpty());
  }

  // Posts with the manager token. It uses EXPECT rather than ASSERT, so a refused add is recorded
  // as a failure while the test carries on with whatever data() returns.
  QJsonObject add(const QJsonObject& body) {
    const ApiReply r = c.post("/employees", body, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.data();
  }

  // The query is appended as given, so callers supply the leading "?" and do their own URL
  // encoding (see %25 and %20 in the filter test).
  QJsonObject list(const std::string& query) { return c.get("/employees" + query, token).data(); }

  // Collects the item names in reply order, so pages and filter results can be compared by name
  // alone.
  static QStringList names(const QJsonObject& data) {
    QStringList out;
    for (const auto& item : data.value(QStringLiteral("items")).toArray())
      out << item.toObject().value(QStringLiteral("name")).toString();
    return out;
  }

  ServiceFixture f;
  ApiClient c{"127.0.0.1", 0};
  SeededWorkshop w;
  QString token;
};

TEST_F(Employees, AnEmployeeIsCreatedReadAndChangedOneVersionAtATime) {
  const QJsonObject e = add(editorBody(QStringLiteral("سامر الحلبي")));
  const qint64 id = e.value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(e.value(QStringLiteral("name")).toString(), QStringLiteral("سامر الحلبي"));
  EXPECT_EQ(e.value(QStringLiteral("phone")).toString(), QStringLiteral("0944 123 456"));
  EXPECT_EQ(e.value(QStringLiteral("base_salary")).toString(), QStringLiteral("1500000"));
  EXPECT_EQ(e.value(QStringLiteral("salary_currency")).toString(), QStringLiteral("syp"));
  EXPECT_EQ(e.value(QStringLiteral("salary_frequency")).toString(), QStringLiteral("month"));
  EXPECT_EQ(e.value(QStringLiteral("start_date")).toString(), QStringLiteral("2024-03-01"));
  EXPECT_EQ(e.value(QStringLiteral("notes")).toString(), QStringLiteral("سطر أول\nسطر ثانٍ"));
  EXPECT_EQ(e.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
  // A new record starts at version 1, and every later PUT must send the current version.
  EXPECT_EQ(e.value(QStringLiteral("version")).toInteger(), 1);

  // The file: the record and its order statistics (no orders yet).
  ApiReply r = c.get(path("/employees/", id), token);
  ASSERT_EQ(r.status, 200) << r.body;
  // The file's employee record must equal the create reply key for key, so create and read return
  // the same shape.
  EXPECT_EQ(r.data().value(QStringLiteral("employee")).toObject(), e);
  const QJsonObject stats = r.data().value(QStringLiteral("statistics")).toObject();
  // The default of -1 makes a missing key fail the check instead of reading as 0.
  for (const char* key : {"total", "in_progress", "completed", "cancelled"})
    EXPECT_EQ(stats.value(QLatin1String(key)).toInteger(-1), 0) << key;
  // Blank search and status parameters act as no filter at all.
  r = c.get(path("/employees/", id, "/orders?search=&status=&page=1"), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.data().value(QStringLiteral("items")).toArray().isEmpty());
  EXPECT_EQ(r.data().value(QStringLiteral("total")).toInteger(-1), 0);

  // The status switch sends status and version only: everything else stays.
  r = c.put(path("/employees/", id),
            {{QStringLiteral("status"), QStringLiteral("inactive")}, {QStringLiteral("version"), 1}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  QJsonObject expected = e;
  expected.insert(QStringLiteral("status"), QStringLiteral("inactive"));
  expected.insert(QStringLiteral("version"), 2);
  // updated_at is taken from the reply because the server sets it. The whole-object comparison
  // then proves that a body with only status and version left every other field as it was.
  expected.insert(QStringLiteral("updated_at"), r.data().value(QStringLiteral("updated_at")));
  EXPECT_EQ(r.data(), expected);

  // The editor sends every key: blank optional values clear, a blank salary is null, dollars read
  // with cents.
  QJsonObject body = editorBody(QStringLiteral("سامر"));
  // Both an empty string (phone, specialty) and JSON null (frequency, start date) must come back
  // as null.
  body.insert(QStringLiteral("phone"), QString());
  body.insert(QStringLiteral("specialty"), QString());
  body.insert(QStringLiteral("salary_frequency"), QJsonValue());
  body.insert(QStringLiteral("start_date"), QJsonValue());
  body.insert(QStringLiteral("salary_currency"), QStringLiteral("usd"));
  body.insert(QStringLiteral("base_salary"), QStringLiteral("250.5"));
  // The status switch above raised the version to 2.
  body.insert(QStringLiteral("version"), 2);
  r = c.put(path("/employees/", id), body, token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject changed = r.data();
  // "250.5" in usd is stored to the cent and shown with two decimals.
  EXPECT_EQ(changed.value(QStringLiteral("base_salary")).toString(), QStringLiteral("250.50"));
  EXPECT_EQ(changed.value(QStringLiteral("salary_currency")).toString(), QStringLiteral("usd"));
  for (const char* key : {"phone", "specialty", "salary_frequency", "start_date"})
    EXPECT_TRUE(changed.value(QLatin1String(key)).isNull()) << key;
  EXPECT_EQ(changed.value(QStringLiteral("version")).toInteger(), 3);
  // A null salary with version 3 clears base_salary completely, rather than leaving it blank or
  // zero.
  body.insert(QStringLiteral("base_salary"), QJsonValue());
  body.insert(QStringLiteral("version"), 3);
  r = c.put(path("/employees/", id), body, token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.data().value(QStringLiteral("base_salary")).isNull());

  // There is no deletion; an unknown id is a 404.
  EXPECT_EQ(c.del(path("/employees/", id), token).status, 405);
  expectRefused(c.get("/employees/987654", token), 404);
  // A version is sent so that the refusal can only come from the unknown id.
  expectRefused(c.put("/employees/987654", with(body, QStringLiteral("version"), 1), token), 404);
  expectRefused(c.get("/employees/987654/orders", token), 404);
}

TEST_F(Employees, TwoEditorsOfOneVersionOnlyTheFirstSaves) {
  const QJsonObject e = add(editorBody(QStringLiteral("رامي")));
  const std::string route = path("/employees/", e.value(QStringLiteral("id")).toInteger());
  ApiReply r =
      c.put(route, with(editorBody(QStringLiteral("رامي الأول")), QStringLiteral("version"), 1), token);
  ASSERT_EQ(r.status, 200) << r.body;
  // The second editor opened the same version: refused, and the first one's change stands.
  r = c.put(route, with(editorBody(QStringLiteral("رامي الثاني")), QStringLiteral("version"), 1), token);
  // The second editor still holds version 1 and is refused with the STALE_DATA code.
  expectRefused(r, 409);
  EXPECT_EQ(r.data().value(QStringLiteral("code")).toString(), QStringLiteral("STALE_DATA"));
  const QJsonObject now = c.get(route, token).data().value(QStringLiteral("employee")).toObject();
  EXPECT_EQ(now.value(QStringLiteral("name")).toString(), QStringLiteral("رامي الأول"));
  EXPECT_EQ(now.value(QStringLiteral("version")).toInteger(), 2);
  // The version is required, and must read as a number.
  expectRefused(c.put(route, {{QStringLiteral("status"), QStringLiteral("probation")}}, token), 422,
                "version");
  expectRefused(c.put(route,
                      {{QStringLiteral("status"), QStringLiteral("probation")},
                       {QStringLiteral("version"), QStringLiteral("x")}},
                      token),
                422, "version");
  // The record still equals the copy read after the first save, so neither refused PUT wrote
  // anything.
  EXPECT_EQ(c.get(route, token).data().value(QStringLiteral("employee")).toObject(), now);
}

TEST_F(Employees, RefusedFieldsAreNamedAndNothingIsWritten) {
  const QJsonObject good = editorBody(QStringLiteral("موظف"));
  // Each row sets one key of an otherwise valid body to a bad value. The field is the name the
  // refusal must give. Lengths sit one past each limit; an inclusive limit is shown only for the
  // name, by the 160-character add below.
  const struct {
    const char* key;
    QJsonValue value;
    const char* field;
  } cases[] = {
      {"name", QString(), "name"},
      {"name", QJsonValue(), "name"},
      {"name", QString(161, u'a'), "name"},
      {"phone", QString(41, u'1'), "phone"},
      {"specialty", QString(121, u'a'), "specialty"},
      {"notes", QString(4001, u'a'), "notes"},
      {"status", QStringLiteral("retired"), "status"},
      {"salary_currency", QStringLiteral("eur"), "salary_currency"},
      {"salary_frequency", QStringLiteral("year"), "salary_frequency"},
      {"base_salary", QStringLiteral("-5"), "base_salary"},
      {"base_salary", QStringLiteral("12.5"), "base_salary"},  // pounds have no fractions
      {"base_salary", QStringLiteral("abc"), "base_salary"},
      {"start_date", QStringLiteral("2024-02-30"), "start_date"},
      {"start_date", QStringLiteral("1/3/2024"), "start_date"},
  };
  for (const auto& k : cases) {
    // The value is cut to 20 characters so the long strings do not flood the trace, and a null
    // value prints as empty.
    SCOPED_TRACE(std::string(k.key) + " = " +
                 QJsonValue(k.value).toVariant().toString().left(20).toStdString());
    expectRefused(c.post("/employees", with(good, QLatin1String(k.key), k.value), token), 422, k.field);
  }
  // A total of 0 proves that none of the refused posts wrote a row.
  EXPECT_EQ(list("").value(QStringLiteral("total")).toInteger(-1), 0);

  // The same rules on a change; limits are inclusive, and a salary of zero is a salary.
  const QJsonObject e =
      add(with(with(good, QStringLiteral("name"), QString(160, u'a')), QStringLiteral("base_salary"), 0));
  EXPECT_EQ(e.value(QStringLiteral("base_salary")).toString(), QStringLiteral("0"));
  const std::string route = path("/employees/", e.value(QStringLiteral("id")).toInteger());
  // 2023 is not a leap year, so February 29 is refused on a change just as on a create.
  expectRefused(
      c.put(route,
            {{QStringLiteral("start_date"), QStringLiteral("2023-02-29")}, {QStringLiteral("version"), 1}},
            token),
      422, "start_date");
  // A kept salary never changes currency by itself.
  expectRefused(
      c.put(route,
            {{QStringLiteral("salary_currency"), QStringLiteral("usd")}, {QStringLiteral("version"), 1}},
            token),
      422, "base_salary");
  // After both refused PUTs the record still equals the create reply, version 1 included.
  EXPECT_EQ(c.get(route, token).data().value(QStringLiteral("employee")).toObject(), e);

  // Blank status and currency are not values: a new employee is active and paid in the workshop's
  // currency.
  const QJsonObject plain = add({{QStringLiteral("name"), QStringLiteral("جديد")},
                                 {QStringLiteral("status"), QString()},
                                 {QStringLiteral("salary_currency"), QString()},
                                 {QStringLiteral("base_salary"), QString()}});
  EXPECT_EQ(plain.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
  EXPECT_EQ(plain.value(QStringLiteral("salary_currency")).toString(), QStringLiteral("syp"));
  EXPECT_TRUE(plain.value(QStringLiteral("base_salary")).isNull());
}

// There are 30 employees in all: 28 active (27 workers plus Hadi), Nour 100%_off on probation and
// Nour 1000 off inactive. With pages of 25 that gives 25 rows, then 5, then none.
TEST_F(Employees, TheListFiltersOnTheServiceAndPagesBy25) {
  // 27 active mechanics, then three others that the filters pick out.
  for (int i = 1; i <= 27; ++i) {
    // Zero-padded numbers give Worker 01 to Worker 27 and phones 0933000001 to 0933000027, so the
    // full phone of Worker 27 matches only that worker.
    QJsonObject body = editorBody(QStringLiteral("Worker %1").arg(i, 2, 10, QLatin1Char('0')));
    body.insert(QStringLiteral("phone"), QStringLiteral("09330000%1").arg(i, 2, 10, QLatin1Char('0')));
    add(body);
  }
  QJsonObject odd = editorBody(QStringLiteral("Nour 100%_off"));
  odd.insert(QStringLiteral("specialty"), QStringLiteral("كهرباء سيارات"));
  odd.insert(QStringLiteral("status"), QStringLiteral("probation"));
  odd.insert(QStringLiteral("phone"), QStringLiteral("0999 555 777"));
  add(odd);
  add(with(
      with(editorBody(QStringLiteral("Nour 1000 off")), QStringLiteral("status"), QStringLiteral("inactive")),
      QStringLiteral("specialty"), QStringLiteral("تكييف سيارات")));
  // Hadi's null specialty must not appear in the specialties list, which therefore has three
  // values.
  add(with(editorBody(QStringLiteral("Hadi")), QStringLiteral("specialty"), QJsonValue()));

  QJsonObject data = list("?search=&status=&specialty=&page=1");
  EXPECT_EQ(data.value(QStringLiteral("total")).toInteger(), 30);
  EXPECT_EQ(data.value(QStringLiteral("items")).toArray().size(), 25);
  const QJsonObject row = data.value(QStringLiteral("items")).toArray().first().toObject();
  // No orders exist, so orders_count is 0. The version in each row is what a status switch from
  // the list would send.
  EXPECT_EQ(row.value(QStringLiteral("orders_count")).toInteger(-1), 0);
  EXPECT_TRUE(row.contains(QStringLiteral("version")));
  // Counts and specialties are the whole branch's, whatever the filters.
  const auto countsOf = [](const QJsonObject& d) {
    std::map<QString, qint64> out;
    for (const auto& item : d.value(QStringLiteral("counts")).toArray())
      out[item.toObject().value(QStringLiteral("status")).toString()] =
          item.toObject().value(QStringLiteral("count")).toInteger();
    return out;
  };
  const std::map<QString, qint64> counts{
      {QStringLiteral("active"), 28}, {QStringLiteral("inactive"), 1}, {QStringLiteral("probation"), 1}};
  EXPECT_EQ(countsOf(data), counts);
  // The specialties list holds distinct values only, in this order: the 28 mechanics give a single
  // ميكانيك entry.
  const QJsonArray specialties{QStringLiteral("تكييف سيارات"), QStringLiteral("كهرباء سيارات"),
                               QStringLiteral("ميكانيك")};
  EXPECT_EQ(data.value(QStringLiteral("specialties")).toArray(), specialties);

  // Pages: the second holds the rest; a page that is not a number of 1 or more is the first.
  EXPECT_EQ(list("?page=2").value(QStringLiteral("items")).toArray().size(), 5);
  EXPECT_TRUE(list("?page=3").value(QStringLiteral("items")).toArray().isEmpty());
  // Zero, negative, non-numeric, empty and fractional pages all return the same names as the
  // unfiltered first page.
  for (const char* bad : {"0", "-1", "x", "", "2.5"}) {
    const QJsonObject first = list(std::string("?page=") + bad);
    EXPECT_EQ(names(first), names(data)) << bad;
  }

  // Search ignores case and matches phones as well as names. "100%25_" decodes to "100%_". As a
  // LIKE pattern it would also match "Nour 1000 off", and "_" would match every name, so one
  // result each proves the characters are literal. The percent-encoded specialty picks out only
  // Nour 1000 off.
  const struct {
    const char* query;
    QStringList expected;
  } filters[] = {
      {"?search=nOUR", {QStringLiteral("Nour 1000 off"), QStringLiteral("Nour 100%_off")}},
      // % and _ are plain characters, not wildcards.
      {"?search=100%25_", {QStringLiteral("Nour 100%_off")}},
      {"?search=_", {QStringLiteral("Nour 100%_off")}},
      {"?search=555%20777", {QStringLiteral("Nour 100%_off")}},
      {"?search=0933000027", {QStringLiteral("Worker 27")}},
      {"?status=probation", {QStringLiteral("Nour 100%_off")}},
      {"?status=inactive&search=nour", {QStringLiteral("Nour 1000 off")}},
      {"?specialty=%D8%AA%D9%83%D9%8A%D9%8A%D9%81%20%D8%B3%D9%8A%D8%A7%D8%B1%D8%A7%D8%AA",
       {QStringLiteral("Nour 1000 off")}},
      {"?search=nobody", {}},
  };
  for (const auto& k : filters) {
    SCOPED_TRACE(k.query);
    data = list(k.query);
    QStringList got = names(data);
    // Both lists are sorted, because the order of filtered items is not under test.
    got.sort();
    QStringList want = k.expected;
    want.sort();
    EXPECT_EQ(got, want);
    EXPECT_EQ(data.value(QStringLiteral("total")).toInteger(), want.size());
    // Filters narrow the items and the total, while the counts stay those of the whole branch.
    EXPECT_EQ(countsOf(data), counts);
  }
}

TEST_F(Employees, EveryJobThatWorksOnOrdersChoosesAmongAllEmployeesActiveFirst) {
  // The choices cover two active employees, one on probation and one inactive. Adel is added with
  // a null specialty.
  add(with(editorBody(QStringLiteral("Zaid")), QStringLiteral("status"), QStringLiteral("inactive")));
  add(with(editorBody(QStringLiteral("Yaman")), QStringLiteral("status"), QStringLiteral("probation")));
  add(editorBody(QStringLiteral("Bassel")));
  add(with(editorBody(QStringLiteral("Adel")), QStringLiteral("specialty"), QJsonValue()));
  for (const QString& job : {jobs::kManager, jobs::kAccountant, jobs::kTechnician, jobs::kEmployee}) {
    SCOPED_TRACE(job.toStdString());
    const ApiReply r = c.get("/maintenance-orders/employee-options", f.signIn(w, job));
    ASSERT_EQ(r.status, 200) << r.body;
    const QJsonArray options = r.list();
    // All four appear, the inactive one included, for each of the four jobs.
    ASSERT_EQ(options.size(), 4);
    const QStringList order{QStringLiteral("Adel"), QStringLiteral("Bassel"), QStringLiteral("Yaman"),
                            QStringLiteral("Zaid")};
    for (int i = 0; i < 4; ++i) {
      const QJsonObject o = options[i].toObject();
      EXPECT_EQ(o.value(QStringLiteral("name")).toString(), order[i]);
      // QJsonObject::keys returns the keys sorted, so this checks that each option has exactly
      // these four keys and no others.
      EXPECT_EQ(o.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name"),
                                       QStringLiteral("specialty"), QStringLiteral("status")}));
    }
    EXPECT_TRUE(options[0].toObject().value(QStringLiteral("specialty")).isNull());
    EXPECT_EQ(options[3].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("inactive"));
  }
}

// The accountant may read the list and a file but may not create or change. The technician and
// employee jobs are refused even the reads, the orders sub-route included.
TEST_F(Employees, TheAccountantReadsTheFilesOnlyTheManagerChangesThem) {
  const QJsonObject e = add(editorBody(QStringLiteral("Kinan")));
  const std::string route = path("/employees/", e.value(QStringLiteral("id")).toInteger());
  const QString accountant = f.signIn(w, jobs::kAccountant);
  EXPECT_EQ(c.get("/employees", accountant).status, 200);
  EXPECT_EQ(c.get(route, accountant).status, 200);
  expectRefused(c.post("/employees", editorBody(QStringLiteral("x")), accountant), 403);
  expectRefused(
      c.put(route, {{QStringLiteral("status"), QStringLiteral("inactive")}, {QStringLiteral("version"), 1}},
            accountant),
      403);
  for (const QString& job : {jobs::kTechnician, jobs::kEmployee}) {
    const QString t = f.signIn(w, job);
    expectRefused(c.get("/employees", t), 403);
    expectRefused(c.get(route, t), 403);
    expectRefused(c.get(route + "/orders", t), 403);
  }
  // The record is unchanged, so the accountant's refused PUT wrote nothing.
  EXPECT_EQ(c.get(route, token).data().value(QStringLiteral("employee")).toObject(), e);
}

}  // namespace
