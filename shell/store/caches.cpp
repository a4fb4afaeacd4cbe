// The response cache (api_cache) and the picture cache (image_cache): opaque keys and texts
// the pages mirror and read back offline. Nothing here looks inside a key or a body.
#include <algorithm>
#include <cstdint>

#include "common/time_text.h"
#include "store/command_parts.h"
#include "store/database.h"

namespace zelnar::store {

namespace {

const char kCachePut[] =
    "INSERT INTO api_cache (cache_key, body, cached_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(cache_key) DO UPDATE SET body = excluded.body, cached_at = excluded.cached_at";
const char kCacheGet[] = "SELECT body, cached_at FROM api_cache WHERE cache_key = ?1";
// An exact, case-sensitive prefix test: no character of the prefix is a wildcard here.
const char kCacheGetLike[] =
    "SELECT body, cached_at FROM api_cache WHERE substr(cache_key, 1, length(?1)) = ?1 "
    "ORDER BY cached_at DESC LIMIT 1";
const char kCacheLastSynced[] = "SELECT MAX(cached_at) FROM api_cache WHERE cache_key LIKE ?1";
const char kPruneResponses[] = "DELETE FROM api_cache WHERE cached_at < ?1";
const char kPrunePictures[] = "DELETE FROM image_cache WHERE cached_at < ?1";
const char kClear[] = "DELETE FROM api_cache; DELETE FROM image_cache;";
const char kImagePut[] =
    "INSERT INTO image_cache (url, data_url, cached_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(url) DO UPDATE SET data_url = excluded.data_url, cached_at = excluded.cached_at";
const char kImageGet[] = "SELECT data_url FROM image_cache WHERE url = ?1";
const char kImageHas[] = "SELECT COUNT(*) FROM image_cache WHERE url = ?1";

Ordered cached_body(const db::Statement& row) {
  Ordered body = Ordered::object();
  body["body"] = row.text(0);
  body["cached_at"] = row.text(1);
  return body;
}

Ordered first_text_or_null(const db::Statement& row) {
  return text_or_null(row.text_or_null(0));
}

// "%" and "_" in the page's prefix are dropped rather than escaped, then the rest is matched
// as a LIKE prefix (ASCII case ignored).
std::string like_prefix_pattern(std::string prefix) {
  std::erase_if(prefix, [](char c) { return c == '%' || c == '_'; });
  return prefix + "%";
}

// Now minus the days, never before 1970; a negative number of days counts as none. Written
// without the product days * 86400 so a huge count cannot overflow.
std::string prune_cutoff(int64_t days, uint64_t now) {
  const auto whole_days = static_cast<uint64_t>(std::max<int64_t>(days, 0));
  const uint64_t cutoff = whole_days > now / 86400 ? 0 : now - whole_days * 86400;
  return time_from_epoch(cutoff);
}

Ordered cache_put(const Args& args) {
  const auto key = args.text("key");
  const auto body = args.text("body");
  run_once(kCachePut, {key, body, now_time_text()});
  return nullptr;
}

Ordered cache_get(const Args& args) {
  return first_row(kCacheGet, args.text("key"), cached_body);
}

Ordered cache_get_like(const Args& args) {
  return first_row(kCacheGetLike, args.text("prefix"), cached_body);
}

Ordered cache_last_synced(const Args& args) {
  return first_row(kCacheLastSynced, like_prefix_pattern(args.text("prefix")), first_text_or_null);
}

// Two separate statements on purpose: rows the first deleted stay deleted if the second fails.
Ordered cache_prune(const Args& args) {
  const auto cutoff = prune_cutoff(args.integer("days"), now_epoch_seconds());
  auto conn = open();
  conn.prepare(kPruneResponses).bind(1, cutoff).run();
  conn.prepare(kPrunePictures).bind(1, cutoff).run();
  return nullptr;
}

Ordered cache_clear(const Args&) {
  open().exec(kClear);
  return nullptr;
}

Ordered image_put(const Args& args) {
  const auto url = args.text("url");
  const auto data_url = args.text("dataUrl");
  run_once(kImagePut, {url, data_url, now_time_text()});
  return nullptr;
}

Ordered image_get(const Args& args) {
  return first_row(kImageGet, args.text("url"), first_text_or_null);
}

Ordered image_has(const Args& args) {
  return first_row(kImageHas, args.text("url"),
                   [](const db::Statement& row) { return Ordered(row.int64(0) > 0); });
}

}  // namespace

void add_cache_commands(CommandTable& table) {
  table.add_ordered("cache_put", Runs::kInline, cache_put);
  table.add_ordered("cache_get", Runs::kInline, cache_get);
  table.add_ordered("cache_get_like", Runs::kInline, cache_get_like);
  table.add_ordered("cache_last_synced", Runs::kInline, cache_last_synced);
  table.add_ordered("cache_prune", Runs::kInline, cache_prune);
  table.add_ordered("cache_clear", Runs::kInline, cache_clear);
  table.add_ordered("image_put", Runs::kInline, image_put);
  table.add_ordered("image_get", Runs::kInline, image_get);
  table.add_ordered("image_has", Runs::kInline, image_has);
}

}  // namespace zelnar::store
