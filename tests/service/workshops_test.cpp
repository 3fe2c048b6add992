// The operator's workshops and their staff accounts over HTTP, and the per-branch customer portal
// options, on each database engine.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include "domain/job_access.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::expectRefused;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace jobs = kivo::service::jobs;

// Expands to two statements, so it belongs where a statement may stand, never as the unbraced body
// of an if. The ASSERT ends the test on a failed start and prints the fixture's error text.
#define START_SERVICE(fixture) \
  KIVO_REQUIRE_ENGINE();       \
  ASSERT_TRUE((fixture).start()) << (fixture).error().toStdString()

// A date in the workshops' calendar (UTC+3), counted from today.
QString day(int offset) {
  // Three hours are added to the UTC clock before the date is taken, so near midnight the day
  // matches the workshops' calendar. For example, 22:30 UTC becomes 01:30 on the next day, and
  // day(0) already names that next day.
  return QDateTime::currentDateTimeUtc().addSecs(3 * 3600).date().addDays(offset).toString(Qt::ISODate);
}

// Builds a creation body that passes every check. Its subscription runs from ten days ago to a
// hundred days ahead, so it starts active. Every workshop built here has a manager named "boss",
// so sign-in needs the slug to tell them apart.
QJsonObject newWorkshop(const QString& slug, const QString& password = QStringLiteral("manager-pass")) {
  return {{QStringLiteral("name"), QStringLiteral("ورشة ") + slug},
          {QStringLiteral("slug"), slug},
          {QStringLiteral("owner_name"), QStringLiteral("سامي الحلبي")},
          {QStringLiteral("phone"), QStringLiteral("0944123456")},
          {QStringLiteral("subscription_starts_at"), day(-10)},
          {QStringLiteral("subscription_ends_at"), day(100)},
          {QStringLiteral("admin_name"), QStringLiteral("مدير ") + slug},
          {QStringLiteral("admin_username"), QStringLiteral("boss")},
          {QStringLiteral("admin_password"), password}};
}

// For example, path("/workshops/", 7, "/users") gives "/workshops/7/users".
std::string path(const char* prefix, qint64 id, const char* suffix = "") {
  return std::string(prefix) + std::to_string(id) + suffix;
}

// Takes the slugs in the order the service sent them, so the comparisons below also check the sort
// order. A reply whose data is missing or not an array yields an empty list.
QStringList slugsOf(const ApiReply& r) {
  QStringList out;
  for (const auto& v : r.envelope.value(QStringLiteral("data")).toArray()) {
    out << v.toObject().value(QStringLiteral("slug")).toString();
  }
  return out;
}

// The operator signed in, with its client.
struct Platform {
  // Held by reference, so the fixture must outlive this object. Every test here builds the fixture
  // first on its own stack.
  ServiceFixture& f;
  ApiClient c;
  QString token;

  // The client is taken from the fixture before the body signs the operator in. A failed sign-in
  // leaves the token empty rather than failing here, and tests that depend on it assert that
  // themselves.
  explicit Platform(ServiceFixture& fixture) : f(fixture), c(fixture.client()) {
    token = f.signIn(QStringLiteral("operator"), f.setupOperator());
  }
  ApiReply create(const QJsonObject& body) const { return c.post("/workshops", body, token); }
  ApiReply edit(qint64 id, const QJsonObject& body) const {
    return c.put(path("/workshops/", id), body, token);
  }
  // Only the data part is returned and the status is not checked, so a refused read shows up later
  // as missing fields.
  QJsonObject get(qint64 id) const { return c.get(path("/workshops/", id), token).data(); }
};

// ---------------------------------------------------------------------------------------------

