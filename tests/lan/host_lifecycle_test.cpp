// Starting, restarting and stopping the process-wide host, and the limits of a running one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "common/sqlite_db.h"
#include "lan_test_support.h"

namespace zelnar::lan::testing {
namespace {

using nlohmann::json;

TEST(HostLifecycle, StatusWithoutAHost) {
  // stop() with no host running is allowed and leaves the status at its zero state.
  stop();
  const HostStatus now = status();
  EXPECT_FALSE(now.running);
  EXPECT_EQ(now.port, 0);
  const std::string text = host_status_json(now).dump();
  // Comparing at position 0 checks only the prefix; the address value is left unchecked.
  EXPECT_EQ(text.rfind(R"({"running":false,"port":0,"address":)", 0), 0u) << text;
}

TEST(HostLifecycle, StopAndStartAgainOnTheSamePort) {
  TempDir dir;
  // Positional fields in order: database path, pairing key, name, pharmacy id, TCP port and UDP
  // discovery port.
  HostConfig config{dir.file("db.sqlite"), kTestKey,       "Till 1", "ph-1",
                    free_tcp_port(),       free_udp_port()};
  ASSERT_EQ(start(config), std::nullopt);
  EXPECT_EQ(status().port, config.port);
  // The ping carries the right key, so it is answered with the host's settings, including its
  // name.
  const std::string ping = request_text("GET", "/lan/ping", std::string(kTestKey));
  EXPECT_EQ(raw_http(config.port, ping).json()["name"], "Till 1");

  stop();
  EXPECT_FALSE(status().running);
  // Status 0 means raw_http got no HTTP reply at all.
  EXPECT_EQ(raw_http(config.port, ping).status, 0) << "nothing listens after stop";

  // The same TCP port can be taken again right after stop.
  ASSERT_EQ(start(config), std::nullopt);
  EXPECT_EQ(raw_http(config.port, ping).status, 200);

  // A start on a running host restarts it with the new settings.
  config.name = "Till 2";
  ASSERT_EQ(start(config), std::nullopt);
  EXPECT_EQ(raw_http(config.port, ping).json()["name"], "Till 2");
  stop();
}

TEST(HostLifecycle, PortHeldByAnotherProgram) {
  TempDir dir;
  const uint16_t port = free_tcp_port();
  // Another socket listens on the same port on all addresses, so the host's bind fails.
  const int other = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(other, 1), 0);

