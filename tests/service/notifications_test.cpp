// Operator notices over HTTP, on each database engine: sending to chosen or to all open workshops,
// each branch's inbox with its own read state, the operator's log, validation and who may do what.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "domain/job_access.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiClient;
using kivo::test::ApiReply;
using kivo::test::SeededWorkshop;
using kivo::test::ServiceFixture;
using kivo::test::with;
namespace jobs = kivo::service::jobs;

// Collects each listed notice's title in the order the service returned them, so the comparisons
// below also check that order.
std::vector<QString> titles(const ApiReply& r) {
  std::vector<QString> out;
  for (const auto& v : r.list()) out.push_back(v.toObject().value(QStringLiteral("title")).toString());
  return out;
}

// Builds the route that marks one notice read, e.g. id 7 gives /notifications/7/dismiss.
std::string dismissPath(qint64 id) {
  return "/notifications/" + std::to_string(id) + "/dismiss";
}

// Three workshops (the first with a second branch) and the operator.
class Notices : public ::testing::Test {
 protected:
  // The operator signs in with the credentials setupOperator returns; three workshops are made,
  // the first gains a second branch through its manager, and the third is archived last so that a
  // send to all open workshops should skip it.
  void SetUp() override {
    KIVO_REQUIRE_ENGINE();
    ASSERT_TRUE(f.start()) << f.error().toStdString();
    c = f.client();
    op = f.signIn(QStringLiteral("operator"), f.setupOperator());
    ASSERT_FALSE(op.isEmpty());
    a = f.createWorkshop(QStringLiteral("amber"));
    b = f.createWorkshop(QStringLiteral("birch"));
    archived = f.createWorkshop(QStringLiteral("cinder"));
    aMain = f.signIn(a, jobs::kManager);
    const ApiReply branch = c.post("/branches",
                                   {{QStringLiteral("name"), QStringLiteral("فرع ثان")},
                                    {QStringLiteral("slug"), QStringLiteral("amber-two")},
                                    {QStringLiteral("phone"), QStringLiteral("0933000002")}},
                                   aMain);
    ASSERT_EQ(branch.status, 200) << branch.body;
    // The switch answers with a token for the new branch; it is made on a fresh manager sign-in
    // rather than on aMain, which the tests keep using for the first branch.
    aSecond = c.post("/branches/switch",
                     {{QStringLiteral("workshop_id"), branch.data().value(QStringLiteral("id"))}},
                     f.signIn(a, jobs::kManager))
                  .data()
                  .value(QStringLiteral("token"))
                  .toString();
    ASSERT_FALSE(aSecond.isEmpty());
    bTech = f.signIn(b, jobs::kTechnician);
    ASSERT_FALSE(bTech.isEmpty());
    // Archiving goes through the operator's session, after the branch and staff sessions exist.
    ASSERT_EQ(c.put("/workshops/" + std::to_string(archived.id), {{QStringLiteral("is_archived"), true}}, op)
                  .status,
              200);
  }

  // Every notice's message is built from its title plus a second line, so the text read back can
  // be checked against the title.
  ApiReply send(const QString& title, const QJsonObject& to) {
    QJsonObject body = to;
    body.insert(QStringLiteral("title"), title);
    body.insert(QStringLiteral("message"), QStringLiteral("نص ") + title + QStringLiteral("\nسطر ثان"));
    return c.post("/platform/notifications", body, op);
  }

  ServiceFixture f;
  ApiClient c{"127.0.0.1", 0};  // set once the service runs
  SeededWorkshop a, b, archived;
  QString op, aMain, aSecond, bTech;
};

