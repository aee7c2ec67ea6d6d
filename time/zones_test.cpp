/*
 * Checks the zone and clock functions against tables of UTC calendar times built by utc(). The
 * offset tests sit on both sides of each daylight-saving switch, where an error of one second or
 * one hour shows. The parser tests cover accepted forms and refusals, including the exact message.
 * One table row is one case, traced by its input, so a failure names the row it came from.
 */
#include "time/zones.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vc {
namespace {

// Unix seconds of a UTC calendar time, for readable tables.
std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  using namespace std::chrono;
  // Takes the date as given without checking it, so the tables must use real dates.
  sys_days days{std::chrono::year{year} / month / day};
  // The LL keeps the product in 64 bits even where the day count's type is 32 bits wide.
  return days.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second;
}

// Each switch is tested one second before and at the exact second, since the new offset must hold
// from that second on. The 20 March and 1 November rows of 2006 and 2007 differ only through the
// change of rules between those years.
TEST(NyOffset, SwitchesAtTheLegalHours) {
  struct Case {
    std::int64_t instant;
    std::int64_t offset;
  } cases[] = {
      {utc(2024, 3, 10, 7) - 1, -18000},
      {utc(2024, 3, 10, 7), -14400},
      {utc(2024, 11, 3, 6) - 1, -14400},
      {utc(2024, 11, 3, 6), -18000},
      {utc(2024, 1, 15), -18000},
      {utc(2024, 7, 15), -14400},
      // Before 2007: first Sunday of April to the last Sunday of October.
      {utc(2006, 4, 2, 7) - 1, -18000},
      {utc(2006, 4, 2, 7), -14400},
      {utc(2006, 10, 29, 6) - 1, -14400},
      {utc(2006, 10, 29, 6), -18000},
      {utc(2006, 3, 20), -18000},
      {utc(2007, 3, 20), -14400},
      {utc(2006, 11, 1), -18000},
      {utc(2007, 11, 1), -14400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instant);
    EXPECT_EQ(nyOffset(c.instant), c.offset);
  }
}

TEST(Sundays, FindsNthAndLast) {
  // 1 March 2024 was a Friday, so the first Sunday is the 3rd and the second the 10th.
  EXPECT_EQ(nthSunday(2024, 3, 2), 10);
  EXPECT_EQ(nthSunday(2024, 11, 1), 3);
  EXPECT_EQ(nthSunday(2024, 9, 1), 1);  // the month begins on a Sunday
  EXPECT_EQ(lastSunday(2006, 10), 29);
  EXPECT_EQ(lastSunday(2024, 3), 31);  // the last day is a Sunday
  EXPECT_EQ(lastSunday(2024, 2), 25);
}

