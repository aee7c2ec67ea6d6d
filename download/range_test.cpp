/*
 * Pins down the seconds and the exact refusal sentences of the timeframe and date checks. The date
 * tests pass their own `now`, 1000 seconds into 1 February 2026, so no result depends on the real
 * clock.
 */
#include "download/range.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(TfSeconds, AcceptsCountAndUnit) {
  struct Case {
    const char* timeframe;
    std::int64_t seconds;
  } cases[] = {{"1m", 60},    {"15m", 900},    {"4h", 14400},  {"1d", 86400},
               {"1D", 86400}, {"2w", 1209600}, {"1W", 604800}, {"1M", 2592000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeframe);
    auto seconds = tfSeconds(c.timeframe);
    ASSERT_TRUE(seconds) << seconds.error().message;
    EXPECT_EQ(*seconds, c.seconds);
  }
}

TEST(TfSeconds, RefusesOtherTexts) {
  // The long number fits the pattern and is refused for its 20 digits; 1H fails because only the
  // lower-case h is a unit, and the spaces because the whole text has to match.
  for (const char* timeframe : {"1x", "m", "1", "1H", " 1m", "1m ", "", "99999999999999999999m"}) {
    SCOPED_TRACE(timeframe);
    auto seconds = tfSeconds(timeframe);
    ASSERT_FALSE(seconds);
    EXPECT_EQ(seconds.error().message,
              "timeframe \"" + std::string(timeframe) + "\": use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W");
  }
}

// 2026-02-01 00:00:00 UTC; one day less is the start of 31 January, one second less its end.
constexpr std::int64_t kFeb1st2026 = 1769904000;

TEST(DateRange, IncludesTheWholeLastDay) {
  auto range = dateRange("2026-01-31", "2026-01-31", kFeb1st2026 + 1000);
  ASSERT_TRUE(range) << range.error().message;
  EXPECT_EQ(range->start, kFeb1st2026 - 86400);
  EXPECT_EQ(range->end, kFeb1st2026 - 1);
}

TEST(DateRange, EndsNowWithoutTo) {
  auto range = dateRange("2026-01-31", "", kFeb1st2026 + 1000);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->end, kFeb1st2026 + 1000);
}

// The reversed dates miss by a single second: 1 February starts at 1769904000 and 31 January ends
// at 1769903999. 2026-02-30 has the right shape but is no day of the calendar.
TEST(DateRange, Failures) {
  struct Case {
    const char *from, *to, *message;
  } cases[] = {
      {"", "", "say where to start: --from 2026-01-01"},
      {"2026-1-31", "", "--from \"2026-1-31\": write the date like 2026-01-31"},
      {"2026-02-30", "", "--from \"2026-02-30\": write the date like 2026-01-31"},
      {"2026-01-01", "31.01.2026", "--to \"31.01.2026\": write the date like 2026-01-31"},
      {"2026-02-01", "2026-01-31", "--from has to be before --to"},
      {"2026-03-01", "", "--from has to be before --to"},  // in the future
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto range = dateRange(c.from, c.to, kFeb1st2026 + 1000);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().message, c.message);
  }
}

}  // namespace
}  // namespace vc
