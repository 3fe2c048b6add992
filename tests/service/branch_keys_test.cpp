// The database keeps branches apart by itself: a row that points at a branch's customer or car names
// its branch beside the id, and the pair must exist, so no statement (even one that forgot the scope)
// can tie a row to another branch. Checked on each engine: rows pointing into another branch are
// refused by the database; a database as the previous release left it, full of rows, is brought up to
// date with every row, id and index intact, and the service then works on it; a database whose rows
// already cross branches is refused by the upgrade, which leaves it as it was.
#include <gtest/gtest.h>

#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/crypto.h"
#include "core/text.h"
#include "db/migrations.h"
#include "domain/job_access.h"
#include "service_fixture.h"

namespace {

namespace db = kivo::service::db;
namespace jobs = kivo::service::jobs;
namespace text = kivo::service::text;
using kivo::test::ApiReply;
using kivo::test::ServiceProcess;

// The last schema version before the branch keys.
constexpr int kBeforeBranchKeys = 5;
// The schema version that brings the branch keys. The upgrade test migrates exactly this far and
// then compares every row.
constexpr int kBranchKeys = 6;
// One fixed timestamp for every created_at and updated_at the helpers write, so row snapshots
// never depend on the clock.
const QString kNow = QStringLiteral("2026-01-10T08:00:00Z");
// The password behind every seeded staff member's hash. The upgrade test signs the technician in
// with it.
const QString kPassword = QStringLiteral("كلمة-سر-قديمة-7");

// Binds a literal decoded as UTF-8, so Arabic text reaches the database as the characters written
// in the test.
QVariant txt(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Runs one statement and reports how the database refused it: the DbError's kind, or nullopt when
// it went through. Cases compare this with their expected outcome, where nullopt stands for
// accepted. Exceptions other than DbError are not caught here.
std::optional<db::ErrorKind> failureOf(db::Db& d, const QString& sql, const QVariantList& params = {}) {
  try {
    d.exec(sql, params);
  } catch (const db::DbError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// A fresh database migrated to `version`, filled through plain SQL in the columns every release since
// then has (so the rows are the ones an older release wrote, whatever later domain code does).
class OldDatabase {
 public:
  // The order matters. Crypto starts before any password is hashed, and the service process
  // prepares its database before it is opened. The database is then migrated to exactly `version`,
  // not to the latest. Each failing step leaves its reason in `error` and returns false;
  // Database::open and migrate are handed `error` to fill.
  bool open(int version) {
    if (!kivo::service::crypto::init()) return fail(QStringLiteral("libsodium did not start"));
    if (!process.prepareDatabase()) return fail(process.error());
    database = db::Database::open(process.databaseUrl().toStdString(), &error);
    if (!database) return false;
    return db::migrate(conn(), &error, version);
  }
  // Releases the local connection only when open got as far as opening the database.
  ~OldDatabase() {
    if (database) database->releaseLocal();
  }

  db::Db& conn() { return database->local(); }

  // A head office (its own group) or a branch of `group`, open, with a long subscription.
  qint64 workshop(const QString& slug, std::optional<qint64> group = std::nullopt) {
    // Without `group` the row is a head office. Its group_id starts NULL with is_hq 1 and is then
    // pointed at its own id, so a head office is its own group. Only head offices get a
    // subscription on the 'professional' plan; because that is an INSERT … SELECT, it adds nothing
    // if the plan is missing. Every workshop gets its portal_settings row.
    const qint64 id = conn().insert(
        QStringLiteral(
            "INSERT INTO workshops (group_id, is_hq, name, slug, slug_key, currency, access_status, "
            "is_archived, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'syp', 'active', 0, ?, ?)"),
        {group ? QVariant(*group) : QVariant(), group ? 0 : 1, QStringLiteral("ورشة ") + slug, slug,
         text::slugKey(slug), kNow, kNow});
    if (!group) {
      conn().exec(QStringLiteral("UPDATE workshops SET group_id = id WHERE id = ?"), {id});
      conn().exec(
          QStringLiteral("INSERT INTO subscriptions (workshop_id, plan_id, start_date, end_date, "
                         "created_at, updated_at) SELECT ?, id, '2020-01-01', '2099-12-31', ?, ? FROM "
                         "plans WHERE code = 'professional'"),
          {id, kNow, kNow});
    }
    conn().exec(QStringLiteral("INSERT INTO portal_settings (workshop_id, updated_at) VALUES (?, ?)"),
                {id, kNow});
    return id;
  }

  // The staff member's login_scope is the group id and their home is `homeBranch`. The hash is
  // computed on the first call and reused, so every staff row of one database carries the same
  // hash of kPassword.
  qint64 staff(qint64 group, qint64 homeBranch, const QString& username, const QString& job) {
    if (passwordHash.isEmpty()) passwordHash = kivo::service::crypto::hashPassword(kPassword);
    return conn().insert(
        QStringLiteral(
            "INSERT INTO users (role, job_role, group_id, workshop_id, login_scope, name, username, "
            "username_key, password_hash, created_at, updated_at) "
            "VALUES ('workshop_staff', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {job, group, homeBranch, group, QStringLiteral("موظف ") + username, username,
         text::usernameKey(username), passwordHash, kNow, kNow});
  }

  qint64 customer(qint64 branch, const QString& phone) {
    return conn().insert(
        QStringLiteral(
            "INSERT INTO customers (workshop_id, full_name, phone, phone_key, address, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'حلب', ?, ?)"),
        {branch, QStringLiteral("عميل ") + phone, phone, text::phoneKey(phone), kNow, kNow});
  }

  // The car's branch and its owner are set independently, which lets the old-schema test write a
  // car whose owner sits in another branch.
  qint64 car(qint64 branch, qint64 customerId, const QString& plate) {
    return conn().insert(
        QStringLiteral(
            "INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, brand, model, year, "
            "is_for_sale, created_at, updated_at) VALUES (?, ?, ?, ?, 'كيا', 'ريو', '2019', 1, ?, ?)"),
        {branch, customerId, plate, text::plateKey(plate), kNow, kNow});
  }

  // Pass a null QVariant for user, customer, car or branch to store NULL. Each call draws a fresh
  // random token, so sessions never share one, and the far expiry keeps them live.
  qint64 session(const QString& kind, const QVariant& user, const QVariant& customerId, const QVariant& carId,
                 const QVariant& branch) {
    return conn().insert(
        QStringLiteral("INSERT INTO sessions (token_hash, kind, user_id, customer_id, car_id, workshop_id, "
                       "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, '2099-01-01T00:00:00Z')"),
        {kivo::service::crypto::randomHex(32), kind, user, customerId, carId, branch, kNow});
  }

  // Every row of every table as text, sorted: equal before and after an upgrade when nothing was lost.
  std::vector<std::string> everyRow() {
    // Tables come from the engine's own catalogue. schema_migrations is left out because its rows
    // change with each upgrade. Each row becomes its table name followed by column=value pairs
    // sorted by column name, so a rebuild that reorders columns still compares equal. Sorting the
    // whole list also makes row order irrelevant. For example, a customers row reads "customers
    // address=… created_at=… id=3 …".
    const bool sqlite = conn().engine() == db::Engine::Sqlite;
    const auto tables = conn().select(
        sqlite
            ? QStringLiteral(
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                  "AND name <> 'schema_migrations'")
            : QStringLiteral("SELECT table_name AS name FROM information_schema.tables WHERE table_schema = "
                             "current_schema() AND table_type = 'BASE TABLE' AND table_name <> "
                             "'schema_migrations'"));
    std::vector<std::string> out;
    for (const auto& t : tables) {
      // Table names come from the catalogue, never from input.
      for (const auto& row :
           conn().select(QStringLiteral("SELECT * FROM ") + t.text(QStringLiteral("name")))) {
        QStringList fields;
        for (int i = 0; i < row.record().count(); ++i) {
          const QString column = row.record().fieldName(i);
          // NULL is spelled out so it cannot be confused with an empty text value.
          fields << column + u'=' + (row.isNull(column) ? QStringLiteral("NULL") : row.text(column));
        }
        fields.sort();
        out.push_back((t.text(QStringLiteral("name")) + u' ' + fields.join(u' ')).toStdString());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // MAX over schema_migrations always yields one row, so the result is used without a check. It is
  // the highest applied version.
  int schemaVersion() {
    return static_cast<int>(conn()
                                .selectOne(QStringLiteral("SELECT MAX(version) AS v FROM schema_migrations"))
                                ->integer(QStringLiteral("v")));
  }

  ServiceProcess process;
  std::unique_ptr<db::Database> database;
  QString error;
  QString passwordHash;

 private:
  // Stores the reason and returns false, so each step in open can fail in one line.
  bool fail(const QString& why) {
    error = why;
    return false;
  }
};

// Two groups: A with a head office and a second branch, and B; a customer with a car in each branch.
struct TwoGroups {
  qint64 a = 0, a2 = 0, b = 0;
  qint64 aCustomer = 0, a2Customer = 0, bCustomer = 0;
  qint64 aCar = 0, a2Car = 0, bCar = 0;

  // a is a head office, a2 is a branch in a's group, and b is a separate head office. Each branch
  // gets one customer owning one car, so every reference has a same-group neighbour and a foreign
  // workshop to point at.
  void seed(OldDatabase& d) {
    a = d.workshop(QStringLiteral("alpha"));
    a2 = d.workshop(QStringLiteral("alpha-two"), a);
    b = d.workshop(QStringLiteral("bravo"));
    aCustomer = d.customer(a, QStringLiteral("0944000001"));
    a2Customer = d.customer(a2, QStringLiteral("0944000002"));
    bCustomer = d.customer(b, QStringLiteral("0944000003"));
    aCar = d.car(a, aCustomer, QStringLiteral("100 أ"));
    a2Car = d.car(a2, a2Customer, QStringLiteral("200 أ"));
    bCar = d.car(b, bCustomer, QStringLiteral("300 أ"));
  }
};

class BranchKeys : public ::testing::Test {
 protected:
  void SetUp() override { KIVO_REQUIRE_ENGINE(); }
};

TEST_F(BranchKeys, RowsPointingIntoAnotherBranchAreRefusedByTheDatabase) {
  OldDatabase d;
  // The latest schema, so the branch keys are in force while the crossing statements run.
  ASSERT_TRUE(d.open(db::latestSchemaVersion())) << d.error.toStdString();
  TwoGroups g;
  g.seed(d);
  const qint64 aManager = d.staff(g.a, g.a, QStringLiteral("manager"), jobs::kManager);
  const qint64 bManager = d.staff(g.b, g.b, QStringLiteral("manager"), jobs::kManager);

  const QString newCar = QStringLiteral(
      "INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, '', '')");
  const QString newSession = QStringLiteral(
      "INSERT INTO sessions (token_hash, kind, user_id, customer_id, car_id, workshop_id, created_at, "
      "expires_at) "
      "VALUES (?, ?, ?, ?, ?, ?, '', '')");
  const QString newPush = QStringLiteral(
      "INSERT INTO push_subscriptions (endpoint, owner_kind, user_id, customer_id, workshop_id, "
      "subscription, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, '{}', '', '')");
  const QString newStaff = QStringLiteral(
      "INSERT INTO users (role, job_role, group_id, workshop_id, login_scope, name, username, username_key, "
      "password_hash, created_at, updated_at) VALUES ('workshop_staff', 'فني', ?, ?, ?, 'فني', ?, ?, 'x', "
      "'', '')");
  // A null QVariant binds as NULL for the columns a case leaves empty.
  const QVariant none;
  const auto refused = std::optional<db::ErrorKind>(db::ErrorKind::ForeignKey);
  const std::optional<db::ErrorKind> accepted;
  struct Case {
    const char* label;
    QString sql;
    QVariantList params;
    std::optional<db::ErrorKind> outcome;
  };
  // The accepted cases show what stays allowed. A staff session or a staff home branch may lie
  // anywhere in the staff member's group, and a staff push registration names no customer. The
  // refused cases cover both directions of each reference: inserting a row that names another
  // branch's customer or car, and updating either the referencing row or the referenced one so
  // their branches part, as when a's customer moves to b while the car stays in a.
  const Case cases[] = {
      {"a car with its own branch's customer", newCar, {g.a, g.aCustomer, txt("1 ب"), txt("1ب")}, accepted},
      {"a car whose customer is in the group's other branch",
       newCar,
       {g.a, g.a2Customer, txt("2 ب"), txt("2ب")},
       refused},
      {"a car whose customer is in another workshop",
       newCar,
       {g.a, g.bCustomer, txt("3 ب"), txt("3ب")},
       refused},
      {"a car given to another workshop's customer",
       QStringLiteral("UPDATE cars SET customer_id = ? WHERE id = ?"),
       {g.bCustomer, g.aCar},
       refused},
      {"a car moved to another branch without its owner",
       QStringLiteral("UPDATE cars SET workshop_id = ? WHERE id = ?"),
       {g.a2, g.aCar},
       refused},
      {"a customer moved to another branch without their cars",
       QStringLiteral("UPDATE customers SET workshop_id = ? WHERE id = ?"),
       {g.b, g.aCustomer},
       refused},
      {"a portal session of the branch's own customer and car",
       newSession,
       {txt("t1"), txt("portal"), none, g.aCustomer, g.aCar, g.a},
       accepted},
      {"a portal session with another workshop's customer",
       newSession,
       {txt("t2"), txt("portal"), none, g.bCustomer, g.aCar, g.a},
       refused},
      {"a portal session with a car of another branch",
       newSession,
       {txt("t3"), txt("portal"), none, g.aCustomer, g.a2Car, g.a},
       refused},
      {"a portal session opened in another branch than its car's",
       newSession,
       {txt("t4"), txt("portal"), none, g.bCustomer, g.bCar, g.a},
       refused},
      {"a manager's session in the group's other branch",
       newSession,
       {txt("t5"), txt("staff"), aManager, none, none, g.a2},
       accepted},
      {"a customer's push registration in their branch",
       newPush,
       {txt("https://push.invalid/1"), txt("customer"), none, g.aCustomer, g.a},
       accepted},
      {"a customer's push registration in another workshop",
       newPush,
       {txt("https://push.invalid/2"), txt("customer"), none, g.bCustomer, g.a},
       refused},
      {"a staff member's push registration",
       newPush,
       {txt("https://push.invalid/3"), txt("staff"), bManager, none, g.b},
       accepted},
      {"a staff member at home in the group's other branch",
       newStaff,
       {g.a, g.a2, g.a, txt("tech1"), txt("tech1")},
       accepted},
      {"a staff member at home in another workshop",
       newStaff,
       {g.a, g.b, g.a, txt("tech2"), txt("tech2")},
       refused},
      {"a staff member moved to another workshop's branch",
       QStringLiteral("UPDATE users SET workshop_id = ? WHERE id = ?"),
       {g.b, aManager},
       refused},
  };
  // A snapshot taken before the cases. Each accepted statement adds exactly one row and each
  // refused one adds none, which the size check after the loop counts.
  const auto before = d.everyRow();
  std::size_t acceptedRows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failureOf(d.conn(), c.sql, c.params), c.outcome);
    if (!c.outcome) ++acceptedRows;
  }
  // The refused statements changed nothing: only the accepted rows were added.
  EXPECT_EQ(d.everyRow().size(), before.size() + acceptedRows);
  // The update that tried to hand aCar to b's customer was refused, so the car still belongs to
  // a's customer.
  EXPECT_EQ(d.conn()
                .selectOne(QStringLiteral("SELECT customer_id, workshop_id FROM cars WHERE id = ?"), {g.aCar})
                ->text(QStringLiteral("customer_id")),
            QString::number(g.aCustomer));
}

TEST_F(BranchKeys, UpgradeKeepsEveryRowIdAndIndexAndTheServiceWorksOnIt) {
  OldDatabase d;
  // Built at the last schema before the branch keys, so every row below is written against the old
  // columns and constraints.
  ASSERT_TRUE(d.open(kBeforeBranchKeys)) << d.error.toStdString();
  TwoGroups g;
  g.seed(d);
  const qint64 aManager = d.staff(g.a, g.a, QStringLiteral("manager"), jobs::kManager);
  const qint64 a2Technician = d.staff(g.a, g.a2, QStringLiteral("tech"), jobs::kTechnician);
  d.staff(g.b, g.b, QStringLiteral("manager"), jobs::kManager);
  // A platform operator with no group and no branch. The upgrade must therefore carry rows whose
  // branch columns are NULL.
  const qint64 op =
      d.conn().insert(QStringLiteral("INSERT INTO users (role, group_id, workshop_id, login_scope, name, "
                                     "username, username_key, password_hash, "
                                     "created_at, updated_at) VALUES ('platform_admin', NULL, NULL, 0, "
                                     "'المشغل', 'operator', 'operator', 'x', "
                                     "'', '')"));
  // Sessions of each shape: a manager working in the group's other branch, a technician at home
  // there, the operator with no branch, and a portal session tied to a's customer and car.
  d.session(QStringLiteral("staff"), aManager, {}, {}, g.a2);
  d.session(QStringLiteral("staff"), a2Technician, {}, {}, g.a2);
  d.session(QStringLiteral("staff"), op, {}, {}, {});
  d.session(QStringLiteral("portal"), {}, g.aCustomer, g.aCar, g.a);
  const QString newPush = QStringLiteral(
      "INSERT INTO push_subscriptions (endpoint, owner_kind, user_id, customer_id, workshop_id, "
      "subscription, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, '{}', ?, ?)");
  d.conn().exec(newPush,
                {txt("https://push.invalid/staff"), txt("staff"), aManager, QVariant(), g.a, kNow, kNow});
  d.conn().exec(newPush, {txt("https://push.invalid/customer"), txt("customer"), QVariant(), g.bCustomer, g.b,
                          kNow, kNow});
  d.conn().exec(
      QStringLiteral("INSERT INTO mfa_recovery_codes (user_id, code_hash, created_at) VALUES (?, 'h', ?)"),
      {a2Technician, kNow});
  const qint64 notice = d.conn().insert(
      QStringLiteral("INSERT INTO notifications (title, message, sender_id, sender_name, created_at) "
                     "VALUES ('عنوان', 'نص', ?, 'المشغل', ?)"),
      {op, kNow});
  d.conn().exec(
      QStringLiteral("INSERT INTO notification_recipients (notification_id, group_id) VALUES (?, ?)"),
      {notice, g.a});
  // A read recorded in a2 by its technician, for a notice addressed to the whole of group a.
  d.conn().exec(
      QStringLiteral("INSERT INTO notification_reads (notification_id, workshop_id, user_id, read_at) "
                     "VALUES (?, ?, ?, ?)"),
      {notice, g.a2, a2Technician, kNow});
  // The newest customer and car are gone: their ids must not come back.
  const qint64 goneCustomer = d.customer(g.a, QStringLiteral("0944000009"));
  // The customer and car are created and deleted at once, so the highest ids ever used belong to
  // rows that no longer exist.
  const qint64 goneCar = d.car(g.a, goneCustomer, QStringLiteral("900 أ"));
  d.conn().exec(QStringLiteral("DELETE FROM cars WHERE id = ?"), {goneCar});
  d.conn().exec(QStringLiteral("DELETE FROM customers WHERE id = ?"), {goneCustomer});

  const auto before = d.everyRow();
  // Only up to the branch keys: later migrations may add rows of their own (seeded kinds).
  ASSERT_TRUE(db::migrate(d.conn(), &d.error, kBranchKeys)) << d.error.toStdString();
  // Migrating only to kBranchKeys keeps rows that later migrations may seed out of the comparison.
  // The version check confirms that this migration ran.
  EXPECT_EQ(d.schemaVersion(), kBranchKeys);
  // Every row, id and value came through the rebuild unchanged.
  EXPECT_EQ(d.everyRow(), before);

  // New rows get new ids; the unique keys and the plain references still hold after the rebuild.
  const qint64 customerAfter = d.customer(g.a, QStringLiteral("0944000010"));
  // New ids exceed the deleted rows' ids. This shows the rebuild kept each table's id counter
  // instead of restarting after the largest surviving id.
  EXPECT_GT(customerAfter, goneCustomer);
  EXPECT_GT(d.car(g.a, customerAfter, QStringLiteral("910 أ")), goneCar);
  struct Case {
    const char* label;
    QString sql;
    QVariantList params;
    db::ErrorKind kind;
  };
  // The plate '100-أ' and the phone '+963944000001' must collide with the seeded '100 أ' and
  // '0944000001', so these cases rely on plateKey and phoneKey mapping each pair to one key. The
  // token case copies the portal session's token_hash. Each deletion removes a row that is still
  // referenced: b's customer owns bCar, the portal session follows aCar, and the technician has a
  // recovery code.
  const Case cases[] = {
      {"a plate twice in one branch",
       QStringLiteral(
           "INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, created_at, updated_at) "
           "VALUES (?, ?, '100-أ', ?, '', '')"),
       {g.a, g.aCustomer, text::plateKey(QStringLiteral("100-أ"))},
       db::ErrorKind::Unique},
      {"a phone twice in one branch",
       QStringLiteral(
           "INSERT INTO customers (workshop_id, full_name, phone, phone_key, created_at, updated_at) "
           "VALUES (?, 'عميل', '+963944000001', ?, '', '')"),
       {g.a, text::phoneKey(QStringLiteral("+963944000001"))},
       db::ErrorKind::Unique},
      {"a session token twice",
       QStringLiteral(
           "INSERT INTO sessions (token_hash, kind, created_at, expires_at) SELECT token_hash, kind, '', '' "
           "FROM sessions WHERE kind = 'portal'"),
       {},
       db::ErrorKind::Unique},
      {"a car of a customer that does not exist",
       QStringLiteral(
           "INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, created_at, updated_at) "
           "VALUES (?, 999999, '5', '5', '', '')"),
       {g.a},
       db::ErrorKind::ForeignKey},
      {"a customer who still has a car",
       QStringLiteral("DELETE FROM customers WHERE id = ?"),
       {g.bCustomer},
       db::ErrorKind::ForeignKey},
      {"a car still followed by a portal session",
       QStringLiteral("DELETE FROM cars WHERE id = ?"),
       {g.aCar},
       db::ErrorKind::ForeignKey},
      {"a user with recovery codes",
       QStringLiteral("DELETE FROM users WHERE id = ?"),
       {a2Technician},
       db::ErrorKind::ForeignKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failureOf(d.conn(), c.sql, c.params), c.kind);
  }

  // The service itself starts on the upgraded database; staff and car owners sign in and find their rows.
  ASSERT_TRUE(d.process.start()) << d.process.error().toStdString();
  const kivo::test::ApiClient client(d.process.host(), d.process.port());
  // The technician signs in at group scope while naming branch alpha-two. The car list must then
  // hold exactly a2's car, so the upgraded rows still scope by branch.
  const ApiReply staff =
      client.post("/login", {{QStringLiteral("username"), QStringLiteral("tech")},
                             {QStringLiteral("password"), kPassword},
                             {QStringLiteral("workshop_slug"), QStringLiteral("alpha-two")}});
  ASSERT_EQ(staff.status, 200) << staff.body;
  const ApiReply cars = client.get("/cars", staff.data().value(QStringLiteral("token")).toString());
  ASSERT_EQ(cars.status, 200) << cars.body;
  ASSERT_EQ(cars.list().size(), 1);
  EXPECT_EQ(cars.list().at(0).toObject().value(QStringLiteral("id")).toInteger(), g.a2Car);
  // The owner types the plate as '300-أ' although the car was stored as '300 أ', so the portal
  // login also matches plates by their key.
  const ApiReply owner =
      client.post("/portal/login", {{QStringLiteral("workshop_code"), QStringLiteral("bravo")},
                                    {QStringLiteral("plate_number"), QStringLiteral("300-أ")},
                                    {QStringLiteral("phone"), QStringLiteral("0944000003")}});
  ASSERT_EQ(owner.status, 200) << owner.body;
  EXPECT_EQ(client.get("/portal/session", owner.data().value(QStringLiteral("token")).toString()).status,
            200);
}

TEST_F(BranchKeys, UpgradeRefusesRowsThatAlreadyCrossBranchesAndChangesNothing) {
  struct Case {
    const char* label;
    // Writes one crossing row into an old database of two groups.
    std::function<void(OldDatabase&, const TwoGroups&)> cross;
  };
  // Each case writes one row that crosses branches through a different reference: car to customer,
  // portal session to car, push registration to customer, and staff member to home branch.
  const Case cases[] = {
      {"a car whose customer is in another workshop",
       [](OldDatabase& d, const TwoGroups& g) { d.car(g.a, g.bCustomer, QStringLiteral("400 أ")); }},
      {"a portal session with a car of another branch",
       [](OldDatabase& d, const TwoGroups& g) {
         d.session(QStringLiteral("portal"), {}, g.aCustomer, g.a2Car, g.a);
       }},
      {"a customer's push registration in another workshop",
       [](OldDatabase& d, const TwoGroups& g) {
         d.conn().exec(
             QStringLiteral("INSERT INTO push_subscriptions (endpoint, owner_kind, customer_id, workshop_id, "
                            "subscription, created_at, updated_at) VALUES ('https://push.invalid/x', "
                            "'customer', ?, ?, '{}', '', '')"),
             {g.bCustomer, g.a});
       }},
      {"a staff member at home in another workshop",
       [](OldDatabase& d, const TwoGroups& g) {
         d.staff(g.a, g.b, QStringLiteral("stray"), jobs::kTechnician);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets a fresh database, so one crossing row cannot hide another.
    OldDatabase d;
    ASSERT_TRUE(d.open(kBeforeBranchKeys)) << d.error.toStdString();
    TwoGroups g;
    g.seed(d);
    c.cross(d, g);
    const int version = d.schemaVersion();
    const auto before = d.everyRow();

    // migrate without a version aims at the latest schema. Here it must fail, give a reason, and
    // leave the schema version and every row exactly as they were.
    EXPECT_FALSE(db::migrate(d.conn(), &d.error));
    EXPECT_FALSE(d.error.isEmpty());
    EXPECT_EQ(d.schemaVersion(), version);
    EXPECT_EQ(d.everyRow(), before);
    // The connection checks references again (SQLite switched them off for the rebuild).
    EXPECT_EQ(failureOf(d.conn(),
                        QStringLiteral("INSERT INTO cars (workshop_id, customer_id, plate_number, plate_key, "
                                       "created_at, updated_at) VALUES (?, 999999, '5', '5', '', '')"),
                        {g.a}),
              db::ErrorKind::ForeignKey);
  }
}

}  // namespace
