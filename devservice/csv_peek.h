// Reads an uploaded candle CSV just far enough to describe it: how many bars, the
// timeframe, the first and last time, the layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vc::dev {

struct CsvSummary {
  std::int64_t bars = 0;
  std::string tf;         // "1m", "4h", "1D", …; empty with a single bar
  std::int64_t from = 0;  // UTC Unix seconds
  std::int64_t to = 0;
  std::string format;  // "unix", "dates" or "mt5"
};

// `zone` names the clock of wall-clock times in the file: empty or "UTC", "UTC+hh:mm",
// "NY+7" or an IANA name. Unix times need none. A file in which no line reads as a candle fails.
[[nodiscard]] Result<CsvSummary> peekCsv(std::string_view text, const std::string& zone);

// Wall-clock seconds in `zone` as UTC Unix seconds.
[[nodiscard]] Result<std::int64_t> wallToUtc(std::int64_t wallSeconds, const std::string& zone);

}  // namespace vc::dev
