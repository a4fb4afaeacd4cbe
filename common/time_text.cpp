#include "common/time_text.h"

#include <chrono>
#include <cstdio>

namespace zelnar {

// Both conversions count in eras of 400 years (146097 days), which repeat exactly, and within
// an era in years that start on 1 March, so that the leap day is the last day of its year.
int64_t days_from_civil(const CivilDate& date) {
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;                                     // 0-399
  const int64_t month_from_march = date.month > 2 ? date.month - 3 : date.month + 9;  // 0-11
  const int64_t day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;        // 0-365
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;  // 0-146096
  return era * 146097 + day_of_era - 719468;  // 719468: days from 0000-03-01 to 1970-01-01
}

CivilDate civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;  // 0-146096
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;  // 0-11
  CivilDate date;
  date.day = static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  date.month = static_cast<unsigned>(month_from_march < 10 ? month_from_march + 3
                                                           : month_from_march - 9);
  date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::string time_from_epoch(uint64_t seconds) {
  // Every uint64_t count of days fits int64_t: at most 2^64 / 86400, about 2.1e14.
  const CivilDate date = civil_from_days(static_cast<int64_t>(seconds / 86400));
  const uint64_t rest = seconds % 86400;
  char out[64];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02uT%02llu:%02llu:%02lluZ",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<unsigned long long>(rest / 3600),
                static_cast<unsigned long long>(rest % 3600 / 60),
                static_cast<unsigned long long>(rest % 60));
  return out;
}

uint64_t now_epoch_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

std::string now_time_text() { return time_from_epoch(now_epoch_seconds()); }

}  // namespace zelnar
