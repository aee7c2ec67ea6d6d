// The fills cache, binance-fills.json in the config folder: every fill read so far, so
// that each sync asks Binance only for new ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "binance/fill.h"
#include "core/env.h"

namespace vc {

struct bnCache {
  std::string uid;                                     // Binance's user id in decimal, as last seen
  std::map<std::string, std::vector<bnFill>> futures;  // by symbol
  std::map<std::string, std::vector<bnFill>> spot;     // by symbol
  // Futures: Unix milliseconds from which the next sync reads each symbol's fills.
  std::map<std::string, std::int64_t> since;

  bool operator==(const bnCache&) const = default;
};

std::string encodeBinanceCache(const bnCache& cache);
// Lenient: what isn't there or can't be read is empty.
bnCache decodeBinanceCache(std::string_view json);

// The largest binance-fills.json that is read: some hundreds of thousands of fills. It is
// read whole into a parse tree several times its size.
inline constexpr std::uint64_t kBinanceCacheLimit = 128ull << 20;

// A missing, unreadable or damaged file gives an empty cache, and so does one over
// kBinanceCacheLimit, after a ✗ line on the console.
bnCache loadBinanceCache(const Env& env);
// Written whole, readable by the owner only; a failure only costs a longer next sync.
void saveBinanceCache(const Env& env, const bnCache& cache);

}  // namespace vc
