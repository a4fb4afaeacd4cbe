// The response and picture caches: upserts, exact and LIKE prefix reads, pruning by age
// and clearing.
#include <cstdint>
#include <limits>
#include <optional>

#include "common/time_text.h"
#include "store_fixture.h"

namespace zelnar::store::testing {
namespace {

class CachesTest : public StoreTest {
 protected:
  // Seeds a response row with a chosen age.
  void put_at(const std::string& key, const std::string& body, const std::string& cached_at) {
    auto conn = raw();
    conn.prepare("INSERT INTO api_cache VALUES (?1, ?2, ?3)")
        .bind(1, key)
        .bind(2, body)
        .bind(3, cached_at)
        .run();
  }
  void image_at(const std::string& url, const std::string& cached_at) {
    auto conn = raw();
    conn.prepare("INSERT INTO image_cache VALUES (?1, 'data:', ?2)")
        .bind(1, url)
        .bind(2, cached_at)
        .run();
  }
};

TEST_F(CachesTest, PutReplacesAndGetAnswersNullWhenMissing) {
  EXPECT_TRUE(ok("cache_get", {{"key", "u1|/x"}}).is_null());
  const std::string before = now_time_text();
  ok("cache_put", {{"key", "u1|/x"}, {"body", "first"}});
  put_at("u1|/y", "other", "2020-01-01T00:00:00Z");
  ok("cache_put", {{"key", "u1|/x"}, {"body", "{\"second\":true}"}});
  const auto answer = ok("cache_get", {{"key", "u1|/x"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["body"], "{\"second\":true}");
  EXPECT_GE(answer["cached_at"].get<std::string>(), before);
  EXPECT_EQ(answer.begin().key(), "body");
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache WHERE cache_key = 'u1|/x'"), 1);
}

TEST_F(CachesTest, PrefixReadsExactlyButLastSyncedMatchesLike) {
  put_at("u1|/pharmacies/p1/customers?page=1", "page1", "2024-03-01T10:00:00Z");
  put_at("u1|/pharmacies/p1/customers?page=2", "page2", "2024-03-02T10:00:00Z");
  put_at("u1|/pharmacies/p1/stock_moves", "moves", "2024-03-03T10:00:00Z");
  put_at("u1|/pharmacies/p1/stockmoves", "plain", "2024-03-04T10:00:00Z");
  put_at("U2|/pharmacies/p1/orders", "orders", "2024-03-05T10:00:00Z");
  const struct {
    std::string prefix;
    Json like_body;    // body answered by cache_get_like, or null
    Json last_synced;  // answer of cache_last_synced
  } cases[] = {
      {"", "orders", "2024-03-05T10:00:00Z"},
      {"u1|/pharmacies/p1/customers", "page2", "2024-03-02T10:00:00Z"},
      {"u1|/pharmacies/p1/customers?page=1", "page1", "2024-03-01T10:00:00Z"},
      // ASCII case matters to the exact prefix and not to LIKE.
      {"u2|/pharmacies", nullptr, "2024-03-05T10:00:00Z"},
      // "%" is a plain character to the exact prefix and dropped for LIKE.
      {"u1|/pharmacies/p1/cust%", nullptr, "2024-03-02T10:00:00Z"},
      // "_" is dropped, so only the key written without it is counted.
      {"u1|/pharmacies/p1/stock_moves", "moves", "2024-03-04T10:00:00Z"},
      {"nobody", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const auto like = ok("cache_get_like", {{"prefix", c.prefix}});
    EXPECT_EQ(like.is_null() ? Json() : Json(like["body"]), c.like_body);
    EXPECT_EQ(Json(ok("cache_last_synced", {{"prefix", c.prefix}})), c.last_synced);
  }
}

TEST_F(CachesTest, PruneDeletesOnlyRowsOlderThanTheCutoff) {
  constexpr int64_t kDay = 86400;
  const struct {
    int64_t days;
    std::optional<int64_t> days_back;  // cutoff = now - days_back days; none: 1970
  } cases[] = {
      {1, 1}, {30, 30}, {0, 0}, {-5, 0}, {std::numeric_limits<int64_t>::max(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    // The cutoff is taken from the clock inside the command: retry until the clock did not
    // turn a second while the case ran, so the boundary rows sit exactly on it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      ok("cache_clear");
      const uint64_t now = now_epoch_seconds();
      const uint64_t cutoff = c.days_back ? now - *c.days_back * kDay : 0;
      put_at("at", "x", time_from_epoch(cutoff));
      image_at("at", time_from_epoch(cutoff));
      if (cutoff > 0) {
        put_at("before", "x", time_from_epoch(cutoff - 1));
        image_at("before", time_from_epoch(cutoff - 1));
      }
      ok("cache_prune", {{"days", c.days}});
      if (now_epoch_seconds() != now) continue;
      EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache WHERE cache_key = 'at'"), 1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM image_cache WHERE url = 'at'"), 1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache WHERE cache_key = 'before'"), 0);
      EXPECT_EQ(count("SELECT COUNT(*) FROM image_cache WHERE url = 'before'"), 0);
      break;
    }
  }
}

TEST_F(CachesTest, ClearEmptiesBothTablesAndLeavesTheRest) {
  ok("cache_clear");
  ok("cache_put", {{"key", "k"}, {"body", "b"}});
  ok("image_put", {{"url", "u"}, {"dataUrl", "data:image/png;base64,AA=="}});
  ok("save_receipt", {{"id", "r"}, {"pharmacyId", "p"}, {"payloadJson", "{}"}});
  ok("cache_clear");
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_cache"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
}

TEST_F(CachesTest, PicturesRoundTripIncludingTheEmptyDataUrl) {
  const struct {
    std::string url;
    std::string data_url;
  } cases[] = {{"https://img/a.png", "data:image/png;base64,iVBORw0K"}, {"https://img/e", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ok("image_has", {{"url", c.url}}), false);
    EXPECT_TRUE(ok("image_get", {{"url", c.url}}).is_null());
    ok("image_put", {{"url", c.url}, {"dataUrl", "old"}});
    ok("image_put", {{"url", c.url}, {"dataUrl", c.data_url}});
    EXPECT_EQ(ok("image_has", {{"url", c.url}}), true);
    EXPECT_EQ(ok("image_get", {{"url", c.url}}), c.data_url);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_cache"), 2);
}

}  // namespace
}  // namespace zelnar::store::testing
