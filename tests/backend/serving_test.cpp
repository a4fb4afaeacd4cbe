// How the backend serves under load: page files revalidated by their ETag (never the generated
// deployment script nor an API answer), and reads running beside writes without losing or
// doubling any write.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "devbackend/web_files.h"

namespace zelnar::backend::testing {
namespace {

// content_etag gives the same tag for the same text and a different tag when one character
// changes.
TEST(PageCaching, IfNoneMatchNamesTheValidator) {
  const std::string etag = content_etag("<p>home</p>");
  EXPECT_EQ(etag, content_etag("<p>home</p>"));
  EXPECT_NE(etag, content_etag("<p>home!</p>"));
  // The cases show how etag_matches reads the header: a match anywhere in a comma list counts, a
  // "W/" weak prefix still matches, and "*" matches anything. An empty header or another tag does
  // not match. Dropping the opening quote with substr(1) breaks the match.
  const std::pair<std::string, bool> cases[] = {
      {etag, true},
      {"\"other\", " + etag, true},
      {"W/" + etag, true},
      {"*", true},
      {"", false},
      {"\"other\"", false},
      {etag.substr(1), false},
  };
  for (const auto& [header, matches] : cases) EXPECT_EQ(etag_matches(header, etag), matches) << header;
}

class Serving : public ::testing::Test {
 protected:
  // One backend process, serving ZELNAR_WEB_DIR's page files, is started for the whole suite, so
  // all tests here share its data.
  static void SetUpTestSuite() { server_ = new BackendProcess({"--web", ZELNAR_WEB_DIR}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  BackendProcess& s() { return *server_; }
  static inline BackendProcess* server_ = nullptr;
};

TEST_F(Serving, PageFilesRevalidateButTheDeploymentScriptAndAnswersDoNot) {
  // A plain httplib client is used so page paths are requested exactly as given.
  httplib::Client client("127.0.0.1", s().port());
  for (const char* path : {"/js/api.js", "/index.html", "/css/base.css"}) {
    auto first = client.Get(path);
    ASSERT_TRUE(first) << path;
    ASSERT_EQ(first->status, 200) << path;
    const std::string etag = first->get_header_value("ETag");
    ASSERT_FALSE(etag.empty()) << path;
    // "no-cache" lets a browser keep the file but ask again each time, which is what makes the 304
    // below matter.
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache") << path;

    // Sending back the tag from the first answer gets 304 with an empty body.
    auto same = client.Get(path, {{"If-None-Match", etag}});
    ASSERT_TRUE(same) << path;
    EXPECT_EQ(same->status, 304) << path;
    EXPECT_TRUE(same->body.empty()) << path;
    // A tag that does not match gets the full file again, the same bytes as the first answer.
    auto changed = client.Get(path, {{"If-None-Match", "\"an-older-copy\""}});
    ASSERT_TRUE(changed) << path;
    EXPECT_EQ(changed->status, 200) << path;
    EXPECT_EQ(changed->body, first->body) << path;
  }

  // The deployment script names this server's port, which a restart may change.
  auto deployment = client.Get("/js/deployment.js", {{"If-None-Match", "*"}});
  ASSERT_TRUE(deployment);
  EXPECT_EQ(deployment->status, 200);
  EXPECT_FALSE(deployment->has_header("ETag"));
  // An API answer carries neither ETag nor Cache-Control, even when asked with "*".
  Answer answer = s().api("GET", "/users/me", s().token_for(kOwnerPhone), nullptr,
                          {{"If-None-Match", "*"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(answer.headers.count("ETag"));
  EXPECT_FALSE(answer.headers.count("Cache-Control"));
}

// Sales and their replays from several counters while others read the sales list and the stock:
// every read answers, every sale is done once, the stock goes down by exactly what was sold.
TEST_F(Serving, ReadsBesideWritesKeepEveryWriteExactlyOnce) {
  const std::string token = s().token_for(kCashierPhone);
  const std::string sales_path = std::string("/pharmacies/") + kDar + "/pos/sales";
  Answer found = s().api("GET", std::string("/pharmacies/") + kDar + "/pos/lookup/search?q=Amoxil",
                         token);
  ASSERT_EQ(found.status, 200);
  Json batch;
  // Takes the first search row that is a real batch with a numeric retail price and at least 40 in
  // stock. That covers the 20 sales below with room to spare.
  for (const Json& row : found.body) {
    if (!row["inventory_id"].is_null() && row["price_retail"].is_number() &&
        row["quantity"].get<long long>() >= 40) {
      batch = row;
      break;
    }
  }
  ASSERT_FALSE(batch.is_null()) << "no batch with stock for the test";
  const std::string stock_path =
      std::string("/pharmacies/") + kDar + "/inventory/" + batch["inventory_id"].get<std::string>();
  const long long stock_before = s().api("GET", stock_path, token).body["quantity"];
  // The large limit makes the list hold every sale, so its size counts them all.
  const size_t sales_before = s().api("GET", sales_path + "?limit=100000", token).body.size();

  // 4 writers each make 5 sales, and each sale is posted twice under one key: 40 POSTs that must
  // become exactly 20 sales.
  constexpr int kWriters = 4, kSalesEach = 5, kReaders = 4, kReadsEach = 10;
  const Json sale = {{"payment_method", "cash"},
                     {"items", {{{"inventory_id", batch["inventory_id"]}, {"quantity", 1}}}}};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kSalesEach; ++i) {
        // The key is unique per writer and sale, for example "serving-2-3", so only a sale's own
        // replay shares it.
        const httplib::Headers key = {{"Idempotency-Key", "serving-" + std::to_string(w) + "-" +
                                                              std::to_string(i)}};
        for (int attempt = 0; attempt < 2; ++attempt) {
          // Both the first post and its replay must answer 201. Any other status adds to the
          // shared atomic counter.
          if (s().api("POST", sales_path, token, sale, key).status != 201) ++failures;
        }
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReadsEach; ++i) {
        const Answer list = s().api("GET", sales_path, token);
        const Answer stock = s().api("GET", stock_path, token);
        if (list.status != 200 || !list.body.is_array() || stock.status != 200) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  // Exactly 20 new sales: a replay that made a second sale would show here as more.
  EXPECT_EQ(s().api("GET", sales_path + "?limit=100000", token).body.size(),
            sales_before + kWriters * kSalesEach);
  // Stock falls by exactly 20, one unit per sale, so a replay moved no extra stock.
  EXPECT_EQ(s().api("GET", stock_path, token).body["quantity"].get<long long>(),
            stock_before - kWriters * kSalesEach);
}

}  // namespace
}  // namespace zelnar::backend::testing
