// Candles from OANDA's instrument candles, live or practice, paging forward by 5000.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "download/bar.h"
#include "download/source.h"

namespace vc {

[[nodiscard]] Result<std::string> oandaGranularity(std::string_view timeframe);

// EURUSD and eur_usd as EUR_USD; other names upper-cased without "/" and "_".
std::string oandaInstrument(std::string_view symbol);

// Account name ("live", "practice") to the REST base address.
using OandaAccounts = std::map<std::string, std::string>;

// `price`: M (mid), B (bid) or A (ask), in any case; empty for M.
[[nodiscard]] Result<Bars> oandaBars(const Source& source, const OandaAccounts& accounts,
                                     const std::string& symbol, std::string_view timeframe,
                                     std::int64_t start, std::int64_t end, const std::string& token,
                                     const std::string& account, std::string_view price);

}  // namespace vc
