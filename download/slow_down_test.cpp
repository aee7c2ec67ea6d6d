/*
 * Checks how a Retry-After header is read and how a wait is put into words.
 */
#include "download/slow_down.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using namespace std::chrono_literals;

// A zero is kept here, as the shortest wait is applied later by SlowDown::wait. 86400000 seconds
// are 1000 days, so they are cut to 366.
TEST(RetryAfter, SecondsOnly) {
  struct Case {
    const char* header;
    std::optional<std::chrono::seconds> wait;
  } cases[] = {
      {"30", 30s},
      {" 7 ", 7s},
      {"0", 0s},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"99999999999999999999999", std::chrono::seconds(366 * 86400)},
      {"86400000", std::chrono::seconds(366 * 86400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(retryAfterSeconds(c.header), c.wait);
  }
}

// One second over counts as a whole minute: 121 s gives 3 min.
TEST(WaitWords, MinutesAndHoursRoundedUp) {
  EXPECT_EQ(waitWords(121s), "3 min");
  EXPECT_EQ(waitWords(45min), "45 min");
  EXPECT_EQ(waitWords(2h), "2 h");
  EXPECT_EQ(waitWords(26h + 4min + 1s), "26 h 5 min");
}

}  // namespace
}  // namespace vc
