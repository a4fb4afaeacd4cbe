// The LAN host's HTTP interface over real loopback connections: the key check, every route
// with its statuses and texts, and the query rules.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/sqlite_db.h"
#include "lan_test_support.h"

namespace zelnar::lan::testing {
namespace {

using nlohmann::json;

// Names of the two environment variables that carry the database path and the statements to the
// child process; a normal test run sets neither.
constexpr const char* kWriterDb = "ZELNAR_LAN_TEST_WRITER_DB";
constexpr const char* kWriterSql = "ZELNAR_LAN_TEST_WRITER_SQL";

// This program started again as a writer from another process: it runs the statements on the
// file and leaves before any test runs.
const bool kStartedAsWriter = [] {
  const char* path = std::getenv(kWriterDb);
  const char* sql = std::getenv(kWriterSql);
  // Without both variables the program goes on as an ordinary test binary and the flag stays
  // false.
  if (!path || !sql) return false;
  try {
    // A DbError becomes exit code 1, so `write_from_another_process` can tell a failed write from
    // a good one by the exit status alone.
    db::Connection::open(path).exec(sql);
  } catch (const db::DbError&) {
    std::_Exit(1);
  }
  // `std::_Exit` ends the child straight from static initialisation, skipping atexit handlers and
  // static destructors, so no test and no gtest main ever runs in the writer.
  std::_Exit(0);
}();

// Runs `sql` on the database file from a process of its own; true when it succeeded.
bool write_from_another_process(const std::string& path, const std::string& sql) {
  // Each entry has the form NAME=value, and envp holds only these two, so the child sees no other
  // environment variables.
  const std::string db_env = std::string(kWriterDb) + "=" + path;
  const std::string sql_env = std::string(kWriterSql) + "=" + sql;
  char* const argv[] = {const_cast<char*>("writer"), nullptr};
  char* const envp[] = {const_cast<char*>(db_env.c_str()), const_cast<char*>(sql_env.c_str()),
                        nullptr};
  pid_t pid = 0;
  // On Linux, /proc/self/exe starts this same test binary again, and its static initialiser above
  // takes the writer branch; if the spawn fails, false is returned without waiting for anything.
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp) != 0) return false;
  int status = 0;
  // Success needs a normal exit with code 0; a child ended by a signal fails the `WIFEXITED` check
  // and counts as a failed write.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One host serves every test in the suite, so rows written by earlier tests stay in the database;
// tests find their own rows by idem or by a status no other test uses, instead of counting the
// whole queue.
class HostRoutes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<RunningHost>();
    // The ASSERT stops the suite setup and prints the host's start error when the host did not
    // come up.
    ASSERT_FALSE(host_->error()) << *host_->error();
    db::Connection conn = db::Connection::open(host_->config().db_path);
    // Seed rows: the two "shared|" keys have different times so the prefix read can pick the
    // newest; 'a b+c' checks that "+" decodes to a space and "%2B" to "+"; '100%_off' checks that
    // "%" and "_" in a prefix are matched literally.
    conn.exec(
        "INSERT INTO api_cache VALUES ('u1|/pharmacies/ph-1/stock?page=1', '{\"rows\":[]}', "
        "'2026-01-01T00:00:00Z');"
        "INSERT INTO api_cache VALUES ('shared|/pharmacies/ph-1/stock?page=1', 'old', "
        "'2026-01-01T00:00:00Z');"
        "INSERT INTO api_cache VALUES ('shared|/pharmacies/ph-1/stock?page=2', 'new', "
        "'2026-02-01T00:00:00Z');"
        "INSERT INTO api_cache VALUES ('a b+c', 'spaced', '2026-01-01T00:00:00Z');"
        "INSERT INTO api_cache VALUES ('100%_off', 'literal', '2026-01-01T00:00:00Z');"
        "INSERT INTO image_cache VALUES ('https://img.example/a.png', 'data:image/png;base64,AA', "
        "'2026-01-01T00:00:00Z');");
  }
  static void TearDownTestSuite() { host_.reset(); }

  // Every queue listing here must answer 200; the body is parsed as the JSON array of queue rows.
  static json queue_after(const std::string& query) {
    const HttpReply reply = host_->get("/lan/queue?" + query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  }

  static std::unique_ptr<RunningHost> host_;
};
std::unique_ptr<RunningHost> HostRoutes::host_;