  const HostConfig config{dir.file("db.sqlite"), kTestKey, "Till", "", port, free_udp_port()};
  const std::optional<std::string> error = start(config);
  // The other socket is closed only after start() returns, so the port stays held throughout the
  // attempt.
  close(other);
  // The error text names the port and carries the system's message for the failed bind.
  EXPECT_EQ(error, "port " + std::to_string(port) + " is not available: Address already in use");
  EXPECT_FALSE(status().running);
}

TEST(HostLifecycle, DatabaseThatCannotBeOpened) {
  TempDir dir;
  // "afile" is a regular file, so a database path beneath it cannot be opened; the engine's
  // message is passed back as the error.
  std::ofstream(dir.file("afile")) << "x";
  const HostConfig config{
      dir.file("afile/db.sqlite"), kTestKey, "Till", "", free_tcp_port(), free_udp_port()};
  EXPECT_EQ(start(config), "unable to open database file");
  EXPECT_FALSE(status().running);
}

// Each request makes sure of the tables: whatever happens to the file while the host runs,
// the next request finds its tables or reports the engine's own error.
TEST(HostDatabase, EveryRequestMakesSureOfTheTables) {
  RunningHost host;
  ASSERT_FALSE(host.error());
  const std::string path = host.config().db_path;
  // Opens a separate connection to the host's file, so the change happens outside the host.
  const auto drop = [&](const char* table) {
    db::Connection::open(path).exec(std::string("DROP TABLE ") + table);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string target;
    int status;
    std::string body;
  };
  // The changes pile up, since no step undoes the one before. Dropped tables and even a removed
  // file are recreated by the next request. A file of 4096 'x' bytes cannot be used, and the
  // engine's error comes back as a 500.
  const Step steps[] = {
      {"queue dropped", [&] { drop("lan_queue"); }, "/lan/queue?after=0", 200, "[]"},
      {"cache dropped", [&] { drop("api_cache"); }, "/lan/cache?key=k", 404,
       R"({"error":"not cached"})"},
      {"images dropped", [&] { drop("image_cache"); }, "/lan/image?url=u", 404,
       R"({"error":"not cached"})"},
      {"file removed", [&] { std::filesystem::remove(path); }, "/lan/queue?after=0", 200, "[]"},
      {"file replaced by other data",
       [&] { std::ofstream(path, std::ios::trunc) << std::string(4096, 'x'); }, "/lan/ping", 500,
       R"({"error":"file is not a database"})"},
  };
  for (const Step& step : steps) {
    step.change();
    const HttpReply reply = host.get(step.target);
    EXPECT_EQ(reply.status, step.status) << step.what;
    EXPECT_EQ(reply.body, step.body) << step.what;
  }
}

TEST(HostLimits, QueueAnswersAtMost5000Rows) {
  RunningHost host;
  ASSERT_FALSE(host.error());
  {
    db::Connection conn = db::Connection::open(host.config().db_path);
    // One transaction around all 5003 inserts.
    db::Transaction tx(conn);
    auto insert = conn.prepare(
        "INSERT INTO lan_queue (idem, origin, rec_json, status, updated_at) "
        "VALUES (?1, 'pc-00000001', '{}', ?2, '0')");
    for (int i = 1; i <= 5003; ++i) {
      // Odd i is pending and even i is synced, so 2502 of the 5003 rows are pending.
      insert.bind(1, "row-" + std::to_string(i)).bind(2, i % 2 ? "pending" : "synced").run();
      // Resetting lets the prepared statement run again with new bindings.
      insert.reset();
    }
    tx.commit();
  }
  const json all = host.get("/lan/queue?after=0").json();
  // The cap keeps the first 5000 rows, in seq order starting at 1.
  ASSERT_EQ(all.size(), 5000u);
  EXPECT_EQ(all.front()["seq"], 1);
  EXPECT_EQ(all.back()["seq"], 5000);
  // after=4000 leaves seq 4001 to 5003, which is 1003 rows and under the cap.
  EXPECT_EQ(host.get("/lan/queue?after=4000").json().size(), 1003u);
  const json pending = host.get("/lan/queue?status=pending").json();
  // The status filter selects the 2502 pending rows, also under the cap.
  EXPECT_EQ(pending.size(), 2502u);
}

TEST(HostLimits, AnAddressThatKeepsGuessingIsLockedOut) {
  RunningHost host;
  ASSERT_FALSE(host.error());
  for (int i = 0; i < 10; ++i) {
    const std::string guess = std::to_string(10000000 + i);
    ASSERT_EQ(raw_http(host.port(), request_text("GET", "/lan/ping", guess)).status, 401);
  }
  const HttpReply locked = host.get("/lan/ping");
  // After that, even the right key from this address is refused, with the same body as a wrong
  // one.
  EXPECT_EQ(locked.status, 401);
  EXPECT_EQ(locked.body, R"({"error":"wrong or missing pairing key"})");
}

TEST(HostLimits, WrongKeysFromManyAddressesAreSlowedTogether) {
  RunningHost host;
  ASSERT_FALSE(host.error());
  const std::string ping = request_text("GET", "/lan/ping", std::string(kTestKey));
  ASSERT_EQ(raw_http(host.port(), ping).status, 200);  // the paired computer, 127.0.0.1
  // Twenty addresses each send nine wrong keys, 180 in all, with no address reaching the ten that
  // locked out one address above.
  for (int a = 10; a < 30; ++a) {
    const std::string from = "127.0.0." + std::to_string(a);
    for (int i = 0; i < 9; ++i) {
      const std::string guess = request_text("GET", "/lan/ping", std::to_string(20000000 + i));
      ASSERT_EQ(raw_http(host.port(), guess, from.c_str()).status, 401) << from;
    }
  }
  const HttpReply stranger = raw_http(host.port(), ping, "127.0.0.60");
  EXPECT_EQ(stranger.status, 401) << "the right key from a new address is not compared now";
  EXPECT_EQ(stranger.body, R"({"error":"wrong or missing pairing key"})");
  // The address that already succeeded with the key is still answered.
  EXPECT_EQ(raw_http(host.port(), ping).status, 200);
}

// Holds a connection from `from` that sends a keyed ping's head one byte every 250 ms. True
// when the host closed it, unanswered, before the head was complete.
bool cut_off_while_trickling(uint16_t port, const char* from) {
  const int fd = connect_from(from, port);
  // A connection that could not be made counts as not cut off, so the test fails.
  if (fd < 0) return false;
  const std::string head = request_text("GET", "/lan/ping", std::string(kTestKey));
  bool cut_off = false;
  for (size_t i = 0; i < head.size() && !cut_off; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    char answer[256];
    // The recv does not wait: above zero means an answer came, zero means the host closed, and -1
    // with EAGAIN means the connection is still open.
    const ssize_t got = recv(fd, answer, sizeof(answer), MSG_DONTWAIT);
    if (got > 0) break;  // answered: the head was not cut off
    // A failed send also counts as cut off. MSG_NOSIGNAL keeps a send on a closed connection from
    // raising SIGPIPE.
    cut_off = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
              send(fd, head.data() + i, 1, MSG_NOSIGNAL) != 1;
  }
  close(fd);
  return cut_off;
}

TEST(HostLimits, SlowHeadsNeitherHoldTheHostNorOutlastTheirDeadline) {
  RunningHost host;
  ASSERT_FALSE(host.error());
  // Twelve slow connections, six from each of two addresses.
  const char* peers[] = {"127.0.0.2", "127.0.0.3"};
  std::vector<std::future<bool>> slow;
  for (const char* from : peers) {
    for (int i = 0; i < 6; ++i) {
      slow.push_back(std::async(std::launch::async, cut_off_while_trickling, host.port(), from));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the trickles are under way
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host.get("/lan/ping").status, 200) << "keyed ping " << i;
  }
  // Every trickling connection must have been closed before its head was complete.
  for (auto& peer : slow) EXPECT_TRUE(peer.get());
}

TEST(HostLimits, OneAddressHoldsABoundedNumberOfConnections) {
  RunningHost host;
  ASSERT_FALSE(host.error());
  const std::string ping = request_text("GET", "/lan/ping", std::string(kTestKey));
  std::vector<int> held;
  // Eight idle connections from one address, none sending a byte.
  for (int i = 0; i < 8; ++i) held.push_back(connect_from("127.0.0.4", host.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the host has taken them up
  // One more from the same address is closed unanswered, while another address is still served.
  EXPECT_EQ(raw_http(host.port(), ping, "127.0.0.4").status, 0) << "closed unanswered";
  EXPECT_EQ(raw_http(host.port(), ping, "127.0.0.5").status, 200);
  for (const int fd : held) close(fd);
  int status = 0;
  // Polls for up to 50 × 100 ms, which is 5 s, for the host to notice the closed connections and
  // accept this address again.
  for (int tries = 0; tries < 50 && status != 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = raw_http(host.port(), ping, "127.0.0.4").status;
  }
  EXPECT_EQ(status, 200) << "the places are given back";
}

}  // namespace
}  // namespace zelnar::lan::testing
