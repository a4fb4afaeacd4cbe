#pragma once
// JSON in and out of the LAN host: compact text with object keys in ascending byte order
// (nlohmann's default object is an ordered map), and a parser that refuses documents nested
// so deep that writing them back out would exhaust a thread's stack.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_nesting.h"

namespace zelnar::lan {

using Json = nlohmann::json;

using zelnar::each_char_outside_strings;
using zelnar::kMaxJsonDepth;

// Compact text; bytes that are not UTF-8 inside strings are written as U+FFFD.
std::string compact(const Json& value);

// The parsed value, or none when the text is not JSON or nests deeper than kMaxJsonDepth.
std::optional<Json> parse_json(std::string_view text);

// A JSON string literal of the text, bytes that are not UTF-8 written as U+FFFD.
std::string json_quoted(std::string_view text);

}  // namespace zelnar::lan