// The key is checked before routing: an unknown path without a key gets 401, not 404. The header
// name matches case-insensitively but must be spelled exactly, and the value must match in full,
// so a prefix or an extension of the key fails.
TEST_F(HostRoutes, KeyIsCheckedOnEveryPathBeforeAnythingElse) {
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    std::optional<std::string> key;
    std::string header;
    int status;
  };
  const Case cases[] = {
      {"no key", "GET", "/lan/ping", std::nullopt, "X-Lan-Key", 401},
      {"one byte differs", "GET", "/lan/ping", "48213378", "X-Lan-Key", 401},
      {"shorter", "GET", "/lan/ping", "4821337", "X-Lan-Key", 401},
      {"longer", "GET", "/lan/ping", "482133770", "X-Lan-Key", 401},
      {"unknown route", "GET", "/nowhere", std::nullopt, "X-Lan-Key", 401},
      {"post without key", "POST", "/lan/queue", std::nullopt, "X-Lan-Key", 401},
      {"other header", "GET", "/lan/ping", kTestKey, "X-Lan-Keys", 401},
      {"lower-case name", "GET", "/lan/ping", kTestKey, "x-lan-key", 200},
  };
  for (const auto& c : cases) {
    // POST cases send "{}" so that a Content-Length goes out and only the missing key can cause
    // the refusal.
    const HttpReply reply =
        raw_http(host_->port(),
                 request_text(c.method, c.target, c.key, c.method == "POST" ? "{}" : "", c.header));
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(reply.body, R"({"error":"wrong or missing pairing key"})") << c.what;
    }
  }
}

// With the header given twice, only the first value decides: a wrong first value fails even though
// the second one is right.
TEST_F(HostRoutes, OnlyTheFirstKeyHeaderCounts) {
  const std::string wrong_first =
      "GET /lan/ping HTTP/1.1\r\nX-Lan-Key: 1\r\nX-Lan-Key: " + std::string(kTestKey) +
      "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(raw_http(host_->port(), wrong_first).status, 401);
  const std::string right_first = "GET /lan/ping HTTP/1.1\r\nX-Lan-Key: " + std::string(kTestKey) +
                                  "\r\nX-Lan-Key: 1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(raw_http(host_->port(), right_first).status, 200);
}

// The request promises 20 body bytes but never sends them. If the host waited for the body, the
// 5-second receive time-out in `raw_http` would pass with no answer and the status would stay 0,
// so a 401 proves the key was refused first.
TEST_F(HostRoutes, WaitingForContinueWithAWrongKeyIsRefusedBeforeTheBody) {
  const std::string request =
      "POST /lan/queue HTTP/1.1\r\nX-Lan-Key: nope\r\nExpect: 100-continue\r\n"
      "Content-Length: 20\r\nConnection: close\r\n\r\n";
  const HttpReply reply = raw_http(host_->port(), request);
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, R"({"error":"wrong or missing pairing key"})");
}

// Keys are sorted and there is no white space, so the body can be compared as an exact string.
TEST_F(HostRoutes, PingAnswersCompactSortedJson) {
  const HttpReply reply = host_->get("/lan/ping");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"app":"zelnar-pro","name":"Front desk","ok":true,"pharmacy_id":"ph-1"})");
  EXPECT_NE(reply.headers.find("Content-Type: application/json"), std::string::npos);
}

