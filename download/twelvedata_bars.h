// Candles from Twelve Data's time series, in UTC, paging backwards from the end of the range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "download/bar.h"
#include "download/source.h"

namespace vc {

[[nodiscard]] Result<std::string> twelveInterval(std::string_view timeframe);

// EURUSD as EUR/USD; other symbols (AAPL, BTCUSDT) as they are.
std::string twelveSymbol(std::string_view symbol);

[[nodiscard]] Result<Bars> twelveDataBars(const Source& source, const std::string& base,
                                          const std::string& symbol, std::string_view timeframe,
                                          std::int64_t start, std::int64_t end, const std::string& apiKey);

}  // namespace vc
