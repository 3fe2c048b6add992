// ScriptedServer: a tiny HTTP/1.1 server on a loopback port, run by the test's own event loop, for replies
// a correct workshop service never sends (a text body that is a JSON array, a bare 429, a reply that never
// comes). Every request is recorded; the handler decides each reply. One request per connection.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <utility>

namespace kivo::test {

struct RecordedRequest {
  QByteArray method;
  QByteArray target;                      // path and query, as sent
  QHash<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;

  bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct ScriptedReply {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
  QByteArray body = R"({"success":true,"data":null})";
  bool hold = false;  // never answer (until dropHeld())

  static ScriptedReply json(int status, const QByteArray& body) {
    return {status, {{"Content-Type", "application/json"}}, body, false};
  }
  static ScriptedReply text(int status, const QByteArray& body) {
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, body, false};
  }
  static ScriptedReply never() { return {200, {}, {}, true}; }
};

class ScriptedServer : public QObject {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  ScriptedServer() {
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
      }
    });
  }

  bool start() { return server_.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return server_.serverPort(); }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/index.php").arg(port()); }

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // Every reply the same.
  void reply(ScriptedReply r) {
    handler_ = [r](const RecordedRequest&) { return r; };
  }

  const QList<RecordedRequest>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }
  // Requests whose reply is being held back.
  int heldCount() const { return static_cast<int>(held_.size()); }
  // Closes the held connections without an answer.
  void dropHeld() {
    for (const QPointer<QTcpSocket>& s : std::exchange(held_, {})) {
      if (s) s->abort();
    }
  }
  // Answers the held requests now.
  void releaseHeld(const ScriptedReply& r) {
    for (const QPointer<QTcpSocket>& s : std::exchange(held_, {})) {
      if (s) send(s, r);
    }
  }

 private:
  void onData(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) {
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
      }
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffers_.remove(socket);
    requests_.append(request);

    const ScriptedReply r = handler_ ? handler_(request) : ScriptedReply{};
    if (r.hold) {
      held_.append(socket);
      return;
    }
    send(socket, r);
  }

  static void send(QTcpSocket* socket, const ScriptedReply& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " Scripted\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    socket->write(out);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  Handler handler_;
  QList<RecordedRequest> requests_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QList<QPointer<QTcpSocket>> held_;
};

}  // namespace kivo::test
