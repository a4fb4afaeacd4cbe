#pragma once
// JSON in and out of the LAN host: compact text with object keys in ascending byte order
// (nlohmann's default object is an ordered map), and a parser that refuses documents nested
// so deep that writing them back out would exhaust a thread's stack.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelnar::lan {

using Json = nlohmann::json;

// Deeper documents are treated as unreadable; real queue records nest a handful of levels.
constexpr size_t kMaxJsonDepth = 512;

// Calls `visit` with each character outside string literals, in order; stops and answers
// false as soon as `visit` does.
template <class Visit>
bool each_char_outside_strings(std::string_view text, Visit visit) {
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (!visit(c)) {
        return false;
      }
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = false;
    }
  }
  return true;
}

// Compact text; bytes that are not UTF-8 inside strings are written as U+FFFD.
std::string compact(const Json& value);

// The parsed value, or none when the text is not JSON or nests deeper than kMaxJsonDepth.
std::optional<Json> parse_json(std::string_view text);

// A JSON string literal of the text, bytes that are not UTF-8 written as U+FFFD.
std::string json_quoted(std::string_view text);

}  // namespace zelnar::lan
