#pragma once
// The live chat socket: "/api/v1/chat/ws?thread_id=…&token=…" on the API's own port. The HTTP
// server reads the upgrade request and checks it like any read; an accepted one leaves the
// HTTP server for a WebSocket (Boost.Beast) served on the hub's own thread, where new messages
// of that conversation are pushed as JSON text.
#include <httplib.h>

#include <memory>
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

constexpr const char* kChatSocketPath = "/api/v1/chat/ws";

class ChatHub {
 public:
  ChatHub();
  ~ChatHub();
  ChatHub(const ChatHub&) = delete;
  ChatHub& operator=(const ChatHub&) = delete;

  // Takes over the connection of `req` (an upgrade already checked) from the HTTP server and
  // answers the handshake from the hub's thread; the HTTP server is left with a socket whose
  // writes go nowhere. False when the connection could not be found.
  bool adopt(const httplib::Request& req, const std::string& thread_id);
  // Sends `message` to every socket open on `thread_id`; returns at once.
  void publish(const std::string& thread_id, const Json& message);
  // Closes every socket and ends the thread.
  void stop();

  struct State;  // the sockets and the thread; defined with them

 private:
  std::shared_ptr<State> state_;
};

// The one hub of the process: the messages area publishes to it, the server adopts into it.
ChatHub& chat_hub();

// True for a request that asks to become a WebSocket.
bool is_websocket_upgrade(const httplib::Request& req);

}  // namespace zelnar::backend