TEST_F(HostRoutes, CacheImageAndPrefixReads) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Parameter names must match exactly ("keys" does not count as "key"), and prefix matching is
  // case-sensitive, so "SHARED" finds nothing.
  const Case cases[] = {
      {"/lan/cache?key=u1%7C%2Fpharmacies%2Fph-1%2Fstock%3Fpage%3D1", 200,
       R"({"body":"{\"rows\":[]}","cached_at":"2026-01-01T00:00:00Z"})"},
      {"/lan/cache?key=a+b%2Bc", 200, R"({"body":"spaced","cached_at":"2026-01-01T00:00:00Z"})"},
      {"/lan/cache?key=missing", 404, R"({"error":"not cached"})"},
      {"/lan/cache", 400, R"({"error":"key required"})"},
      {"/lan/cache?keys=u1", 400, R"({"error":"key required"})"},
      // Newest of several matches; "%7C" decodes to "|".
      {"/lan/cache-like?prefix=shared%7C%2Fpharmacies%2Fph-1%2Fstock", 200,
       R"({"body":"new","cached_at":"2026-02-01T00:00:00Z"})"},
      // "%" and "_" are plain characters of the prefix, not patterns.
      {"/lan/cache-like?prefix=100%25_", 200,
       R"({"body":"literal","cached_at":"2026-01-01T00:00:00Z"})"},
      {"/lan/cache-like?prefix=100%25x", 404, R"({"error":"not cached"})"},
      {"/lan/cache-like?prefix=SHARED", 404, R"({"error":"not cached"})"},
      {"/lan/cache-like", 400, R"({"error":"prefix required"})"},
      {"/lan/image?url=https%3A%2F%2Fimg.example%2Fa.png", 200,
       R"({"data_url":"data:image/png;base64,AA"})"},
      {"/lan/image?url=https%3A%2F%2Fimg.example%2Fb.png", 404, R"({"error":"not cached"})"},
      {"/lan/image", 400, R"({"error":"url required"})"},
  };
  // Each target is checked for both its status and its exact body.
  for (const auto& c : cases) {
    const HttpReply reply = host_->get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

// Answers are kept between requests while their row is unchanged; every change to the row,
// from this process or another, and even one that keeps the row's length and time, shows in
// the very next answer.
TEST_F(HostRoutes, CacheAnswersFollowEveryWriteToTheFile) {
  // New rows under "memo|" keys, with their own times, keep the seed rows out of these answers.
  const std::string path = host_->config().db_path;
  db::Connection::open(path).exec(
      "INSERT INTO api_cache VALUES ('memo|k', 'body-1', '2026-03-01T00:00:00Z');"
      "INSERT INTO image_cache VALUES ('memo.png', 'data:,1', '2026-03-01T00:00:00Z');");
  struct Step {
    const char* what;
    bool other_process;
    std::string sql;
    std::string cache;  // answer of "/lan/cache" and "/lan/cache-like"
    std::string image;
  };
  // Steps two and three keep the body length and cached_at unchanged, so an answer kept only by
  // length or time would show the old body and fail.
  const Step steps[] = {
      {"first read", false, "", R"({"body":"body-1","cached_at":"2026-03-01T00:00:00Z"})",
       R"({"data_url":"data:,1"})"},
      {"read again", false, "", R"({"body":"body-1","cached_at":"2026-03-01T00:00:00Z"})",
       R"({"data_url":"data:,1"})"},
      {"same length and time, this process", false,
       "UPDATE api_cache SET body = 'body-2' WHERE cache_key = 'memo|k';"
       "UPDATE image_cache SET data_url = 'data:,2' WHERE url = 'memo.png';",
       R"({"body":"body-2","cached_at":"2026-03-01T00:00:00Z"})", R"({"data_url":"data:,2"})"},
      {"same length and time, another process", true,
       "UPDATE api_cache SET body = 'body-3' WHERE cache_key = 'memo|k';"
       "UPDATE image_cache SET data_url = 'data:,3' WHERE url = 'memo.png';",
       R"({"body":"body-3","cached_at":"2026-03-01T00:00:00Z"})", R"({"data_url":"data:,3"})"},
      {"only the time, another process", true,
       "UPDATE api_cache SET cached_at = '2026-03-02T00:00:00Z' WHERE cache_key = 'memo|k';",
       R"({"body":"body-3","cached_at":"2026-03-02T00:00:00Z"})", R"({"data_url":"data:,3"})"},
      {"rows deleted", true,
       "DELETE FROM api_cache WHERE cache_key = 'memo|k';"
       "DELETE FROM image_cache WHERE url = 'memo.png';",
       R"({"error":"not cached"})", R"({"error":"not cached"})"},
  };
  // Steps without SQL only read again. Other steps write either through a fresh connection in this
  // process or through a spawned writer.
  for (const Step& step : steps) {
    if (step.other_process) {
      // ASSERT stops the test when the writer fails, because every later step expects that write
      // to be there.
      ASSERT_TRUE(write_from_another_process(path, step.sql)) << step.what;
    } else if (!step.sql.empty()) {
      db::Connection::open(path).exec(step.sql);
    }
    EXPECT_EQ(host_->get("/lan/cache?key=memo%7Ck").body, step.cache) << step.what;
    // The prefix "memo|" matches only 'memo|k', so the prefix read must give the same answer as
    // the exact read.
    EXPECT_EQ(host_->get("/lan/cache-like?prefix=memo%7C").body, step.cache) << step.what;
    EXPECT_EQ(host_->get("/lan/image?url=memo.png").body, step.image) << step.what;
  }
}

// Routes match on the exact method and path: case differs, a trailing slash, a method not
// registered for the path, and an encoded line break each give 404 even with a correct key.
TEST_F(HostRoutes, UnknownMethodsAndPathsAfterACorrectKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET", "/lan/queue/"},   {"PUT", "/lan/queue"},
      {"GET", "/LAN/PING"},     {"GET", "/lan/Ping"},
      {"DELETE", "/lan/queue"}, {"GET", "/lan/queue/mark"},
      {"POST", "/lan/ping"},    {"GET", "/"},
      {"GET", "/lan/ping/"},    {"POST", "/lan/queue%0A"},
      {"HEAD", "/lan/ping"},
  };
  for (const auto& [method, target] : cases) {
    const HttpReply reply =
        raw_http(host_->port(),
                 request_text(method, target, std::string(kTestKey), method == "POST" ? "{}" : ""));
    EXPECT_EQ(reply.status, 404) << method << " " << target;
    if (method == "HEAD") continue;  // answered without a body
    EXPECT_EQ(reply.body, R"({"error":"unknown route"})") << method << " " << target;
  }
}

