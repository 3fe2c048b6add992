// Set-up of the platform operator, staff sign-in with branches and logout, and the signed-in user's own
// profile, over HTTP on each database engine.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

// Checks platform operator set-up and staff sign-in end to end against a started service. Set-up
// is probed through GET /setup before and after a refused short password, and again after
// ServiceFixture::setupOperator; a second set-up is refused. The sign-in test follows one manager
// session from login through branch creation, a switch that replaces the token, a direct sign-in
// to the branch, and logout. The profile test changes currency and password through PUT /me,
// checks which sessions survive the password change, and then edits the operator's own details.
// Every token and new password seen is added to f.secrets().
TEST(Setup, CreatesTheOperatorOnceThenSaysNotNeeded) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto c = f.client();
  EXPECT_TRUE(c.get("/setup").data().value(QStringLiteral("needed")).toBool());

  // Nine characters are refused with 422 naming the password field. Set-up is still needed
  // afterwards, so the refused call stored nothing.
  const ApiReply shortPassword =
      c.post("/setup", {{QStringLiteral("name"), QStringLiteral("مدير")},
                        {QStringLiteral("username"), QStringLiteral("operator")},
                        {QStringLiteral("password"), QStringLiteral("123456789")}});
  expectFailure(shortPassword, 422);
  EXPECT_EQ(shortPassword.data().value(QStringLiteral("field")).toString(), QStringLiteral("password"));
  EXPECT_TRUE(c.get("/setup").data().value(QStringLiteral("needed")).toBool());

  const QString password = f.setupOperator();
  EXPECT_FALSE(c.get("/setup").data().value(QStringLiteral("needed")).toBool());
  // Once an operator exists, every further set-up answers 409, even with a valid twelve-character
  // password.
  expectFailure(c.post("/setup", {{QStringLiteral("name"), QStringLiteral("آخر")},
                                  {QStringLiteral("username"), QStringLiteral("intruder")},
                                  {QStringLiteral("password"), QStringLiteral("0123456789ab")}}),
                409);

  const QString token = f.signIn(QStringLiteral("OPERATOR"), password);  // names compare without case
  ASSERT_FALSE(token.isEmpty());
  const QJsonObject me = c.get("/me", token).data();
  EXPECT_EQ(me.value(QStringLiteral("role")).toString(), QStringLiteral("platform_admin"));
  // The operator belongs to no workshop, so workshop_id is null rather than a number.
  EXPECT_TRUE(me.value(QStringLiteral("workshop_id")).isNull());
  // The operator is no workshop user: workshop actions refuse it.
  expectFailure(
      c.post("/branches",
             {{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("slug"), QStringLiteral("xx")}},
             token),
      403);
}

TEST(SignIn, ManagerSessionBranchesAndLogout) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("alsham"), QStringLiteral("usd"));
  const auto c = f.client();

  // A wrong password, an unknown workshop code and a missing code all fail alike with 401. A login
  // without a code is looked up as an operator, and boss is not one.
  expectFailure(
      c.post("/login", credentials(QStringLiteral("boss"), QStringLiteral("wrong-password"), w.slug)), 401);
  expectFailure(
      c.post("/login", credentials(QStringLiteral("boss"), w.manager().password, QStringLiteral("nowhere"))),
      401);
  expectFailure(c.post("/login", credentials(QStringLiteral("boss"), w.manager().password)),
                401);  // not an operator

  // A username with spaces and a different case, and the code in capitals, still sign in, so both
  // are trimmed or compared without case.
  const ApiReply login =
      c.post("/login", credentials(QStringLiteral(" Boss "), w.manager().password, QStringLiteral("ALSHAM")));
  ASSERT_EQ(login.status, 200) << login.body;
  const QString token = login.data().value(QStringLiteral("token")).toString();
  EXPECT_GE(token.size(), 32);  // at least 128 random bits
  // The token joins f.secrets(), the list of values that expectNoSecretInClear searches for in the
  // log and the database.
  f.secrets() << token;

  const QJsonObject me = c.get("/me", token).data();
  // Only the presence of each key is checked here; the values follow.
  for (const char* key :
       {"id", "name", "username", "email", "role", "job_role", "workshop_id", "workshop_name",
        "workshop_phone", "workshop_email", "currency", "branches", "plan"}) {
    EXPECT_TRUE(me.contains(QString::fromLatin1(key))) << key;
  }
  EXPECT_EQ(me.value(QStringLiteral("job_role")).toString(), kManager);
  EXPECT_EQ(me.value(QStringLiteral("workshop_id")).toInteger(), w.id);
  EXPECT_EQ(me.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  // A workshop made by createWorkshop reports the plan code professional.
  EXPECT_EQ(me.value(QStringLiteral("plan")).toObject().value(QStringLiteral("code")).toString(),
            QStringLiteral("professional"));
  EXPECT_EQ(me.value(QStringLiteral("branches")).toArray().size(), 1);

  // A branch, then a switch to it: a new token, the old one ends.
  const ApiReply badSlug = c.post(
      "/branches",
      {{QStringLiteral("name"), QStringLiteral("فرع")}, {QStringLiteral("slug"), QStringLiteral("فرع")}},
      token);
  // A slug of Arabic letters is refused as invalid with the slug field named. The workshop's own
  // slug is refused as already taken with 409.
  expectFailure(badSlug, 422);
  EXPECT_EQ(badSlug.data().value(QStringLiteral("field")).toString(), QStringLiteral("slug"));
  expectFailure(
      c.post("/branches", {{QStringLiteral("name"), QStringLiteral("فرع")}, {QStringLiteral("slug"), w.slug}},
             token),
      409);
  // A null phone is accepted when creating a branch.
  const ApiReply branch = c.post("/branches",
                                 {{QStringLiteral("name"), QStringLiteral("فرع المزة")},
                                  {QStringLiteral("slug"), QStringLiteral("alsham-mezzeh")},
                                  {QStringLiteral("phone"), QJsonValue::Null}},
                                 token);
  ASSERT_EQ(branch.status, 200) << branch.body;
  const qint64 branchId = branch.data().value(QStringLiteral("id")).toInteger();
  // The manager's branch list grows from one entry to two.
  EXPECT_EQ(c.get("/me", token).data().value(QStringLiteral("branches")).toArray().size(), 2);

  // The switch returns a new token whose user is on the branch. The earlier token is refused
  // afterwards with 401.
  const ApiReply switched = c.post("/branches/switch", {{QStringLiteral("workshop_id"), branchId}}, token);
  ASSERT_EQ(switched.status, 200) << switched.body;
  const QString branchToken = switched.data().value(QStringLiteral("token")).toString();
  f.secrets() << branchToken;
  EXPECT_NE(branchToken, token);
  EXPECT_EQ(switched.data()
                .value(QStringLiteral("user"))
                .toObject()
                .value(QStringLiteral("workshop_id"))
                .toInteger(),
            branchId);
  expectFailure(c.get("/me", token), 401);
  EXPECT_EQ(c.get("/me", branchToken).data().value(QStringLiteral("workshop_name")).toString(),
            QStringLiteral("فرع المزة"));

  // The manager may also sign in straight to the branch by its code; other staff only to their own.
  EXPECT_FALSE(
      f.signIn(QStringLiteral("boss"), w.manager().password, QStringLiteral("alsham-mezzeh")).isEmpty());
  // The manager's direct sign-in to the branch succeeds. The accountant of the parent workshop is
  // refused there with 403 rather than 401.
  expectFailure(c.post("/login", credentials(QStringLiteral("accountant"), w.staff.at(kAccountant).password,
                                             QStringLiteral("alsham-mezzeh"))),
                403);

  // Logout ends the branch session at once.
  ASSERT_EQ(c.post("/logout", {}, branchToken).status, 200);
  expectFailure(c.get("/me", branchToken), 401);
}

