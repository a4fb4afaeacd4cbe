#pragma once
// What routes do with the texts of a request: a search term as a LIKE pattern, a body's text
// trimmed, and a list cut to the page the caller asked for.
#include <optional>
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// A LIKE pattern matching `term` anywhere, its "%", "_" and backslash taken literally; each
// LIKE that uses it says ESCAPE '\\'.
std::string like_containing(const std::string& term);

// `text` without the white space around it.
std::string trimmed(const std::string& text);
// A text field of the body, trimmed; missing, mistyped or blank is a 422 naming the field.
std::string required_text(const Json& body, const char* key);

// Lists honour "limit" and "offset"; a negative one is refused with 400.
Json paginate(const Context& ctx, Json rows);
// "limit" and "offset" for SQL's LIMIT and OFFSET, checked as paginate checks them; a limit
// of -1 is no limit.
struct SqlPage {
  long long limit = -1;
  long long offset = 0;
};
SqlPage sql_page(const Context& ctx);
// An honest empty page, for lists whose records come later.
ApiResponse empty_page(Context& ctx);

// The "limit" of a search or a ranking that is cut in SQL: `fallback` when absent, else at
// least 1 and at most `most`.
long long query_limit(const Context& ctx, long long fallback, std::optional<long long> most);

}  // namespace zelnar::backend
