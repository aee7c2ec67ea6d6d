/*
 * Turns the two texts a download starts from, a timeframe and a pair of dates, into seconds. Texts
 * that don't fit come back as an error whose sentence says what to write instead.
 */
#include "download/range.h"

#include <fmt/format.h>

#include <regex>
#include <string>

#include "core/numbers.h"
#include "core/text.h"
#include "time/clock.h"

namespace vc {

Result<std::int64_t> tfSeconds(std::string_view timeframe) {
  static const std::regex pattern(R"(^(\d+)(m|h|d|w|D|W|M)$)");
  std::string text(timeframe);
  std::smatch match;
  auto refuse = [&] {
    return fail(fmt::format("timeframe {}: use 1m, 5m, 15m, 30m, 1h, 4h, 1D or 1W", quote(text)));
  };
  // Nine digits at most keep the products below in range: 999999999 * 2592000 is about 2.6e15, far
  // under the 64-bit limit.
  if (!std::regex_match(text, match, pattern) || match[1].length() > 9) return refuse();
  std::int64_t count = parseInteger(match[1].str()).value_or(0);
  // Case matters for m alone: 5m is 300 seconds, 5M is 12960000.
  switch (match[2].str()[0]) {
    case 'm':
      return count * 60;
    case 'h':
      return count * 3600;
    case 'd':
    case 'D':
      return count * 86400;
    case 'w':
    case 'W':
      return count * 604800;
    default:
      return count * 2592000;
  }
}

Result<TimeRange> dateRange(std::string_view from, std::string_view to, std::int64_t now) {
  if (from.empty()) return fail("say where to start: --from 2026-01-01");
  auto start = parseUtcDate(from);
  if (!start) return fail(fmt::format("--from {}: write the date like 2026-01-31", quote(from)));
  std::int64_t end = now;
  if (!to.empty()) {
    auto last = parseUtcDate(to);
    if (!last) return fail(fmt::format("--to {}: write the date like 2026-01-31", quote(to)));
    // The last second of that day, so equal dates still give a range of 86399 seconds.
    end = *last + 86399;
  }
  if (*start >= end) return fail("--from has to be before --to");
  return TimeRange{*start, end};
}

}  // namespace vc
