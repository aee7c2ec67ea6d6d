/*
 * Tests the rule parser on its own, then the compiled-zone reader against the platform's zone
 * database. The comparison needs zone files under /usr/share/zoneinfo and is skipped where one
 * can't be read.
 */
#include "time/tzif.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "time/zone_database.h"

namespace vc {
namespace {

constexpr std::int64_t kJuly2024 = 1719835200;     // 2024-07-01 12:00 UTC
constexpr std::int64_t kJanuary2024 = 1705320000;  // 2024-01-15 12:00 UTC
constexpr std::int64_t kJuly2100 = 4118572800;     // 2100-07-06, past every listed transition

TEST(PosixRule, NorthernAndSouthernSummers) {
  // The AEST rows have a start later in the year than their end, so January must come out as
  // daylight time and July as standard.
  const std::tuple<const char*, std::int64_t, std::int64_t> cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", kJuly2024, -4 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", kJanuary2024, -5 * 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kJuly2024, 2 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJanuary2024, 11 * 3600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly2024, 10 * 3600},
      {"<+0530>-5:30", kJuly2024, 5 * 3600 + 1800},
      {"IST-5:30", kJanuary2024, 5 * 3600 + 1800},
      // 2024-03-10 06:59:59 UTC is 01:59:59 EST; a second later it is 03:00 EDT.
      {"EST5EDT,M3.2.0,M11.1.0", 1710053999, -5 * 3600},
      {"EST5EDT,M3.2.0,M11.1.0", 1710054000, -4 * 3600},
  };
  for (const auto& [rule, instant, want] : cases) {
    SCOPED_TRACE(rule);
    EXPECT_EQ(posixRuleOffset(rule, instant), want);
  }
  // Three separate refusals: a name under three letters, a month above 12, and a digit run longer
  // than number() accepts.
  EXPECT_FALSE(posixRuleOffset("E5", 0));
  EXPECT_FALSE(posixRuleOffset("EST5EDT,M13.1.0,M11.1.0", 0));
  EXPECT_FALSE(posixRuleOffset("EST99999999999999999999EDT", 0));
}

TEST(Tzif, RefusesWhatIsNotTzif) {
  EXPECT_FALSE(tzifOffset("", 0));
  // The magic matches, but 23 bytes can't hold the 44-byte header.
  EXPECT_FALSE(tzifOffset("TZif2 but far too short", 0));
}

// The system's compiled zones read the same as the zone database of this platform.
TEST(Tzif, AgreesWithTheZoneDatabase) {
  const char* zones[] = {"America/New_York",  "Europe/Berlin", "Australia/Sydney", "Asia/Kolkata",
                         "America/Sao_Paulo", "Europe/London", "Pacific/Chatham",  "Asia/Tokyo"};
  for (const char* zone : zones) {
    auto bytes = readFile(fs::path("/usr/share/zoneinfo") / zone);
    // This leaves the whole test, so the checks after the loop don't run either.
    if (!bytes) GTEST_SKIP() << "no compiled zones on this system";
    for (std::int64_t instant :
         {std::int64_t{0}, std::int64_t{946684800}, kJanuary2024, kJuly2024, std::int64_t{-2000000000}}) {
      SCOPED_TRACE(std::string(zone) + " at " + std::to_string(instant));
      auto expected = databaseOffset(zone, instant);
      // Must be an ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(expected) << expected.error().message;
      EXPECT_EQ(tzifOffset(*bytes, instant), *expected);
    }
  }
  // Past the listed transitions the file's own rule holds.
  auto newYork = readFile("/usr/share/zoneinfo/America/New_York");
  // The loop has already read this file, so newYork holds bytes here.
  EXPECT_EQ(tzifOffset(*newYork, kJuly2100), -4 * 3600);
  // 180 days later is 2 January 2101, which checks the rule's winter side in another year.
  EXPECT_EQ(tzifOffset(*newYork, kJuly2100 + 180 * 86400), -5 * 3600);
}

}  // namespace
}  // namespace vc
