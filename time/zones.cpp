/*
 * Turns zone names into offsets and clock texts into seconds. zoneOffset tries the built-in names
 * first and asks the zone database last; toUTC builds on it by looking up the offset twice. The
 * two parsers share small readers that move one position through the text, and they check the
 * calendar before unixOf computes seconds. Nothing is kept between calls.
 */
#include "time/zones.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <exception>

#include "core/text.h"
#include "time/clock.h"
#include "time/zone_database.h"

namespace vc {

namespace {

using namespace std::chrono;

constexpr std::int64_t kDay = 86400;
// Added to New York's offset this gives 7200 in winter and 10800 in summer.
constexpr std::int64_t kNyPlusSeven = 7 * 3600;

// Needs a real date; the parsers make sure of that with realDate first.
std::int64_t unixOf(int year, int month, int day, std::int64_t secondOfDay) {
  sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                std::chrono::day{static_cast<unsigned>(day)}};
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * kDay + secondOfDay;
}

// 0 is Sunday and 6 is Saturday, which the Sunday arithmetic below relies on.
unsigned weekdayOf(int year, int month, int day) {
  return weekday{sys_days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                          std::chrono::day{static_cast<unsigned>(day)}}}
      .c_encoding();
}

// Reads exactly `count` ASCII digits at text[at], moving `at` past them.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  // On failure `at` stays put, though value may already be overwritten. readHour depends on this
  // to try again with one digit.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

// Reads one or two digits.
bool readHour(std::string_view text, std::size_t& at, int& value) {
  // For "9:30" the two-digit try stops at the colon, then the second try reads 9 from the same
  // position.
  if (readDigits(text, at, 2, value)) return true;
  return readDigits(text, at, 1, value);
}

bool readChar(std::string_view text, std::size_t& at, char wanted) {
  if (at >= text.size() || text[at] != wanted) return false;
  ++at;
  return true;
}

bool realDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // The range test above keeps the casts exact; ok() then refuses days the month lacks, such as
  // 2023-02-29.
  return (std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
          std::chrono::day{static_cast<unsigned>(day)})
      .ok();
}

bool realTime(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The date part "YYYY<sep>MM<sep>DD" at the start of the text.
bool readDate(std::string_view text, std::size_t& at, char separator, int& year, int& month, int& day) {
  return readDigits(text, at, 4, year) && readChar(text, at, separator) && readDigits(text, at, 2, month) &&
         readChar(text, at, separator) && readDigits(text, at, 2, day);
}

// "UTC+hh:mm" / "UTC-hh:mm", exactly two digits each and no range check.
std::optional<std::int64_t> fixedOffset(std::string_view name) {
  // The length is tested first, so name[3] exists. Near misses such as "UTC+2:00" return nullopt
  // and go on to the database.
  if (name.size() != 9 || !name.starts_with("UTC") || (name[3] != '+' && name[3] != '-')) return std::nullopt;
  std::size_t at = 4;
  int hours = 0, minutes = 0;
  if (!readDigits(name, at, 2, hours) || !readChar(name, at, ':') || !readDigits(name, at, 2, minutes))
    return std::nullopt;
  std::int64_t magnitude = std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60;
  return name[3] == '+' ? magnitude : -magnitude;
}

}  // namespace

int nthSunday(int year, int month, int n) {
  int first = static_cast<int>(weekdayOf(year, month, 1));
  // March 2024 begins on a Friday (5), so n = 2 gives 1 + 2 + 7 = 10. A month that begins on a
  // Sunday adds 0, not 7.
  return 1 + (7 - first) % 7 + 7 * (n - 1);
}

int lastSunday(int year, int month) {
  auto last = year_month_day_last{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                  std::chrono::last};
  int day = static_cast<int>(static_cast<unsigned>(last.day()));
  // 31 October 2006 was a Tuesday (2), which gives 29. A last day that is a Sunday stays as it is.
  return day - static_cast<int>(weekdayOf(year, month, day));
}

