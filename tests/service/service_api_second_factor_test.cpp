// The second factor over HTTP on each database engine: enrolment, sign-in with time codes and
// recovery codes, turning it off, the service without a key, and the limit on wrong codes.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

// Walks the manager through the second factor: status, failed and successful enrolment and
// enabling, sign-in by time code and by recovery code, replacing the codes and disabling. Every
// secret seen is recorded in f.secrets().
TEST(SecondFactor, EnableThenSignInWithTotpAndRecoveryCodes) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("zeta"));
  const auto c = f.client();
  const QString password = w.manager().password;
  QString token = f.signIn(w, kManager);
  ASSERT_FALSE(token.isEmpty());

  QJsonObject status = c.get("/security/mfa", token).data();
  EXPECT_FALSE(status.value(QStringLiteral("enabled")).toBool());
  EXPECT_TRUE(status.value(QStringLiteral("enrollment_available")).toBool());

  // Leaving out the password is refused with 422 before any enrolment happens.
  expectFailure(c.post("/security/mfa/enroll", {{QStringLiteral("code"), QString()}}, token), 422);
  const ApiReply wrongPassword =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), QStringLiteral("nope-nope")}, {QStringLiteral("code"), QString()}},
             token);
  expectFailure(wrongPassword, 422);
  // A wrong password is refused as a field error, naming password, not as 401.
  EXPECT_EQ(wrongPassword.data().value(QStringLiteral("field")).toString(), QStringLiteral("password"));
  expectFailure(
      c.post("/security/mfa/enable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QStringLiteral("123456")}},
             token),
      409);  // nothing enrolled yet

  const ApiReply enrolled =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QString()}}, token);
  ASSERT_EQ(enrolled.status, 200) << enrolled.body;
  const QString secret = enrolled.data().value(QStringLiteral("secret")).toString();
  const QString uri = enrolled.data().value(QStringLiteral("provisioning_uri")).toString();
  f.secrets() << secret;
  // The provisioning URI carries the same secret together with six digits and a 30-second period.
  EXPECT_TRUE(uri.startsWith(QStringLiteral("otpauth://totp/"))) << uri.toStdString();
  EXPECT_TRUE(uri.contains(QStringLiteral("secret=") + secret));
  EXPECT_TRUE(uri.contains(QStringLiteral("digits=6")) && uri.contains(QStringLiteral("period=30")));

  const qint64 now = nowSeconds();
  // now - 300 is ten 30-second steps back, so the accepted window must be narrower than that.
  expectFailure(c.post("/security/mfa/enable",
                       {{QStringLiteral("password"), password},
                        {QStringLiteral("code"), kivo::test::totpCode(secret, now - 300)}},
                       token),
                422);  // ten steps old
  const QString enableCode = kivo::test::totpCode(secret, now);
  f.secrets() << enableCode;
  const ApiReply enabled =
      c.post("/security/mfa/enable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), enableCode}}, token);
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  const QJsonArray codes = enabled.data().value(QStringLiteral("recovery_codes")).toArray();
  ASSERT_EQ(codes.size(), 10);
  for (const auto& code : codes) f.secrets() << code.toString();
  const QString renewed = enabled.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(renewed.isEmpty());
  f.secrets() << renewed;
  EXPECT_EQ(enabled.data().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger(),
            w.manager().id);
  expectFailure(c.get("/me", token), 401);  // the session was replaced
  token = renewed;
  status = c.get("/security/mfa", token).data();
  EXPECT_TRUE(status.value(QStringLiteral("enabled")).toBool());
  EXPECT_EQ(status.value(QStringLiteral("recovery_codes_remaining")).toInt(), 10);

  // Sign-in now stops at a challenge; the code completes it, once.
  const auto challengeFor = [&] {
    const ApiReply r = c.post("/login", credentials(QStringLiteral("boss"), password, w.slug));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.data().value(QStringLiteral("mfa_required")).toBool());
    EXPECT_FALSE(r.data().contains(QStringLiteral("token")));
    const QString challenge = r.data().value(QStringLiteral("challenge")).toString();
    f.secrets() << challenge;
    return challenge;
  };
  QString challenge = challengeFor();
  expectFailure(c.post("/login/mfa", {{QStringLiteral("challenge"), challenge},
                                      {QStringLiteral("code"), QStringLiteral("000000")}}),
                401);
  expectFailure(
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), enableCode}}),
      401);                                                         // a step already used
  // now + 30 is one step ahead, and the service is expected to accept it.
  const QString nextCode = kivo::test::totpCode(secret, now + 30);  // within one step of drift
  f.secrets() << nextCode;
  const ApiReply viaTotp =
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), nextCode}});
  ASSERT_EQ(viaTotp.status, 200) << viaTotp.body;
  f.secrets() << viaTotp.data().value(QStringLiteral("token")).toString();
  EXPECT_EQ(
      viaTotp.data().value(QStringLiteral("user")).toObject().value(QStringLiteral("job_role")).toString(),
      kManager);
  // The challenge and the code are both reused here, so this shows only that the pair cannot work
  // twice.
  expectFailure(
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), nextCode}}),
      401);

  // A recovery code works once, typed in any case and with spaces.
  const QString recovery = codes.at(0).toString();
  challenge = challengeFor();
  // The code is upper-cased and padded with spaces on both sides, and it is still accepted.
  const ApiReply viaRecovery = c.post(
      "/login/mfa",
      {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), u' ' + recovery.toUpper() + u' '}});
  ASSERT_EQ(viaRecovery.status, 200) << viaRecovery.body;
  f.secrets() << viaRecovery.data().value(QStringLiteral("token")).toString();
  // A new challenge with the same recovery code fails, which leaves 9 of the 10 codes.
  challenge = challengeFor();
  expectFailure(
      c.post("/login/mfa", {{QStringLiteral("challenge"), challenge}, {QStringLiteral("code"), recovery}}),
      401);
  EXPECT_EQ(c.get("/security/mfa", token).data().value(QStringLiteral("recovery_codes_remaining")).toInt(),
            9);

  // New recovery codes replace the old ones; disabling with a recovery code turns the factor off.
  const ApiReply replaced = c.post(
      "/security/mfa/recovery-codes",
      {{QStringLiteral("password"), password}, {QStringLiteral("code"), codes.at(1).toString()}}, token);
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  const QJsonArray fresh = replaced.data().value(QStringLiteral("recovery_codes")).toArray();
  ASSERT_EQ(fresh.size(), 10);
  for (const auto& code : fresh) f.secrets() << code.toString();
  expectFailure(
      c.post("/security/mfa/disable",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), codes.at(2).toString()}},
             token),
      422);
  const ApiReply disabled = c.post(
      "/security/mfa/disable",
      {{QStringLiteral("password"), password}, {QStringLiteral("code"), fresh.at(0).toString()}}, token);
  ASSERT_EQ(disabled.status, 200) << disabled.body;
  // Disabling returns a new token as well; the status read with it shows the factor off.
  const QString afterDisable = disabled.data().value(QStringLiteral("token")).toString();
  ASSERT_FALSE(afterDisable.isEmpty());
  f.secrets() << afterDisable;
  EXPECT_FALSE(c.get("/security/mfa", afterDisable).data().value(QStringLiteral("enabled")).toBool());
  // A plain sign-in by username and password now yields a token again.
  EXPECT_FALSE(f.signIn(QStringLiteral("boss"), password, w.slug).isEmpty());
}

