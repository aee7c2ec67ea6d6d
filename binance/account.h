// Reading a Binance account: what one read yields, and the summaries it sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binance/cache.h"
#include "binance/client.h"
#include "journal/account.h"
#include "journal/trade.h"

namespace vc {

struct bnResult {
  std::vector<journalAccount> accounts;           // futures first, then spot
  std::vector<std::vector<journalTrade>> trades;  // one list per account
};

// Fills are read from this long before the sync.
inline constexpr std::int64_t kHistoryWindowMs = 90LL * 24 * 3600 * 1000;
// Binance's userTrades serves at most seven days per request.
inline constexpr std::int64_t kFuturesWindowMs = 7LL * 24 * 3600 * 1000;
inline constexpr int kPageSize = 1000;
// Pages read at most per seven-day window of a futures symbol.
inline constexpr int kMostFuturesPages = 20;

// The summary of one side of the account, server "Binance Futures" or "Binance Spot".
journalAccount binanceAccount(const std::string& uid, const std::string& server, double balance,
                              double equity, std::int64_t nowMs);

// The spot symbols worth reading for a balance of `asset`.
std::vector<std::string> spotSymbolsOf(const std::string& asset);

}  // namespace vc
