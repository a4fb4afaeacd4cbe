// The store's clock text: ISO 8601 UTC with whole seconds, from seconds since 1970.
#include "core/time_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace zelnar {
namespace {

TEST(TimeFromEpoch, CalendarEdges) {
  const struct {
    uint64_t seconds;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {59, "1970-01-01T00:00:59Z"},
      {94694399, "1972-12-31T23:59:59Z"},    // last second of a leap year
      {951782400, "2000-02-29T00:00:00Z"},   // 2000 is a leap year (divisible by 400)
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 is not (divisible by 100)
      {4107542400, "2100-03-01T00:00:00Z"},
      {1735689599, "2024-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},  // the year grows past four digits
  };
  for (const auto& c : cases) EXPECT_EQ(time_from_epoch(c.seconds), c.expected) << c.seconds;
}

// The C library's calendar as an independent reference over the whole four-digit range.
TEST(TimeFromEpoch, AgreesWithTheCLibraryAcrossTheFourDigitYears) {
  for (uint64_t s = 0; s <= 253402300799; s += 97 * 86400 + 3607) {
    const time_t t = static_cast<time_t>(s);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &tm);
    ASSERT_EQ(time_from_epoch(s), expected) << s;
  }
}

TEST(TimeFromEpoch, NowIsWholeSecondsInTextOrder) {
  const std::string before = time_from_epoch(now_epoch_seconds());
  const std::string now = now_time_text();
  EXPECT_LE(before, now);
  EXPECT_EQ(now.size(), 20u);
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace zelnar
