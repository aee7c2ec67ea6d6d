// Live files: the newest bars of one symbol, streamed to the service on every change.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"

namespace vc {

// Time (Unix seconds, UTC), open, high, low, close, volume.
using liveBar = std::array<double, 6>;

// The bars of a live file, times turned into UTC from zone `zone`.
[[nodiscard]] Result<std::vector<liveBar>> readLiveBars(const fs::path& path, std::string_view zone);

// {"bars": [[time, open, high, low, close, volume], …]} with the shortest decimals.
std::string liveBody(const std::vector<liveBar>& bars);

// The symbol of an upload name MT5_<symbol>_<TF>.
std::optional<std::string> mt5SymbolOf(std::string_view name);

// A chart label of a CSV name: upper case, runs of other characters as one "_", at most 30.
std::string cleanName(std::string_view name);

}  // namespace vc