TEST(Profile, ManagerChangesPasswordAndCurrencyOperatorItsDetails) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("gamma"));
  const auto c = f.client();
  const QString first = f.signIn(w, kManager);
  // A second session of the same manager shows that a password change also ends sessions other
  // than the one making it.
  const QString second = f.signIn(w, kManager);
  ASSERT_FALSE(second.isEmpty());

  // A workshop manager changing only the name is refused with 403.
  expectFailure(c.put("/me", {{QStringLiteral("name"), QStringLiteral("اسم آخر")}}, first), 403);
  // An eight-character password ending in a space and an unknown currency code are both refused
  // with 422.
  expectFailure(c.put("/me", {{QStringLiteral("password"), QStringLiteral("1234567 ")}}, first), 422);
  expectFailure(c.put("/me", {{QStringLiteral("currency"), QStringLiteral("eur")}}, first), 422);

  // An empty name and email pass alongside the currency. USD comes back as usd, and no token is
  // returned because the password did not change.
  const ApiReply currency = c.put("/me",
                                  {{QStringLiteral("name"), QString()},
                                   {QStringLiteral("email"), QString()},
                                   {QStringLiteral("currency"), QStringLiteral("USD")}},
                                  first);
  ASSERT_EQ(currency.status, 200) << currency.body;
  EXPECT_EQ(currency.data().value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));
  EXPECT_FALSE(currency.data().contains(QStringLiteral("token")));

  const QString newPassword = QStringLiteral("new-pass-1");
  f.secrets() << newPassword;
  // The password change returns a new token, and the two earlier sessions are refused from then
  // on.
  const ApiReply changed = c.put("/me",
                                 {{QStringLiteral("name"), QString()},
                                  {QStringLiteral("email"), QString()},
                                  {QStringLiteral("password"), newPassword}},
                                 first);
  ASSERT_EQ(changed.status, 200) << changed.body;
  const QString renewed = changed.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(renewed.isEmpty());
  f.secrets() << renewed;
  expectFailure(c.get("/me", first), 401);
  expectFailure(c.get("/me", second), 401);  // every other session ends with the old password
  EXPECT_EQ(c.get("/me", renewed).status, 200);
  // signIn yields an empty token when the login fails, so here the old password is refused and the
  // new one accepted.
  EXPECT_TRUE(f.signIn(QStringLiteral("boss"), w.manager().password, w.slug).isEmpty());
  EXPECT_FALSE(f.signIn(QStringLiteral("boss"), newPassword, w.slug).isEmpty());

  // The operator is created only now and may change its own name and email, which the reply echoes
  // back.
  const QString operatorPassword = f.setupOperator();
  const QString op = f.signIn(QStringLiteral("operator"), operatorPassword);
  const ApiReply opSave = c.put("/me",
                                {{QStringLiteral("name"), QStringLiteral("سلمى")},
                                 {QStringLiteral("email"), QStringLiteral("salma@example.com")}},
                                op);
  ASSERT_EQ(opSave.status, 200) << opSave.body;
  EXPECT_EQ(opSave.data().value(QStringLiteral("email")).toString(), QStringLiteral("salma@example.com"));
  expectFailure(c.put("/me", {{QStringLiteral("password"), QStringLiteral("123456789")}}, op),
                422);  // operators need 10
}

}  // namespace
