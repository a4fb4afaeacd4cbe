#pragma once
// The local store's one clock routine: every time text it writes is ISO 8601 UTC with whole
// seconds ("YYYY-MM-DDTHH:MM:SSZ"), so text order is time order.
#include <cstdint>
#include <string>

namespace zelnar {

std::string time_from_epoch(uint64_t seconds);

// Whole seconds since 1970 by the system clock, or 0 when the clock reads before 1970.
uint64_t now_epoch_seconds();

// time_from_epoch(now_epoch_seconds())
std::string now_time_text();

}  // namespace zelnar