// Without an MFA key file, enrolment is reported unavailable and enrolling is refused with 409,
// even with the correct password.
TEST(SecondFactor, UnavailableWithoutAKeyFile) {
  ServiceProcess::Options options;
  options.withMfaKey = false;
  ServiceFixture f(options);
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("eta"));
  const QString token = f.signIn(w, kAccountant);
  const auto c = f.client();
  const QJsonObject status = c.get("/security/mfa", token).data();
  EXPECT_FALSE(status.value(QStringLiteral("enrollment_available")).toBool());
  EXPECT_FALSE(status.value(QStringLiteral("enabled")).toBool());
  expectFailure(c.post("/security/mfa/enroll",
                       {{QStringLiteral("password"), w.staff.at(kAccountant).password},
                        {QStringLiteral("code"), QString()}},
                       token),
                409);
}

// Five wrong codes on one challenge are followed by a fresh challenge with a valid code. The fresh
// challenge is still refused with 429 and Retry-After, so the limit is not kept per challenge.
TEST(Throttling, WrongSecondFactorCodesAreLimited) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("lambda"));
  const auto c = f.client();
  const QString password = w.staff.at(kTechnician).password;
  const QString token = f.signIn(w, kTechnician);
  const QString secret =
      c.post("/security/mfa/enroll",
             {{QStringLiteral("password"), password}, {QStringLiteral("code"), QString()}}, token)
          .data()
          .value(QStringLiteral("secret"))
          .toString();
  ASSERT_FALSE(secret.isEmpty());
  ASSERT_EQ(c.post("/security/mfa/enable",
                   {{QStringLiteral("password"), password},
                    {QStringLiteral("code"), kivo::test::totpCode(secret, nowSeconds())}},
                   token)
                .status,
            200);
  const QString challenge = c.post("/login", credentials(QStringLiteral("technician"), password, w.slug))
                                .data()
                                .value(QStringLiteral("challenge"))
                                .toString();
  ASSERT_FALSE(challenge.isEmpty());
  for (int i = 0; i < 5; ++i) {
    expectFailure(c.post("/login/mfa", {{QStringLiteral("challenge"), challenge},
                                        {QStringLiteral("code"), QStringLiteral("000000")}}),
                  401);
  }
  const QString fresh = c.post("/login", credentials(QStringLiteral("technician"), password, w.slug))
                            .data()
                            .value(QStringLiteral("challenge"))
                            .toString();
  // The current step was already spent on enabling, so the code for the next step is sent; the
  // refusal must come from the limit, not from the code.
  const ApiReply limited =
      c.post("/login/mfa", {{QStringLiteral("challenge"), fresh},
                            {QStringLiteral("code"), kivo::test::totpCode(secret, nowSeconds() + 30)}});
  expectFailure(limited, 429);
  EXPECT_FALSE(limited.header("Retry-After").empty());
}

}  // namespace
