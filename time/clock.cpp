/*
 * Turns moments into Unix seconds and Unix seconds into the texts the program shows, with no state
 * beyond one compiled pattern. The UTC functions split a time into a day number, rounded down, and
 * the seconds left in that day, which stay between 0 and 86399 before 1970 too. Local time goes
 * the same way after adding the PC's offset.
 */
#include "time/clock.h"

#include <fmt/format.h>

#include <chrono>
#include <regex>

#include "platform/local_time.h"
#include "time/zones.h"

namespace vc {

namespace {

// Days since 1970-01-01, rounded down for times before it.
std::int64_t dayNumber(std::int64_t unixSeconds) {
  // Plain division rounds toward zero and would put -1 in day 0. Here -1 gives -(86400 / 86400) =
  // -1, and -86400 is still day -1.
  return unixSeconds >= 0 ? unixSeconds / kSecondsPerDay
                          : -((-unixSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

std::chrono::year_month_day dateOf(std::int64_t unixSeconds) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{dayNumber(unixSeconds)}}};
}

}  // namespace

std::int64_t unixSeconds(WallClock::time_point at) {
  // The cast drops the fraction toward zero: 1.9 s becomes 1 and -0.5 s becomes 0.
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

std::int64_t unixNanos(WallClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

std::int64_t unixNow() {
  return unixSeconds(WallClock::now());
}

std::string localClock(std::int64_t unixSeconds) {
  // The offset is looked up for this very moment, so a time in summer keeps its summer offset when
  // shown in winter.
  std::int64_t local = unixSeconds + localOffsetSeconds(unixSeconds);
  std::int64_t secondOfDay = local - dayNumber(local) * kSecondsPerDay;
  return fmt::format("{:02d}:{:02d}", secondOfDay / 3600, secondOfDay / 60 % 60);
}

std::string utcDay(std::int64_t unixSeconds) {
  auto date = dateOf(unixSeconds);
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string utcText(std::int64_t unixSeconds) {
  auto date = dateOf(unixSeconds);
  std::int64_t clock = unixSeconds - dayNumber(unixSeconds) * kSecondsPerDay;
  int year = static_cast<int>(date.year());
  // The fixed layout below has room for four digits and no sign; other years take the slower way,
  // where the text may grow.
  if (year < 0 || year > 9999)
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", year,
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock / 3600,
                       clock / 60 % 60, clock % 60);
  // Written by hand: this runs for every time of every trade.
  char text[] = "0000-00-00T00:00:00Z";
  // Fills from the last digit back, so short values get leading zeros: put(5, 2, 1) writes '1' at
  // 6 and '0' at 5.
  auto put = [&text](int at, int digits, std::int64_t value) {
    for (int i = at + digits - 1; i >= at; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
  };
  put(0, 4, year);
  put(5, 2, static_cast<unsigned>(date.month()));
  put(8, 2, static_cast<unsigned>(date.day()));
  put(11, 2, clock / 3600);
  put(14, 2, clock / 60 % 60);
  put(17, 2, clock % 60);
  return std::string(text, 20);
}

std::string utcMinute(std::int64_t unixSeconds) {
  std::int64_t clock = unixSeconds - dayNumber(unixSeconds) * kSecondsPerDay;
  return fmt::format("{} {:02d}:{:02d}", utcDay(unixSeconds), clock / 3600, clock / 60 % 60);
}

std::string utcSecond(std::int64_t unixSeconds) {
  std::int64_t clock = unixSeconds - dayNumber(unixSeconds) * kSecondsPerDay;
  return fmt::format("{} {:02d}:{:02d}:{:02d}", utcDay(unixSeconds), clock / 3600, clock / 60 % 60,
                     clock % 60);
}

std::optional<std::int64_t> parseUtcDate(std::string_view text) {
  static const std::regex layout(R"(^\d{4}-\d{2}-\d{2}$)");
  // Checks the shape alone: 2024-13-45 passes here and is left to parseClock.
  if (!std::regex_match(text.begin(), text.end(), layout)) return std::nullopt;
  auto time = parseClock(text);
  if (!time) return std::nullopt;
  return *time;
}

int yearOf(std::int64_t unixSeconds) {
  return static_cast<int>(dateOf(unixSeconds).year());
}

}  // namespace vc
