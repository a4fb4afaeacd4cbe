// The live chat socket on the API's own port, driven by a WebSocket client over loopback: new
// messages reach the sockets of their own thread only, and only a member with a valid token
// may open one.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One client socket; reads give up after a few seconds instead of hanging the test.
class ChatClient {
 public:
  ChatClient(int port, const std::string& thread_id, const std::string& token) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    const std::string target = "/api/v1/chat/ws?thread_id=" + thread_id + "&token=" + token;
    beast::error_code ec;
    ws_.handshake("127.0.0.1:" + std::to_string(port), target, ec);
    opened_ = !ec;
  }

  bool opened() const { return opened_; }

  // The next pushed message, or nothing within the wait.
  std::optional<Json> next(std::chrono::seconds wait = std::chrono::seconds(5)) {
    beast::flat_buffer buffer;
    std::optional<Json> message;
    ws_.async_read(buffer, [&](beast::error_code ec, size_t) {
      if (!ec) message = Json::parse(beast::buffers_to_string(buffer.data()));
    });
    io_.restart();
    io_.run_for(wait);
    if (!message) beast::get_lowest_layer(ws_).cancel();
    io_.run_for(std::chrono::seconds(1));
    return message;
  }

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  bool opened_ = false;
};

class ChatSocket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new BackendProcess({"--simulate"});
    owner_ = new std::string(server_->token_for(kOwnerPhone));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }

  // A simulated customer writes to a pharmacy; answers the thread id.
  std::string customer_writes(const std::string& pharmacy, const std::string& phone,
                              const std::string& text) {
    Answer a = s().dev("/__dev/chat-messages", owner(),
                       {{"pharmacy_id", pharmacy},
                        {"customer_name", "Asha Mrema"},
                        {"customer_phone", phone},
                        {"text", text}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["thread_id"];
  }

  static BackendProcess* server_;
  static std::string* owner_;
};

BackendProcess* ChatSocket::server_ = nullptr;
std::string* ChatSocket::owner_ = nullptr;

TEST_F(ChatSocket, NewMessagesReachTheSocketsOfTheirThreadOnly) {
  const std::string mine = customer_writes(kDar, "0744100200", "Habari");
  customer_writes(kDar, "0744300400", "Mambo");
  ChatClient client(s().port(), mine, owner());
  ASSERT_TRUE(client.opened());

  // The other thread's message is sent first: had it been pushed here it would come first.
  customer_writes(kDar, "0744300400", "Not for this thread");
  customer_writes(kDar, "0744100200", "Do you have ORS sachets?");
  auto pushed = client.next();
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)["thread_id"], mine);
  EXPECT_EQ((*pushed)["sender"], "customer");
  EXPECT_EQ((*pushed)["text"], "Do you have ORS sachets?");
  EXPECT_TRUE(pushed->contains("created_at"));

  // The pharmacy's own answer is pushed too: every open page of the thread sees it.
  Answer reply = s().api("POST", "/chat/threads/" + mine + "/messages", owner(),
                         {{"text", "Yes, we have them"}});
  ASSERT_EQ(reply.status, 201);
  pushed = client.next();
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)["sender"], "pharmacy");
  EXPECT_EQ((*pushed)["id"], reply.body["id"]);
  EXPECT_FALSE(client.next(std::chrono::seconds(1))) << "nothing else was meant for it";
}

TEST_F(ChatSocket, RefusesABadTokenAForeignAndAnUnknownThread) {
  const std::string dar = customer_writes(kDar, "0744500600", "Hello");
  const std::string arusha = customer_writes("ph_arusha", "0744700800", "Hello");
  const std::string pharmacist = s().token_for(kPharmacistPhone);  // works at Dar only
  struct Case {
    const char* name;
    std::string thread_id;
    std::string token;
    int status;
  } cases[] = {
      {"bad token", dar, "not-a-token", 401},
      {"no token", dar, "", 401},
      {"foreign thread", arusha, pharmacist, 403},
      {"unknown thread", "thr_missing", pharmacist, 404},
  };
  // The refusal is a plain HTTP answer to the upgrade request, which the socket client only
  // reports as declined: its status is read with an HTTP client sending the same request.
  const httplib::Headers upgrade = {{"Upgrade", "websocket"},
                                    {"Connection", "Upgrade"},
                                    {"Sec-WebSocket-Version", "13"},
                                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  for (const Case& c : cases) {
    ChatClient client(s().port(), c.thread_id, c.token);
    EXPECT_FALSE(client.opened()) << c.name;
    const std::string target = "/api/v1/chat/ws?thread_id=" + c.thread_id + "&token=" + c.token;
    EXPECT_EQ(s().send("GET", target, "", "text/plain", upgrade).status, c.status) << c.name;
  }
  ChatClient allowed(s().port(), dar, pharmacist);
  EXPECT_TRUE(allowed.opened());
  // The same address asked as a plain read is told to upgrade.
  EXPECT_EQ(s().api("GET", "/chat/ws?thread_id=" + dar + "&token=" + pharmacist, pharmacist).status,
            426);
}

}  // namespace
}  // namespace zelnar::backend::testing
