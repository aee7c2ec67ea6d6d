// Candles from Binance's public spot klines, paging forward from the start of the range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/bar.h"
#include "download/source.h"

namespace vc {

[[nodiscard]] Result<std::string> binanceInterval(std::string_view timeframe);

// One page of klines as read from the answer.
struct KlinePage {
  std::size_t rows = 0;         // every row, usable or not
  std::int64_t lastOpenMs = 0;  // the opening time of the last row
};

// Appends one bar per row of at least six elements; false when the body is not a list of
// rows. The body must carry simdjson's padding in its capacity.
bool readKlines(std::string& body, Bars& out, KlinePage& page);

// The room made for a download once its first page is in: the bars from its first bar to
// the range's end, at most 2^20 (a listing long after the range's start needs far fewer, and
// an unbounded guess would commit hundreds of MB before a byte arrives).
std::size_t barsToReserve(std::int64_t firstBar, std::int64_t end, std::int64_t timeframeSeconds);

// `bases`: the spot address first, then the public market-data address that takes over when
// the first refuses for legal or regional reasons.
[[nodiscard]] Result<Bars> binanceBars(const Source& source, const std::vector<std::string>& bases,
                                       const std::string& symbol, std::string_view timeframe,
                                       std::int64_t start, std::int64_t end);

}  // namespace vc
