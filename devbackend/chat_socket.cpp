#include "devbackend/chat_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iostream>
#include <map>
#include <thread>

#include "devbackend/connection_socket.h"

namespace zelnar::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class ChatSession;

// Everything below is touched on the hub's thread only: adopt and publish post to it.
struct ChatHub::State {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::multimap<std::string, std::shared_ptr<ChatSession>> sessions;  // by thread id
  std::thread thread;
};

// One open socket: it answers the handshake, then only writes; what the page sends is read
// and dropped, which is how a close or a lost peer is noticed.
class ChatSession : public std::enable_shared_from_this<ChatSession> {
 public:
  ChatSession(ChatHub::State& hub, tcp::socket socket, std::string thread_id,
              http::request<http::empty_body> request)
      : hub_(hub),
        ws_(std::move(socket)),
        thread_id_(std::move(thread_id)),
        request_(std::move(request)) {}

  void start() {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Listed from the start, so that stopping the hub also ends a handshake in progress.
    hub_.sessions.emplace(thread_id_, shared_from_this());
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->leave();
      self->open_ = true;
      self->read();
      if (!self->outbox_.empty()) self->write();
    });
  }

  // A message published while the handshake is still being answered waits for it.
  void send(std::shared_ptr<const std::string> text) {
    outbox_.push_back(std::move(text));
    if (open_ && outbox_.size() == 1) write();
  }

  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  void read() {
    ws_.async_read(inbox_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->leave();
      self->inbox_.consume(self->inbox_.size());
      self->read();
    });
  }

  void write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(*outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) return self->leave();
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->write();
                    });
  }

  void leave() {
    auto [first, last] = hub_.sessions.equal_range(thread_id_);
    for (auto it = first; it != last; ++it) {
      if (it->second.get() == this) {
        hub_.sessions.erase(it);
        break;
      }
    }
  }

  ChatHub::State& hub_;
  websocket::stream<tcp::socket> ws_;
  std::string thread_id_;
  http::request<http::empty_body> request_;
  beast::flat_buffer inbox_;
  std::deque<std::shared_ptr<const std::string>> outbox_;
  bool open_ = false;
};

namespace {

bool header_has_token(const std::string& value, const std::string& token) {
  std::string lower;
  for (char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(token) != std::string::npos;
}

// The request as the HTTP library parsed it, for the handshake to answer.
http::request<http::empty_body> beast_request(const httplib::Request& req) {
  http::request<http::empty_body> out;
  out.method(http::verb::get);
  out.target(req.target);
  out.version(11);
  for (const auto& [name, value] : req.headers) out.insert(name, value);
  return out;
}

}  // namespace

ChatHub::ChatHub() : state_(std::make_shared<State>()) {
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

ChatHub::~ChatHub() { stop(); }

bool ChatHub::adopt(const httplib::Request& req, const std::string& thread_id) {
  const int fd = connection_socket(req.local_port, req.remote_port);
  if (fd < 0) return false;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return false;
  // The HTTP server still holds `fd` and will write its own answer to it and close it; in
  // its place it gets a socket whose peer is gone, so nothing it does reaches the client.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    close(own);
    return false;
  }
  close(pair[1]);
  const bool replaced = dup3(pair[0], fd, O_CLOEXEC) >= 0;
  close(pair[0]);
  if (!replaced) {
    close(own);
    return false;
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  getsockname(own, reinterpret_cast<sockaddr*>(&local), &length);
  tcp::socket socket(state_->io);
  beast::error_code ec;
  socket.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), own, ec);
  if (ec) {
    close(own);
    return false;
  }
  auto session = std::make_shared<ChatSession>(*state_, std::move(socket), thread_id,
                                               beast_request(req));
  asio::post(state_->io, [session] { session->start(); });
  return true;
}

void ChatHub::publish(const std::string& thread_id, const Json& message) {
  auto text = std::make_shared<const std::string>(
      message.dump(-1, ' ', false, Json::error_handler_t::replace));
  asio::post(state_->io, [state = state_.get(), thread_id, text] {
    auto [first, last] = state->sessions.equal_range(thread_id);
    for (auto it = first; it != last; ++it) it->second->send(text);
  });
}

void ChatHub::stop() {
  if (!state_->thread.joinable()) return;
  asio::post(state_->io, [state = state_.get()] {
    for (auto& [thread_id, session] : state->sessions) session->close();
    state->sessions.clear();
    state->work.reset();
  });
  state_->thread.join();
}

ChatHub& chat_hub() {
  static ChatHub hub;
  return hub;
}

bool is_websocket_upgrade(const httplib::Request& req) {
  return req.method == "GET" && header_has_token(req.get_header_value("Upgrade"), "websocket") &&
         header_has_token(req.get_header_value("Connection"), "upgrade");
}

}  // namespace zelnar::backend