// The same offset gets different names by season: 7200 is "NY+7" in winter, when New York is at
// -18000, but "UTC+02:00" in summer, when NY+7 means 10800. The rows 7190, 450 and -450 check the
// rounding to quarter hours, with halves going away from zero.
TEST(ZoneFromOffset, NamesBrokerClocks) {
  std::int64_t winter = utc(2024, 1, 15), summer = utc(2024, 7, 15);
  struct Case {
    std::int64_t offset;
    std::int64_t instant;
    const char* name;
  } cases[] = {
      {7200, winter, "NY+7"},       {7200, summer, "UTC+02:00"},   {10800, summer, "NY+7"},
      {10800, winter, "UTC+03:00"}, {7190, winter, "NY+7"},        {450, winter, "UTC+00:15"},
      {-450, winter, "UTC-00:15"},  {0, winter, "UTC+00:00"},      {-16200, winter, "UTC-04:30"},
      {19800, winter, "UTC+05:30"}, {-18000, summer, "UTC-05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(zoneFromOffset(c.offset, c.instant), c.name);
  }
}

// In the skipped hour, 09:30 on 10 March first gets 10800 and the guess 06:30 UTC; the offset
// there is 7200, so the result is 07:30 UTC. That is the same instant as the 10:30 row. The
// UTC+99:99 row holds because fixed offsets aren't limited to real ones.
TEST(ToUtc, ResolvesEveryZoneForm) {
  struct Case {
    const char* zone;
    std::int64_t wall;
    std::int64_t expected;
  } cases[] = {
      {"", utc(2024, 7, 15, 10), utc(2024, 7, 15, 10)},
      {"UTC", utc(2024, 7, 15, 10), utc(2024, 7, 15, 10)},
      {"NY+7", utc(2024, 1, 15, 10), utc(2024, 1, 15, 8)},
      {"NY+7", utc(2024, 7, 15, 10), utc(2024, 7, 15, 7)},
      // Spring: the broker's 09:00 to 09:59 of 10 March never happens.
      {"NY+7", utc(2024, 3, 10, 8, 30), utc(2024, 3, 10, 6, 30)},
      {"NY+7", utc(2024, 3, 10, 9, 30), utc(2024, 3, 10, 7, 30)},
      {"NY+7", utc(2024, 3, 10, 10, 30), utc(2024, 3, 10, 7, 30)},
      // Autumn: 08:00 to 08:59 of 3 November happens twice; the later one counts.
      {"NY+7", utc(2024, 11, 3, 7, 30), utc(2024, 11, 3, 4, 30)},
      {"NY+7", utc(2024, 11, 3, 8, 30), utc(2024, 11, 3, 6, 30)},
      {"NY+7", utc(2024, 11, 3, 9, 30), utc(2024, 11, 3, 7, 30)},
      {"UTC+02:00", utc(2024, 7, 15, 10), utc(2024, 7, 15, 8)},
      {"UTC-04:30", utc(2024, 7, 15, 10), utc(2024, 7, 15, 14, 30)},
      {"UTC+99:99", utc(2024, 7, 15, 10), utc(2024, 7, 15, 10) - 99 * 3600 - 99 * 60},
      {"Europe/London", utc(2024, 7, 15, 10), utc(2024, 7, 15, 9)},
      {"Europe/London", utc(2024, 1, 15, 10), utc(2024, 1, 15, 10)},
      {"Asia/Kolkata", utc(2024, 7, 15, 10), utc(2024, 7, 15, 4, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.wall));
    auto result = toUTC(c.wall, c.zone);
    // Stops the test before the result is dereferenced, and prints the message of the error.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(ZoneOffset, RefusesNamesItDoesNotKnow) {
  // The fixed forms are exact: these go to the database, which has none of them.
  for (const char* name : {"utc", "UTC+2", "UTC+2:00", "NY+8", "Mars/Olympus", "../../etc/passwd", " UTC"}) {
    SCOPED_TRACE(name);
    auto offset = zoneOffset(name, utc(2024, 1, 1));
    // Must be an ASSERT, because error() is read from the result right after it.
    ASSERT_FALSE(offset);
    EXPECT_EQ(offset.error().message, std::string("unknown time zone \"") + name + "\"");
    // toUTC has to pass on the error of zoneOffset unchanged.
    EXPECT_EQ(toUTC(utc(2024, 1, 1), name).error().message, offset.error().message);
  }
}

// Besides the three forms, the rows cover outer spaces, several spaces before the time, a
// one-digit hour and a leap day. A date without a time gives midnight.
TEST(ParseClock, ReadsTheThreeForms) {
  struct Case {
    const char* text;
    std::int64_t wall;
  } cases[] = {
      {"2024-01-05 10:00:30", utc(2024, 1, 5, 10, 0, 30)},
      {"2024.01.05 10:00", utc(2024, 1, 5, 10)},
      {"2024-01-05T10:00:00", utc(2024, 1, 5, 10)},
      {"  2024-01-05  ", utc(2024, 1, 5)},
      {"2024-01-05 9:30", utc(2024, 1, 5, 9, 30)},
      {"2024-01-05   23:59:59", utc(2024, 1, 5, 23, 59, 59)},
      {"2024-02-29", utc(2024, 2, 29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto wall = parseClock(c.text);
    ASSERT_TRUE(wall) << wall.error().message;
    EXPECT_EQ(*wall, c.wall);
  }
}

// The messages show the text after normalising, which is why the dots of "2024.13.01" come back as
// dashes. "1704448800" fails at its fifth character, where a separator is due, so Unix seconds
// aren't taken for a date.
TEST(ParseClock, RefusesAnythingElse) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"2024-1-5", "can't read the time \"2024-1-5\""},
      {"2024.13.01", "can't read the time \"2024-13-01\""},
      {"2024-01-05 10:00:00Z", "can't read the time \"2024-01-05 10:00:00Z\""},
      {"1704448800", "can't read the time \"1704448800\""},
      {"2023-02-29", "can't read the time \"2023-02-29\""},
      {"2024-01-05 24:00", "can't read the time \"2024-01-05 24:00\""},
      {"2024-01-05 10:60", "can't read the time \"2024-01-05 10:60\""},
      {"2024-01-0510:00", "can't read the time \"2024-01-0510:00\""},
      {"", "can't read the time \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto wall = parseClock(c.text);
    ASSERT_FALSE(wall);
    EXPECT_EQ(wall.error().message, c.message);
  }
}

// A one-digit hour is accepted, but a one-digit month, dashes, seconds or a missing time are not.
// "2024.02.30 10:00" has the right shape and fails only because the day doesn't exist.
TEST(ParseBarClock, TakesOnlyTheAddOnsForm) {
  EXPECT_EQ(parseBarClock("2024.07.15 10:00"), utc(2024, 7, 15, 10));
  EXPECT_EQ(parseBarClock("2024.07.15 9:05"), utc(2024, 7, 15, 9, 5));
  for (const char* text : {"2024.7.15 10:00", "2024-07-15 10:00", "2024.07.15 10:00:00", "2024.07.15", "time",
                           "# VelmoraChartsLink 1", "2024.02.30 10:00"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseBarClock(text));
  }
}

}  // namespace
}  // namespace vc
