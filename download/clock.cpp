/*
 * Splits Unix seconds into UTC calendar fields for three text layouts that differ only in
 * precision and separators, and reads plain dates back into seconds.
 */
#include "download/clock.h"

#include <fmt/format.h>

#include <chrono>
#include <regex>

#include "sync/zones.h"

namespace vc {

namespace {

using namespace std::chrono;

struct Parts {
  int year, month, day, hour, minute, second;
};

// Rounds down to midnight rather than towards zero, so times before 1970 keep a clock part of 0 or
// more: -1 becomes 1969-12-31 23:59:59.
Parts split(std::int64_t unixSeconds) {
  sys_seconds time{seconds{unixSeconds}};
  auto dayStart = floor<days>(time);
  year_month_day date{dayStart};
  hh_mm_ss clock{time - dayStart};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

}  // namespace

// Seconds are cut off, not rounded: 10:00:59 is written as 10:00.
std::string utcMinute(std::int64_t t) {
  Parts p = split(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute);
}

std::string utcSecond(std::int64_t t) {
  Parts p = split(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

std::string utcRfc3339(std::int64_t t) {
  Parts p = split(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

std::optional<std::int64_t> parseUtcDate(std::string_view text) {
  // Checks the shape only, and 2024-13-45 passes; parseClock decides whether such a date exists.
  // Static, so the pattern is compiled once.
  static const std::regex layout(R"(^\d{4}-\d{2}-\d{2}$)");
  if (!std::regex_match(text.begin(), text.end(), layout)) return std::nullopt;
  auto time = parseClock(text);
  if (!time) return std::nullopt;
  return *time;
}

}  // namespace vc
