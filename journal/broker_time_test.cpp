/*
 * Checks broker times turned into UTC and the choice of the zone name, on a summer and a winter
 * date.
 */
#include "journal/broker_time.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

constexpr std::int64_t kJuly1 = 1719792000;  // 2024-07-01 00:00
constexpr std::int64_t kJan10 = 1704844800;  // 2024-01-10 00:00

TEST(BrokerTime, NewYorkPlusSevenFollowsEachDatesDaylightSaving) {
  // NY+7 is UTC+3 in July and UTC+2 in January, hence 21:00 and 22:00 the day before.
  EXPECT_EQ(isoUTC(kJuly1, "NY+7"), "2024-06-30T21:00:00Z");
  EXPECT_EQ(isoUTC(kJan10, "NY+7"), "2024-01-09T22:00:00Z");
  EXPECT_EQ(isoUTC(kJan10, "UTC-04:30"), "2024-01-10T04:30:00Z");
  EXPECT_EQ(isoUTC(kJan10, "No/Such_Zone"), "2024-01-10T00:00:00Z");
}

TEST(BrokerTime, ZoneIsNamedWhenTheFileWasWritten) {
  mtJournal j;
  j.Offset = 7200;
  j.Written = kJan10 + 7200;
  // Two hours fit NY+7 in January only; in July it would be three.
  EXPECT_EQ(zone(j, kJuly1), "NY+7");
  j.Written = kJuly1 + 7200;
  EXPECT_EQ(zone(j, kJan10), "UTC+02:00");
  j.Written = 0;  // then the current time decides
  EXPECT_EQ(zone(j, kJan10), "NY+7");
  EXPECT_EQ(zone(j, kJuly1), "UTC+02:00");
}

}  // namespace
}  // namespace vc