TEST(Workshops, CreateWithManagerAndSubscriptionThenListAndFilter) {
  ServiceFixture f;
  START_SERVICE(f);
  Platform op(f);
  ASSERT_FALSE(op.token.isEmpty());

  // Each faulty form is refused naming its field, and leaves nothing behind.
  const QJsonObject good = newWorkshop(QStringLiteral("alpha"));
  // One faulty form: the key whose value is replaced in the good body, the bad value, and the
  // field the 422 reply must name.
  struct Bad {
    const char* key;
    QJsonValue value;
    const char* field;
  };
  // Each row changes a single key of an otherwise valid body, so any refusal can only come from
  // that key. A default QJsonValue is JSON null, which stands for a username that is present but
  // empty.
  const Bad bad[] = {
      {"name", QStringLiteral("  "), "name"},
      {"slug", QStringLiteral("ورشة"), "slug"},
      {"admin_password", QStringLiteral("1234567 "), "admin_password"},  // seven characters and a space
      {"admin_username", QJsonValue(), "admin_username"},
      {"subscription_ends_at", day(-11), "subscription_ends_at"},
      {"subscription_starts_at", QStringLiteral("2026-02-30"), "subscription_starts_at"},
      {"plan_id", 999, "plan_id"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.key);
    // The good body never goes in unchanged here. Each attempt uses it with that one key set to
    // the faulty value.
    expectRefused(op.create(with(good, QString::fromLatin1(b.key), b.value)), 422, b.field);
  }
  // Both the list and a direct row count must be empty. This shows that no refused creation left a
  // workshop or a manager account behind, even half-made.
  EXPECT_TRUE(slugsOf(op.c.get("/workshops?archived=0", op.token)).isEmpty());
  EXPECT_EQ(f.db()
                .selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM users WHERE role = 'workshop_staff'"))
                ->integer(QStringLiteral("n")),
            0);

  // Without a plan the workshop gets the professional one; its manager signs in with its code.
  const ApiReply created = op.create(good);
  // The good body has no plan_id, which is what leads to the default plan checked below.
  ASSERT_EQ(created.status, 200) << created.body;
  const QJsonObject alpha = created.data();
  EXPECT_EQ(alpha.value(QStringLiteral("plan_code")).toString(), QStringLiteral("professional"));
  EXPECT_EQ(alpha.value(QStringLiteral("access_status")).toString(), QStringLiteral("active"));
  EXPECT_EQ(alpha.value(QStringLiteral("effective_subscription_status")).toString(),
            QStringLiteral("active"));
  EXPECT_EQ(alpha.value(QStringLiteral("subscription_ends_at")).toString(), day(100));
  EXPECT_EQ(alpha.value(QStringLiteral("users_count")).toInteger(), 1);
  EXPECT_EQ(alpha.value(QStringLiteral("is_archived")).toBool(), false);
  // The reply must not carry any text of the stored password hash.
  EXPECT_FALSE(created.body.find("argon2") != std::string::npos);
  // The username and the workshop code are typed in a different case from the ones that were
  // created. Sign-in must still match both.
  const QString manager =
      f.signIn(QStringLiteral("BOSS"), QStringLiteral("manager-pass"), QStringLiteral("Alpha"));
  ASSERT_FALSE(manager.isEmpty());
  const QJsonObject me = op.c.get("/me", manager).data();
  EXPECT_EQ(me.value(QStringLiteral("job_role")).toString(), jobs::kManager);
  EXPECT_EQ(me.value(QStringLiteral("plan")).toObject().value(QStringLiteral("code")).toString(),
            QStringLiteral("professional"));

  // A code is taken whatever its case, also by a branch.
  expectRefused(
      op.create(with(newWorkshop(QStringLiteral("ALPHA")), QStringLiteral("name"), QStringLiteral("أخرى"))),
      409, "slug");

  // The starter plan's id is found by scanning the seeded plans, because the tests cannot know it
  // in advance. The assert after the loop catches a missing plan.
  const auto plans = f.db().select(QStringLiteral("SELECT id, code FROM plans ORDER BY id"));
  qint64 starter = 0;
  for (const auto& p : plans) {
    if (p.text(QStringLiteral("code")) == QLatin1String("starter")) starter = p.integer(QStringLiteral("id"));
  }
  ASSERT_GT(starter, 0);
  QJsonObject bravoBody = newWorkshop(QStringLiteral("bravo"));
  // The plan id is sent as a string of digits, and the service must accept that as a number.
  bravoBody.insert(QStringLiteral("plan_id"), QString::number(starter));
  // The "_" and "%" in this owner name are used by the search filters below, which check that they
  // match only themselves.
  bravoBody.insert(QStringLiteral("owner_name"), QStringLiteral("ليلى_100%"));
  bravoBody.insert(QStringLiteral("phone"), QJsonValue::Null);
  const ApiReply bravo = op.create(bravoBody);
  ASSERT_EQ(bravo.status, 200) << bravo.body;
  EXPECT_EQ(bravo.data().value(QStringLiteral("plan_code")).toString(), QStringLiteral("starter"));
  EXPECT_TRUE(bravo.data().value(QStringLiteral("phone")).isNull());
  // Blocking bravo is not checked here. The status filters below depend on it having taken effect.
  op.edit(bravo.data().value(QStringLiteral("id")).toInteger(),
          {{QStringLiteral("access_status"), QStringLiteral("blocked")}});

  struct Filter {
    const char* query;
    QStringList slugs;  // newest first
  };
  // A missing archived parameter must behave like archived=0. Each q row matches just one workshop
  // by owner, code, phone or a literal wildcard character. The last row shows that status and q
  // narrow the list together.
  const Filter filters[] = {
      {"?archived=0", {QStringLiteral("bravo"), QStringLiteral("alpha")}},
      {"", {QStringLiteral("bravo"), QStringLiteral("alpha")}},
      {"?archived=1", {}},
      {"?archived=0&q=%D8%B3%D8%A7%D9%85%D9%8A", {QStringLiteral("alpha")}},  // "سامي": the owner
      {"?archived=0&q=%20ALP%20", {QStringLiteral("alpha")}},                 // the code, any case
      {"?archived=0&q=123456", {QStringLiteral("alpha")}},                    // the phone
      {"?archived=0&q=100%25", {QStringLiteral("bravo")}},                    // "%" is a character here
      {"?archived=0&q=_", {QStringLiteral("bravo")}},
      {"?archived=0&status=blocked", {QStringLiteral("bravo")}},
      {"?archived=0&status=active&q=bravo", {}},
  };
  for (const auto& filter : filters) {
    SCOPED_TRACE(filter.query);
    const ApiReply r = op.c.get(std::string("/workshops") + filter.query, op.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(slugsOf(r), filter.slugs);
  }
  // An access status the service does not know is refused, rather than giving an empty list.
  expectRefused(op.c.get("/workshops?status=closed", op.token), 422, "status");

  // One workshop: its branches; a branch or an unknown id is not a workshop here.
  const qint64 alphaId = alpha.value(QStringLiteral("id")).toInteger();
  // The branch is created with the manager's token, not the operator's. It becomes a second member
  // of alpha's group.
  const ApiReply branch = op.c.post("/branches",
                                    {{QStringLiteral("name"), QStringLiteral("فرع المزة")},
                                     {QStringLiteral("slug"), QStringLiteral("alpha-mezzeh")}},
                                    manager);
  ASSERT_EQ(branch.status, 200) << branch.body;
  const QJsonObject details = op.get(alphaId);
  // Two entries means the workshop itself is counted along with its new branch.
  EXPECT_EQ(details.value(QStringLiteral("branches")).toArray().size(), 2);
  EXPECT_EQ(details.value(QStringLiteral("branches_count")).toInteger(), 2);
  // The same id that /branches returned is refused here: a branch is not reachable as a workshop.
  expectRefused(
      op.c.get(path("/workshops/", branch.data().value(QStringLiteral("id")).toInteger()), op.token), 404);
  expectRefused(op.c.get("/workshops/987654", op.token), 404);
  // An id that is not a number gets 404, as an unknown id does, not a validation error.
  expectRefused(op.c.get("/workshops/abc", op.token), 404);
}

TEST(Workshops, EditAccessArchiveAndSubscriptionDates) {
  ServiceFixture f;
  START_SERVICE(f);
  Platform op(f);
  const ApiReply created = op.create(newWorkshop(QStringLiteral("alpha")));
  ASSERT_EQ(created.status, 200) << created.body;
  const qint64 id = created.data().value(QStringLiteral("id")).toInteger();
  // Always signs in with the lower-case names. It is called again each time the workshop reopens,
  // because closing it ends the session held before.
  const auto signIn = [&] {
    return f.signIn(QStringLiteral("boss"), QStringLiteral("manager-pass"), QStringLiteral("alpha"));
  };

  // The edit form: details change, a blank optional field clears, a blank name is refused.
  const ApiReply edited = op.edit(id, {{QStringLiteral("name"), QStringLiteral("  ورشة النجمة ")},
                                       {QStringLiteral("owner_name"), QStringLiteral("")},
                                       {QStringLiteral("phone"), QStringLiteral("011 222")},
                                       {QStringLiteral("access_status"), QStringLiteral("active")}});
  // The name comes back trimmed and the empty owner name comes back as null. The start date was
  // not sent, so it keeps its stored value.
  ASSERT_EQ(edited.status, 200) << edited.body;
  EXPECT_EQ(edited.data().value(QStringLiteral("name")).toString(), QStringLiteral("ورشة النجمة"));
  EXPECT_TRUE(edited.data().value(QStringLiteral("owner_name")).isNull());
  EXPECT_EQ(edited.data().value(QStringLiteral("phone")).toString(), QStringLiteral("011 222"));
  EXPECT_EQ(edited.data().value(QStringLiteral("subscription_starts_at")).toString(), day(-10));
  // The blank name makes the whole edit fail. The valid phone in the same request must not be
  // stored, and the next check confirms this.
  expectRefused(op.edit(id, {{QStringLiteral("name"), QStringLiteral(" ")},
                             {QStringLiteral("phone"), QStringLiteral("1")}}),
                422, "name");
  EXPECT_EQ(op.get(id).value(QStringLiteral("phone")).toString(),
            QStringLiteral("011 222"));  // nothing half-saved
  expectRefused(op.edit(id, {{QStringLiteral("access_status"), QStringLiteral("closed")}}), 422,
                "access_status");
  // An active access status sent together with is_blocked set is a contradiction. The refusal
  // names is_blocked.
  expectRefused(op.edit(id, {{QStringLiteral("access_status"), QStringLiteral("active")},
                             {QStringLiteral("is_blocked"), 1}}),
                422, "is_blocked");
  expectRefused(op.edit(987654, {{QStringLiteral("name"), QStringLiteral("س")}}), 404);

  // The quick actions of the list, in order; a closed workshop's sessions stop at once and its staff
  // cannot sign in until it opens again.
  struct Step {
    const char* action;
    QJsonObject body;
    const char* access;
    bool archived;
  };
  // The steps run in this order, and each one starts from the state the one before left. "unblock"
  // sends only is_blocked=false and must end active. "archive" keeps the access status active yet
  // leaves the workshop closed.
  const Step steps[] = {
      {"pause",
       {{QStringLiteral("access_status"), QStringLiteral("pending")}, {QStringLiteral("is_blocked"), 0}},
       "pending",
       false},
      {"activate",
       {{QStringLiteral("access_status"), QStringLiteral("active")},
        {QStringLiteral("is_archived"), 0},
        {QStringLiteral("is_blocked"), 0}},
       "active",
       false},
      {"block", {{QStringLiteral("access_status"), QStringLiteral("blocked")}}, "blocked", false},
      {"unblock", {{QStringLiteral("is_blocked"), false}}, "active", false},
      {"archive", {{QStringLiteral("is_archived"), true}}, "active", true},
      {"restore", {{QStringLiteral("is_archived"), false}}, "active", false},
  };
  // This session must already exist when the first step (pause) closes the workshop. The first
  // pass then checks that the open session is cut off.
  QString session = signIn();
  ASSERT_FALSE(session.isEmpty());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.action);
    const ApiReply r = op.edit(id, s.body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.data().value(QStringLiteral("access_status")).toString(), QString::fromLatin1(s.access));
    EXPECT_EQ(r.data().value(QStringLiteral("is_archived")).toBool(), s.archived);
    // Open means active access and not archived. Any other state counts as closed for sessions and
    // sign-in.
    const bool open = QLatin1String(s.access) == QLatin1String("active") && !s.archived;
    EXPECT_EQ(r.data().value(QStringLiteral("is_active")).toBool(), open);
    const QStringList current = slugsOf(op.c.get("/workshops?archived=0", op.token));
    const QStringList archived = slugsOf(op.c.get("/workshops?archived=1", op.token));
    EXPECT_EQ(current.contains(QStringLiteral("alpha")), !s.archived);
    EXPECT_EQ(archived.contains(QStringLiteral("alpha")), s.archived);
    if (open) {
      session = signIn();
      EXPECT_FALSE(session.isEmpty());
      EXPECT_EQ(op.c.get("/me", session).status, 200);
    } else {
      // The session from the last open state is now refused with 401. A fresh sign-in is refused
      // with 403, so a closed workshop answers differently from a missing session.
      expectRefused(op.c.get("/me", session), 401);
      expectRefused(op.c.post("/login", {{QStringLiteral("username"), QStringLiteral("boss")},
                                         {QStringLiteral("password"), QStringLiteral("manager-pass")},
                                         {QStringLiteral("workshop_slug"), QStringLiteral("alpha")}}),
                    403);
    }
  }

  // Subscription dates: checked against each other and against what is stored.
  expectRefused(op.edit(id, {{QStringLiteral("subscription_ends_at"), day(-11)}}), 422,
                "subscription_ends_at");
  // The stored start date is kept, and the end date is blanked. The refusal names the end date
  // because a subscription must have one.
  expectRefused(op.edit(id, {{QStringLiteral("subscription_starts_at"), day(-10)},
                             {QStringLiteral("subscription_ends_at"), QStringLiteral("")}}),
                422, "subscription_ends_at");
  // The current end is day(100), so extending to that same day is refused. extend_until must be
  // strictly later than the stored end.
  expectRefused(op.edit(id, {{QStringLiteral("extend_until"), day(100)}}), 422, "extend_until");  // not later
  const ApiReply extended = op.edit(id, {{QStringLiteral("extend_until"), day(130)}});
  ASSERT_EQ(extended.status, 200) << extended.body;
  EXPECT_EQ(extended.data().value(QStringLiteral("subscription_ends_at")).toString(), day(130));
  EXPECT_EQ(extended.data().value(QStringLiteral("subscription_starts_at")).toString(), day(-10));

  // An ended subscription leaves the workshop read-only until the operator extends it.
  const ApiReply ended = op.edit(id, {{QStringLiteral("subscription_starts_at"), day(-400)},
                                      {QStringLiteral("subscription_ends_at"), day(-5)}});
  ASSERT_EQ(ended.status, 200) << ended.body;
  EXPECT_EQ(ended.data().value(QStringLiteral("effective_subscription_status")).toString(),
            QStringLiteral("expired"));
  // Sign-in still works on an expired subscription, because only writes are stopped.
  session = signIn();
  ASSERT_FALSE(session.isEmpty());
  const QJsonObject settings{{QStringLiteral("customer_show_prices"), true}};
  const ApiReply readOnly = op.c.put("/portal-settings", settings, session);
  expectRefused(readOnly, 403);
  // The refusal must carry the service's expired-subscription message, not a generic one.
  EXPECT_TRUE(readOnly.message().contains(QStringLiteral("انتهى اشتراك الورشة"))) << readOnly.body;
  // day(-1) is later than the stored end of day(-5), yet it is refused for being in the past. An
  // extension must reach today or later.
  expectRefused(op.edit(id, {{QStringLiteral("extend_until"), day(-1)}}), 422,
                "extend_until");  // in the past
  const ApiReply renewed = op.edit(id, {{QStringLiteral("extend_until"), day(1)}});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(renewed.data().value(QStringLiteral("effective_subscription_status")).toString(),
            QStringLiteral("active"));
  // The session from before the renewal can now write. Renewing did not end it.
  EXPECT_EQ(op.c.put("/portal-settings", settings, session).status, 200);
}