// The duplicated id of workshop a counts once (sent is 1); the broadcast reaches a and b but not
// the archived workshop even when it is named in workshop_ids (sent is 2); an id given as text is
// accepted.
TEST_F(Notices, ChosenWorkshopsOrAllOpenOnesReceiveThem) {
  ApiReply r =
      send(QStringLiteral("للورشة الأولى"), {{QStringLiteral("workshop_ids"), QJsonArray{a.id, a.id}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("sent")).toInt(), 1);
  EXPECT_TRUE(kivo::test::hasArabic(r.message()));
  r = send(QStringLiteral("للجميع"), {{QStringLiteral("all_workshops"), true},
                                      {QStringLiteral("workshop_ids"), QJsonArray{archived.id}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.data().value(QStringLiteral("sent")).toInt(), 2);  // the archived workshop is left out
  // A workshop chosen by name is reached even while B is not.
  r = send(QStringLiteral("للثانية"), {{QStringLiteral("workshop_ids"), QJsonArray{QString::number(b.id)}}});
  ASSERT_EQ(r.status, 200) << r.body;

  using Titles = std::vector<QString>;
  // history=1 lists read and unread notices, newest first; both branches of a see the two notices
  // sent to a, and b's technician sees its own notice and the broadcast.
  EXPECT_EQ(titles(c.get("/notifications?history=1", aMain)),
            (Titles{QStringLiteral("للجميع"), QStringLiteral("للورشة الأولى")}));
  EXPECT_EQ(titles(c.get("/notifications?history=1", aSecond)),
            (Titles{QStringLiteral("للجميع"), QStringLiteral("للورشة الأولى")}));
  EXPECT_EQ(titles(c.get("/notifications?history=1", bTech)),
            (Titles{QStringLiteral("للثانية"), QStringLiteral("للجميع")}));
  // Without history only unread notices are listed; index 1 is the older, first notice, whose
  // two-line message must come back intact.
  const QJsonObject notice = c.get("/notifications", aMain).list().at(1).toObject();
  EXPECT_EQ(notice.value(QStringLiteral("message")).toString(), QStringLiteral("نص للورشة الأولى\nسطر ثان"));
  EXPECT_EQ(notice.value(QStringLiteral("sender_name")).toString(), QStringLiteral("مدير المنصة"));
  EXPECT_FALSE(notice.value(QStringLiteral("is_read")).toBool());
  // Twenty characters fits a UTC timestamp to the second with a trailing Z.
  EXPECT_EQ(notice.value(QStringLiteral("created_at")).toString().size(), 20);
  // No recipient row was written for the archived workshop.
  EXPECT_FALSE(
      f.db()
          .selectOne(QStringLiteral("SELECT notification_id FROM notification_recipients WHERE group_id = ?"),
                     {archived.id})
          .has_value());

  // The operator's log, newest first, says whom each notice reached.
  const QJsonArray log = c.get("/platform/notifications", op).list();
  // One entry per send, newest first: the b-only notice, then the broadcast, whose workshop_name
  // mentions its count of 2, then the first notice with its message.
  ASSERT_EQ(log.size(), 3);
  EXPECT_EQ(log[0].toObject().value(QStringLiteral("workshop_name")).toString(),
            QStringLiteral("ورشة birch"));
  EXPECT_EQ(log[1].toObject().value(QStringLiteral("sent")).toInt(), 2);
  EXPECT_TRUE(log[1].toObject().value(QStringLiteral("all_workshops")).toBool());
  EXPECT_TRUE(log[1].toObject().value(QStringLiteral("workshop_name")).toString().contains(u'2'));
  EXPECT_EQ(log[2].toObject().value(QStringLiteral("workshop_name")).toString(),
            QStringLiteral("ورشة amber"));
  EXPECT_EQ(log[2].toObject().value(QStringLiteral("message")).toString(),
            QStringLiteral("نص للورشة الأولى\nسطر ثان"));
}

// A notice sent to workshop a is read per branch: marking it on the main branch leaves the second
// branch's copy unread.
TEST_F(Notices, EachBranchReadsItsOwnCopy) {
  const qint64 id = send(QStringLiteral("تنبيه"), {{QStringLiteral("workshop_ids"), QJsonArray{a.id}}})
                        .data()
                        .value(QStringLiteral("id"))
                        .toInteger();
  ASSERT_GT(id, 0);

  // Another workshop cannot mark it, nor learn that it exists.
  const ApiReply foreign = c.post(dismissPath(id), {}, bTech);
  // A foreign dismiss gets 404 with the same message as an id that does not exist (id + 1000), so
  // the reply does not tell the two apart.
  EXPECT_EQ(foreign.status, 404) << foreign.body;
  EXPECT_EQ(foreign.message(), c.post(dismissPath(id + 1000), {}, bTech).message());

  // Any job of the branch may mark it read, twice without harm.
  const QString tech = f.signIn(a, jobs::kTechnician);
  // Two dismissals in a row both answer 200 with is_read set.
  for (int i = 0; i < 2; ++i) {
    const ApiReply r = c.post(dismissPath(id), {}, tech);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.data().value(QStringLiteral("is_read")).toBool());
  }
  // The plain inbox drops read notices, while history still shows the notice with is_read and a
  // read_at time.
  EXPECT_TRUE(c.get("/notifications", aMain).list().isEmpty());
  const QJsonArray history = c.get("/notifications?history=1", aMain).list();
  ASSERT_EQ(history.size(), 1);
  EXPECT_TRUE(history[0].toObject().value(QStringLiteral("is_read")).toBool());
  EXPECT_FALSE(history[0].toObject().value(QStringLiteral("read_at")).isNull());

  // The second branch still has it unread.
  const QJsonArray second = c.get("/notifications", aSecond).list();
  ASSERT_EQ(second.size(), 1);
  EXPECT_FALSE(second[0].toObject().value(QStringLiteral("is_read")).toBool());
  EXPECT_TRUE(second[0].toObject().value(QStringLiteral("read_at")).isNull());
}

// Each case breaks one part of an otherwise valid body and expects a 422 naming that field; a
// title of spaces counts as missing, and a branch's own workshop id is refused as a target.
TEST_F(Notices, SendingIsValidatedAndOnlyForTheOperator) {
  struct Case {
    const char* what;
    QJsonObject body;
    const char* field;
  };
  const QJsonObject to{{QStringLiteral("workshop_ids"), QJsonArray{a.id}}};
  // good is the target list with title and message added through with(); each case below changes
  // one key of it.
  const QJsonObject good = with(with(to, QStringLiteral("title"), QStringLiteral("عنوان")),
                                QStringLiteral("message"), QStringLiteral("نص"));
  const Case cases[] = {
      {"no title", with(good, QStringLiteral("title"), QStringLiteral("  ")), "title"},
      {"no message", with(good, QStringLiteral("message"), QString()), "message"},
      {"nobody chosen", with(good, QStringLiteral("workshop_ids"), QJsonArray()), "workshop_ids"},
      {"ids not a list", with(good, QStringLiteral("workshop_ids"), a.id), "workshop_ids"},
      {"an id that is no number", with(good, QStringLiteral("workshop_ids"), QJsonArray{QStringLiteral("x")}),
       "workshop_ids"},
      {"no such workshop", with(good, QStringLiteral("workshop_ids"), QJsonArray{a.id, 999999}),
       "workshop_ids"},
      {"a branch instead of a workshop",
       with(good, QStringLiteral("workshop_ids"),
            QJsonArray{c.get("/me", aSecond).data().value(QStringLiteral("workshop_id")).toInteger()}),
       "workshop_ids"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ApiReply r = c.post("/platform/notifications", k.body, op);
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_TRUE(kivo::test::hasArabic(r.message())) << r.body;
    EXPECT_EQ(r.data().value(QStringLiteral("field")).toString(), QLatin1String(k.field)) << r.body;
  }
  // None of the refused sends reached the operator's log.
  EXPECT_TRUE(c.get("/platform/notifications", op).list().isEmpty());

  // Workshop staff neither send nor read the log; the operator has no inbox.
  EXPECT_EQ(c.post("/platform/notifications", good, aMain).status, 403);
  EXPECT_EQ(c.get("/platform/notifications", aMain).status, 403);
  EXPECT_EQ(c.get("/notifications", op).status, 403);
  // The same body sent by the operator succeeds, so the 403s above come from who sent it, not from
  // the body; it lands once in a's main inbox.
  EXPECT_EQ(c.post("/platform/notifications", good, op).status, 200);
  EXPECT_EQ(c.get("/notifications", aMain).list().size(), 1);
}

}  // namespace
