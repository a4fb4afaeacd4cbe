// Discovery over the loopback address only: the responder of a running host, the search
// with its first-reply-per-address rule and defaults, and the reply parser.
#include "lan/discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "lan_test_support.h"

namespace zelnar::lan::testing {
namespace {

using std::chrono::milliseconds;

// The listening time given to each discover() call in these tests.
constexpr milliseconds kShortSearch{600};

// Sends one datagram to the loopback port and answers what comes back within `wait`.
std::optional<std::string> exchange(uint16_t port, const std::string& datagram,
                                    milliseconds wait = milliseconds(700)) {
  // The unbound socket gets an ephemeral port from sendto, which is where the reply comes back.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // The receive timeout makes recv fail after `wait`; that failure becomes nullopt. For example,
  // 700 ms gives tv {0, 700000}.
  timeval tv{0, static_cast<suseconds_t>(wait.count() * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  sockaddr_in to = loopback(port);
  sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  // Any datagram longer than 512 bytes would be cut to this size by recv.
  char buffer[512];
  const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
  close(fd);
  if (got < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(got));
}

// A stand-in host that answers the first probe with the given datagrams, each sent from a
// socket of its own (same address, different source ports).
class ScriptedResponder {
 public:
  // Binds to a free loopback UDP port. The thread waits for one probe and sends each scripted
  // reply back to the probe's sender.
  explicit ScriptedResponder(std::vector<std::string> replies)
      : fd_(socket(AF_INET, SOCK_DGRAM, 0)), port_(free_udp_port()) {
    sockaddr_in addr = loopback(port_);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // Bounds the wait for a probe at 3 s, so the destructor's join also returns when no probe ever
    // comes.
    timeval tv{3, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    thread_ = std::thread([this, replies = std::move(replies)] {
      char buffer[64];
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      if (recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) {
        return;
      }
      for (const std::string& reply : replies) {
        // A fresh socket for each reply gives each one its own source port while the address stays
        // 127.0.0.1.
        const int out = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(out, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        close(out);
      }
    });
  }
  // Joining first makes sure the thread is done with fd_ before it is closed.
  ~ScriptedResponder() {
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

TEST(DiscoveryResponder, AnswersOnlyTheExactProbe) {
  RunningHost host("Front desk", "ph-9");
  ASSERT_FALSE(host.error());
  const uint16_t port = host.config().discovery_port;
  // The answer is JSON with name, pharmacy_id and the host's TCP port, in that key order and
  // without spaces.
  const std::string expected =
      R"({"name":"Front desk","pharmacy_id":"ph-9","port":)" + std::to_string(host.port()) + "}";
  EXPECT_EQ(exchange(port, "ZELNAR-DISCOVER"), expected);
  // Near misses: a trailing newline, lower case, one character short, an overlong datagram and a
  // trailing NUL. None may get an answer.
  const std::string ignored[] = {
      "ZELNAR-DISCOVER\n",
      "zelnar-discover",
      "ZELNAR-DISCOVE",
      "ZELNAR-DISCOVER" + std::string(60, 'x'),  // longer than the buffer, cut to 64 bytes
      std::string("ZELNAR-DISCOVER\0", 16),
  };
  for (const std::string& datagram : ignored) {
    // A shorter wait is enough, since silence is the expected outcome.
    EXPECT_EQ(exchange(port, datagram, milliseconds(300)), std::nullopt) << datagram;
  }
}

TEST(DiscoveryResponder, SearchFindsTheHostAndNothingAfterStop) {
  RunningHost host("Back office", "");
  ASSERT_FALSE(host.error());
  const uint16_t port = host.config().discovery_port;
  // Probes the given address and port, then collects replies for kShortSearch.
  const std::vector<Found> found = discover(port, kShortSearch, "127.0.0.1");
  ASSERT_EQ(found.size(), 1u);
  // host is the reply's source address; port comes from the reply's JSON.
  EXPECT_EQ(found[0].host, "127.0.0.1");
  EXPECT_EQ(found[0].port, host.port());
  EXPECT_EQ(found[0].name, "Back office");
  // The empty pharmacy id the host was started with comes back empty.
  EXPECT_EQ(found[0].pharmacy_id, "");

  stop();  // returns after its 600 ms pause
  // Once the host is stopped its responder no longer answers, so the search times out empty.
  EXPECT_TRUE(discover(port, kShortSearch, "127.0.0.1").empty());
}

TEST(DiscoverySearch, FirstReplyPerAddressWins) {
  ScriptedResponder responder({"not json", R"({"name":"Till A","port":9001})",
                               R"({"name":"Till B","port":9002,"pharmacy_id":"ph-2"})"});
  // The unparsable first reply is skipped. "Till A" is the first usable reply, and "Till B" from
  // the same address is dropped even though it comes from another source port.
  const std::vector<Found> found = discover(responder.port(), kShortSearch, "127.0.0.1");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Till A");
  EXPECT_EQ(found[0].port, 9001);
  // Till A's reply has no pharmacy_id, so it gets the empty default.
  EXPECT_EQ(found[0].pharmacy_id, "");
}

TEST(DiscoverySearch, NoHostGivesAnEmptyAnswerAfterTheListeningTime) {
  const uint16_t nobody = free_udp_port();
  const auto begin = std::chrono::steady_clock::now();
  // With no reply, discover still listens for the whole kDiscoverTime before answering empty.
  EXPECT_TRUE(discover(nobody, kDiscoverTime, "127.0.0.1").empty());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, kDiscoverTime);
}

// Only a non-negative whole number replaces the default port 8765. -1, 8800.5, 8800.0 and "8800"
// all keep the default. 70001 keeps its low 16 bits, 4465. A non-string name becomes empty, and
// even a non-object such as [1,2] yields a Found with all defaults.
TEST(DiscoveryReply, DefaultsForMissingOrBadFields) {
  struct Case {
    const char* datagram;
    uint16_t port;
    const char* name;
    const char* pharmacy_id;
  };
  const Case cases[] = {
      {R"({"name":"Front desk"})", 8765, "Front desk", ""},
      {R"({"name":"A","port":-1})", 8765, "A", ""},
      {R"({"name":"A","port":8800.5})", 8765, "A", ""},
      {R"({"name":"A","port":8800.0})", 8765, "A", ""},
      {R"({"name":"A","port":"8800"})", 8765, "A", ""},
      {R"({"port":70001})", 70001 & 0xFFFF, "", ""},
      {R"({"name":5,"pharmacy_id":"ph-3","port":0})", 0, "", "ph-3"},
      {R"([1,2])", 8765, "", ""},
  };
  for (const auto& c : cases) {
    // The host field comes from the second argument, never from the datagram.
    const std::optional<Found> found = parse_reply(c.datagram, "10.0.0.9");
    ASSERT_TRUE(found) << c.datagram;
    EXPECT_EQ(found->host, "10.0.0.9");
    EXPECT_EQ(found->port, c.port) << c.datagram;
    EXPECT_EQ(found->name, std::string(c.name)) << c.datagram;
    EXPECT_EQ(found->pharmacy_id, std::string(c.pharmacy_id)) << c.datagram;
  }
  // Only text that fails to parse as JSON gives no Found.
  EXPECT_FALSE(parse_reply("{\"name\":", "10.0.0.9"));
}

}  // namespace
}  // namespace zelnar::lan::testing
