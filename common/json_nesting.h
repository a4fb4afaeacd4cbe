#pragma once
// How deep a JSON text nests, counted before any parser builds (and recurses into) it: a
// document nested a hundred thousand deep parses, but writing it back out or destroying it
// recurses once per level and exhausts a thread's stack.
#include <cstddef>
#include <string_view>

namespace zelnar {

// Deeper documents are refused; real records and request bodies nest a handful of levels.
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

// True when no bracket outside a string literal opens deeper than kMaxJsonDepth.
inline bool json_nesting_within_limit(std::string_view text) {
  size_t depth = 0;
  return each_char_outside_strings(text, [&depth](char c) {
    if (c == '[' || c == '{') return ++depth <= kMaxJsonDepth;
    if ((c == ']' || c == '}') && depth > 0) --depth;
    return true;
  });
}

}  // namespace zelnar