TEST(Workshops, OverviewCountsOpenWorkshopsAndSubscriptions) {
  ServiceFixture f;
  START_SERVICE(f);
  Platform op(f);
  struct Seed {
    const char* slug;
    int endsIn;          // days from today
    QJsonObject change;  // applied after creation
  };
  // Every seed starts thirty days ago, and endsIn sets its end. The change is applied after
  // creation, so creation itself is the same for all seven.
  const Seed seeds[] = {
      {"w-active", 100, {}},
      {"w-soon", 20, {}},
      {"w-today", 0, {}},
      {"w-ended", -1, {}},
      {"w-pending", 100, {{QStringLiteral("access_status"), QStringLiteral("pending")}}},
      {"w-blocked", 10, {{QStringLiteral("access_status"), QStringLiteral("blocked")}}},
      {"w-archived", 10, {{QStringLiteral("is_archived"), true}}},
  };
  for (const auto& s : seeds) {
    const QString slug = QString::fromLatin1(s.slug);
    QJsonObject body = newWorkshop(slug);
    body.insert(QStringLiteral("subscription_starts_at"), day(-30));
    body.insert(QStringLiteral("subscription_ends_at"), day(s.endsIn));
    const ApiReply r = op.create(body);
    ASSERT_EQ(r.status, 200) << r.body;
    if (!s.change.isEmpty()) {
      ASSERT_EQ(op.edit(r.data().value(QStringLiteral("id")).toInteger(), s.change).status, 200);
    }
  }
  const ApiReply r = op.c.get("/workshops/overview", op.token);
  ASSERT_EQ(r.status, 200) << r.body;
  const QJsonObject stats = r.data().value(QStringLiteral("stats")).toObject();
  // The archived seed is excluded from every count, which leaves 6. Active access: w-active,
  // w-soon, w-today, w-ended = 4, whatever their dates. Active subscriptions are the ones ending
  // today or later: w-active, w-soon, w-today, w-pending, w-blocked = 5. Ending soon: w-soon (20),
  // w-today (0), w-blocked (10) = 3, while the two ending in 100 days are not counted.
  const std::pair<const char*, int> expected[] = {
      {"workshops_total", 6},   {"workshops_active", 4},     {"workshops_pending", 1},
      {"workshops_blocked", 1}, {"subscriptions_active", 5}, {"subscriptions_ending_soon", 3},
  };
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(stats.value(QString::fromLatin1(key)).toInteger(), value) << key;
  }
  const QJsonArray recent = r.data().value(QStringLiteral("recent_workshops")).toArray();
  // Five of the six workshops that are not archived are listed, newest first. The archived seed
  // was created last, so the blocked one comes first.
  ASSERT_EQ(recent.size(), 5);
  EXPECT_EQ(recent.first().toObject().value(QStringLiteral("slug")).toString(), QStringLiteral("w-blocked"));
}

