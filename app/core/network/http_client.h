// HttpClient: the configured transport to the workshop service — one QNetworkAccessManager, the base
// address, the default headers and the per-request token hook. It delivers every exchange as an
// HttpResponse and never throws for a network failure; ApiClient turns replies into envelopes.
//
// - The path is appended to the base address ("/customers" -> ".../api/index.php/customers").
// - Every request carries "Accept" and "Content-Type" = "application/json".
// - The token is read from the token source when the request is sent; unless the path is a public
//   sign-in path, a non-empty token is sent as "Authorization: Bearer <token>" and "X-Auth-Token".
// - Connect time-out (default 15 s): the clock runs from the moment the request is handed to Qt, restarts
//   whenever Qt starts connecting a socket for it, and stops once the request has been written (or any
//   reply data arrives). QNetworkAccessManager offers no separate connect phase, so the clock also covers
//   name lookup and the TLS handshake. Qt opens at most six connections per host and queues the rest,
//   unseen; so that a queued request is not timed out unsent, the client hands Qt at most six at a time
//   and keeps the others waiting, untimed, in order, until one of those six is done.
//   There is no send or receive time-out and this client retries nothing. Qt itself re-sends a request
//   once when its connection closes before any reply byte (a kept-alive connection gone stale); POST and
//   PUT bodies are handed over as a stream that cannot be rewound, so a change the service may already
//   have made (a payment) fails instead of being made twice. GET and DELETE, which repeat harmlessly,
//   are left to Qt.
// - Redirects are followed only within the same origin, so the token never goes to another host; cookies
//   are neither stored nor sent.
// - A reply cut short by the network (its status may have arrived) counts as no reply.
//
// Requests in flight keep the client alive, so rebuilding it never cuts them off. UI thread only.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "core/network/api_envelope.h"

namespace kivo {

using QueryItems = QList<QPair<QString, QString>>;

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  struct Config {
    // The normalised base address; without one every request fails as unreachable.
    std::optional<QString> baseUrl;
    // Read at send time.
    std::function<std::optional<QString>()> token;
    std::chrono::milliseconds connectTimeout{15000};
  };

  static std::shared_ptr<HttpClient> create(Config config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // `method` is GET, POST, PUT or DELETE; `body` is sent for POST and PUT.
  QCoro::Task<HttpResponse> send(QByteArray method, QString path, QueryItems query = {},
                                 std::optional<QByteArray> body = std::nullopt);

  const std::optional<QString>& baseUrl() const { return config_.baseUrl; }

  // True when the lower-cased path contains "/login" or "/setup": sign-in requests never carry a token.
  static bool isPublicAuthPath(const QString& path);
  // What a request that could not connect in time reports.
  static QString connectTimeoutMessage() { return QStringLiteral(u"انتهت مهلة الاتصال بالخادم"); }

 private:
  // Qt's connections per host: more requests than this at once wait inside Qt, where no one sees them.
  static constexpr int kConnectionsPerHost = 6;
  class SlotWait;
  class SlotLease;

  explicit HttpClient(Config config);
  void releaseSlot();

  Config config_;
  QNetworkAccessManager* manager_;  // deleted later: a reply of it may be emitting when the client goes
  int busySlots_ = 0;               // requests handed to Qt and not yet done
  std::deque<std::coroutine_handle<>> slotWaiters_;  // requests waiting for one, oldest first
};

}  // namespace kivo
