/*
 * Converts whole seconds since 1970 into UTC date-time text. It walks forward from the epoch a
 * year at a time and then a month at a time, and it reads the system clock for the current time.
 */
#include "core/time_text.h"

#include <chrono>
#include <cstdio>

namespace zelnar {

namespace {
// 1900 is not a leap year, while 2000 and 2024 are.
bool is_leap(uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
}  // namespace

std::string time_from_epoch(uint64_t seconds) {
  uint64_t days = seconds / 86400;
  const uint64_t rest = seconds % 86400;
  const uint64_t hour = rest / 3600;
  const uint64_t minute = (rest % 3600) / 60;
  const uint64_t second = rest % 60;

  uint64_t year = 1970;
  // This loop runs once for each year past 1970, subtracting 365 or 366 days until what is left
  // falls inside the current year.
  for (;;) {
    const uint64_t length = is_leap(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  // The month table is built once the year is known, so February has 29 days only in leap years.
  const uint64_t month_lengths[12] = {31, is_leap(year) ? 29u : 28u, 31, 30, 31, 30,
                                      31, 31, 30, 31, 30, 31};
  uint64_t month = 0;
  // For example, 5097600 seconds is 59 days. January takes 31 days, leaving 28, and February takes
  // 28, leaving 0, so the month index is 2 and the text is 1970-03-01T00:00:00Z.
  while (month < 11 && days >= month_lengths[month]) {
    days -= month_lengths[month];
    ++month;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month + 1),
                static_cast<unsigned long long>(days + 1), static_cast<unsigned long long>(hour),
                static_cast<unsigned long long>(minute), static_cast<unsigned long long>(second));
  return out;
}

uint64_t now_epoch_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which is clamped to 0.
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

std::string now_time_text() { return time_from_epoch(now_epoch_seconds()); }

}  // namespace zelnar
