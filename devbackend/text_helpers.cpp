/*
 * Turns request texts into what routes need: LIKE patterns with their wildcards escaped, trimmed
 * body fields, and pages cut from a list or handed to SQL. paginate goes through sql_page, so a
 * list cut in memory and one cut by SQL refuse the same bad values.
 */
#include "devbackend/text_helpers.h"

#include <algorithm>
#include <cctype>

namespace zelnar::backend {

std::string like_containing(const std::string& term) {
  std::string escaped;
  for (char c : term) {
    // Each wildcard or backslash gets a backslash in front of it; the term "50%_a" becomes
    // "%50\%\_a%".
    if (c == '%' || c == '_' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "%" + escaped + "%";
}

std::string trimmed(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank);
  // The reverse iterator's base() is one past the last non-blank character. For all-blank text,
  // first is not before it, so the result is empty.
  return first < last.base() ? std::string(first, last.base()) : std::string();
}

std::string required_text(const Json& body, const char* key) {
  std::string value = trimmed(body_text(body, key));
  if (value.empty()) throw ApiError(422, std::string(key) + " is required");
  return value;
}

Json paginate(const Context& ctx, Json rows) {
  const SqlPage page_asked = sql_page(ctx);
  const long long offset = page_asked.offset;
  const auto limit =
      page_asked.limit < 0 ? std::nullopt : std::optional<long long>(page_asked.limit);
  if (offset == 0 && !limit) return rows;
  // Counted against what is there, so no sum of two large values can overflow.
  const auto size = static_cast<unsigned long long>(rows.size());
  const auto first = std::min(static_cast<unsigned long long>(offset), size);
  // For 10 rows, offset 8 and limit 5, first is 8 and last is 8 + min(5, 2) = 10, so two rows. An
  // offset past the end gives first = size and an empty page.
  const auto last =
      limit ? first + std::min(static_cast<unsigned long long>(*limit), size - first) : size;
  Json page = Json::array();
  for (auto i = first; i < last; ++i) page.push_back(std::move(rows[i]));
  return page;
}

SqlPage sql_page(const Context& ctx) {
  const long long offset = ctx.query_int("offset").value_or(0);
  const auto limit = ctx.query_int("limit");
  if (offset < 0) throw ApiError(400, "offset must not be negative");
  if (limit && *limit < 0) throw ApiError(400, "limit must not be negative");
  return {limit.value_or(-1), offset};
}

ApiResponse empty_page(Context& ctx) {
  return ok(paginate(ctx, Json::array()));
}

long long query_limit(const Context& ctx, long long fallback, std::optional<long long> most) {
  // A limit of 0 or below is raised to 1 rather than refused, unlike sql_page, and then capped at
  // `most` when one is given.
  const long long limit = std::max(1LL, ctx.query_int("limit").value_or(fallback));
  return most ? std::min(limit, *most) : limit;
}

}  // namespace zelnar::backend
