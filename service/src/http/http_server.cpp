#include "http/http_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <QRegularExpression>
#include <charconv>
#include <chrono>

#include "http/envelope.h"
#include "http/service_log.h"

namespace kivo::service {
namespace {

constexpr std::string_view kEntryPoint = "/api/index.php";

// What one worker thread knows about the request it is serving, for the log line.
struct Trace {
  bool active = false;
  std::chrono::steady_clock::time_point start;
  QString route = QStringLiteral("-");
};
thread_local Trace trace;

const char* kJsonType = "application/json; charset=utf-8";

std::optional<Method> toMethod(const std::string& m) {
  if (m == "GET") return Method::Get;
  if (m == "POST") return Method::Post;
  if (m == "PUT") return Method::Put;
  if (m == "PATCH") return Method::Patch;
  if (m == "DELETE") return Method::Delete;
  return std::nullopt;
}

std::string loggedMethod(const std::string& m) {
  static const char* known[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
  for (const char* k : known) {
    if (m == k) return m;
  }
  return "OTHER";
}

bool hasBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

void write(httplib::Response& res, Reply&& reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.html.empty()) {
    res.set_content(reply.html, "text/html; charset=utf-8");
  } else {
    // Moved, not copied: a list reply may be megabytes.
    res.body = renderBody(std::move(reply));
    res.set_header("Content-Type", kJsonType);
  }
}

void refuse(httplib::Response& res, int status) {
  write(res, Reply::failure(status, messageForStatus(status)));
  res.set_header("Connection", "close");  // the unread body must not be taken for the next request
}

}  // namespace

HttpServer::HttpServer(const ServiceConfig& config, const ServiceContext& service, const Router& router)
    : config_(config), service_(service), router_(router) {
  if (!config_.tlsCertFile.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(config_.tlsCertFile.c_str(), config_.tlsKeyFile.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const int threads = config_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->set_payload_max_length(kMaxBodyBytes);
  // Replies go out in more than one write: without this, Nagle's algorithm and delayed acknowledgement
  // hold every keep-alive reply back by tens of milliseconds.
  server_->set_tcp_nodelay(true);
  // The library (a shared build) listens with a queue of 5 pending connections: clients that open
  // connections in bursts see the rest dropped and retried a second later. The listening socket is
  // noted here and given a longer queue once bound.
  // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second service
  // bind the same port silently and take half of the connections.
  server_->set_socket_options([this](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listenSocket_ = sock;
  });
  // The library's default closes a keep-alive connection after 5 requests, so busy clients spent much of
  // their time reconnecting; an idle connection still gives its worker back after 3 seconds.
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(3);
  server_->set_read_timeout(15, 0);
  server_->set_write_timeout(15, 0);
  server_->set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});

  // Before the body is read: refuse what is too large or of unknown length.
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    trace.active = true;
    trace.start = std::chrono::steady_clock::now();
    trace.route = QStringLiteral("-");
    if (!hasBody(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    if (req.has_header("Transfer-Encoding")) {
      refuse(res, 411);
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::string length = req.get_header_value("Content-Length");
    if (!length.empty()) {
      size_t declared = 0;
      const auto [ptr, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
      if (ec != std::errc() || ptr != length.data() + length.size()) {
        refuse(res, 400);
        return httplib::Server::HandlerResponse::Handled;
      }
      // A little too large: the library discards the body unread into memory and answers 413, so the
      // client still gets its answer. Far too large: answered at once and the connection closed.
      if (declared > kMaxBodyBytes * 16) {
        refuse(res, 413);
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(&req, &res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  // Replies the library makes on its own (malformed requests, limits) get the envelope too.
  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) write(res, Reply::failure(res.status, messageForStatus(res.status)));
  });
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    servicelog::error(QStringLiteral("unexpected failure while serving a request"));
    write(res, Reply::failure(500, messageForStatus(500)));
  });
  server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    double ms = 0;
    QString route = QStringLiteral("-");
    if (trace.active) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trace.start).count();
      route = trace.route;
      trace.active = false;
    }
    servicelog::request(loggedMethod(req.method), route, res.status, ms);
  });
}

HttpServer::~HttpServer() = default;

void HttpServer::handle(const void* rawRequest, void* rawResponse) {
  const auto& req = *static_cast<const httplib::Request*>(rawRequest);
  auto& res = *static_cast<httplib::Response*>(rawResponse);

  std::string_view path(req.path);
  if (path.substr(0, kEntryPoint.size()) != kEntryPoint ||
      (path.size() > kEntryPoint.size() && path[kEntryPoint.size()] != '/')) {
    write(res, Reply::failure(404, messageForStatus(404)));
    return;
  }
  IncomingRequest in;
  in.method = toMethod(req.method);
  in.path =
      path.size() > kEntryPoint.size() ? std::string(path.substr(kEntryPoint.size())) : std::string(1, '/');
  in.body = req.body;
  in.header = [&req](const std::string& name) { return req.get_header_value(name); };
  in.query = std::multimap<std::string, std::string>(req.params.begin(), req.params.end());
  in.remoteAddress = req.remote_addr;

  // The origin the client used, for links back to this service (the verification page). A Host that
  // is not a plain host[:port] is ignored.
  static const QRegularExpression hostPattern(
      QStringLiteral("^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?$"));
  const QString scheme = config_.tlsCertFile.empty() ? QStringLiteral("http") : QStringLiteral("https");
  QString host = QString::fromStdString(req.get_header_value("Host"));
  if (!hostPattern.match(host).hasMatch()) {
    const QString bound = QString::fromStdString(config_.host);
    host = (bound.contains(u':') ? u'[' + bound + u']' : bound) + u':' + QString::number(port_);
  }
  in.publicOrigin = scheme + QStringLiteral("://") + host;

  Router::Outcome outcome = router_.dispatch(in, service_);
  trace.route = outcome.routePattern;
  write(res, std::move(outcome.reply));
}

int HttpServer::bind(std::string& error) {
  if (!server_->is_valid()) {
    error = "cannot load the TLS certificate or key";
    return -1;
  }
  int port = config_.port;
  if (port == 0) {
    port = server_->bind_to_any_port(config_.host);
  } else if (!server_->bind_to_port(config_.host, port)) {
    port = -1;
  }
  if (port < 0) error = "cannot listen on " + config_.host + ":" + std::to_string(config_.port);
  if (port >= 0 && listenSocket_ >= 0) ::listen(listenSocket_, kListenBacklog);
  port_ = port;
  return port;
}

bool HttpServer::run() {
  return server_->listen_after_bind();
}

void HttpServer::stop() {
  server_->stop();
}

}  // namespace kivo::service
