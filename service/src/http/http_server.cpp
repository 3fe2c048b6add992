#include "http/http_server.h"

#include <httplib.h>

namespace kivo::service {

HttpServer::HttpServer(const ServiceConfig& config) : config_(config) {
  if (!config_.tlsCertFile.empty()) {
    server_ = std::make_unique<httplib::SSLServer>(config_.tlsCertFile.c_str(), config_.tlsKeyFile.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const int threads = config_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->Get("/api/index.php/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"success":true,"message":"","data":{"status":"ok"}})", "application/json; charset=utf-8");
  });
}

HttpServer::~HttpServer() = default;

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
  return port;
}

bool HttpServer::run() { return server_->listen_after_bind(); }

void HttpServer::stop() { server_->stop(); }

}  // namespace kivo::service
