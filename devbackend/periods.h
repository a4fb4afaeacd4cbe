#pragma once
// Report windows: a named period ("today", "week", "month", "year", "alltime") ending now,
// or "custom" from "date_from" 00:00:00 to "date_to" 23:59:59 (UTC dates, both included).
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

struct Window {
  std::string from;  // inclusive time text
  std::string to;    // inclusive time text
  std::string period;
  std::string date_from;  // YYYY-MM-DD
  std::string date_to;
};

// Reads "period" (default `fallback`), "date_from" and "date_to"; refuses bad dates with 422.
Window window_from_query(const Context& ctx, const std::string& fallback = "month");

// Seconds since the epoch of a "YYYY-MM-DD" date at 00:00 UTC; throws ApiError 422.
long long epoch_of_date(const std::string& date);

}  // namespace zelnar::backend
