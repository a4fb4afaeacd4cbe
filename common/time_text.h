#pragma once
// The local store's one clock routine: every time text it writes is ISO 8601 UTC with whole
// seconds ("YYYY-MM-DDTHH:MM:SSZ"), so text order is time order.
#include <cstdint>
#include <string>

namespace zelnar {

// Constant time for every input: a date is found by calendar arithmetic, not by stepping
// through the years, so even the largest input answers at once.
std::string time_from_epoch(uint64_t seconds);

// Whole seconds since 1970 by the system clock, or 0 when the clock reads before 1970.
uint64_t now_epoch_seconds();

// time_from_epoch(now_epoch_seconds())
std::string now_time_text();

// A date of the proleptic Gregorian calendar.
struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
};

// Days since 1970-01-01 of a date (negative before it), and back.
int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(int64_t days);

}  // namespace zelnar
