/*
 * Checks the clock helpers on fixed instants with known UTC days, texts and years, so the results
 * don't depend on the current time.
 */
#include "time/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vc {
namespace {

TEST(Clock, UtcDaysTextsAndYears) {
  struct Case {
    std::int64_t at;
    const char* day;
    const char* text;
    int year;
  };
  // The second before the epoch must fall on 1969-12-31, so days round down, not toward zero.
  const Case cases[] = {
      {0, "1970-01-01", "1970-01-01T00:00:00Z", 1970},
      {-1, "1969-12-31", "1969-12-31T23:59:59Z", 1969},
      {1767225599, "2025-12-31", "2025-12-31T23:59:59Z", 2025},
      {1709208000, "2024-02-29", "2024-02-29T12:00:00Z", 2024},
      {253402300800, "10000-01-01", "10000-01-01T00:00:00Z", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(utcDay(c.at), c.day);
    EXPECT_EQ(utcText(c.at), c.text);
    EXPECT_EQ(yearOf(c.at), c.year);
  }
}

TEST(Clock, UnixSecondsOfATimePoint) {
  // The 999 ms are cut off, not rounded up; unixNanos keeps them.
  EXPECT_EQ(unixSeconds(WallClock::time_point{std::chrono::milliseconds(1700000000999)}), 1700000000);
  EXPECT_EQ(unixNanos(WallClock::time_point{std::chrono::milliseconds(1700000000999)}), 1700000000999000000);
}

}  // namespace
}  // namespace vc
