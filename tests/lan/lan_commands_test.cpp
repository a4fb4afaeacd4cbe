// The LAN commands through the same command table the pages use, and "lan_call" through
// `zelnar-pro invoke` when the program is built.
#include "lan/lan_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "lan_test_support.h"

namespace zelnar::lan::testing {
namespace {

using nlohmann::json;

// Each test gets a fresh command table, temporary directory and pair of ports, and TearDown stops
// any host that is still running.
class LanCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    LanCommandOptions options;
    // The path is resolved only when a command needs it, so a test can set `db_path_error_` first
    // and make the next host start fail with that text.
    options.db_path = [this] {
      if (!db_path_error_.empty()) throw std::runtime_error(db_path_error_);
      return dir_.file("zelnar.sqlite");
    };
    // Discovery runs on loopback, on its own UDP port, and waits 600 ms for answers.
    options.discover_address = "127.0.0.1";
    options.discovery_port = discovery_port_;
    options.discover_time = std::chrono::milliseconds(600);
    register_lan_commands(table_, std::move(options));
  }
  // Stop is sent even when no host runs, so every test ends with its ports released.
  void TearDown() override { table_.dispatch("lan_host_stop", json::object()); }

  Reply start_host() {
    return table_.dispatch(
        "lan_host_start",
        {{"port", http_port_}, {"key", kTestKey}, {"name", "Front desk"}, {"pharmacyId", "ph-1"}});
  }
  Reply call(const std::string& method, const std::string& path, const json& body,
             const std::string& key = kTestKey, std::string base = "") {
    if (base.empty()) base = "http://127.0.0.1:" + std::to_string(http_port_);
    return table_.dispatch(
        "lan_call",
        {{"base", base}, {"key", key}, {"method", method}, {"path", path}, {"body", body}});
  }

  TempDir dir_;
  std::string db_path_error_;
  uint16_t http_port_ = free_tcp_port();
  uint16_t discovery_port_ = free_udp_port();
  CommandTable table_;
};

// `lan_call` returns a successful body as a JSON string value, so the expected text is the body
// dumped as a quoted, escaped JSON string.
std::string json_text(const std::string& text) {
  return json(text).dump();
}

// Start and status answer the same text; only its start is fixed, because the address is not known
// ahead. Stop answers "null", after which status shows port 0 and discovery finds no host.
TEST_F(LanCommands, StartStatusDiscoverStop) {
  const Reply started = start_host();
  ASSERT_TRUE(started.ok) << started.text;
  const std::string prefix =
      R"({"running":true,"port":)" + std::to_string(http_port_) + R"(,"address":)";
  EXPECT_EQ(started.text.rfind(prefix, 0), 0u) << started.text;
  EXPECT_EQ(table_.dispatch("lan_host_status", json::object()).text, started.text);

  const Reply found = table_.dispatch("lan_discover", json::object());
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.text, R"([{"host":"127.0.0.1","port":)" + std::to_string(http_port_) +
                            R"(,"name":"Front desk","pharmacy_id":"ph-1"}])");

  const Reply stopped = table_.dispatch("lan_host_stop", json::object());
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.text, "null");
  const std::string idle = table_.dispatch("lan_host_status", json::object()).text;
  EXPECT_EQ(idle.rfind(R"({"running":false,"port":0,"address":)", 0), 0u) << idle;
  EXPECT_EQ(table_.dispatch("lan_discover", json::object()).text, "[]");
}

TEST_F(LanCommands, StartRefusals) {
  // 70000 does not fit a port, so argument parsing refuses it before any start is tried.
  const Reply bad_port = table_.dispatch(
      "lan_host_start", {{"port", 70000}, {"key", "1"}, {"name", "x"}, {"pharmacyId", ""}});
  EXPECT_FALSE(bad_port.ok);
  EXPECT_EQ(bad_port.text.rfind("invalid args `port` for command `lan_host_start`: ", 0), 0u)
      << bad_port.text;
  const Reply missing =
      table_.dispatch("lan_host_start", {{"port", http_port_}, {"key", "1"}, {"name", "x"}});
  EXPECT_EQ(missing.text,
            "invalid args `pharmacyId` for command `lan_host_start`: command lan_host_start "
            "missing required key pharmacyId");

  // The failure text of the path callback is passed through unchanged, and the host stays stopped.
  db_path_error_ = "could not resolve app data dir: no home";
  const Reply no_dir = start_host();
  EXPECT_FALSE(no_dir.ok);
  EXPECT_EQ(no_dir.text, db_path_error_);
  EXPECT_EQ(table_.dispatch("lan_host_status", json::object()).text.rfind(R"({"running":false)", 0),
            0u);
}

