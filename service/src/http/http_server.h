// The HTTP front of the workshop service: binds, serves the entry point /api/index.php and stops
// gracefully (requests in flight finish before run() returns).
//
// Contract: every reply of the entry point carries the envelope (the verification page excepted);
// bodies larger than kMaxBodyBytes are refused (413) from their Content-Length and never held in
// memory; bodies without a declared length (chunked) are refused (411); one log line per request
// (http/service_log.h).
#pragma once

#include <memory>
#include <string>

#include "domain/context.h"
#include "http/router.h"
#include "service_config.h"

namespace httplib {
class Server;
}

namespace kivo::service {

constexpr size_t kMaxBodyBytes = 1024 * 1024;
constexpr int kListenBacklog = 1024;

class HttpServer {
 public:
  HttpServer(const ServiceConfig& config, const ServiceContext& service, const Router& router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; returns the bound port, or -1 with `error` set.
  int bind(std::string& error);
  // Serves until stop() is called from another thread. Returns false if serving failed.
  bool run();
  void stop();

 private:
  void handle(const void* request, void* response);

  ServiceConfig config_;
  const ServiceContext& service_;
  const Router& router_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  int listenSocket_ = -1;
};

}  // namespace kivo::service
