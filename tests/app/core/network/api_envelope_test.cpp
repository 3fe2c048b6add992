// The reply rules, as pure functions of what the transport delivered.
#include "core/network/api_envelope.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/network/api_exception.h"

namespace kivo {
namespace {

// Wraps the text in brackets because QJsonDocument parses only an object or array at the top
// level, so scalars such as "42" or "null" can be written as expected values; element 0 is the
// value itself.
QJsonValue parse(const char* json) {
  return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Fills one transport result; retryAfter defaults to empty for the rows whose outcome does not
// depend on that header.
HttpResponse reply(int status, const char* contentType, const char* body, const char* retryAfter = "") {
  HttpResponse r;
  r.status = status;
  r.contentType = contentType;
  r.body = body;
  r.retryAfter = retryAfter;
  return r;
}

// The charset parameter means every declared-JSON row also checks that parameters after ';' do not
// stop a body being treated as JSON.
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain";

// Each row compares the whole envelope as JSON, so an extra or missing key such as "message" fails
// the row, not just a wrong data value.
TEST(ApiEnvelope, SuccessfulRepliesBecomeEnvelopes) {
  struct Case {
    const char* name;
    HttpResponse response;
    const char* envelope;  // JSON of the expected envelope
  };
  // A text body is decoded only when it is an object with a boolean success; anything else becomes
  // string data. A declared-JSON body that parses becomes data unless it is an object. One that is
  // empty becomes null data, and one that does not parse falls back to its raw text.
  const Case cases[] = {
      {"service envelope", reply(200, kJson, R"({"success":true,"message":"ok","data":[1]})"),
       R"({"success":true,"message":"ok","data":[1]})"},
      // Text that is a JSON array is not decoded: the text itself becomes the data.
      {"text JSON array", reply(200, kText, R"([{"id":1}])"), R"({"success":true,"data":"[{\"id\":1}]"})"},
      {"text object without boolean success", reply(200, kText, R"({"data":1})"),
       R"({"success":true,"data":"{\"data\":1}"})"},
      {"text object with text success", reply(200, kText, R"({"success":"yes"})"),
       R"({"success":true,"data":"{\"success\":\"yes\"}"})"},
      {"text envelope after white space", reply(200, kText, " \n\t{\"success\":true,\"data\":7}"),
       R"({"success":true,"data":7})"},
      {"text that is not JSON", reply(200, kText, "{oops"), R"({"success":true,"data":"{oops"})"},
      {"plain text", reply(201, "", "hello"), R"({"success":true,"data":"hello"})"},
      // Declared JSON is decoded by the transport, so an object without `success` is the envelope itself.
      {"declared JSON object without success", reply(200, kJson, R"({"id":5})"), R"({"id":5})"},
      {"declared JSON array", reply(200, kJson, R"([1,2])"), R"({"success":true,"data":[1,2]})"},
      {"declared JSON number", reply(200, kJson, "42"), R"({"success":true,"data":42})"},
      {"declared JSON null", reply(200, kJson, "null"), R"({"success":true,"data":null})"},
      {"declared JSON, empty body", reply(204, kJson, ""), R"({"success":true,"data":null})"},
      {"declared JSON that does not parse", reply(200, kJson, "[1,"), R"({"success":true,"data":"[1,"})"},
      {"problem+json", reply(200, "application/problem+json", R"({"a":1})"), R"({"a":1})"},
      {"success true with message", reply(299, kJson, R"({"success":true,"message":"x"})"),
       R"({"success":true,"message":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // interpret returns an object, so it is wrapped in QJsonValue to compare against parse(),
    // which yields a value.
    EXPECT_EQ(QJsonValue(ApiEnvelope::interpret(c.response)), parse(c.envelope));
  }
}

// One expected failure: message and toString() must match, data must equal the parsed JSON, and
// status is empty when no HTTP reply arrived.
struct Failure {
  const char* name;
  HttpResponse response;
  QString message;
  const char* data;  // JSON of the expected data
  std::optional<int> status;
};

// Reaching ADD_FAILURE means interpret returned normally. An exception of any other type escapes
// the catch and fails the test as an uncaught exception.
void expectFailure(const Failure& c) {
  SCOPED_TRACE(c.name);
  try {
    ApiEnvelope::interpret(c.response);
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.toString(), c.message);
    // parse("null") yields a JSON null, so a failure without data must carry null rather than an
    // undefined value.
    EXPECT_EQ(e.data(), parse(c.data));
    EXPECT_EQ(e.statusCode(), c.status);
  }
}

// The rows show the message rules. A non-null service message is used, and a number is turned into
// its text ("12"). With success false on a 2xx and no message, the text is `failed`. Non-2xx
// replies without a usable message, and bodies that are not envelopes, give `unreachable`.
TEST(ApiEnvelope, FailuresCarryMessageDataAndStatus) {
  const QString failed = QStringLiteral(u"فشل الطلب");
  const QString unreachable = QStringLiteral(u"تعذر الاتصال بالخادم");
  const QString throttled = QStringLiteral(u"محاولات كثيرة. انتظر قليلاً ثم أعد المحاولة.");
  // A default HttpResponse has no status and no transport error, so it yields `unreachable` with
  // an empty status. timedOut shows that a transport description replaces that text verbatim.
  HttpResponse noReply;
  HttpResponse timedOut;
  timedOut.transportError = QStringLiteral(u"انتهت مهلة الاتصال بالخادم");
  // Only a whole number from 1 to 86400 is put into the data as retry_after. Zero, 86401,
  // negatives, fractions, lists, dates and values too large for an integer all leave the data null
  // but keep the throttled text.
  const Failure cases[] = {
      {"success false without message", reply(200, kJson, R"({"success":false})"), failed, "null", 200},
      {"success false, message null", reply(200, kJson, R"({"success":false,"message":null,"data":{"a":1}})"),
       failed, R"({"a":1})", 200},
      {"success false with message", reply(200, kJson, R"({"success":false,"message":"مرفوض","data":[1]})"),
       QStringLiteral(u"مرفوض"), "[1]", 200},
      {"success false in text", reply(200, kText, R"({"success":false,"message":"x"})"), QStringLiteral("x"),
       "null", 200},
      {"numeric message in text form", reply(200, kJson, R"({"success":false,"message":12})"),
       QStringLiteral("12"), "null", 200},
      {"401 with message", reply(401, kJson, R"({"success":false,"message":"انتهت الجلسة"})"),
       QStringLiteral(u"انتهت الجلسة"), "null", 401},
      {"428 with data",
       reply(428, kJson, R"({"success":false,"message":"تحقق","data":{"verification_required":true}})"),
       QStringLiteral(u"تحقق"), R"({"verification_required":true})", 428},
      {"declared JSON error without success but with message", reply(400, kJson, R"({"message":"bad"})"),
       QStringLiteral("bad"), "null", 400},
      {"text error without boolean success", reply(400, kText, R"({"message":"bad"})"), unreachable, "null",
       400},
      {"500 with HTML", reply(500, "text/html", "<html>oops</html>"), unreachable, "null", 500},
      {"404 with message null", reply(404, kJson, R"({"success":false,"message":null})"), unreachable, "null",
       404},
      {"no reply", noReply, unreachable, "null", std::nullopt},
      {"no reply, transport description", timedOut, timedOut.transportError, "null", std::nullopt},
      // Throttling: the service's message wins; otherwise the fixed text with the wait when it is sane.
      {"429 with message", reply(429, kJson, R"({"success":false,"message":"انتظر دقيقة"})", "30"),
       QStringLiteral(u"انتظر دقيقة"), "null", 429},
      {"429 retry-after 30", reply(429, kText, "", "30"), throttled, R"({"retry_after":30})", 429},
      {"429 retry-after 1", reply(429, kText, "", "1"), throttled, R"({"retry_after":1})", 429},
      {"429 retry-after 86400", reply(429, kText, "", "86400"), throttled, R"({"retry_after":86400})", 429},
      {"429 retry-after 0", reply(429, kText, "", "0"), throttled, "null", 429},
      {"429 retry-after 86401", reply(429, kText, "", "86401"), throttled, "null", 429},
      {"429 retry-after date", reply(429, kText, "", "Wed, 21 Oct 2015 07:28:00 GMT"), throttled, "null",
       429},
      {"429 retry-after negative", reply(429, kText, "", "-5"), throttled, "null", 429},
      {"429 retry-after two values", reply(429, kText, "", "5, 6"), throttled, "null", 429},
      {"429 retry-after fraction", reply(429, kText, "", "1.5"), throttled, "null", 429},
      {"429 retry-after huge", reply(429, kText, "", "99999999999999999999999"), throttled, "null", 429},
      {"429 without header", reply(429, kJson, R"({"success":false})"), throttled, "null", 429},
  };
  // expectFailure sets its own SCOPED_TRACE, so each row is named on failure.
  for (const Failure& c : cases) expectFailure(c);
}

// A body already marked decoded comes back with the same JSON and the flag still set, so its JSON
// is not parsed a second time.
TEST(ApiEnvelope, DecodeJsonEnvelopeLeavesDecodedBodiesAlone) {
  const ResponseBody decoded = ResponseBody::fromJson(parse(R"({"id":1})"));
  const ResponseBody out = ApiEnvelope::decodeJsonEnvelope(decoded);
  EXPECT_TRUE(out.decoded);
  EXPECT_EQ(out.json, decoded.json);
}

// Matching ignores case and parameters and accepts +json suffix types. "text/json-ish" shows that
// containing "json" is not enough, and an empty type is not JSON.
TEST(ApiEnvelope, JsonContentTypes) {
  EXPECT_TRUE(ApiEnvelope::isJsonContentType("application/json"));
  EXPECT_TRUE(ApiEnvelope::isJsonContentType("Application/JSON; charset=utf-8"));
  EXPECT_TRUE(ApiEnvelope::isJsonContentType("application/vnd.api+json"));
  EXPECT_FALSE(ApiEnvelope::isJsonContentType("text/plain"));
  EXPECT_FALSE(ApiEnvelope::isJsonContentType("text/json-ish"));
  EXPECT_FALSE(ApiEnvelope::isJsonContentType(""));
}

// failureText gives the ApiException message, or what() for another std::exception. The
// ApiException's what() is the message in UTF-8, checked by decoding it with fromUtf8.
TEST(ApiException, TextFormIsTheMessage) {
  EXPECT_EQ(failureText(std::make_exception_ptr(ApiException(QStringLiteral(u"رسالة")))),
            QStringLiteral(u"رسالة"));
  EXPECT_EQ(failureText(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
  EXPECT_EQ(QString::fromUtf8(ApiException(QStringLiteral(u"رسالة")).what()), QStringLiteral(u"رسالة"));
}

}  // namespace
}  // namespace kivo
