#pragma once
// The HTTP side: CORS, the "/api/v1" pipeline (bearer, membership and permission gates,
// acting user, one transaction per write with its idempotency answer), pages and faults.
#include <httplib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "devbackend/faults.h"
#include "devbackend/options.h"
#include "devbackend/read_pool.h"
#include "devbackend/router.h"

namespace zelnar::backend {

class BackendServer {
 public:
  // `db_path` must already hold the schema (and the demo data).
  BackendServer(const Options& options, const std::string& db_path);

  // Binds to options.host and options.port (0: a free port); returns the bound port or -1.
  int bind();
  // Serves until stop(); returns false when it could not.
  bool serve();
  void stop();
  int port() const { return port_; }
  const Router& router() const { return router_; }

 private:
  void install_handlers();
  void handle_api(const httplib::Request& req, httplib::Response& res);
  // What is refused before the body is read: an address that is not UTF-8, a body beyond
  // its cap, and a body without valid sign-in on a route that needs it.
  std::optional<ApiError> refusal_before_body(const httplib::Request& req);
  // `body` is parsed already (an empty body reads as {}).
  ApiResponse run_route(const httplib::Request& req, const RouteMatch& match,
                        const std::string& relative_path, Json body);
  // The caller, their membership and the acting member, read through `db`; refusals thrown.
  Context gated_context(db::Connection& db, const httplib::Request& req, const RouteMatch& match,
                        const std::string& relative_path, Json body);
  // The live chat socket's upgrade: checked like a read, then handed to the chat hub.
  // Refusals are thrown as ApiError and answered as plain HTTP.
  void open_chat_socket(const httplib::Request& req);
  void handle_faults(const httplib::Request& req, httplib::Response& res);
  void handle_page(const httplib::Request& req, httplib::Response& res);

  Options options_;
  httplib::Server http_;
  Router router_;
  std::mutex db_mutex_;  // one write at a time owns the connection
  db::Connection db_;
  ReadPool reads_;
  FaultTable faults_;
  int port_ = -1;
};

// True for the origins the pages run under: the shell's scheme and loopback http.
bool is_allowed_origin(const std::string& origin);

}  // namespace zelnar::backend
