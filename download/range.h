// The first checks of `get`: the timeframe and the date range.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace vc {

// The length of a timeframe such as 1m, 4h, 1D, 1W or 1M (30 days), in seconds.
[[nodiscard]] Result<std::int64_t> tfSeconds(std::string_view timeframe);

struct TimeRange {
  std::int64_t start = 0;  // Unix seconds, included
  std::int64_t end = 0;    // Unix seconds, included
};

// From 00:00:00 UTC of `from` to 23:59:59 UTC of `to`, or to `now` when `to` is empty.
[[nodiscard]] Result<TimeRange> dateRange(std::string_view from, std::string_view to, std::int64_t now);

}  // namespace vc
