#include "lan/host_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "lan/guarded_server.h"
#include "lan/lan_router.h"
#include "lan/pairing_key.h"
#include "lan/query_text.h"
#include "lan/route_line.h"

namespace zelnar::lan {

namespace {

using httplib::Response;
using Server = GuardedServer;

constexpr auto kStopPoll = std::chrono::milliseconds(100);
constexpr auto kWindDownPoll = std::chrono::milliseconds(10);
// Queue records are JSON documents of a few kilobytes; this bounds what one request may make
// the host hold in memory.
constexpr size_t kMaxBodyBytes = 32u * 1024u * 1024u;
constexpr const char* kJsonType = "application/json";
constexpr const char* kKeyHeader = "X-Lan-Key";

void send_json(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(compact(body), kJsonType);
}

// Answers the request from its raw target: the query is decoded by our own rules, not the
// HTTP library's.
void answer(const HostConfig& config, const httplib::Request& req, std::string_view body,
            AnswerMemo& memo, Response& res) {
  const std::string_view target = req.target;
  const size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  RouteAnswer routed = route(config, req.method, path, query, body, &memo);
  res.status = routed.status;
  res.body = std::move(routed.body);
  res.set_header("Content-Type", kJsonType);
}

// Texts for the answers the HTTP library gives on its own, before any route runs.
std::string library_error_text(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "unknown route";
    case 413:
      return "request body too large";
    case 414:
      return "request target too long";
    default:
      return "http error " + std::to_string(status);
  }
}

void reuse_address_only(socket_t sock) {
  // Address reuse lets a restarted host bind while old connections linger; port sharing is
  // left off so a second program can never listen on the host's port alongside it.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

class HostServer {
 public:
  explicit HostServer(const HostConfig& config) : config_(config), gate_(config.key) {
    // One request per connection (the guarded server closes each after its answer): a
    // refused request's unread body never reaches the parser as the start of a next request.
    server_.set_read_timeout(2, 0);
    server_.set_write_timeout(5, 0);
    server_.set_payload_max_length(kMaxBodyBytes);
    server_.set_socket_options(reuse_address_only);
    // The head and the body of an answer go out in two writes; without this the body waits
    // for the client to acknowledge the head.
    server_.set_tcp_nodelay(true);
    server_.set_expect_100_continue_handler([this](const httplib::Request& req, Response& res) {
      return on_expect_continue(req, res);
    });
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, Response& res) { return on_request(req, res); });
    // "[\\s\\S]*" rather than ".*": a decoded path may hold a line break, and such a path
    // must still reach the router to be answered "unknown route".
    server_.Post("[\\s\\S]*", [this](const httplib::Request& req, Response& res) {
      const std::string_view body = is_valid_utf8(req.body) ? req.body : std::string_view();
      routed(req, body, res);
    });
    server_.set_error_handler([](const httplib::Request&, Response& res) {
      // Answers the HTTP library makes itself (bad request line, body too large) stay JSON.
      if (res.body.empty()) send_json(res, res.status, error_body(library_error_text(res.status)));
    });
  }

  bool bind() { return server_.bind_to_port("0.0.0.0", config_.port); }

  // Routes the requests handed in until the flag is set, then until the library has let go
  // of its connection threads (a request already read still gets its answer).
  void run_until(const StopFlag& stop) {
    std::atomic<bool> listener_ended{false};
    std::thread listener([&] {
      server_.listen_after_bind();
      listener_ended = true;
    });
    while (!stop->load() && !listener_ended.load()) line_.serve_for(kStopPoll);
    server_.stop();
    while (!listener_ended.load()) line_.serve_for(kWindDownPoll);
    listener.join();
  }

 private:
  bool admitted(const httplib::Request& req) {
    std::optional<std::string> given;
    if (req.has_header(kKeyHeader)) given = req.get_header_value(kKeyHeader);
    return gate_.admit(given ? std::optional<std::string_view>(*given) : std::nullopt,
                       req.remote_addr, KeyGate::Clock::now());
  }

  static void refuse(Response& res) {
    send_json(res, 401, error_body("wrong or missing pairing key"));
  }

  // A client that waits for "100 Continue" is refused before it sends its body.
  int on_expect_continue(const httplib::Request& req, Response& res) {
    if (admitted(req)) return 100;
    refuse(res);
    return 401;
  }

  Server::HandlerResponse on_request(const httplib::Request& req, Response& res) {
    if (!admitted(req)) {
      refuse(res);
      return Server::HandlerResponse::Handled;
    }
    // Only POST routes take a body; everything else is answered before any body is read.
    if (req.method == "POST") return Server::HandlerResponse::Unhandled;
    routed(req, std::string_view(), res);
    return Server::HandlerResponse::Handled;
  }

  void routed(const httplib::Request& req, std::string_view body, Response& res) {
    line_.run([&] { answer(config_, req, body, memo_, res); });
  }

  const HostConfig& config_;
  KeyGate gate_;
  RouteLine line_;
  AnswerMemo memo_;
  Server server_;
};

}  // namespace

std::optional<std::string> serve(HostConfig config, StopFlag stop, ServeReady ready) {
  HostServer server(config);
  if (!server.bind()) {
    const std::string error =
        "could not listen on port " + std::to_string(config.port) + ": " + std::strerror(errno);
    if (ready) ready(error);
    return error;
  }
  if (ready) ready(std::nullopt);
  server.run_until(stop);
  return std::nullopt;
}

}  // namespace zelnar::lan
