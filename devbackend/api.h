#pragma once
// The shapes every route shares: the answer, the refusal, the caller's standing and the
// request context a handler reads from.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/sqlite_db.h"

namespace zelnar::backend {

using Json = nlohmann::json;

// A refusal: answered as {"detail": text} with the status.
struct ApiError : std::runtime_error {
  ApiError(int status, const std::string& detail) : std::runtime_error(detail), status(status) {}
  int status;
};

// What a handler answers. A 204 carries no body. A bytes answer (a file read) carries `bytes`
// with their media type in place of JSON, and, when it names one, the file's name; reads
// answer bytes, writes always JSON, since only JSON answers are kept for idempotent repeats.
struct ApiResponse {
  int status = 200;
  Json body;
  std::string bytes{};
  std::string content_type{};  // set only for a bytes answer
  std::string filename{};      // optional: sent as Content-Disposition "inline"

  bool is_bytes() const { return !content_type.empty(); }
};

inline ApiResponse ok(Json body) {
  return {200, std::move(body)};
}
inline ApiResponse created(Json body) {
  return {201, std::move(body)};
}
inline ApiResponse no_content() {
  return {204, nullptr};
}
inline ApiResponse bytes_answer(std::string bytes, std::string content_type,
                                std::string filename = {}) {
  return {200, nullptr, std::move(bytes), std::move(content_type), std::move(filename)};
}

// The caller's standing at the pharmacy named in the path.
struct Membership {
  std::string pharmacy_id;
  bool is_owner = false;
  std::string staff_role;
  std::vector<std::string> permissions;

  bool has(const std::string& key) const;
  bool has_any(const std::vector<std::string>& keys) const;
  Json to_json() const;
};

// One file of a multipart upload.
struct UploadedFile {
  std::string filename;
  std::string content_type;
  std::string content;
};

struct Context {
  db::Connection& db;
  std::string method;
  std::string path;
  std::map<std::string, std::string> params;  // from the route pattern
  std::multimap<std::string, std::string> query;
  Json body;                             // parsed JSON body of a write ({} when empty)
  std::string user_id;                   // signed-in caller
  std::optional<Membership> membership;  // at params["id"], when the route has one
  std::string actor_id;  // who the write is recorded as (the acting member, else the caller)
  // A multipart upload: its files and its plain fields, by the form's field name. Its JSON
  // `body` stays {}.
  std::multimap<std::string, UploadedFile> files{};
  std::multimap<std::string, std::string> form{};
  // Where the caller reached this server ("http://" and the Host it asked for): the start of
  // the addresses of files that an answer links to.
  std::string origin{};

  std::string param(const std::string& name) const { return params.at(name); }
  std::string pharmacy_id() const { return params.at("id"); }
  std::optional<std::string> query_text(const std::string& name) const;
  // Reads a query integer; a value that is not a whole number of 64 bits is refused with 400.
  std::optional<long long> query_int(const std::string& name) const;
  bool can(const std::string& permission) const;
  // The first file sent under `field`, or null.
  const UploadedFile* file(const std::string& field) const;
};

using Handler = std::function<ApiResponse(Context&)>;

// The sane ranges of what a write carries. Every number read from a body is finite and at
// most kMaxMoney either way (no figure of a pharmacy is larger); quantities at most
// kMaxQuantity, so that any sum of them stays far inside 64-bit integers.
constexpr double kMaxMoney = 1e12;  // TZS
constexpr double kMaxQuantity = 1e9;
// A text field of a JSON body: names, notes, addresses. Files travel as uploads.
constexpr size_t kMaxTextBytes = 20000;

// Body readers that refuse a missing, mistyped or out-of-range field with 422 and the
// field's name.
std::string body_text(const Json& body, const char* key);
std::optional<std::string> body_text_or_null(const Json& body, const char* key);
double body_number(const Json& body, const char* key, std::optional<double> fallback = {},
                   double max_magnitude = kMaxMoney);
std::optional<double> body_number_or_null(const Json& body, const char* key,
                                          double max_magnitude = kMaxMoney);
// A count of units or packs, at most kMaxQuantity either way.
double body_quantity(const Json& body, const char* key);

// Statement column helpers for building answers.
Json text_or_null(const db::Statement& st, int col);
Json real_or_null(const db::Statement& st, int col);
Json int_or_null(const db::Statement& st, int col);

}  // namespace zelnar::backend
