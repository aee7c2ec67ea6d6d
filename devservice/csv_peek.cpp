/*
 * Reads candle files just far enough to sum them up: format, number of candles, first and last
 * time, and timeframe. peekCsv() walks the text line by line, and readRow() turns each line into a
 * time and checks that four prices follow it. Unix times are used as they are, while dates are
 * wall-clock times that are moved to UTC, either by the offset in the add-on's header line or by
 * wallToUtc() with the caller's zone. The prices themselves aren't kept.
 */
#include "devservice/csv_peek.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <vector>

#include "core/numbers.h"

namespace vc::dev {

namespace {

// The fields are views into the line, so they last only as long as its text.
std::vector<std::string_view> splitFields(std::string_view line) {
  char separator = ',';
  // One separator holds for the whole line: a comma if there is one, else a semicolon, else a tab.
  if (line.find(',') == std::string_view::npos)
    separator = line.find(';') != std::string_view::npos ? ';' : '\t';
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = line.find(separator, start);
    std::string_view field =
        line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!field.empty() && (field.front() == ' ' || field.front() == '"')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '"' || field.back() == '\r'))
      field.remove_suffix(1);
    // The last field is added before the loop ends, so a line ending in a separator has an empty
    // field at its end.
    fields.push_back(field);
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

bool isNumber(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole field: "1.5x" is read up to the x and fails.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<std::int64_t> unixTime(std::string_view text) {
  auto value = parseInteger(text);
  if (!value) return std::nullopt;
  // Read as seconds, this limit lies beyond the year 5000, so larger values must be milliseconds:
  // 1700000000000 becomes 1700000000.
  return *value >= 100'000'000'000 ? *value / 1000 : *value;  // milliseconds
}

// "2026.01.30 17:05", "2026-01-30T17:05:00Z", "2026-01-30" as wall-clock seconds.
std::optional<std::int64_t> wallTime(const std::string& text) {
  static const std::regex pattern(
      R"(^(\d{4})[-./](\d{1,2})[-./](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?Z?)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) return std::nullopt;
  using namespace std::chrono;
  auto number = [&](std::size_t i) { return *parseInteger(m[i].str()); };  // the pattern's digits
  year_month_day date{year(static_cast<int>(number(1))), month(static_cast<unsigned>(number(2))),
                      day(static_cast<unsigned>(number(3)))};
  // The pattern checks digits only; this turns away days that don't exist, such as 30 February.
  if (!date.ok()) return std::nullopt;
  std::int64_t seconds = sys_days(date).time_since_epoch().count() * 86400;
  // Hours and minutes are in one optional group, so group 5 is there whenever group 4 is. A date
  // alone means midnight.
  if (m[4].matched) seconds += number(4) * 3600 + number(5) * 60;
  if (m[6].matched) seconds += number(6);
  return seconds;
}

bool isClock(std::string_view text) {
  static const std::regex pattern(R"(^\d{1,2}:\d{2}(:\d{2})?$)");
  return std::regex_match(text.begin(), text.end(), pattern);
}

// The time of one candle. With wallClock set it is still local time and must be moved to UTC
// before it is compared with others.
struct Row {
  std::int64_t time = 0;
  bool wallClock = false;
};

std::optional<Row> readRow(std::string_view line) {
  auto fields = splitFields(line);
  // The least a candle can have: one time and four prices.
  if (fields.size() < 5) return std::nullopt;
  Row row;
  std::size_t prices = 1;
  if (auto unix = unixTime(fields[0])) {
    row.time = *unix;
  } else {
    std::string text(fields[0]);
    // Some files keep date and clock in separate columns. The two are joined for wallTime(), and
    // the prices start one column later.
    if (isClock(fields[1])) {
      text += " " + std::string(fields[1]);
      prices = 2;
    }
    auto wall = wallTime(text);
    if (!wall) return std::nullopt;
    row.time = *wall;
    row.wallClock = true;
  }
  // Checked again because a separate clock column raises the need from five fields to six. Fields
  // after the prices, such as a volume, are ignored.
  if (fields.size() < prices + 4) return std::nullopt;
  for (std::size_t i = prices; i < prices + 4; ++i)
    if (!isNumber(fields[i])) return std::nullopt;
  return row;
}

// Uses the largest unit that divides the step evenly: 14400 gives "4h", but 5400 gives "90m".
std::string tfLabel(std::int64_t seconds) {
  if (seconds % 604800 == 0) return fmt::format("{}W", seconds / 604800);
  if (seconds % 86400 == 0) return fmt::format("{}D", seconds / 86400);
  if (seconds % 3600 == 0) return fmt::format("{}h", seconds / 3600);
  if (seconds % 60 == 0) return fmt::format("{}m", seconds / 60);
  return fmt::format("{}s", seconds);
}

// The most common step between consecutive candles.
std::string timeframeOf(std::vector<std::int64_t> times) {
  // Sorts its own copy, so the caller's list keeps the file's order.
  std::sort(times.begin(), times.end());
  std::map<std::int64_t, int> steps;
  // Candles with the same time add no step, and a single candle leaves the map empty and the label
  // blank.
  for (std::size_t i = 1; i < times.size(); ++i)
    if (times[i] > times[i - 1]) ++steps[times[i] - times[i - 1]];
  if (steps.empty()) return {};
  // Counting steps gets past gaps: a week of daily candles and the next Monday have four steps of
  // 86400 and one of 259200, which gives "1D". On a tie the shorter step wins, as the map is in
  // ascending order and the first maximum is taken.
  auto best =
      std::max_element(steps.begin(), steps.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return tfLabel(best->first);
}

// The broker clock's offset from the add-on's header line, in seconds.
std::optional<std::int64_t> linkOffset(std::string_view line) {
  static const std::regex pattern(R"(offset=(-?\d+))");
  std::string text(line);
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  return parseInteger(m[1].str());
}

}  // namespace

Result<std::int64_t> wallToUtc(std::int64_t wallSeconds, const std::string& zone) {
  if (zone.empty() || zone == "UTC") return wallSeconds;
  static const std::regex fixed(R"(^UTC([+-])(\d{2}):(\d{2})$)");
  std::smatch m;
  if (std::regex_match(zone, m, fixed)) {
    // A clock ahead of UTC is moved back: 10:00 at UTC+02:00 is 08:00 UTC.
    std::int64_t offset = *parseInteger(m[2].str()) * 3600 + *parseInteger(m[3].str()) * 60;
    return m[1] == "+" ? wallSeconds - offset : wallSeconds + offset;
  }
  std::string name = zone;
  std::int64_t shift = 0;
  // This clock runs seven hours ahead of New York all year, so its midnight is 17:00 there. Taking
  // the hours off first lets New York's own summer-time rules do the rest. The comma keeps both
  // assignments under the if.
  if (zone == "NY+7") name = "America/New_York", shift = 7 * 3600;
  try {
    const date::time_zone* tz = date::locate_zone(name);
    date::local_seconds local{std::chrono::seconds(wallSeconds - shift)};
    // When clocks go back, an hour occurs twice; the earlier one is taken, where the plain
    // conversion would throw.
    return tz->to_sys(local, date::choose::earliest).time_since_epoch().count();
  } catch (const std::exception&) {
    return fail(fmt::format("unknown time zone {}", zone));
  }
}

Result<CsvSummary> peekCsv(std::string_view text, const std::string& zone) {
  CsvSummary summary;
  summary.format = "unix";
  std::optional<std::int64_t> offset;
  std::vector<std::int64_t> times;
  std::size_t lineNumber = 0, firstBadLine = 0;
  bool firstRow = true;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // Without a line break, end is npos and the rest of the text is the last line.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (line.starts_with("#")) {
      // The header must come before the rows it applies to, since each row is converted as it is
      // read.
      if (line.starts_with("# VelmoraChartsLink")) offset = linkOffset(line), summary.format = "mt5";
      continue;
    }
    auto row = readRow(line);
    bool columnNames = firstRow;
    firstRow = false;
    if (!row) {
      // The first line that is neither blank nor a comment may hold column names, so it isn't
      // reported as bad when it can't be read.
      if (!columnNames && firstBadLine == 0) firstBadLine = lineNumber;
      continue;
    }
    std::int64_t time = row->time;
    if (row->wallClock) {
      // Only the starting value is replaced, so a file from the add-on stays "mt5".
      if (summary.format == "unix") summary.format = "dates";
      // A zone given by the caller goes before the header's offset.
      if (offset && zone.empty()) {
        time -= *offset;
      } else {
        VC_TRY_ASSIGN(time, wallToUtc(time, zone));
      }
    }
    times.push_back(time);
  }
  if (times.empty())
    return fail(firstBadLine
                    ? fmt::format("no candles could be read from that file (line {} isn't one)", firstBadLine)
                    : std::string("no candles could be read from that file"));
  summary.bars = static_cast<std::int64_t>(times.size());
  // The rows may be in any order, so the first and last line can't be relied on for the range.
  summary.from = *std::min_element(times.begin(), times.end());
  summary.to = *std::max_element(times.begin(), times.end());
  summary.tf = timeframeOf(times);
  return summary;
}

}  // namespace vc::dev
