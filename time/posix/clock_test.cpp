#include "time/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace vc {
namespace {

// The console's hh:mm follows the PC's zone, its daylight saving included.
TEST(Clock, LocalClockFollowsThePcsZone) {
  const char* before = std::getenv("TZ");
  std::string saved = before ? before : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(localClock(1704110400), "13:00");  // 2024-01-01 12:00 UTC, winter time
  EXPECT_EQ(localClock(1719835200), "14:00");  // 2024-07-01 12:00 UTC, summer time
  if (before)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vc
