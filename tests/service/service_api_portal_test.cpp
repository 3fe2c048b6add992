// The customer portal over HTTP on each database engine: sign-in by workshop code, plate and phone in
// their typed forms, the portal session, and binding push subscriptions.
#include <gtest/gtest.h>

#include "service_api_common.h"
#include "service_fixture.h"

namespace {

using kivo::test::ApiReply;
using kivo::test::ServiceFixture;
using kivo::test::ServiceProcess;
using namespace kivo::test::api;

// Signs customers into the portal with differently typed codes, plates and phones. Then it checks
// the session's currency and push subscriptions for customers and for staff.
TEST(Portal, CustomersSignInWithWorkshopCodePlateAndPhone) {
  ServiceFixture f;
  START_SERVICE(f);
  const auto w = f.createWorkshop(QStringLiteral("mu"), QStringLiteral("usd"));
  const auto other = f.createWorkshop(QStringLiteral("nu"));
  const auto customer = f.createCustomer(w, w.id, QStringLiteral("123-456"), QStringLiteral("0944 123 456"));
  // The other workshop's customer has the same phone digits, 0944123456, but plate 777777, which
  // exists only in workshop nu.
  f.createCustomer(other, other.id, QStringLiteral("777777"), QStringLiteral("0944123456"));
  const auto c = f.client();

  struct Case {
    const char* what;
    QString code;
    QString plate;
    QString phone;
    int status;
  };
  // The second case pads and upper-cases the code, writes the plate 123 456 in Arabic-Indic digits
  // and gives the phone in +963 form. All of these must match the same car as the first case.
  const Case cases[] = {
      {"as typed", QStringLiteral("mu"), QStringLiteral("123-456"), QStringLiteral("0944 123 456"), 200},
      {"other digits and forms", QStringLiteral(" MU "), QStringLiteral("١٢٣ ٤٥٦"),
       QStringLiteral("+963944123456"), 200},
      {"wrong phone", QStringLiteral("mu"), QStringLiteral("123456"), QStringLiteral("0944000000"), 401},
      {"another workshop's car", QStringLiteral("mu"), QStringLiteral("777777"), QStringLiteral("0944123456"),
       401},
      {"unknown code", QStringLiteral("nowhere"), QStringLiteral("123456"), QStringLiteral("0944123456"),
       401},
      {"empty fields", QString(), QString(), QString(), 401},
  };
  // token ends up holding the last successful sign-in, the second case, for the session and push
  // checks below.
  QString token;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const ApiReply r = c.post("/portal/login", {{QStringLiteral("workshop_code"), k.code},
                                                {QStringLiteral("plate_number"), k.plate},
                                                {QStringLiteral("phone"), k.phone}});
    EXPECT_EQ(r.status, k.status) << r.body;
    // Refusals are checked only through expectFailure; the token and user checks apply to the 200
    // cases.
    if (k.status != 200) {
      expectFailure(r, k.status);
      continue;
    }
    token = r.data().value(QStringLiteral("token")).toString();
    f.secrets() << token;
    const QJsonObject user = r.data().value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("role")).toString(), QStringLiteral("customer"));
    EXPECT_EQ(user.value(QStringLiteral("car_id")).toInteger(), customer.carId);
  }
  // The currency comes from the workshop, which was created with "usd".
  const QJsonObject session = c.get("/portal/session", token).data();
  EXPECT_EQ(session.value(QStringLiteral("role")).toString(), QStringLiteral("customer"));
  EXPECT_EQ(session.value(QStringLiteral("currency")).toString(), QStringLiteral("usd"));

  const QJsonObject subscription{
      {QStringLiteral("endpoint"), QStringLiteral("https://push.example/device-1")},
      {QStringLiteral("keys"), QJsonObject{{QStringLiteral("p256dh"), QStringLiteral("k")}}}};
  EXPECT_EQ(c.post("/portal/push", {{QStringLiteral("subscription"), subscription}}, token).status, 200);
  // This subscription differs from the accepted one both in its http scheme and in lacking keys.
  expectFailure(c.post("/portal/push",
                       {{QStringLiteral("subscription"),
                         QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("http://x")}}}},
                       token),
                422);

  // The staff member's own device: an endpoint already bound to the customer stays theirs.
  const QString staff = f.signIn(w, kTechnician);
  // The staff device is a copy of the customer's subscription with only its endpoint changed.
  QJsonObject staffDevice = subscription;
  staffDevice.insert(QStringLiteral("endpoint"), QStringLiteral("https://push.example/device-2"));
  // A previous_endpoint the service has never seen is still accepted with 200.
  EXPECT_EQ(c.post("/notifications/push",
                   {{QStringLiteral("subscription"), staffDevice},
                    {QStringLiteral("previous_endpoint"), QStringLiteral("https://push.example/old")}},
                   staff)
                .status,
            200);
  expectFailure(
      c.post("/notifications/push", {{QStringLiteral("subscription"), QStringLiteral("text")}}, staff), 422);
  // A customer token on the staff push route is refused with 403.
  expectFailure(c.post("/notifications/push", {{QStringLiteral("subscription"), subscription}}, token), 403);
}

}  // namespace
