// The store's clock text: ISO 8601 UTC with whole seconds, from seconds since 1970.
#include "common/time_text.h"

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
      // The largest inputs answer at once too: no walk through hundreds of billions of years.
      {9223372036854775808ull, "292277026596-12-04T15:30:08Z"},
      {18446744073709551615ull, "584554051223-11-09T07:00:15Z"},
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

// Day counts of dates on both sides of 1970 (worked out with an independent calendar); each
// date also comes back from its count.
TEST(CivilDays, BothWaysAcrossTheEpochAndTheLeapRules) {
  const struct {
    CivilDate date;
    int64_t days;
  } cases[] = {
      {{1970, 1, 1}, 0},         {{1969, 12, 31}, -1},    {{1900, 3, 1}, -25508},
      {{1600, 2, 29}, -135081},  {{1, 1, 1}, -719162},    {{2000, 2, 29}, 11016},
      {{9999, 12, 31}, 2932896},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.date), c.days) << c.date.year << "-" << c.date.month;
    const CivilDate back = civil_from_days(c.days);
    EXPECT_EQ(back.year, c.date.year) << c.days;
    EXPECT_EQ(back.month, c.date.month) << c.days;
    EXPECT_EQ(back.day, c.date.day) << c.days;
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
