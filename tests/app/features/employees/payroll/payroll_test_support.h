// What the employee-file tests share: a proxy in front of the real service that forwards every request
// unless the test answers it itself (a lost reply, a refusal, a work list the service has no orders for),
// and records what the client sent; and the seeding of employees and payments through the service's API.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <optional>

#include "../../../core/network/scripted_server.h"
#include "entity_service_fixture.h"

namespace kivo::test {

class ForwardingProxy {
 public:
  // Answers a request itself when it returns a reply; nothing forwards it.
  using Intercept = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;

  explicit ForwardingProxy(ServiceFixture& service) : service_(service) {
    server_.setHandler([this](const RecordedRequest& r) { return handle(r); });
  }
  bool start() { return server_.start(); }
  QString baseUrl() const { return server_.baseUrl(); }
  void setIntercept(Intercept intercept) { intercept_ = std::move(intercept); }
  const QList<RecordedRequest>& requests() const { return server_.requests(); }
  // The JSON bodies of the requests with `method` whose path (without the entry point) matches `path`.
  QList<QJsonObject> bodies(const QByteArray& method, const QString& path) const {
    QList<QJsonObject> out;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.method == method && routeOf(r) == path) out.append(QJsonDocument::fromJson(r.body).object());
    }
    return out;
  }
  // The route of a request: its path after the entry point, without the query.
  static QString routeOf(const RecordedRequest& r) {
    QString target = QString::fromUtf8(r.target);
    target = target.section(QLatin1Char('?'), 0, 0);
    const QString entry = QStringLiteral("/api/index.php");
    return target.startsWith(entry) ? target.mid(entry.size()) : target;
  }
  // Sends the request on to the service and gives back its answer.
  ScriptedReply forward(const RecordedRequest& r) {
    std::multimap<std::string, std::string> headers;
    for (auto it = r.headers.begin(); it != r.headers.end(); ++it) {
      const QByteArray name = it.key();
      if (name == "authorization" || name == "x-auth-token" || name == "content-type" || name == "accept")
        headers.emplace(name.toStdString(), it.value().toStdString());
    }
    const ApiReply reply =
        service_.client().raw(r.method.toStdString(), r.target.toStdString(), r.body.toStdString(), headers);
    if (reply.status == 0) return ScriptedReply::text(502, "the service did not answer");
    return ScriptedReply::json(reply.status, QByteArray::fromStdString(reply.body));
  }

 private:
  ScriptedReply handle(const RecordedRequest& r) {
    if (intercept_) {
      if (std::optional<ScriptedReply> own = intercept_(r)) return *own;
    }
    return forward(r);
  }

  ServiceFixture& service_;
  ScriptedServer server_;
  Intercept intercept_;
};

// The file tests: the client talks to the service through the proxy.
class EmployeeFileTest : public ScreenServiceTest {
 protected:
  void SetUp() override {
    ScreenServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(proxy_.start());
    pages_.start(proxy_.baseUrl());
  }

  // An employee added through the service; returns its record.
  QJsonObject addEmployee(const QJsonObject& fields) {
    QJsonObject body{{QStringLiteral("name"), QStringLiteral(u"سامر الفني")},
                     {QStringLiteral("phone"), QString()},
                     {QStringLiteral("specialty"), QStringLiteral(u"ميكانيك")},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("base_salary"), QJsonValue::Null},
                     {QStringLiteral("salary_currency"), QStringLiteral("syp")},
                     {QStringLiteral("salary_frequency"), QJsonValue::Null},
                     {QStringLiteral("start_date"), QJsonValue::Null},
                     {QStringLiteral("notes"), QString()}};
    for (auto it = fields.begin(); it != fields.end(); ++it) body.insert(it.key(), it.value());
    const ApiReply reply = service_.client().post("/employees", body, token());
    EXPECT_TRUE(reply.success()) << reply.body;
    return employee(reply.data());
  }
  // The employee record of a reply that holds it either whole or under `employee`.
  static QJsonObject employee(const QJsonObject& data) {
    return data.contains(QStringLiteral("employee")) ? data.value(QStringLiteral("employee")).toObject()
                                                     : data;
  }
  // A payment recorded through the service; returns its record.
  QJsonObject addPayment(const QJsonValue& employeeId, const QJsonObject& fields) {
    static int key = 0;
    QJsonObject body{
        {QStringLiteral("amount"), QStringLiteral("100000")},
        {QStringLiteral("currency"), QStringLiteral("syp")},
        {QStringLiteral("payment_type"), QStringLiteral("salary")},
        {QStringLiteral("period_type"), QStringLiteral("none")},
        {QStringLiteral("period_start"), QJsonValue::Null},
        {QStringLiteral("period_end"), QJsonValue::Null},
        {QStringLiteral("payment_date"), QStringLiteral("2024-05-02")},
        {QStringLiteral("payment_method"), QStringLiteral(u"نقداً")},
        {QStringLiteral("notes"), QString()},
        {QStringLiteral("request_key"), QStringLiteral("%1").arg(++key, 32, 10, QLatin1Char('a'))}};
    for (auto it = fields.begin(); it != fields.end(); ++it) body.insert(it.key(), it.value());
    const std::string route = "/employees/" + RawValue(employeeId).text().toStdString() + "/payments";
    const ApiReply reply = service_.client().post(route, body, token());
    EXPECT_TRUE(reply.success()) << reply.body;
    const QJsonObject data = reply.data();
    return data.contains(QStringLiteral("payment")) ? data.value(QStringLiteral("payment")).toObject() : data;
  }
  // The payments of an employee as the service lists them (first page, no filter).
  QList<QJsonObject> payments(const QJsonValue& employeeId) {
    const std::string route = "/employees/" + RawValue(employeeId).text().toStdString() + "/payments";
    QList<QJsonObject> out;
    for (const QJsonValue& v :
         service_.client().get(route, token()).data().value(QStringLiteral("items")).toArray())
      out.append(v.toObject());
    return out;
  }

  // The manager's token for arranging data behind the screen's back, signed in once.
  QString token() {
    if (token_.isEmpty()) token_ = managerToken();
    return token_;
  }

  ForwardingProxy proxy_{service_};
  QString token_;
};

}  // namespace kivo::test
