// The journal file that the link add-on writes into the link folder: its names and keys as
// this program reads them. The add-on's sources must write exactly these.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/numbered_name.h"

namespace vc::link::journal {

// journal_<LOGIN>.json, written as journal_<LOGIN>.json.tmp and moved into place.
inline constexpr std::string_view kFilePrefix = "journal_";
inline constexpr std::string_view kFileSuffix = ".json";
inline constexpr std::string_view kTempSuffix = ".tmp";
// journal_ + one to twenty ASCII digits + .json
inline constexpr std::string_view kFilePattern = R"(^journal_\d{1,20}\.json$)";
inline bool isJournalFileName(std::string_view name) {
  return isNumberedName(name, kFilePrefix, kFileSuffix);
}

inline constexpr std::int64_t kVersion = 1;
inline constexpr std::string_view kPlatformMt5 = "mt5";
inline constexpr std::string_view kPlatformMt4 = "mt4";

// Top level.
inline constexpr std::string_view kVersionKey = "velmoraJournal";
inline constexpr std::string_view kPlatform = "platform";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kServer = "server";
inline constexpr std::string_view kCompany = "company";
inline constexpr std::string_view kCurrency = "currency";
inline constexpr std::string_view kMode = "mode";
inline constexpr std::string_view kLeverage = "leverage";
inline constexpr std::string_view kBalance = "balance";
inline constexpr std::string_view kEquity = "equity";
inline constexpr std::string_view kOffset = "offset";
inline constexpr std::string_view kWritten = "written";
inline constexpr std::string_view kDays = "days";  // written by the add-on, not read
inline constexpr std::string_view kPositions = "positions";
inline constexpr std::string_view kDeals = "deals";
inline constexpr std::string_view kOrders = "orders";
inline constexpr std::string_view kSymbols = "symbols";

// Keys shared by positions, deals and orders.
inline constexpr std::string_view kSymbol = "symbol";
inline constexpr std::string_view kTime = "time";
inline constexpr std::string_view kVolume = "volume";
inline constexpr std::string_view kPrice = "price";
inline constexpr std::string_view kSl = "sl";
inline constexpr std::string_view kTp = "tp";
inline constexpr std::string_view kProfit = "profit";
inline constexpr std::string_view kSwap = "swap";
inline constexpr std::string_view kCommission = "commission";
inline constexpr std::string_view kMagic = "magic";
inline constexpr std::string_view kComment = "comment";
inline constexpr std::string_view kTicket = "ticket";
inline constexpr std::string_view kType = "type";

// MetaTrader 5 open position.
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kSide = "side";
inline constexpr std::string_view kCurrent = "current";

// MetaTrader 5 deal.
inline constexpr std::string_view kPosition = "position";
inline constexpr std::string_view kEntry = "entry";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kFee = "fee";

// MetaTrader 4 order.
inline constexpr std::string_view kOpenTime = "open_time";
inline constexpr std::string_view kCloseTime = "close_time";
inline constexpr std::string_view kLots = "lots";
inline constexpr std::string_view kOpenPrice = "open_price";
inline constexpr std::string_view kClosePrice = "close_price";

// Symbol entry under "symbols".
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kDigits = "digits";
inline constexpr std::string_view kContract = "contract";

// Value words.
inline constexpr std::string_view kBuy = "buy";
inline constexpr std::string_view kSell = "sell";
inline constexpr std::string_view kBalanceType = "balance";
inline constexpr std::string_view kCreditType = "credit";
inline constexpr std::string_view kEntryIn = "in";
inline constexpr std::string_view kEntryOut = "out";
inline constexpr std::string_view kEntryInOut = "inout";
inline constexpr std::string_view kEntryOutBy = "outby";

}  // namespace vc::link::journal