// The error text follows the order of the checks: parsing first, then an idem that must be a
// non-empty string (a top-level array fails here too), then rec.
TEST_F(HostRoutes, PostQueueRefusesBadInput) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid json"},
      {"{\"idem\":", "invalid json"},
      {"\xFF{}", "invalid json"},  // a body that is not UTF-8 counts as empty
      {"[1,2]", "idem required"},
      {"{}", "idem required"},
      {R"({"idem":"","rec":{}})", "idem required"},
      {R"({"idem":7,"rec":{}})", "idem required"},
      {R"({"idem":"k-bad"})", "rec required"},
  };
  for (const auto& [body, error] : cases) {
    const HttpReply reply = host_->post("/lan/queue", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.json(), json({{"error", error}})) << body;
  }
  // After all the refusals the listing still answers 200, with no row for a status that no post
  // used.
  EXPECT_EQ(queue_after("after=0&status=never").size(), 0u);
}

// The second post differs in status and rec, yet it only gets the first post's seq back and
// changes nothing that was stored.
TEST_F(HostRoutes, RepostingAKeyKeepsTheFirstRecord) {
  const HttpReply first = host_->post(
      "/lan/queue", R"({"idem":"dup-1","origin":"pc-0a1b2c3d","rec":{"path":"/pos/sales"}})");
  ASSERT_EQ(first.status, 200);
  const json answer = first.json();
  EXPECT_EQ(answer["duplicate"], false);
  const int64_t seq = answer["seq"];
  const HttpReply again =
      host_->post("/lan/queue", R"({"idem":"dup-1","status":"failed","rec":{"other":1}})");
  EXPECT_EQ(again.body, R"({"duplicate":true,"seq":)" + std::to_string(seq) + "}");

  bool found = false;
  // "after=seq-1" lists rows with a seq greater than seq-1, so this row is included.
  for (const json& row : queue_after("after=" + std::to_string(seq - 1))) {
    if (row["idem"] != "dup-1") continue;
    found = true;
    // The stored row keeps the first post's origin and rec, the default "pending" status and a
    // null error.
    EXPECT_EQ(row, json({{"error", nullptr},
                         {"idem", "dup-1"},
                         {"origin", "pc-0a1b2c3d"},
                         {"rec", {{"path", "/pos/sales"}}},
                         {"seq", seq},
                         {"status", "pending"}}));
  }
  EXPECT_TRUE(found);
}

