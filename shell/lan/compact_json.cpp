/*
 * Wraps nlohmann's writer and parser. Writing is compact with invalid UTF-8 replaced, and parsing
 * runs without exceptions after a depth check made before any parse.
 */
#include "lan/compact_json.h"

namespace zelnar::lan {

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text) {
  if (!json_nesting_within_limit(text)) return std::nullopt;
  // With exceptions turned off, malformed text yields a discarded value instead of throwing.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string json_quoted(std::string_view text) {
  return compact(Json(std::string(text)));
}

}  // namespace zelnar::lan
