#include "core/network/http_client.h"

#include <qcoro/qcoronetworkreply.h>

#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cstring>

namespace kivo {

namespace {

struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

QString encodeQuery(const QueryItems& query) {
  QString out;
  for (const auto& [key, value] : query) {
    if (!out.isEmpty()) out += u'&';
    // Everything but the unreserved characters is escaped, "+" included (servers read a bare "+" as space).
    out += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
           QString::fromLatin1(QUrl::toPercentEncoding(value));
  }
  return out;
}

// A failure of the connection itself (as opposed to an HTTP status that Qt also reports as an error): the
// reply, even with a status, is not complete.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return false;
  return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolUnknownError ||
         error == QNetworkReply::ProtocolFailure;
}

// A request body that can be read once only. Qt re-sends a request by itself when its connection closes
// before any reply byte; for a body it must rewind first, and this one refuses, so a POST or PUT that the
// service may already have carried out (a payment, say) fails instead of being made twice.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), data_(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return data_.size() - offset_ + QIODevice::bytesAvailable(); }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 n = std::min<qint64>(max, data_.size() - offset_);
    if (n <= 0) return -1;
    std::memcpy(out, data_.constData() + offset_, static_cast<size_t>(n));
    offset_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 offset_ = 0;
};

}  // namespace

// Waits for one of the connections Qt would use at once; the slot is this request's when it resumes.
class HttpClient::SlotWait {
 public:
  explicit SlotWait(HttpClient* client) : client_(client) {}
  bool await_ready() const {
    if (client_->busySlots_ >= kConnectionsPerHost) return false;
    ++client_->busySlots_;
    return true;
  }
  void await_suspend(std::coroutine_handle<> waiter) const { client_->slotWaiters_.push_back(waiter); }
  void await_resume() const {}

 private:
  HttpClient* client_;
};

// Gives the slot back when the request is done, however its coroutine ends.
class HttpClient::SlotLease {
 public:
  explicit SlotLease(HttpClient* client) : client_(client) {}
  ~SlotLease() { client_->releaseSlot(); }
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;

 private:
  HttpClient* client_;
};

void HttpClient::releaseSlot() {
  if (slotWaiters_.empty()) {
    --busySlots_;
    return;
  }
  // The slot passes straight to the oldest waiter, which goes on from the event loop, not inside the
  // reply that just finished.
  const std::coroutine_handle<> next = slotWaiters_.front();
  slotWaiters_.pop_front();
  QMetaObject::invokeMethod(
      manager_, [next] { next.resume(); }, Qt::QueuedConnection);
}

std::shared_ptr<HttpClient> HttpClient::create(Config config) {
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(config)));
}

HttpClient::HttpClient(Config config) : config_(std::move(config)), manager_(new QNetworkAccessManager()) {
  manager_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() {
  manager_->deleteLater();
}

bool HttpClient::isPublicAuthPath(const QString& path) {
  const QString lower = path.toLower();
  return lower.contains(QStringLiteral("/login")) || lower.contains(QStringLiteral("/setup"));
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray method, QString path, QueryItems query,
                                           std::optional<QByteArray> body) {
  const std::shared_ptr<HttpClient> self = shared_from_this();  // alive until this request is done
  HttpResponse out;
  if (!config_.baseUrl) co_return out;

  QUrl url(*config_.baseUrl + path);
  if (!query.isEmpty()) {
    const QString existing = url.query(QUrl::FullyEncoded);
    const QString added = encodeQuery(query);
    url.setQuery(existing.isEmpty() ? added : existing + u'&' + added, QUrl::StrictMode);
  }
  if (!url.isValid()) co_return out;

  // The connect clock below must not run while Qt would only queue the request. The token is read after
  // the wait, so a waiting request carries the one of the moment it goes out.
  SlotWait slot(this);
  co_await slot;
  const SlotLease lease(this);

  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Content-Type", "application/json");
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  if (!isPublicAuthPath(path) && config_.token) {
    const std::optional<QString> token = config_.token();
    if (token && !token->isEmpty()) {
      request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
      request.setRawHeader("X-Auth-Token", token->toUtf8());
    }
  }

  QNetworkReply* reply = nullptr;
  if (body) {
    // A one-shot body: Qt cannot rewind it to re-send a change the service may already have made.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBody(*body, nullptr);
    reply = manager_->sendCustomRequest(request, method, device);
    device->setParent(reply);
  } else if (method == "GET") {
    reply = manager_->get(request);
  } else {
    reply = manager_->sendCustomRequest(request, method);
  }
  const std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);

  auto timedOut = std::make_shared<bool>(false);
  auto* connectTimer = new QTimer(reply);
  connectTimer->setSingleShot(true);
  connectTimer->setInterval(config_.connectTimeout);
  QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::socketStartedConnecting, connectTimer, qOverload<>(&QTimer::start));
  QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
  // Upload progress is reported only on a connected socket; a large body may take long to write.
  QObject::connect(reply, &QNetworkReply::uploadProgress, connectTimer, &QTimer::stop);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
  QObject::connect(reply, &QNetworkReply::readyRead, connectTimer, &QTimer::stop);
  QObject::connect(reply, &QNetworkReply::finished, connectTimer, &QTimer::stop);
  connectTimer->start();

  co_await reply;

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && !isConnectionFailure(reply->error())) {
    out.status = status.toInt();
    out.body = reply->readAll();
    out.contentType = reply->rawHeader("Content-Type");
    out.retryAfter = reply->rawHeader("Retry-After");
  } else if (*timedOut) {
    out.transportError = connectTimeoutMessage();
  }
  co_return out;
}

}  // namespace kivo
