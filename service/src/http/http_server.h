// The HTTP front of the workshop service: binds, serves the entry point /api/index.php and stops
// gracefully (requests in flight finish before stop() returns from run()).
#pragma once

#include <memory>
#include <string>

#include "service_config.h"

namespace httplib {
class Server;
}

namespace kivo::service {

class HttpServer {
 public:
  explicit HttpServer(const ServiceConfig& config);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; returns the bound port, or -1 with `error` set.
  int bind(std::string& error);
  // Serves until stop() is called from another thread. Returns false if serving failed.
  bool run();
  void stop();

 private:
  ServiceConfig config_;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace kivo::service