TEST_F(HostRoutes, DefaultsAndNullRecords) {
  // An explicit null rec is accepted, unlike a missing one, and a non-string origin is stored as
  // "".
  ASSERT_EQ(host_->post("/lan/queue", R"({"idem":"def-1","rec":null,"origin":5})").status, 200);
  const json rows = queue_after("status=pending");
  const auto it =
      std::find_if(rows.begin(), rows.end(), [](const json& r) { return r["idem"] == "def-1"; });
  ASSERT_NE(it, rows.end());
  EXPECT_EQ((*it)["origin"], "");
  EXPECT_EQ((*it)["status"], "pending");
  EXPECT_TRUE((*it)["rec"].is_null());
}

TEST_F(HostRoutes, MarksWithAndWithoutARow) {
  ASSERT_EQ(host_->post("/lan/queue", R"({"idem":"mark-1","rec":{"n":1}})").status, 200);
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  // An unknown idem still answers 200 with updated 0; a status that is not a string counts as
  // missing; a body that is a JSON string fails on idem.
  const Case cases[] = {
      {R"({"idem":"mark-1","status":"failed","error":"Out of stock"})", 200, R"({"updated":1})"},
      {R"({"idem":"no-such-key","status":"synced"})", 200, R"({"updated":0})"},
      {R"({"status":"synced"})", 400, R"({"error":"idem required"})"},
      {R"({"idem":"mark-1"})", 400, R"({"error":"status required"})"},
      {R"({"idem":"mark-1","status":3})", 400, R"({"error":"status required"})"},
      {R"("text")", 400, R"({"error":"idem required"})"},
      {"not json", 400, R"({"error":"invalid json"})"},
  };
  for (const auto& c : cases) {
    const HttpReply reply = host_->post("/lan/queue/mark", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.answer) << c.body;
  }
  // "after" and "status" combine, so this lists failed rows with a seq greater than 0.
  const json failed = queue_after("after=0&status=failed");
  const auto it = std::find_if(failed.begin(), failed.end(),
                               [](const json& r) { return r["idem"] == "mark-1"; });
  ASSERT_NE(it, failed.end());
  EXPECT_EQ((*it)["error"], "Out of stock");

  // A later mark without "error" clears it.
  ASSERT_EQ(host_->post("/lan/queue/mark", R"({"idem":"mark-1","status":"synced"})").status, 200);
  for (const json& row : queue_after("status=synced")) {
    if (row["idem"] == "mark-1") {
      EXPECT_TRUE(row["error"].is_null());
    }
  }
}

TEST_F(HostRoutes, QueueFiltersAfterAndStatus) {
  // A scalar rec is accepted, and the status given in the post is stored in place of "pending".
  ASSERT_EQ(host_->post("/lan/queue", R"({"idem":"f-1","rec":1,"status":"imported"})").status, 200);
  const int64_t seq = host_->post("/lan/queue", R"({"idem":"f-2","rec":2})").json()["seq"];
  for (const json& row : queue_after("status=imported")) EXPECT_EQ(row["status"], "imported");
  EXPECT_EQ(queue_after("status=imported").size() > 0, true);
  EXPECT_EQ(queue_after("status=").size(), 0u);  // an empty status matches none
  // A bare "status" without "=" acts like an empty status and matches no row.
  EXPECT_EQ(queue_after("status").size(), 0u);
  const size_t all = queue_after("after=0").size();
  // Unreadable "after" values are ignored, so the listing has as many rows as with after=0.
  for (const char* after : {"after=abc", "after=", "after=+-1", "after=1.5", "x=1"}) {
    EXPECT_EQ(queue_after(after).size(), all) << after;
  }
  // A negative "after" also lists every row.
  EXPECT_EQ(queue_after("after=-5").size(), all);
  EXPECT_EQ(queue_after("after=%2B" + std::to_string(seq - 1)).size(), 1u);  // "+n" is n
  // f-2 is the newest row, so nothing has a seq after its own.
  EXPECT_EQ(queue_after("after=" + std::to_string(seq)).size(), 0u);
  // With "after" given twice, the first value decides: seq-1 leaves only f-2.
  EXPECT_EQ(queue_after("after=" + std::to_string(seq - 1) + "&after=0").size(), 1u);
}

