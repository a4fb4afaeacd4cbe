/*
 * Turns a report's query parameters into an inclusive time window. window_from_query chooses the
 * start from the named period, counting back from now in whole days, or for "custom" converts both
 * dates through epoch_of_date. It then renders both ends as time text and keeps their date parts.
 */
#include "devbackend/periods.h"

#include <regex>

#include "common/time_text.h"

namespace zelnar::backend {

namespace {

constexpr long long kDay = 24 * 3600;

}  // namespace

long long epoch_of_date(const std::string& date) {
  // regex_match must cover the whole string, so trailing text such as a time is refused.
  static const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (!std::regex_match(date, m, pattern)) throw ApiError(422, "Dates must read YYYY-MM-DD");
  const int y = std::stoi(m[1]);
  const unsigned mo = std::stoul(m[2]), d = std::stoul(m[3]);
  // Only the range of each field is checked: months 1 to 12 and days 1 to 31.
  if (mo < 1 || mo > 12 || d < 1 || d > 31) throw ApiError(422, "Dates must read YYYY-MM-DD");
  // Every time text counts from 1970; an earlier date has no text to compare with.
  if (y < 1970) throw ApiError(422, "Dates must lie between 1970 and 9999");
  // days_from_civil gives days since 1970-01-01, and multiplying by kDay yields midnight UTC.
  return days_from_civil({y, mo, d}) * kDay;
}

Window window_from_query(const Context& ctx, const std::string& fallback) {
  Window w;
  w.period = ctx.query_text("period").value_or(fallback);
  const long long now = static_cast<long long>(now_epoch_seconds());
  long long from = 0, to = now;
  if (w.period == "custom") {
    auto df = ctx.query_text("date_from");
    auto dt = ctx.query_text("date_to");
    if (!df || !dt) throw ApiError(422, "A custom period needs date_from and date_to");
    from = epoch_of_date(*df);
    // The end is the last second of date_to; for date_to at epoch 86400, `to` is 172799.
    to = epoch_of_date(*dt) + kDay - 1;
    if (to < from) throw ApiError(422, "date_to is before date_from");
  } else if (w.period == "today" || w.period == "day") {
    // Midnight UTC of today: for now = 90000, 90000 % 86400 = 3600, so `from` is 86400.
    from = now - now % kDay;
  } else if (w.period == "week") {
    from = now - 7 * kDay;
  } else if (w.period == "month") {
    from = now - 30 * kDay;
  } else if (w.period == "year") {
    from = now - 365 * kDay;
  } else if (w.period == "alltime" || w.period == "all") {
    from = 0;
  } else {
    throw ApiError(422, "Unknown period " + w.period);
  }
  w.from = time_from_epoch(static_cast<uint64_t>(from));
  w.to = time_from_epoch(static_cast<uint64_t>(to));
  // The first ten characters of a time text are its YYYY-MM-DD date.
  w.date_from = w.from.substr(0, 10);
  w.date_to = w.to.substr(0, 10);
  return w;
}

}  // namespace zelnar::backend
