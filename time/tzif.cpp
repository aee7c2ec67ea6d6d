/*
 * Finds a zone's UTC offset from compiled zone bytes held in memory. tzifOffset reads the header,
 * picks the block with the widest times, searches its transitions and, past the last one, hands
 * the footer text to posixRuleOffset. That function parses the rule with a single Reader passed by
 * reference through the helpers, each continuing where the one before stopped. A helper that fails
 * may leave the Reader part way through, so each failure ends the parse with nullopt.
 */
#include "time/tzif.h"

#include <chrono>
#include <cstddef>
#include <string>

#include "time/clock.h"

namespace vc {

namespace {

constexpr std::int64_t kDay = 86400;

// Doesn't check the range itself: callers must know that `width` bytes exist at `at`. The 4-byte
// case goes through int32_t to keep the sign, so FF FF B9 B0 gives -18000 and not 4294949296.
std::int64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

struct Counts {
  std::size_t isUt, isStd, leap, time, type, chars;
  // Each transition costs its time plus a one-byte type index. With 2 transitions, 2 types and 8
  // name characters, 8-byte times give 16 + 2 + 12 + 8 = 38 bytes.
  std::size_t blockSize(std::size_t timeWidth) const {
    return time * timeWidth + time + type * 6 + chars + leap * (timeWidth + 4) + isStd + isUt;
  }
};

std::optional<Counts> readHeader(std::string_view data, std::size_t at) {
  // The size test comes first, so substr never starts past the end and the six counts at bytes 20
  // to 43 can be read.
  if (data.size() < at + 44 || data.substr(at, 4) != "TZif") return std::nullopt;
  auto count = [&](std::size_t index) {
    return static_cast<std::size_t>(bigEndian(data, at + 20 + 4 * index, 4));
  };
  // The order matches both the file's counts and the fields of Counts; moving a field would
  // silently swap sizes.
  return Counts{count(0), count(1), count(2), count(3), count(4), count(5)};
}

// ---- POSIX TZ rules ----

struct Reader {
  std::string_view text;
  std::size_t at = 0;
  bool done() const { return at >= text.size(); }
  char peek() const { return done() ? '\0' : text[at]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }
  // No field of a rule has more than a few digits: a longer run is no rule, and must not
  // overflow on its way to being refused.
  std::optional<int> number() {
    if (done() || peek() < '0' || peek() > '9') return std::nullopt;
    int value = 0;
    for (int digits = 0; !done() && peek() >= '0' && peek() <= '9'; ++digits) {
      // Six digits are the limit, so the value stays at or below 999999.
      if (digits == 6) return std::nullopt;
      value = value * 10 + (text[at++] - '0');
    }
    return value;
  }
};

// Only moves past the name, whose text has no effect on the offset. A quoted name needs its
// closing '>', a plain one at least three letters.
bool readName(Reader& reader) {
  if (reader.take('<')) {
    while (!reader.done() && reader.peek() != '>') ++reader.at;
    return reader.take('>');
  }
  std::size_t start = reader.at;
  while (!reader.done() &&
         ((reader.peek() >= 'A' && reader.peek() <= 'Z') || (reader.peek() >= 'a' && reader.peek() <= 'z')))
    ++reader.at;
  return reader.at - start >= 3;
}

// [+-]hh[:mm[:ss]] in seconds.
std::optional<std::int64_t> readTime(Reader& reader) {
  int sign = 1;
  if (reader.take('-'))
    sign = -1;
  else
    reader.take('+');
  auto hours = reader.number();
  if (!hours) return std::nullopt;
  // Widened before multiplying: 999999 hours make 3599996400 seconds, too many for a 32-bit int.
  std::int64_t seconds = std::int64_t{*hours} * 3600;
  if (reader.take(':')) {
    auto minutes = reader.number();
    if (!minutes) return std::nullopt;
    seconds += *minutes * 60;
    if (reader.take(':')) {
      auto rest = reader.number();
      if (!rest) return std::nullopt;
      seconds += *rest;
    }
  }
  // The sign covers the minutes and seconds too: "-5:30" is -19800, not -18000 + 1800.
  return sign * seconds;
}

// For 'M', a, b and c are month, week and weekday with 0 for Sunday; for the other kinds only a is
// used. The time defaults to 02:00 local.
struct RuleDate {
  char kind = 'M';  // 'J' day 1-365 without Feb 29, 'D' day 0-365, 'M' month.week.weekday
  int a = 0, b = 0, c = 0;
  std::int64_t time = 2 * 3600;
};

std::optional<RuleDate> readRuleDate(Reader& reader) {
  RuleDate date;
  if (reader.take('M')) {
    auto month = reader.number();
    if (!month || !reader.take('.')) return std::nullopt;
    auto week = reader.number();
    if (!week || !reader.take('.')) return std::nullopt;
    auto weekday = reader.number();
    // Week 5 stands for the last such weekday of the month. The weekday needs no lower check
    // because number() never returns a negative value.
    if (!weekday || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *weekday > 6) return std::nullopt;
    // The time is left out, so it takes its 02:00 default again until a "/time" replaces it.
    date = {'M', *month, *week, *weekday};
  } else {
    date.kind = reader.take('J') ? 'J' : 'D';
    auto day = reader.number();
    if (!day) return std::nullopt;
    date.a = *day;
  }
  if (reader.take('/')) {
    auto time = readTime(reader);
    if (!time) return std::nullopt;
    date.time = *time;
  }
  return date;
}

std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
      .time_since_epoch()
      .count();
}

bool isLeap(int year) {
  return std::chrono::year{year}.is_leap();
}

// Local seconds (counted from the epoch as if UTC) of the rule's moment in `year`.
std::int64_t localMoment(const RuleDate& date, int year) {
  std::int64_t day;
  if (date.kind == 'J') {
    day = daysFromCivil(year, 1, 1) + date.a - 1;
    // Day 60 means 1 March in every year. In a leap year the plain count lands on 29 February, so
    // one day is added.
    if (isLeap(year) && date.a >= 60) ++day;
  } else if (date.kind == 'D') {
    day = daysFromCivil(year, 1, 1) + date.a;
  } else {
    std::int64_t first = daysFromCivil(year, static_cast<unsigned>(date.a), 1);
    int firstWeekday = static_cast<int>((first % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    // March 2024 begins on a Friday (5), so M3.2.0 adds (0 - 5 + 7) % 7 = 2 days to reach the 3rd,
    // then 7 more for the 10th.
    std::int64_t found = first + (date.c - firstWeekday + 7) % 7 + 7 * (date.b - 1);
    // The length lets week 5 fall back into the month: M10.5.0 in 2024 first gives day 34, which
    // becomes 27 October.
    int length = static_cast<int>(static_cast<unsigned>(std::chrono::year_month_day_last{
        std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(date.a)} / std::chrono::last}
                                                            .day()));
    while (found >= first + length) found -= 7;
    day = found;
  }
  return day * kDay + date.time;
}

}  // namespace

std::optional<std::int64_t> posixRuleOffset(std::string_view rule, std::int64_t instant) {
  Reader reader{rule};
  if (!readName(reader)) return std::nullopt;
  auto standard = readTime(reader);
  if (!standard) return std::nullopt;
  std::int64_t standardOffset = -*standard;  // POSIX counts west of UTC
  // Without a daylight name the standard offset holds all year.
  if (reader.done()) return standardOffset;
  if (!readName(reader)) return std::nullopt;
  // Daylight time is one hour ahead unless the rule gives its own offset.
  std::int64_t daylightOffset = standardOffset + 3600;
  if (!reader.done() && reader.peek() != ',') {
    auto daylight = readTime(reader);
    if (!daylight) return std::nullopt;
    daylightOffset = -*daylight;
  }
  // Used when the rule names daylight time but no dates: second Sunday of March to first Sunday of
  // November.
  RuleDate start{'M', 3, 2, 0}, end{'M', 11, 1, 0};
  if (reader.take(',')) {
    auto first = readRuleDate(reader);
    if (!first || !reader.take(',')) return std::nullopt;
    auto second = readRuleDate(reader);
    if (!second) return std::nullopt;
    start = *first;
    end = *second;
  }
  if (!reader.done()) return std::nullopt;

  int year = yearOf(instant + standardOffset);
  // The start is read on the standard clock and the end on the daylight clock. For EST5EDT, 02:00
  // becomes 07:00 UTC in March but 06:00 UTC in November.
  std::int64_t startUtc = localMoment(start, year) - standardOffset;
  std::int64_t endUtc = localMoment(end, year) - daylightOffset;
  // South of the equator the start falls later in the year than the end, so daylight time is
  // everything outside the span from end to start.
  bool daylight = startUtc < endUtc ? (startUtc <= instant && instant < endUtc)
                                    : !(endUtc <= instant && instant < startUtc);
  return daylight ? daylightOffset : standardOffset;
}

std::optional<std::int64_t> tzifOffset(std::string_view data, std::int64_t instant) {
  auto counts = readHeader(data, 0);
  if (!counts) return std::nullopt;
  std::size_t at = 44;
  std::size_t width = 4;
  std::string_view footer;
  // From version '2' on, a second block repeats the data with 8-byte times. The first is skipped
  // by its size with 4-byte times, and the footer follows the second between two newlines.
  if (data[4] >= '2') {
    std::size_t second = 44 + counts->blockSize(4);
    counts = readHeader(data, second);
    if (!counts) return std::nullopt;
    at = second + 44;
    width = 8;
    std::size_t footerStart = at + counts->blockSize(8);
    if (footerStart < data.size() && data[footerStart] == '\n') {
      std::size_t footerEnd = data.find('\n', footerStart + 1);
      if (footerEnd != std::string_view::npos)
        footer = data.substr(footerStart + 1, footerEnd - footerStart - 1);
    }
  }
  // Must stay ahead of the table reads below, which index the bytes without checks of their own.
  if (data.size() < at + counts->blockSize(width) || counts->type == 0) return std::nullopt;
  std::size_t indexAt = at + counts->time * width;
  std::size_t typeAt = indexAt + counts->time;
  auto typeOffset = [&](std::size_t type) -> std::optional<std::int64_t> {
    if (type >= counts->type) return std::nullopt;
    return bigEndian(data, typeAt + 6 * type, 4);
  };

  // The last transition at or before the instant.
  std::size_t low = 0, high = counts->time;
  // Entries below low are at or before the instant, entries from high on are later. For times 10,
  // 20, 30 and instant 20, low ends at 2, so entry 1 is in force.
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    if (bigEndian(data, at + middle * width, width) <= instant)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == 0 && counts->time > 0) return typeOffset(0);
  // An unreadable footer isn't an error here: the type of the last transition, or type 0 without
  // transitions, is used instead.
  if (low == counts->time && !footer.empty()) {
    if (auto ruled = posixRuleOffset(footer, instant)) return ruled;
  }
  if (counts->time == 0) return typeOffset(0);
  // low is at least 1 here. The unsigned cast keeps an index above 127 from turning negative.
  return typeOffset(static_cast<unsigned char>(data[indexAt + low - 1]));
}

}  // namespace vc
