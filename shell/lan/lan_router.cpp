#include "lan/lan_router.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/time_text.h"
#include "lan/lan_tables.h"
#include "lan/query_text.h"

namespace zelnar::lan {

namespace {

// A page reading the shared queue gets at most this many rows per answer.
constexpr int kQueueRowLimit = 5000;

struct Request {
  const HostConfig& config;
  db::Connection& conn;
  std::string_view path;
  std::string_view query;
  std::string_view body;
  AnswerMemo* memo;  // none: every answer is written afresh
};

using Handler = RouteAnswer (*)(const Request&);

RouteAnswer ok(const Json& body) {
  return {200, compact(body)};
}
RouteAnswer fail(int status, std::string_view message) {
  return {status, compact(error_body(message))};
}

// "after" is a signed 64-bit decimal with an optional sign; anything else reads as 0.
int64_t parse_after(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  const bool plus = digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  if (digits.empty() || (plus && digits.front() == '-')) return 0;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::optional<std::string> text_field(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

RouteAnswer ping(const Request& r) {
  return ok(Json{{"app", "zelnar-pro"},
                 {"name", r.config.name},
                 {"ok", true},
                 {"pharmacy_id", r.config.pharmacy_id}});
}

std::string quoted_or_null(const db::Statement& row, int col) {
  return row.is_null(col) ? "null" : json_quoted(row.text(col));
}

// One row written straight as text, keys in ascending order. A full read carries thousands of
// records; the database checks and compacts each stored record (column 5 is already "null"
// for text that is not JSON), which costs a fraction of parsing and writing it again here.
void append_queue_row(const db::Statement& row, std::string& out) {
  std::string rec = row.text(5);
  // The engine passes bytes inside strings through; answers stay valid UTF-8.
  if (!is_valid_utf8(rec)) rec = repair_utf8(rec);
  out += "{\"error\":";
  out += quoted_or_null(row, 4);
  out += ",\"idem\":";
  out += json_quoted(row.text(1));
  out += ",\"origin\":";
  out += quoted_or_null(row, 2);
  out += ",\"rec\":";
  out += rec;
  out += ",\"seq\":";
  out += std::to_string(row.int64(0));
  out += ",\"status\":";
  out += json_quoted(row.text(3));
  out += "}";
}

RouteAnswer read_queue(const Request& r) {
  const int64_t after = parse_after(query_param(r.query, "after"));
  const std::optional<std::string> status = query_param(r.query, "status");
  auto rows = r.conn.prepare(
      "SELECT seq, idem, origin, status, error, "
      "CASE WHEN rec_json IS NULL THEN NULL WHEN json_valid(rec_json) THEN json(rec_json) "
      "ELSE 'null' END "
      "FROM lan_queue WHERE seq > ?1 AND (?2 IS NULL OR status = ?2) ORDER BY seq ASC LIMIT ?3");
  rows.bind(1, after).bind(2, status).bind(3, kQueueRowLimit);
  std::string out = "[";
  while (rows.step()) {
    // Columns a foreign writer left NULL despite the table's rules make the row unreadable.
    if (rows.is_null(1) || rows.is_null(3) || rows.is_null(5)) continue;
    if (out.size() > 1) out += ",";
    append_queue_row(rows, out);
  }
  out += "]";
  return {200, std::move(out)};
}

using Row = std::vector<std::string>;
using RowWriter = Json (*)(const Row&);

// The answer written from the one row `statement` finds, or 404 when it finds none. The row is
// read every time; only the writing of its answer is spared while the row is unchanged.
RouteAnswer row_answer(const Request& r, std::string_view param, db::Statement& statement,
                       int columns, RowWriter write) {
  if (!statement.step()) return fail(404, "not cached");
  Row row;
  for (int col = 0; col < columns; ++col) row.push_back(statement.text(col));
  if (!r.memo) return ok(write(row));
  // The route leads: no parameter can make one route's lookup equal another's.
  const std::string lookup = std::string(r.path) + '\n' + std::string(param);
  if (std::optional<std::string> kept = r.memo->find(lookup, row)) return {200, std::move(*kept)};
  std::string answer = compact(write(row));
  r.memo->keep(lookup, std::move(row), answer);
  return {200, std::move(answer)};
}

Json cached_body(const Row& row) {
  return Json{{"body", row[0]}, {"cached_at", row[1]}};
}

Json image_data(const Row& row) {
  return Json{{"data_url", row[0]}};
}

RouteAnswer read_cache(const Request& r) {
  const std::optional<std::string> key = query_param(r.query, "key");
  if (!key) return fail(400, "key required");
  auto statement = r.conn.prepare("SELECT body, cached_at FROM api_cache WHERE cache_key = ?1");
  statement.bind(1, std::string_view(*key));
  return row_answer(r, *key, statement, 2, cached_body);
}

RouteAnswer read_cache_like(const Request& r) {
  const std::optional<std::string> prefix = query_param(r.query, "prefix");
  if (!prefix) return fail(400, "prefix required");
  // substr/length instead of LIKE: "%" and "_" in a key prefix are ordinary characters.
  auto statement = r.conn.prepare(
      "SELECT body, cached_at FROM api_cache WHERE substr(cache_key, 1, length(?1)) = ?1 "
      "ORDER BY cached_at DESC LIMIT 1");
  statement.bind(1, std::string_view(*prefix));
  return row_answer(r, *prefix, statement, 2, cached_body);
}

RouteAnswer read_image(const Request& r) {
  const std::optional<std::string> url = query_param(r.query, "url");
  if (!url) return fail(400, "url required");
  auto statement = r.conn.prepare("SELECT data_url FROM image_cache WHERE url = ?1");
  statement.bind(1, std::string_view(*url));
  return row_answer(r, *url, statement, 1, image_data);
}

std::string now_seconds_text() {
  return std::to_string(now_epoch_seconds());
}

RouteAnswer post_queue(const Request& r) {
  const std::optional<Json> body = parse_json(r.body);
  if (!body) return fail(400, "invalid json");
  const std::optional<std::string> idem = text_field(*body, "idem");
  if (!idem || idem->empty()) return fail(400, "idem required");
  if (!body->contains("rec")) return fail(400, "rec required");
  const std::string rec_json = compact((*body)["rec"]);
  auto insert = r.conn.prepare(
      "INSERT OR IGNORE INTO lan_queue (idem, origin, rec_json, status, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, std::string_view(*idem))
      .bind(2, std::string_view(text_field(*body, "origin").value_or("")))
      .bind(3, std::string_view(rec_json))
      .bind(4, std::string_view(text_field(*body, "status").value_or("pending")))
      .bind(5, std::string_view(now_seconds_text()));
  insert.run();
  const bool duplicate = r.conn.changes() == 0;
  int64_t seq = 0;
  try {
    auto read = r.conn.prepare("SELECT seq FROM lan_queue WHERE idem = ?1");
    read.bind(1, std::string_view(*idem));
    if (read.step()) seq = read.int64(0);
  } catch (const db::DbError&) {
    // The record is stored; a failed read of its number only costs the caller the number.
  }
  return ok(Json{{"duplicate", duplicate}, {"seq", seq}});
}

RouteAnswer mark_queue(const Request& r) {
  const std::optional<Json> body = parse_json(r.body);
  if (!body) return fail(400, "invalid json");
  const std::optional<std::string> idem = text_field(*body, "idem");
  if (!idem) return fail(400, "idem required");
  const std::optional<std::string> status = text_field(*body, "status");
  if (!status) return fail(400, "status required");
  auto update = r.conn.prepare(
      "UPDATE lan_queue SET status = ?2, error = ?3, updated_at = ?4 WHERE idem = ?1");
  update.bind(1, std::string_view(*idem))
      .bind(2, std::string_view(*status))
      .bind(3, text_field(*body, "error"))
      .bind(4, std::string_view(now_seconds_text()));
  update.run();
  return ok(Json{{"updated", r.conn.changes()}});
}

struct RouteEntry {
  std::string_view method;
  std::string_view path;
  Handler handler;
};

constexpr RouteEntry kRoutes[] = {
    {"GET", "/lan/ping", ping},
    {"GET", "/lan/queue", read_queue},
    {"GET", "/lan/cache", read_cache},
    {"GET", "/lan/cache-like", read_cache_like},
    {"GET", "/lan/image", read_image},
    {"POST", "/lan/queue", post_queue},
    {"POST", "/lan/queue/mark", mark_queue},
};

Handler find_handler(std::string_view method, std::string_view path) {
  for (const RouteEntry& entry : kRoutes) {
    if (entry.method == method && entry.path == path) return entry.handler;
  }
  return nullptr;
}

}  // namespace

Json error_body(std::string_view message) {
  return Json{{"error", std::string(message)}};
}

RouteAnswer route(const HostConfig& config, std::string_view method, std::string_view path,
                  std::string_view query, std::string_view body, AnswerMemo* memo) {
  try {
    db::Connection conn = open_lan_db(config.db_path);
    ensure_lan_tables(conn);
    const Handler handler = find_handler(method, path);
    if (!handler) return fail(404, "unknown route");
    return handler(Request{config, conn, path, query, body, memo});
  } catch (const db::DbError& e) {
    return fail(500, e.what());
  }
}

}  // namespace zelnar::lan