TEST(WorkshopUsers, OperatorAddsEditsStopsAndResetsStaffAccounts) {
  ServiceFixture f;
  START_SERVICE(f);
  Platform op(f);
  const qint64 alpha =
      op.create(newWorkshop(QStringLiteral("alpha"))).data().value(QStringLiteral("id")).toInteger();
  const qint64 bravo =
      op.create(newWorkshop(QStringLiteral("bravo"))).data().value(QStringLiteral("id")).toInteger();
  ASSERT_GT(alpha, 0);
  ASSERT_GT(bravo, 0);
  // Only the username, password and job vary. The display name is the same for everyone the lambda
  // builds.
  const auto newUser = [](const QString& username, const QString& password, const QString& job) {
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("سارة")},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("password"), password},
                       {QStringLiteral("job_role"), job}};
  };

  const ApiReply sara =
      op.c.post(path("/workshops/", alpha, "/users"),
                newUser(QStringLiteral("sara"), QStringLiteral("sara-pass"), jobs::kAccountant), op.token);
  ASSERT_EQ(sara.status, 200) << sara.body;
  const qint64 saraId = sara.data().value(QStringLiteral("id")).toInteger();
  EXPECT_EQ(sara.data().value(QStringLiteral("workshop_id")).toInteger(), alpha);
  EXPECT_EQ(sara.data().value(QStringLiteral("job_role")).toString(), jobs::kAccountant);
  EXPECT_TRUE(sara.data().value(QStringLiteral("is_active")).toBool());

  struct Bad {
    const char* label;
    qint64 workshop;
    QJsonObject body;
    int status;
    const char* field;
  };
  // "SARA" clashes with "sara" regardless of case within one group. A seven-character password is
  // refused. A job that is not known, or no job at all, names job_role. An unknown workshop gets
  // 404 with no field expected.
  const Bad bad[] = {
      {"name taken in the group", alpha,
       newUser(QStringLiteral("SARA"), QStringLiteral("other-pass"), jobs::kTechnician), 409, "username"},
      {"short password", alpha, newUser(QStringLiteral("nour"), QStringLiteral("1234567"), jobs::kTechnician),
       422, "password"},
      {"unknown job", alpha,
       newUser(QStringLiteral("nour"), QStringLiteral("nour-pass"), QStringLiteral("مالك")), 422, "job_role"},
      {"no job", alpha, newUser(QStringLiteral("nour"), QStringLiteral("nour-pass"), QString()), 422,
       "job_role"},
      {"unknown workshop", 987654,
       newUser(QStringLiteral("nour"), QStringLiteral("nour-pass"), jobs::kTechnician), 404, nullptr},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.label);
    expectRefused(op.c.post(path("/workshops/", b.workshop, "/users"), b.body, op.token), b.status, b.field);
  }
  // Sign-in names are unique per workshop group only.
  ASSERT_EQ(
      op.c.post(path("/workshops/", bravo, "/users"),
                newUser(QStringLiteral("sara"), QStringLiteral("bravo-pass"), jobs::kEmployee), op.token)
          .status,
      200);

  const ApiReply list = op.c.get("/workshops/users", op.token);
  ASSERT_EQ(list.status, 200) << list.body;
  // Beyond the count, the body must contain no hash text and not even the word "password", so no
  // key by that name is sent.
  EXPECT_EQ(list.envelope.value(QStringLiteral("data")).toArray().size(), 4);  // two managers, two "sara"
  EXPECT_EQ(list.body.find("argon2"), std::string::npos);
  EXPECT_EQ(list.body.find("password"), std::string::npos);

  const std::string saraPath = path("/workshops/users/", saraId);
  QString session = f.signIn(QStringLiteral("sara"), QStringLiteral("sara-pass"), QStringLiteral("alpha"));
  ASSERT_FALSE(session.isEmpty());

  // Name, sign-in name and job change; without a password the sessions go on with the new job.
  const ApiReply renamed = op.c.put(saraPath,
                                    {{QStringLiteral("name"), QStringLiteral(" سارة علي ")},
                                     {QStringLiteral("username"), QStringLiteral(" sara.ali ")},
                                     {QStringLiteral("job_role"), jobs::kTechnician},
                                     {QStringLiteral("is_active"), true},
                                     {QStringLiteral("password"), QStringLiteral("   ")}},
                                    op.token);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.data().value(QStringLiteral("username")).toString(), QStringLiteral("sara.ali"));
  EXPECT_EQ(renamed.data().value(QStringLiteral("name")).toString(), QStringLiteral("سارة علي"));
  EXPECT_EQ(op.c.get("/me", session).data().value(QStringLiteral("job_role")).toString(), jobs::kTechnician);
  EXPECT_TRUE(
      f.signIn(QStringLiteral("sara"), QStringLiteral("sara-pass"), QStringLiteral("alpha")).isEmpty());
  EXPECT_FALSE(
      f.signIn(QStringLiteral("sara.ali"), QStringLiteral("sara-pass"), QStringLiteral("alpha")).isEmpty());

  // "Boss" clashes, regardless of case, with alpha's manager "boss".
  expectRefused(op.c.put(saraPath, {{QStringLiteral("username"), QStringLiteral("Boss")}}, op.token), 409,
                "username");
  expectRefused(op.c.put(saraPath, {{QStringLiteral("name"), QStringLiteral("")}}, op.token), 422, "name");
  expectRefused(op.c.put(saraPath, {{QStringLiteral("password"), QStringLiteral("short")}}, op.token), 422,
                "password");
  expectRefused(op.c.put(saraPath, {{QStringLiteral("job_role"), QStringLiteral("مالك")}}, op.token), 422,
                "job_role");
  expectRefused(op.c.put(saraPath, {{QStringLiteral("is_active"), QStringLiteral("maybe")}}, op.token), 422,
                "is_active");
  // The operator's own account cannot be reached through the workshop-users route. It answers 404,
  // as an unknown account does.
  const qint64 operatorId =
      f.db()
          .selectOne(QStringLiteral("SELECT id FROM users WHERE role = 'platform_admin'"))
          ->integer(QStringLiteral("id"));
  expectRefused(op.c.put(path("/workshops/users/", operatorId),
                         {{QStringLiteral("name"), QStringLiteral("س")}}, op.token),
                404);

  // A new password ends the open sessions; the old one stops working.
  ASSERT_EQ(
      op.c.put(saraPath, {{QStringLiteral("password"), QStringLiteral("fresh-pass-1")}}, op.token).status,
      200);
  // The session opened before the password change is refused, and the old password no longer signs
  // in.
  expectRefused(op.c.get("/me", session), 401);
  EXPECT_TRUE(
      f.signIn(QStringLiteral("sara.ali"), QStringLiteral("sara-pass"), QStringLiteral("alpha")).isEmpty());
  session = f.signIn(QStringLiteral("sara.ali"), QStringLiteral("fresh-pass-1"), QStringLiteral("alpha"));
  ASSERT_FALSE(session.isEmpty());

  // A stopped account is signed out and cannot sign in until it is active again.
  ASSERT_EQ(op.c.put(saraPath, {{QStringLiteral("is_active"), 0}}, op.token).status, 200);
  expectRefused(op.c.get("/me", session), 401);
  EXPECT_TRUE(f.signIn(QStringLiteral("sara.ali"), QStringLiteral("fresh-pass-1"), QStringLiteral("alpha"))
                  .isEmpty());
  ASSERT_EQ(op.c.put(saraPath, {{QStringLiteral("is_active"), true}}, op.token).status, 200);
  EXPECT_FALSE(f.signIn(QStringLiteral("sara.ali"), QStringLiteral("fresh-pass-1"), QStringLiteral("alpha"))
                   .isEmpty());
}

