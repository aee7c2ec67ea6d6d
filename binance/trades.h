// Trades rebuilt from the fills of one Binance symbol: the position followed fill by fill,
// entries and exits averaged by quantity, each fill's fee split by quantity between the
// positions it touches.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "binance/fill.h"
#include "journal/trade.h"

namespace vc {

enum class Market { Futures, Spot };

// Futures only: the amount Binance holds open now, by symbol and by symbol|LONG and
// symbol|SHORT; a missing name counts as 0.
using OpenAmounts = std::map<std::string, double>;

// The trades of one symbol's fills, sorted by opening time then id. With open amounts, a
// position the fills leave open but Binance no longer holds is left out. Sorts `fills`.
std::vector<journalTrade> bnTrades(std::vector<bnFill>& fills, Market market,
                                   const std::optional<OpenAmounts>& open);

// The quote asset a symbol ends with (ETHBTC: BTC), empty when none fits.
std::string quoteAsset(const std::string& symbol);

}  // namespace vc