TEST_F(HostRoutes, UnreadableStoredRecordsComeBackAsNull) {
  {
    db::Connection conn = db::Connection::open(host_->config().db_path);
    // Rows written straight into the table bypass the host's checks. The status 'odd' is used only
    // here, so the listing holds exactly these two rows, broken-1 first.
    conn.exec(
        "INSERT INTO lan_queue (idem, origin, rec_json, status, updated_at) "
        "VALUES ('broken-1', NULL, '{not json', 'odd', '0');"
        "INSERT INTO lan_queue (idem, origin, rec_json, status, updated_at) "
        "VALUES ('spaced-1', 'host', '{ \"a\" : [1, 2] }', 'odd', '0');");
  }
  const HttpReply reply = host_->get("/lan/queue?status=odd");
  const json rows = reply.json();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0]["rec"].is_null());
  EXPECT_TRUE(rows[0]["origin"].is_null());
  // A readable record with spaces comes back compacted.
  EXPECT_NE(reply.body.find(R"("rec":{"a":[1,2]})"), std::string::npos) << reply.body;
}

// Stored records come back exactly as the engine's json() compacts them: records the host
// stored itself byte for byte, others without the white space between their tokens.
TEST_F(HostRoutes, StoredRecordsComeBackAsTheEngineCompactsThem) {
  // The shapes are: already compact with unsorted keys; escapes and non-ASCII text; tabs, newlines
  // and carriage returns between tokens; 17 bytes holding a NUL followed by trailing bytes; a
  // scalar with surrounding spaces; and a bare string.
  const std::string stored[] = {
      R"({"b":1,"a":"x y","c":[true,null,-0.0e+5]})",
      R"({"s":"\u00e9\n\"q\"","t":"Ã©"})",
      "[1, 2,\t3,\n{\"k\" :\r\"v w\"}]",
      std::string("{\"a\":1}\0trailing", 17),
      " 7 ",
      "\"text\"",
  };
  db::Connection conn = db::Connection::open(host_->config().db_path);
  auto insert = conn.prepare(
      "INSERT INTO lan_queue (idem, origin, rec_json, status, updated_at) "
      "VALUES (?1, 'host', ?2, 'shape', '0')");
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(stored); ++i) {
    insert.bind(1, "shape-" + std::to_string(i)).bind(2, stored[i]).run();
    // reset lets the same prepared insert take the next pair of bindings.
    insert.reset();
    // The expected text comes from SQLite's own json() on the same bytes, so the test follows the
    // engine and not a hand-written result.
    auto engine = conn.prepare("SELECT json(?1)");
    engine.bind(1, stored[i]);
    ASSERT_TRUE(engine.step());
    expected.push_back(engine.text(0));
  }
  const std::string body = host_->get("/lan/queue?status=shape").body;
  for (size_t i = 0; i < expected.size(); ++i) {
    // With sorted keys the record lies between "rec" and "seq", so each expected text must appear
    // framed exactly by those keys.
    EXPECT_NE(body.find(",\"rec\":" + expected[i] + ",\"seq\":"), std::string::npos)
        << "stored: " << stored[i] << "\nexpected: " << expected[i] << "\nbody: " << body;
  }
  EXPECT_EQ(expected[0], stored[0]);  // already compact: unchanged, keys in stored order
  // White space between tokens is removed while the space inside "v w" stays.
  EXPECT_EQ(expected[2], R"([1,2,3,{"k":"v w"}])");
}

TEST_F(HostRoutes, DeeplyNestedBodiesAreRefusedNotFatal) {
  // The rec holds 100000 nested brackets.
  const std::string deep =
      R"({"idem":"deep","rec":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(host_->post("/lan/queue", deep).json(), json({{"error", "invalid json"}}));
  // The host still answers after the refusal, so the deep body ended neither the process nor the
  // server.
  EXPECT_EQ(host_->get("/lan/ping").status, 200);
}

}  // namespace
}  // namespace zelnar::lan::testing