TEST_F(LanCommands, CallAnswersBodiesAndRejectsFailures) {
  ASSERT_TRUE(start_host().ok);
  const std::string base = "http://127.0.0.1:" + std::to_string(http_port_);
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    json body;
    std::string key;
    std::string base;
    bool ok;
    std::string text;
  };
  // Failures answer "status:body". Trailing slashes on the base are dropped. The post gets seq 1
  // because each test starts on a fresh database. A line break in the method or in the key is
  // refused before anything is sent.
  const Case cases[] = {
      {"ping", "GET", "/lan/ping", nullptr, kTestKey, base, true,
       json_text(R"({"app":"zelnar-pro","name":"Front desk","ok":true,"pharmacy_id":"ph-1"})")},
      {"trailing slashes", "GET", "/lan/ping", nullptr, kTestKey, base + "///", true,
       json_text(R"({"app":"zelnar-pro","name":"Front desk","ok":true,"pharmacy_id":"ph-1"})")},
      {"post", "POST", "/lan/queue", R"({"idem":"c-1","rec":{}})", kTestKey, base, true,
       json_text(R"({"duplicate":false,"seq":1})")},
      {"wrong key", "GET", "/lan/ping", nullptr, "1", base, false,
       R"(401:{"error":"wrong or missing pairing key"})"},
      {"not cached", "GET", "/lan/cache?key=zz", nullptr, kTestKey, base, false,
       R"(404:{"error":"not cached"})"},
      {"no body", "POST", "/lan/queue/mark", nullptr, kTestKey, base, false,
       R"(400:{"error":"invalid json"})"},
      {"method with a line break", "GET\r\nX-A: b", "/lan/ping", nullptr, kTestKey, base, false,
       "invalid method: GET\r\nX-A: b"},
      {"key with a line break", "GET", "/lan/ping", nullptr, "1\r\nX-A: b", base, false,
       "invalid pairing key"},
  };
  for (const auto& c : cases) {
    const Reply reply = call(c.method, c.path, c.body, c.key, c.base);
    EXPECT_EQ(reply.ok, c.ok) << c.what << ": " << reply.text;
    EXPECT_EQ(reply.text, c.text) << c.what;
  }
}

TEST_F(LanCommands, CallToNothingIsUnreachable) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(free_tcp_port());
  // A closed port, a non-HTTP scheme and a port that is not a number all end in "unreachable:"
  // followed by a detail.
  const std::string bases[] = {closed, "file:///etc/hostname", "http://127.0.0.1:bad"};
  for (const std::string& base : bases) {
    const Reply reply = call("GET", "/lan/ping", nullptr, kTestKey, base);
    EXPECT_FALSE(reply.ok) << base;
    EXPECT_EQ(reply.text.rfind("unreachable:", 0), 0u) << reply.text;
    EXPECT_GT(reply.text.size(), std::string("unreachable:").size()) << base;
  }
}

// Runs the built program; answers its exit code and standard output, or none without one.
std::optional<std::pair<int, std::string>> run_invoke(const std::string& data_dir,
                                                      const std::string& name,
                                                      const std::string& args) {
  std::string program;
  // The two candidate paths come from build macros; when neither exists the caller skips the test.
  for (const char* candidate : {ZELNAR_PRO_BINARY, ZELNAR_PRO_FALLBACK}) {
    if (std::filesystem::exists(candidate)) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) return std::nullopt;
  // The text is wrapped in single quotes for the shell, and each embedded ' becomes '\'' ; for
  // example it's becomes 'it'\''s'.
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  const std::string command = "ZELNAR_DATA_DIR=" + quote(data_dir) + " " + quote(program) +
                              " invoke " + quote(name) + " " + quote(args) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer;
  for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    out.append(buffer.data(), got);
  }
  // pclose returns the wait status, and `WEXITSTATUS` takes the exit code out of it.
  const int status = pclose(pipe);
  return std::make_pair(WEXITSTATUS(status), out);
}

TEST_F(LanCommands, CallThroughTheProgram) {
  ASSERT_TRUE(start_host().ok);
  const json ping = {{"base", "http://127.0.0.1:" + std::to_string(http_port_)},
                     {"key", kTestKey},
                     {"method", "GET"},
                     {"path", "/lan/ping"},
                     {"body", nullptr}};
  // The program runs on the fixture's data directory and calls the host this fixture started.
  const auto ok = run_invoke(dir_.path(), "lan_call", ping.dump());
  if (!ok) GTEST_SKIP() << "zelnar-pro is not built";
  EXPECT_EQ(ok->first, 0) << ok->second;
  EXPECT_NE(ok->second.find(json_text(
                R"({"app":"zelnar-pro","name":"Front desk","ok":true,"pharmacy_id":"ph-1"})")),
            std::string::npos)
      << ok->second;

  json closed = ping;
  // The same call aimed at a port with nothing listening must end with exit code 1 and an
  // "unreachable:" text.
  closed["base"] = "http://127.0.0.1:" + std::to_string(free_tcp_port());
  const auto refused = run_invoke(dir_.path(), "lan_call", closed.dump());
  EXPECT_EQ(refused->first, 1);
  EXPECT_NE(refused->second.find("unreachable:"), std::string::npos) << refused->second;
}

}  // namespace
}  // namespace zelnar::lan::testing
