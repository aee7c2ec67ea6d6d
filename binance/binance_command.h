// The binance command: links a Binance account with a read-only key, or removes the link.
#pragma once

#include <istream>

#include "core/env.h"
#include "core/flags.h"
#include "platform/error.h"

namespace vc {

inline constexpr std::size_t kShortestBinanceKey = 20;

// "binance [--key K] [--secret S]" checks the key, saves it and sends the trades at once;
// "binance off" (or "remove") forgets the key and the fills cache.
[[nodiscard]] Status binanceCommand(Env& env, const CommandLine& line);

}  // namespace vc
