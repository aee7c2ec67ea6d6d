#include "download/clock.h"

#include <chrono>
#include <charconv>

#include <fmt/format.h>

namespace vc {

namespace {

using namespace std::chrono;

struct Parts {
  int year, month, day, hour, minute, second;
};

Parts split(std::int64_t unixSeconds) {
  sys_seconds time{seconds{unixSeconds}};
  auto dayStart = floor<days>(time);
  year_month_day date{dayStart};
  hh_mm_ss clock{time - dayStart};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

// Exactly `width` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  if (text.size() < at + width) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string utcMinute(std::int64_t t) {
  Parts p = split(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute);
}

std::string utcSecond(std::int64_t t) {
  Parts p = split(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string utcRfc3339(std::int64_t t) {
  Parts p = split(t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::optional<std::int64_t> parseUtcDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date}.time_since_epoch() / seconds{1};
}

std::optional<std::int64_t> parseUtcClock(std::string_view text) {
  auto date = parseUtcDate(text.substr(0, std::min<std::size_t>(10, text.size())));
  if (!date) return std::nullopt;
  if (text.size() == 10) return date;
  if ((text.size() != 16 && text.size() != 19) || (text[10] != ' ' && text[10] != 'T') || text[13] != ':')
    return std::nullopt;
  auto h = digits(text, 11, 2), m = digits(text, 14, 2);
  std::optional<int> s = 0;
  if (text.size() == 19) s = text[16] == ':' ? digits(text, 17, 2) : std::nullopt;
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  return *date + *h * 3600 + *m * 60 + *s;
}

}  // namespace vc