std::int64_t nyOffset(std::int64_t instant) {
  int year = yearOf(instant);
  std::int64_t start, end;
  if (year >= 2007) {
    // The switch is at 02:00 local time: 07:00 UTC while standard time still holds, 06:00 UTC in
    // autumn while daylight time does.
    start = unixOf(year, 3, nthSunday(year, 3, 2), 7 * 3600);
    end = unixOf(year, 11, nthSunday(year, 11, 1), 6 * 3600);
  } else {
    start = unixOf(year, 4, nthSunday(year, 4, 1), 7 * 3600);
    end = unixOf(year, 10, lastSunday(year, 10), 6 * 3600);
  }
  return start <= instant && instant < end ? -14400 : -18000;
}

std::string zoneFromOffset(std::int64_t offset, std::int64_t instant) {
  // Rounds to the nearest quarter hour, so a clock read a few seconds off still gets its name:
  // 7190 becomes 7200. Halves go away from zero, so 450 becomes 900.
  std::int64_t rounded = std::llround(static_cast<double>(offset) / 900.0) * 900;
  if (rounded == nyOffset(instant) + kNyPlusSeven) return "NY+7";
  // Hours and minutes are split from the magnitude, so -16200 prints as "UTC-04:30" with a single
  // sign.
  std::int64_t magnitude = rounded < 0 ? -rounded : rounded;
  return fmt::format("UTC{}{:02d}:{:02d}", rounded < 0 ? "-" : "+", magnitude / 3600, magnitude % 3600 / 60);
}

Result<std::int64_t> zoneOffset(std::string_view name, std::int64_t instant) {
  if (name.empty() || name == "UTC") return 0;
  if (name == "NY+7") return nyOffset(instant) + kNyPlusSeven;
  if (auto fixed = fixedOffset(name)) return *fixed;
  return databaseOffset(name, instant);
}

Result<std::int64_t> toUTC(std::int64_t wall, std::string_view name) {
  // The first lookup treats the wall time as UTC and can land on the wrong side of a switch; the
  // second uses the instant that guess leads to. For NY+7 at 08:30 on 10 March 2024 the first
  // gives 10800, the second 7200, and the result is 06:30 UTC.
  VC_TRY_ASSIGN(auto first, zoneOffset(name, wall));
  VC_TRY_ASSIGN(auto second, zoneOffset(name, wall - first));
  return wall - second;
}

Result<std::int64_t> parseClock(std::string_view raw) {
  std::string text(raw);
  for (char& c : text) {
    if (c == '.')
      c = '-';
    else if (c == 'T')
      c = ' ';
  }
  text = trim(text);
  // Quotes the text after the replacements and trimming, so "2024.13.01" is reported as
  // "2024-13-01".
  auto unreadable = [&] { return fail(fmt::format("can't read the time {}", quote(text))); };

  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDate(text, at, '-', year, month, day)) return unreadable();
  // A date alone means midnight.
  if (at < text.size()) {
    std::size_t spaces = at;
    while (at < text.size() && text[at] == ' ') ++at;
    // At least one space must part date and time; "2024-01-0510:00" is refused here.
    if (at == spaces) return unreadable();
    if (!readHour(text, at, hour) || !readChar(text, at, ':') || !readDigits(text, at, 2, minute))
      return unreadable();
    // Seconds may be absent, but whatever follows the minutes must begin with a colon and two
    // digits.
    if (at < text.size() && (!readChar(text, at, ':') || !readDigits(text, at, 2, second)))
      return unreadable();
    if (at != text.size()) return unreadable();
  }
  // The readers only check for digits, so ranges are tested here, before unixOf needs a real date.
  if (!realDate(year, month, day) || !realTime(hour, minute, second)) return unreadable();
  return unixOf(year, month, day, std::int64_t{hour} * 3600 + minute * 60 + second);
}

std::optional<std::int64_t> parseBarClock(std::string_view text) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // Unlike parseClock, nothing is replaced or trimmed: one space, dots in the date, and no
  // seconds, which would leave `at` short of the end.
  if (!readDate(text, at, '.', year, month, day) || !readChar(text, at, ' ') || !readHour(text, at, hour) ||
      !readChar(text, at, ':') || !readDigits(text, at, 2, minute) || at != text.size())
    return std::nullopt;
  if (!realDate(year, month, day) || !realTime(hour, minute, 0)) return std::nullopt;
  return unixOf(year, month, day, std::int64_t{hour} * 3600 + minute * 60);
}

}  // namespace vc