TEST(PortalSettings, EachBranchHasItsOwnAndOnlyTheManagerChangesThem) {
  ServiceFixture f;
  START_SERVICE(f);
  // The second argument gives the workshop a currency, which the settings later report back.
  const auto w = f.createWorkshop(QStringLiteral("alpha"), QStringLiteral("usd"));
  const auto c = f.client();
  const QString manager = f.signIn(w, jobs::kManager);
  const QString accountant = f.signIn(w, jobs::kAccountant);
  ASSERT_FALSE(manager.isEmpty());
  ASSERT_FALSE(accountant.isEmpty());

  const QJsonObject defaults = c.get("/portal-settings", manager).data();
  EXPECT_FALSE(defaults.value(QStringLiteral("customer_show_prices")).toBool());
  EXPECT_FALSE(defaults.value(QStringLiteral("show_mechanic_phone")).toBool());
  EXPECT_TRUE(defaults.value(QStringLiteral("roadside_is_free")).toBool());
  // The fee is sent as a string with two decimals, not as a JSON number.
  EXPECT_EQ(defaults.value(QStringLiteral("roadside_fee")).toString(), QStringLiteral("0.00"));

  // The body the settings screen sends, with a fee typed the Arabic way.
  const QJsonObject body{{QStringLiteral("customer_show_prices"), true},
                         {QStringLiteral("show_mechanic_phone"), true},
                         {QStringLiteral("roadside_is_free"), false},
                         {QStringLiteral("roadside_fee"), QStringLiteral("١٢٫٥")},
                         {QStringLiteral("roadside_travel_fee"), 0},
                         {QStringLiteral("roadside_per_km"), 0},
                         {QStringLiteral("roadside_extra_fee"), 0}};
  // The fee is written in Arabic-Indic digits with an Arabic decimal sign. The service must read
  // it, and it is later returned as "12.50".
  const ApiReply saved = c.put("/portal-settings", body, manager);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_TRUE(kivo::test::hasArabic(saved.message()));
  // It is read with the accountant's token, which shows that staff other than the manager share
  // the same branch settings.
  const QJsonObject read = c.get("/portal-settings", accountant).data();
  EXPECT_TRUE(read.value(QStringLiteral("customer_show_prices")).toBool());
  EXPECT_TRUE(read.value(QStringLiteral("show_mechanic_phone")).toBool());
  EXPECT_FALSE(read.value(QStringLiteral("roadside_is_free")).toBool());
  EXPECT_EQ(read.value(QStringLiteral("roadside_fee")).toString(), QStringLiteral("12.50"));
  // The currency is not in the body that was sent. It comes from the workshop created with "usd".
  EXPECT_EQ(read.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));

  // The accountant may read but not write, so the same body is refused with 403.
  expectRefused(c.put("/portal-settings", body, accountant), 403);
  expectRefused(c.put("/portal-settings", {{QStringLiteral("roadside_fee"), -1}}, manager), 422,
                "roadside_fee");
  expectRefused(c.put("/portal-settings",
                      {{QStringLiteral("customer_show_prices"), QStringLiteral("yes please")}}, manager),
                422, "customer_show_prices");
  EXPECT_EQ(c.get("/portal-settings", manager).data(), read);  // refusals changed nothing

  // A new branch starts from the defaults and keeps its own set.
  const ApiReply branch = c.post("/branches",
                                 {{QStringLiteral("name"), QStringLiteral("فرع")},
                                  {QStringLiteral("slug"), QStringLiteral("alpha-two")}},
                                 manager);
  ASSERT_EQ(branch.status, 200) << branch.body;
  // Switching returns a new token scoped to the branch, and the old manager token stays on the
  // main workshop.
  const ApiReply switched =
      c.post("/branches/switch", {{QStringLiteral("workshop_id"), branch.data().value(QStringLiteral("id"))}},
             manager);
  ASSERT_EQ(switched.status, 200) << switched.body;
  const QString inBranch = switched.data().value(QStringLiteral("token")).toString();
  EXPECT_EQ(c.get("/portal-settings", inBranch).data(), defaults);
  ASSERT_EQ(c.put("/portal-settings", {{QStringLiteral("show_mechanic_phone"), true}}, inBranch).status, 200);
  // The accountant's token still points at the main workshop, and its settings are unchanged by
  // the branch's edit.
  EXPECT_EQ(c.get("/portal-settings", accountant).data(), read);
}

}  // namespace
